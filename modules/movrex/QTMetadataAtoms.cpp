/*
 * Decodes small leaf atoms of a QuickTime/MP4 file from a bounded block and writes several of them
 * back. Fixed fields are described by offset and width in TransferFields; atoms with a variable
 * tail override LoadFields, which runs the base load first and then reads the tail through
 * TAtomReader. Their saves work out the bytes needed from the entries held and pass SaveFields a
 * lambda that writes the tail. Bad entry lengths end differently: keys stops quietly and succeeds,
 * while dref, elst and ctab fail the load.
 */
#include "modules/movrex/QTMetadataAtoms.h"

#include <algorithm>

#include "platform/GuardedCall.h"

namespace {

// clang-format off
constexpr TAtomCompleteness kpnot{"TQTpnotAtom", 20, 0, "Incomplete pnot atom/box. Atom/Box path: ", false};
// The 12 is the offset at which LoadFields starts the pdin entries. In the pnot, load and hmhd
// rows the number is the end of the last field in TransferFields (18 + 2, 20 + 4, 24 + 4), so a
// layout and its row change together.
constexpr TAtomCompleteness kpdin{"TMP4pdinBox", 12, 0, "Incomplete pdin box. Box path: ", false};
constexpr TAtomCompleteness kkeys{"TQTkeysAtom", 16, 0, "Incomplete keys atom. Atom path: ", false};
constexpr TAtomCompleteness kdref{"TQTdrefAtom", 16, 0, "Incomplete dref atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness kudtatext{"TQTudtatextAtom", 12, 0, "Incomplete udta text atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness kclef{"TMP4clefBox", 20, 0, "Incomplete clef box. Box path: ", false};
constexpr TAtomCompleteness kprof{"TMP4profBox", 20, 0, "Incomplete prof box. Box path: ", false};
constexpr TAtomCompleteness kenof{"TMP4enofBox", 20, 0, "Incomplete enof box. Box path: ", false};
constexpr TAtomCompleteness kload{"TQTloadAtom", 24, 0, "Incomplete load atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness ktref{"TMP4trefBox", 16, 0, "Incomplete tref box. Box path: ", false};
constexpr TAtomCompleteness kelst{"TQTelstAtom", 16, 222, "Incomplete elst atom. Atom path: ", false};
constexpr TAtomCompleteness khmhd{"TMP4hmhdBox", 28, 0, "Incomplete hmhd atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness knmhd{"TMP4nmhdBox", 12, 0, "Incomplete nmhd box. Box path: ", false};
constexpr TAtomCompleteness kctab{"TQTctabAtom", 16, 0, "Incomplete ctab atom. Atom path: ", false};
// clang-format on

constexpr const char* kInsufficientMemory = "insufficient memory.";
constexpr size_t kMaxValueBytes = 1024;  // keys values and text items

// The bytes an atom's own 32-bit size field counts, never more than it was
// handed (the 64-bit size form counts none).
int64_t CountedBytes(const TAtomReader& atom, uint32_t sizeField) {
  // A size field of 100 in a 60-byte block counts 60. Size fields 0 and 1 both count 0, so callers
  // that subtract a head get a negative number and must handle it.
  return std::min<int64_t>(sizeField == 1 ? 0 : sizeField, atom.Length());
}

// Clamps the count to 0 to 1024 before allocating, so a huge or negative length from the file is
// harmless here. The final resize drops what the block could not supply; NUL bytes within the
// copied range stay in the text.
std::string CopyText(const TAtomReader& atom, int64_t from, int64_t count) {
  std::string text(static_cast<size_t>(std::clamp<int64_t>(count, 0, kMaxValueBytes)), '\0');
  const int64_t copied =
      atom.CopyBytes(from, count, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  text.resize(static_cast<size_t>(copied));
  return text;
}

}  // namespace

TQTpnotAtom::TQTpnotAtom(TQTBaseAtom* parent) : TQTLeafAtom(parent, kpnot) {}

void TQTpnotAtom::TransferFields(TFieldIO& io) {
  // The offsets are packed without padding: the 2-byte version at 12 puts the 4-byte type at 14.
  io.Field(8, 4, ModificationDate);
  io.Field(12, 2, VersionNumber);
  io.Field(14, 4, PreviewAtomType);
  io.Field(18, 2, AtomIndex);
}

HRESULT TQTpnotAtom::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }

TMP4pdinBox::TMP4pdinBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kpdin) {}

HRESULT TMP4pdinBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  // pdin stores no entry count, so it is derived from the size. A counted size of 33 leaves 21
  // bytes, which is 2 entries of 8, and the last 5 bytes are ignored. The count is cut to the
  // block, so the list read cannot ask for more than is there.
  const int64_t counted = CountedBytes(atom, Size) - 12;
  ReadEntryList(atom, 12, counted > 0 ? static_cast<uint64_t>(counted / TpdinSampleEntry::kBytes) : 0, Entries);
  return S_OK;
}

HRESULT TMP4pdinBox::SaveToMemory(uint8_t* block, int64_t length) {
  // Depends on the entries held, not on the loaded Size: 3 entries need 12 + 24 = 36 bytes.
  const int64_t needed = 12 + static_cast<int64_t>(Entries.size()) * TpdinSampleEntry::kBytes;
  return SaveFields(block, length, needed, kInsufficientMemory, [this](TFieldIO& io) { WriteEntryList(io, 12, Entries); });
}

TQTkeysAtom::TQTkeysAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kkeys) {}

HRESULT TQTkeysAtom::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  // Keeps the count as stored even when the loop ends early, so use Entries.size(), not this, to
  // bound access to the list.
  EntryCount = atom.U32(12);
  Entries.clear();
  int64_t position = 16;
  // The list ends at a key smaller than its 8-byte head or running past the
  // atom: every key read advances by at least 8 bytes.
  for (uint32_t i = 0; i < EntryCount; ++i) {
    // Read before the Fits test, which is fine because a position outside the block reads as 0.
    const int64_t keySize = atom.U32(position);
    if (!atom.Fits(position, 8) || keySize < 8 || keySize > atom.BytesFrom(position)) break;
    Entries.push_back({static_cast<uint32_t>(keySize), atom.U32(position + 4), CopyText(atom, position + 8, keySize - 8)});
    // Advances by the stored key size, not by the text kept. A key of 2000 bytes keeps 1024 bytes
    // of text, yet the next key is still found 2000 bytes on.
    position += keySize;
  }
  return S_OK;
}

HRESULT TQTkeysAtom::SaveToMemory(uint8_t* block, int64_t length) {
  int64_t needed = 16;
  // Sums the same steps by which the writing loop advances; the two must stay equal.
  for (const TkeysEntry& entry : Entries) needed += 8 + static_cast<int64_t>(entry.KeyValue.size());
  return SaveFields(block, length, needed, kInsufficientMemory, [this, block](TFieldIO& io) {
    io.Field(12, 4, EntryCount);
    int64_t position = 16;
    for (TkeysEntry entry : Entries) {
      io.Field(position, 4, entry.KeySize);
      io.Field(position + 4, 4, entry.KeyNamespace);
      // The text goes straight to the block, past TFieldIO, which is why the lambda captures
      // `block`. Nothing here bounds the copy, so `block` must hold the `needed` bytes.
      std::copy(entry.KeyValue.begin(), entry.KeyValue.end(), block + position + 8);
      position += 8 + static_cast<int64_t>(entry.KeyValue.size());
    }
  });
}

TQTdrefAtom::TQTdrefAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kdref) {}

HRESULT TQTdrefAtom::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  EntryCount = atom.U32(12);
  Entries.clear();
  int64_t position = 16;
  for (uint32_t i = 0; i < EntryCount; ++i) {
    // Unlike keys, a cut entry fails the load; the entries decoded before it stay in the list.
    // Each pass moves on at least 12 bytes, so an inflated count ends here.
    if (!atom.Fits(position, 12)) return ReportIncomplete();
    TDataReferenceEntry entry;
    entry.Size = atom.U32(position);
    entry.Type = atom.U32(position + 4);
    entry.Version = static_cast<uint8_t>(atom.U8(position + 8));
    entry.Flags = atom.U24(position + 9);
    if (entry.Size > atom.BytesFrom(position)) return ReportIncomplete();
    // Must precede the subtraction below, which is unsigned and would wrap for a size under 12. A
    // size of exactly 12 is valid and gives empty Data.
    if (entry.Size < 12) {
      WriteCallFailure("TQTdrefAtom", "LoadFromMemory");
      return E_FAIL;
    }
    const uint8_t* data = atom.Data() + position + 12;
    // An entry of size 20 at position 16 takes 8 bytes from 28, and the next entry starts at 36.
    entry.Data.assign(data, data + (entry.Size - 12));
    Entries.push_back(std::move(entry));
    // Taken from the stored entry because the local one has been moved from.
    position += Entries.back().Size;
  }
  return S_OK;
}

TQTudtatextAtom::TQTudtatextAtom(TQTBaseAtom* parent) : TQTLeafAtom(parent, kudtatext) {}

HRESULT TQTudtatextAtom::LoadFields(const TAtomReader& atom) {
  TextSize = static_cast<uint16_t>(atom.U16(8));
  LanguageCode = static_cast<uint16_t>(atom.U16(10));
  if (atom.Length() < TextSize + 8) return ReportIncomplete();
  // The text runs to the end of the atom whatever TextSize says: a 40-byte atom gives 28 bytes.
  Text = CopyText(atom, 12, atom.BytesFrom(12));
  return S_OK;
}

void TMP4ApertureBox::TransferFields(TFieldIO& io) {
  // One layout serves clef, prof and enof, so a change here alters all three on load and save.
  io.Field(8, 4, VersionFlags);
  io.Field(12, 4, Width);
  io.Field(16, 4, Height);
}

TMP4clefBox::TMP4clefBox(TQTBaseAtom* parent) : TMP4ApertureBox(parent, kclef) {}
TMP4profBox::TMP4profBox(TQTBaseAtom* parent) : TMP4ApertureBox(parent, kprof) {}
TMP4enofBox::TMP4enofBox(TQTBaseAtom* parent) : TMP4ApertureBox(parent, kenof) {}

TQTloadAtom::TQTloadAtom(TQTBaseAtom* parent) : TQTLeafAtom(parent, kload) {}

void TQTloadAtom::TransferFields(TFieldIO& io) {
  // Four plain words from 8 to 24; load has no version and flags word ahead of them.
  io.Field(8, 4, PreloadStartTime);
  io.Field(12, 4, PreloadDuration);
  io.Field(16, 4, PreloadFlags);
  io.Field(20, 4, DefaultHints);
}

HRESULT TQTloadAtom::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }

TMP4trefBox::TMP4trefBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, ktref) {}

HRESULT TMP4trefBox::LoadFields(const TAtomReader& atom) {
  // One reference type box at 8; its track IDs run to the end of the tref as
  // its size field counts it, within the bytes handed, at most 256.
  TTrackReferenceTypeBox reference;
  reference.Size = atom.U32(8);
  reference.ReferenceType = atom.U32(12);
  // The IDs are counted from the tref's own size, not from the inner box's Size, which is only
  // kept. A tref of 28 bytes leaves 12, so 3 IDs.
  const int64_t counted = CountedBytes(atom, Size) - 16;
  const auto count = std::min<int64_t>(counted > 0 ? counted / 4 : 0, kMaxTrackIDs);
  for (int64_t i = 0; i < count; ++i) reference.TrackIDs.push_back(atom.U32(16 + 4 * i));
  // Replaces the list, so a second load does not add to the first. A box without IDs is still
  // stored as one entry.
  ReferenceTypeBoxes.assign(1, std::move(reference));
  return S_OK;
}

HRESULT TMP4trefBox::SaveToMemory(uint8_t* block, int64_t length) {
  int64_t needed = 16;
  for (const TTrackReferenceTypeBox& reference : ReferenceTypeBoxes) needed += 4 * static_cast<int64_t>(reference.TrackIDs.size());
  return SaveFields(block, length, needed, kInsufficientMemory, [this](TFieldIO& io) {
    // front() on an empty vector is undefined, so a cleared list leaves before it.
    if (ReferenceTypeBoxes.empty()) return;
    TTrackReferenceTypeBox reference = ReferenceTypeBoxes.front();
    io.Field(8, 4, reference.Size);
    io.Field(12, 4, reference.ReferenceType);
    for (size_t i = 0; i < reference.TrackIDs.size(); ++i) io.Field(16 + 4 * static_cast<int64_t>(i), 4, reference.TrackIDs[i]);
  });
}

TQTelstAtom::TQTelstAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kelst) {}

HRESULT TQTelstAtom::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  EntryCount = atom.U32(12);
  // Two edits need 16 + 2 * 12 = 40 bytes; a count beyond the block makes the load report the atom
  // incomplete.
  return ReadEntryList(atom, 16, EntryCount, Entries) ? S_OK : ReportIncomplete();
}

TMP4hmhdBox::TMP4hmhdBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, khmhd) {}

void TMP4hmhdBox::TransferFields(TFieldIO& io) {
  // The base handles the full-box head; the fields here start after it, at 12.
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 2, MaxPDUSize);
  io.Field(14, 2, AvgPDUSize);
  io.Field(16, 4, MaxBitRate);
  io.Field(20, 4, AvgBitRate);
  io.Field(24, 4, Reserved);
}

TMP4nmhdBox::TMP4nmhdBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, knmhd) {}

HRESULT TMP4nmhdBox::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }

TQTctabAtom::TQTctabAtom(TQTBaseAtom* parent) : TQTLeafAtom(parent, kctab) {}

void TQTctabAtom::TransferFields(TFieldIO& io) {
  io.Field(8, 4, ColorTableSeed);
  io.Field(12, 2, ColorTableFlags);
  io.Field(14, 2, ColorTableSize);
}

HRESULT TQTctabAtom::LoadFields(const TAtomReader& atom) {
  // Must come first: the entry count below is taken from ColorTableSize, which this load fills.
  TQTLeafAtom::LoadFields(atom);
  // The size counts from 0: the table holds one entry more than it says.
  const uint64_t count = static_cast<uint64_t>(ColorTableSize) + 1;
  return ReadEntryList(atom, 16, count, Entries) ? S_OK : ReportIncomplete();
}

HRESULT TQTctabAtom::SaveToMemory(uint8_t* block, int64_t length) {
  const int64_t needed = 16 + static_cast<int64_t>(Entries.size()) * TctabEntry::kBytes;
  // The lambda writes just the entries; seed, flags and size have their offsets in TransferFields.
  return SaveFields(block, length, needed, kInsufficientMemory, [this](TFieldIO& io) { WriteEntryList(io, 16, Entries); });
}
