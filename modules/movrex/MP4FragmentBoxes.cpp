/*
 * Reads and writes the boxes that describe movie fragments and their random access tables. Several
 * layouts depend on Version or Flags, so each loader has the full-box part read before it looks at
 * them. For the optional fields of tfhd and trun, reading and writing go through the same visitor,
 * which keeps order and widths equal in both directions. Lists are sized only after the count from
 * the file has been compared with the bytes handed. A saver first works out the bytes it needs,
 * then passes them on together with the code that writes what TransferFields does not list.
 */
#include "modules/movrex/MP4FragmentBoxes.h"

#include <bit>

namespace {

// clang-format off
constexpr TAtomCompleteness kmfhd{"TMP4mfhdBox", 16, 0, "Incomplete mfhd box. Box path: ", false};
constexpr TAtomCompleteness ktfhd{"TMP4tfhdBox", 16, 0, "Incomplete tfhd box. Box path: ", false};
constexpr TAtomCompleteness ktrun{"TMP4trunBox", 16, 0, "Incomplete trun box. Box path: ", false};
constexpr TAtomCompleteness ksdtp{"TMP4sdtpBox", 12, 0, "Incomplete sdtp box. Box path: ", false};
constexpr TAtomCompleteness ktfra{"TMP4tfraBox", 24, 0, "Incomplete tfra box. Box path: ", false};
constexpr TAtomCompleteness kmfro{"TMP4mfroBox", 16, 0, "Incomplete mfro box. Box path: ", false};
// 16 covers the form with a 4-byte duration; the 20 bytes of version 1 are tested in LoadFields.
constexpr TAtomCompleteness kmehd{"TMP4mehdBox", 16, 0, "Incomplete mehd box. Box path: ", false};
constexpr TAtomCompleteness ktrex{"TMP4trexBox", 32, 0, "Incomplete trex box. Box path: ", false};
// clang-format on

constexpr const char* kUnknownMehdVersion = "Unknown mehd box Version value. Box path: ";
constexpr const char* kInvalidBlock = "invalid memory block size.";
constexpr const char* kInsufficientMemory = "insufficient memory.";

}  // namespace

// Splits a 32-bit sample flags word into its parts. 0x01010000 gives SampleDependsOn 1 and
// SampleIsNonSyncSample 1, with all others 0. Bits 31 to 26 are not passed on: Reserved is 0
// whatever they hold.
void DecodeSampleFlags(uint32_t value, TSampleFlags& flags) {
  flags.Reserved = 0;
  flags.SampleDependsOn = value >> 24 & 0x3;
  flags.SampleIsDependedOn = value >> 22 & 0x3;
  flags.SampleHasRedundancy = value >> 20 & 0x3;
  flags.SamplePaddingValue = value >> 17 & 0x7;
  flags.SampleIsNonSyncSample = value >> 16 & 0x1;
  flags.SampleDegradationPriority = value & 0xFFFF;
}

TMP4mfhdBox::TMP4mfhdBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kmfhd) {}

void TMP4mfhdBox::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 4, SequenceNumber);
}

HRESULT TMP4mfhdBox::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }

TMP4tfhdBox::TMP4tfhdBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, ktfhd) {}

HRESULT TMP4tfhdBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  TrackID = atom.U32(12);
  int64_t position = 16;
  bool complete = true;
  // The visitor goes on through the remaining fields after one did not fit, so that their presence
  // marks from an earlier load are cleared too. With an 8-byte and a 4-byte field flagged, in that
  // order, they are read at 16 and 24, and the box must have 28 bytes.
  ForEachOptionalField([&](uint32_t flag, int32_t width, auto& value, bool& present) {
    present = false;
    if (!complete || (Flags & flag) == 0) return;
    if (!atom.Fits(position, width)) {
      complete = false;
      return;
    }
    value = static_cast<std::remove_reference_t<decltype(value)>>(atom.Unsigned(position, width));
    present = true;
    position += width;
  });
  // Done before the result is returned, so a box cut off after its sample flags still has them
  // decoded.
  if (DefaultSampleFlagsPresent) DecodeSampleFlags(DefaultSampleFlags, DefaultSampleFlagsDecoded);
  return complete ? S_OK : ReportIncomplete();
}

HRESULT TMP4tfhdBox::SaveToMemory(uint8_t* block, int64_t length) {
  int64_t needed = 16;
  // Size and written fields follow the presence marks, not Flags. The two must agree, or a reader
  // going by Flags would take one field for another.
  ForEachOptionalField([&](uint32_t, int32_t width, auto&, bool& present) { needed += present ? width : 0; });
  return SaveFields(block, length, needed, kInvalidBlock, [this](TFieldIO& io) {
    io.Field(12, 4, TrackID);
    int64_t position = 16;
    ForEachOptionalField([&](uint32_t, int32_t width, auto& value, bool& present) {
      if (!present) return;
      io.Field(position, width, value);
      position += width;
    });
  });
}

TMP4trunBox::TMP4trunBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, ktrun) {}

// Bytes before the first sample. Flags 0x305 has both optional head fields, so the samples start
// at 16 + 4 + 4 = 24.
int64_t TMP4trunBox::HeadBytes() const {
  return 16 + ((Flags & 0x001) != 0 ? 4 : 0) + ((Flags & 0x004) != 0 ? 4 : 0);
}

// Each of the four flags in 0xF00 adds one 4-byte field to every sample. Flags 0x305 has two of
// them, so a sample takes 8 bytes and a run of 10 samples ends at 24 + 80 = 104.
int64_t TMP4trunBox::BytesPerSample() const { return 4 * std::popcount(Flags & 0xF00u); }

// Works for loading and saving alike. Entries must already have its final size, and the caller
// must have made sure that the bytes from `position` on suffice.
void TMP4trunBox::TransferSamples(TFieldIO& io, int64_t position) {
  for (TtrunSampleEntry& entry : Entries) {
    ForEachSampleField(entry, [&](uint32_t flag, uint32_t& value, bool&) {
      if ((Flags & flag) == 0) return;
      io.Field(position, 4, value);
      position += 4;
    });
  }
}

HRESULT TMP4trunBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  SampleCount = atom.U32(12);
  Entries.clear();
  int64_t position = 16;
  bool complete = true;
  ForEachHeadField([&](uint32_t flag, uint32_t& value, bool& present) {
    present = false;
    if (!complete || (Flags & flag) == 0) return;
    complete = atom.Fits(position, 4);
    if (!complete) return;
    value = atom.U32(position);
    present = true;
    position += 4;
  });
  // The visitor needs an entry to run on, but only the presence marks matter here. They are
  // cleared before the first return, so a run that fails or has no entries shows no per-sample
  // field as present.
  TtrunSampleEntry none;
  ForEachSampleField(none, [](uint32_t, uint32_t&, bool& present) { present = false; });
  if (!complete) return ReportIncomplete();
  const int64_t bytesPerSample = BytesPerSample();
  // Multiplied in 64 bits: a 32-bit count times at most 16 cannot overflow. The test has to come
  // before the resize, which would otherwise allocate whatever the file claims.
  if (static_cast<uint64_t>(SampleCount) * static_cast<uint64_t>(bytesPerSample) >
      static_cast<uint64_t>(atom.BytesFrom(position))) {
    return ReportIncomplete();
  }
  // A run without per-sample fields keeps its count and creates no entries,
  // so an unchecked count allocates nothing.
  if (bytesPerSample == 0 || static_cast<int32_t>(SampleCount) <= 0) return S_OK;
  Entries.resize(SampleCount);
  TFieldIO io = TFieldIO::ForLoad(atom.Data(), atom.Length());
  TransferSamples(io, position);
  // Set last, when the entries hold the values that the marks announce.
  ForEachSampleField(none, [this](uint32_t flag, uint32_t&, bool& present) { present = (Flags & flag) != 0; });
  return S_OK;
}

HRESULT TMP4trunBox::SaveToMemory(uint8_t* block, int64_t length) {
  const int64_t needed = HeadBytes() + static_cast<int64_t>(Entries.size()) * BytesPerSample();
  return SaveFields(block, length, needed, kInsufficientMemory, [this](TFieldIO& io) {
    // SampleCount is written as it stands and not taken from Entries, so code that changes the
    // list must set the count as well.
    io.Field(12, 4, SampleCount);
    int64_t position = 16;
    ForEachHeadField([&](uint32_t flag, uint32_t& value, bool&) {
      if ((Flags & flag) == 0) return;
      io.Field(position, 4, value);
      position += 4;
    });
    TransferSamples(io, position);
  });
}

// Serves both directions: the byte is packed from the members, passed through `io`, and unpacked
// again. A load replaces the packed byte, so the members get the file's values; 0x24 gives
// SampleDependsOn 2, SampleIsDependedOn 1 and 0 for the others. A save gets its own values back.
// Members must be 0 to 3, since a larger one would run into its neighbour's bits.
void TsdtpSampleEntry::Transfer(TFieldIO& io, int64_t pos) {
  uint32_t byte = IsLeading << 6 | SampleDependsOn << 4 | SampleIsDependedOn << 2 | SampleHasRedundancy;
  io.Field(pos, 1, byte);
  IsLeading = byte >> 6 & 0x3;
  SampleDependsOn = byte >> 4 & 0x3;
  SampleIsDependedOn = byte >> 2 & 0x3;
  SampleHasRedundancy = byte & 0x3;
}

TMP4sdtpBox::TMP4sdtpBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, ksdtp) {}

HRESULT TMP4sdtpBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  // One byte per sample, as many as the size field counts after the head,
  // and never more than the box was handed (none for the 64-bit size form).
  const int64_t counted = std::min<int64_t>(Size == 1 ? 0 : Size, atom.Length()) - 12;
  // A size of 112 gives 100 samples. A size below 12 makes the difference negative; it is passed
  // as 0 because the cast would turn it into a huge count.
  ReadEntryList(atom, 12, counted > 0 ? static_cast<uint64_t>(counted) : 0, Entries);
  return S_OK;
}

HRESULT TMP4sdtpBox::SaveToMemory(uint8_t* block, int64_t length) {
  const int64_t needed = 12 + static_cast<int64_t>(Entries.size()) * TsdtpSampleEntry::kBytes;
  return SaveFields(block, length, needed, kInsufficientMemory, [this](TFieldIO& io) { WriteEntryList(io, 12, Entries); });
}

TMP4tfraBox::TMP4tfraBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, ktfra) {}

void TMP4tfraBox::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 4, TrackID);
  // The same pack, transfer and unpack as in TsdtpSampleEntry, here with three 2-bit codes below
  // 26 reserved bits. The value 0x15 gives 1 for each code.
  uint32_t lengths = Reserved << 6 | (LengthSizeOfTrafNum & 3) << 4 | (LengthSizeOfTrunNum & 3) << 2 |
                     (LengthSizeOfSampleNum & 3);
  io.Field(16, 4, lengths);
  Reserved = lengths >> 6;
  LengthSizeOfTrafNum = lengths >> 4 & 3;
  LengthSizeOfTrunNum = lengths >> 2 & 3;
  LengthSizeOfSampleNum = lengths & 3;
  io.Field(20, 4, NumberOfEntries);
}

int64_t TMP4tfraBox::EntryBytes() const {
  // The codes hold a width minus one, hence the 3 at the end. An entry takes from 11 bytes
  // (version 0, codes 0) to 28 (version 1, codes 3).
  return (Version == 1 ? 16 : 8) + LengthSizeOfTrafNum + LengthSizeOfTrunNum + LengthSizeOfSampleNum + 3;
}

// Must use up exactly EntryBytes(), since the callers step by that. In version 1 with codes 0, the
// time is at 0, the offset at 8 and the three numbers at 16, 17 and 18, which makes 19 bytes.
void TMP4tfraBox::TransferEntry(TFieldIO& io, int64_t pos, TtfraEntry& entry) const {
  const int32_t timeWidth = Version == 1 ? 8 : 4;
  io.Field(pos, timeWidth, entry.Time);
  io.Field(pos + timeWidth, timeWidth, entry.MoofOffset);
  pos += 2 * timeWidth;
  const int32_t widths[] = {static_cast<int32_t>(LengthSizeOfTrafNum) + 1, static_cast<int32_t>(LengthSizeOfTrunNum) + 1,
                            static_cast<int32_t>(LengthSizeOfSampleNum) + 1};
  io.Field(pos, widths[0], entry.TrafNumber);
  io.Field(pos + widths[0], widths[1], entry.TrunNumber);
  io.Field(pos + widths[0] + widths[1], widths[2], entry.SampleNumber);
}

HRESULT TMP4tfraBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  Entries.clear();
  const int64_t entryBytes = EntryBytes();
  // Tested before the resize, so the count in the file cannot allocate more entries than the box
  // has bytes for. On failure the list stays empty while NumberOfEntries keeps the value read.
  if (static_cast<uint64_t>(NumberOfEntries) * static_cast<uint64_t>(entryBytes) >
      static_cast<uint64_t>(atom.BytesFrom(24))) {
    return ReportIncomplete();
  }
  Entries.resize(NumberOfEntries);
  TFieldIO io = TFieldIO::ForLoad(atom.Data(), atom.Length());
  for (size_t i = 0; i < Entries.size(); ++i) TransferEntry(io, 24 + static_cast<int64_t>(i) * entryBytes, Entries[i]);
  return S_OK;
}

HRESULT TMP4tfraBox::SaveToMemory(uint8_t* block, int64_t length) {
  const int64_t entryBytes = EntryBytes();
  const int64_t needed = 24 + static_cast<int64_t>(Entries.size()) * entryBytes;
  return SaveFields(block, length, needed, kInsufficientMemory, [&](TFieldIO& io) {
    // Only the entries are written here; the head up to 24, with NumberOfEntries, is listed in
    // TransferFields. The number is not derived from the list, so the two must be kept equal.
    for (size_t i = 0; i < Entries.size(); ++i) TransferEntry(io, 24 + static_cast<int64_t>(i) * entryBytes, Entries[i]);
  });
}

TMP4mfroBox::TMP4mfroBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kmfro) {}

void TMP4mfroBox::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 4, MfraSize);
}

HRESULT TMP4mfroBox::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }

TMP4mehdBox::TMP4mehdBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kmehd) {}

void TMP4mehdBox::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  // Version picks the width, so the full-box part has to be transferred first.
  io.Field(12, Version == 1 ? 8 : 4, FragmentDuration);
}

// Version and flags are read before either fault, and stay.
HRESULT TMP4mehdBox::LoadFields(const TAtomReader& atom) {
  TFieldIO io = TFieldIO::ForLoad(atom.Data(), atom.Length());
  // The base class's version is named on purpose: it stops after version and flags, whereas this
  // class's own would go on to the duration before its length is tested.
  TQTFullBoxAtom::TransferFields(io);
  if (Version > 1) {
    ReportWithPath(rtError, kmehd.RuleID, kUnknownMehdVersion);
    return E_FAIL;
  }
  // An 8-byte duration at 12 ends at 20, more than the 16 bytes named in kmehd.
  if (Version == 1 && atom.Length() < 20) return ReportIncomplete();
  return TQTFullBoxAtom::LoadFields(atom);
}

HRESULT TMP4mehdBox::SaveToMemory(uint8_t* block, int64_t length) {
  // The size is given explicitly because it varies with Version, in step with the width in
  // TransferFields: 12 + 8 or 12 + 4.
  return SaveFixedFields(block, length, Version == 1 ? 20 : 16);
}

TMP4trexBox::TMP4trexBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, ktrex) {}

void TMP4trexBox::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 4, TrackID);
  io.Field(16, 4, DefaultSampleDescriptionIndex);
  io.Field(20, 4, DefaultSampleDuration);
  io.Field(24, 4, DefaultSampleSize);
  io.Field(28, 4, DefaultSampleFlags);
}

HRESULT TMP4trexBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  // Needs no presence test as in tfhd, because this field is part of the fixed layout. The decoded
  // parts are a copy for reading: TransferFields lists only DefaultSampleFlags, so a change to the
  // parts alone is not saved.
  DecodeSampleFlags(DefaultSampleFlags, DefaultSampleFlagsDecoded);
  return S_OK;
}

HRESULT TMP4trexBox::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }
