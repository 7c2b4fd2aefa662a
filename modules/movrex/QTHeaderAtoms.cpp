/*
 * Maps the header atoms of a QuickTime/MP4 file to members. Each class lists its fields once in
 * TransferFields, as byte offset, width and member, with offsets counted from the atom's first
 * byte, so full-box fields begin at 12. The constants below give the length each class needs.
 * Movie, track and media headers share a base class that first sizes the atom by its version byte
 * and then shifts the later fields by the same growth. Handler and text atoms add a
 * variable-length name after their fixed fields.
 */
#include "modules/movrex/QTHeaderAtoms.h"

#include <algorithm>

namespace {

// clang-format off
constexpr TAtomCompleteness kmvhd{"TQTmvhdAtom", 108, 209, "Incomplete mvhd atom. Atom path: ", false};
// The first number is the minimum length, for version 0 where the layout depends on the version:
// the last track header field starts at 90 and takes 2 bytes, giving 92.
constexpr TAtomCompleteness ktkhd{"TQTtkhdAtom", 92, 218, "Incomplete tkhd atom. Atom path: ", true};
constexpr TAtomCompleteness kmdhd{"TQTmdhdAtom", 32, 205, "Incomplete mdhd atom. Atom path: ", true};
// The fixed fields end at 30, but the name starts at 32, so the minimum takes in the two bytes
// between.
constexpr TAtomCompleteness khdlr{"TQThdlrAtom", 32, 204, "Incomplete hdlr atom. Atom path: ", true};
constexpr TAtomCompleteness kvmhd{"TQTvmhdAtom", 20, 220, "Incomplete vmhd atom. Atom path: ", true};
constexpr TAtomCompleteness ksmhd{"TQTsmhdAtom", 16, 210, "Incomplete smhd atom. Atom path: ", true};
constexpr TAtomCompleteness kgmin{"TQTgminAtom", 24, 0, "Incomplete gmin atom/box. Atom/Box path: ", false};
// 30 is the end of BackgroundColor (24 + 6); the font name's length byte at 32 is not required.
constexpr TAtomCompleteness ktcmi{"TQTtcmiAtom", 30, 0, "Incomplete tcmi text atom/box. Atom/Box path: ", false};
// The timecode entry warns below 36 bytes and fails below 33.
constexpr TAtomCompleteness ktmcd{"TQTtmcdAtom", 33, 0, "Incomplete tmcd atom/box. Atom/Box path: ", false};
// The last field read ends at 33, so an entry of 33 to 35 bytes still decodes, with a warning.
constexpr int64_t kTimecodeEntryLength = 36;
// clang-format on

// Version 1 of the movie, track and media headers widens the two times and
// the duration to 64 bits; every field after the creation time moves.
constexpr int64_t kVersion1Growth = 12;

// Three fields grow by 4 bytes each, hence 12. Any version other than 1 is read with the 32-bit
// layout.
int64_t GrowthOf(uint32_t version) { return version == 1 ? kVersion1Growth : 0; }

}  // namespace

HRESULT TQTVersionedHeaderAtom::LoadFields(const TAtomReader& atom) {
  // The version is taken straight from byte 8 because the Version member is not loaded yet. A
  // version 1 media header needs 32 + 12 = 44 bytes; a shorter one is reported before any field is
  // transferred.
  if (atom.Length() < Completeness().MinimumLength + GrowthOf(atom.U8(8))) return ReportIncomplete();
  return TQTFullBoxAtom::LoadFields(atom);
}

// The length follows the current Version member: a movie header takes 108 bytes in version 0 and
// 120 in version 1.
HRESULT TQTVersionedHeaderAtom::SaveVersionedFields(uint8_t* block, int64_t length) {
  return SaveFixedFields(block, length, Completeness().MinimumLength + Growth());
}

int32_t TQTVersionedHeaderAtom::TimeWidth() const { return Version == 1 ? 8 : 4; }

int64_t TQTVersionedHeaderAtom::Growth() const { return GrowthOf(Version); }

// Version 0 places the four fields at 12, 16, 20 and 24, ending at 28; version 1 places them at
// 12, 20, 28 and 32, ending at 40. Callers therefore continue at 28 + Growth().
void TQTVersionedHeaderAtom::TransferTimes(TFieldIO& io, uint64_t& creation, uint64_t& modification,
                                           uint32_t& timeScale, uint64_t& duration) {
  const int32_t width = TimeWidth();
  io.Field(12, width, creation);
  io.Field(12 + width, width, modification);
  io.Field(12 + 2 * width, 4, timeScale);
  io.Field(16 + 2 * width, width, duration);
}

TQTmvhdAtom::TQTmvhdAtom(TQTBaseAtom* parent) : TQTVersionedHeaderAtom(parent, kmvhd) {}

// The base call has to stay first: the widths and offsets after it depend on Version.
void TQTmvhdAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  TransferTimes(io, CreationTime, ModificationTime, TimeScale, Duration);
  const int64_t g = Growth();
  io.Field(28 + g, 2, PreferredRate.IntegerPart);
  io.Field(30 + g, 2, PreferredRate.FractionPart);
  io.Field(32 + g, 2, PreferredVolume);
  io.Bytes(34 + g, Reserved);
  io.Bytes(44 + g, Matrix);
  io.Field(80 + g, 4, PreviewTime);
  io.Field(84 + g, 4, PreviewDuration);
  io.Field(88 + g, 4, PosterTime);
  io.Field(92 + g, 4, SelectionTime);
  io.Field(96 + g, 4, SelectionDuration);
  io.Field(100 + g, 4, CurrentTime);
  io.Field(104 + g, 4, NextTrackID);
}

HRESULT TQTmvhdAtom::SaveToMemory(uint8_t* block, int64_t length) { return SaveVersionedFields(block, length); }

TQTtkhdAtom::TQTtkhdAtom(TQTBaseAtom* parent) : TQTVersionedHeaderAtom(parent, ktkhd) {}

// TransferTimes does not fit here, since the track ID and a reserved field stand between the times
// and the duration. The duration ends at 32 in version 0 and at 44 in version 1, which is where 32
// + g continues.
void TQTtkhdAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  const int32_t width = TimeWidth();
  const int64_t g = Growth();
  io.Field(12, width, CreationTime);
  io.Field(12 + width, width, ModificationTime);
  io.Field(12 + 2 * width, 4, TrackID);
  io.Field(16 + 2 * width, 4, Reserved);
  io.Field(20 + 2 * width, width, Duration);
  io.Bytes(32 + g, Reserved2);
  io.Field(40 + g, 2, Layer);
  io.Field(42 + g, 2, AlternateGroup);
  io.Field(44 + g, 2, Volume);
  io.Field(46 + g, 2, Reserved3);
  io.Bytes(48 + g, Matrix);
  io.Field(84 + g, 2, TrackWidth.IntegerPart);
  io.Field(86 + g, 2, TrackWidth.FractionPart);
  io.Field(88 + g, 2, TrackHeight.IntegerPart);
  io.Field(90 + g, 2, TrackHeight.FractionPart);
}

HRESULT TQTtkhdAtom::SaveToMemory(uint8_t* block, int64_t length) { return SaveVersionedFields(block, length); }

TQTmdhdAtom::TQTmdhdAtom(TQTBaseAtom* parent) : TQTVersionedHeaderAtom(parent, kmdhd) {}

void TQTmdhdAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  TransferTimes(io, CreationTime, ModificationTime, TimeScale, Duration);
  const int64_t g = Growth();
  io.Field(28 + g, 2, Language);
  io.Field(30 + g, 2, Quality);
}

TQThdlrAtom::TQThdlrAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, khdlr) {}

void TQThdlrAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 4, ComponentType);
  io.Field(16, 4, ComponentSubtype);
  io.Field(20, 4, ComponentManufacturer);
  io.Field(24, 4, ComponentFlags);
  // Only bytes 28 and 29 are taken; 30 and 31 are left out, and the name follows at 32.
  io.Field(28, 2, ComponentFlagsMask);
}

HRESULT TQThdlrAtom::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  // A counted name's length byte is below 32 and so dropped with the other
  // unprintable bytes.
  ReadCountedString(atom.Data() + 32, atom.BytesFrom(32), ComponentName);
  return S_OK;
}

TQTvmhdAtom::TQTvmhdAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kvmhd) {}

void TQTvmhdAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 2, GraphicsMode);
  io.Field(14, 2, OpColorRed);
  io.Field(16, 2, OpColorGreen);
  io.Field(18, 2, OpColorBlue);
}

TQTsmhdAtom::TQTsmhdAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, ksmhd) {}

void TQTsmhdAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 2, Balance);
  io.Field(14, 2, Reserved);
}

TQTgminAtom::TQTgminAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kgmin) {}

void TQTgminAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 2, GraphicsMode);
  io.Field(14, 2, OpColorRed);
  io.Field(16, 2, OpColorGreen);
  io.Field(18, 2, OpColorBlue);
  io.Field(20, 2, Balance);
  io.Field(22, 2, Reserved);
}

HRESULT TQTgminAtom::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }

TQTtcmiAtom::TQTtcmiAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, ktcmi) {}

// Covers the fixed part only; the font name is read separately in LoadFields.
void TQTtcmiAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 2, TextFont);
  io.Field(14, 2, TextFace);
  io.Field(16, 2, TextSize);
  io.Bytes(18, TextColor);
  io.Bytes(24, BackgroundColor);
}

HRESULT TQTtcmiAtom::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  // The name's length byte at 32 and the name itself may lie beyond the
  // minimum; only the bytes inside the atom are kept.
  const int64_t nameLength = atom.U8(32);
  // The stored length is capped by what the atom holds: a length of 10 in a 38-byte atom keeps the
  // 5 bytes from 33 on.
  const int64_t present = std::min(nameLength, atom.BytesFrom(33));
  // With nothing to keep, the pointer stays at the block's start, so none is formed past the end
  // of a short atom; the name becomes empty.
  FontName.assign(reinterpret_cast<const char*>(atom.Data()) + (present > 0 ? 33 : 0), static_cast<size_t>(present));
  return S_OK;
}

TQTtmcdAtom::TQTtmcdAtom(TQTBaseAtom* parent) : TQTLeafAtom(parent, ktmcd) {}

// A sample entry has no version and flags at 8, so this is a leaf atom whose own size and type are
// transferred from 0 and 4. Bytes 8 to 13 and 16 to 19 are not transferred.
void TQTtmcdAtom::TransferFields(TFieldIO& io) {
  io.Field(0, 4, EntrySize);
  io.Field(4, 4, DataFormat);
  io.Field(14, 2, DataReferenceIndex);
  io.Field(20, 4, TimecodeFlags);
  io.Field(24, 4, TimeScale);
  io.Field(28, 4, FrameDuration);
  io.Field(32, 1, NumberOfFrames);
}

HRESULT TQTtmcdAtom::CheckLength(const TAtomReader& atom) {
  // The warning does not stop loading; the base check decides that against 33. A 34-byte entry
  // gets just the warning, a 30-byte one gets both reports.
  if (atom.Length() < kTimecodeEntryLength) ReportWithPath(rtWarning, ktmcd.RuleID, ktmcd.Text);
  return TQTLeafAtom::CheckLength(atom);
}
