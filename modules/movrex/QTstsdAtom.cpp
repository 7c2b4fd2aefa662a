/*
 * Turns the entries of a sample description atom into video or sound records, or into child atoms
 * of their own kind, chosen by the handler subtype given at construction. Loading walks the
 * entries from byte 16: each step decodes one entry and returns where the next begins, or -1 to
 * stop. The boxes behind an entry's fixed part are walked into the same atom, so FixedPartLength
 * and EntrySize, set while decoding, steer the walk.
 */
#include "modules/movrex/QTstsdAtom.h"

#include <algorithm>
#include <bit>

#include "modules/movrex/MP4CodecBoxes.h"
#include "modules/movrex/QTContainerAtoms.h"
#include "modules/movrex/QTHeaderAtoms.h"
#include "platform/GuardedCall.h"

namespace {

constexpr TAtomCompleteness kstsd{"TQTstsdAtom", 16, 214, "Incomplete stsd atom. Atom path: ", true};

constexpr const char* kVideoDebugLine = "rqx: Error in TQTVideoSampleDescription.SetData - not enough data.";
constexpr const char* kVideoIncomplete = "Incomplete video descriptor. Atom path: ";
constexpr int32_t kVideoRule = 303;
constexpr const char* kSoundDebugLine = "rqx: Error in TQTSoundSampleDescription.SetData - not enough data.";
constexpr const char* kSoundIncomplete = "Incomplete sound descriptor. Atom path: ";
constexpr int32_t kSoundRule = 301;

// Video description layout.
constexpr int64_t kVideoMinimum = 51;   // up to the compressor name's first byte
constexpr int64_t kCompressorName = 50;  // a 32-byte field: length byte and at most 31 characters
constexpr int64_t kMaxCompressorName = 31;
// The name field ends at 50 + 32 = 82, and the two 16-bit fields behind it bring the fixed part to
// 86.
constexpr int64_t kVideoFixedPart = 86;

// Sound description layouts by version.
constexpr int64_t kSoundVersion0Length = 36;
// Version 1 adds four 32-bit fields to the 36 bytes of version 0: 36 + 16 = 52.
constexpr int64_t kSoundVersion1Length = 52;
constexpr int64_t kSoundVersion2Length = 72;

}  // namespace

HRESULT TQTSampleDescription::SetReportFunction(TReportFunction function, void* context) {
  ReportCallback = function;
  ReportContext = context;
  return S_OK;
}

HRESULT TQTSampleDescription::Report(int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
  return CallReportFunction(ReportCallback, ReportContext, moduleID, reportType, msg, ruleID);
}

void TQTSampleDescription::ReadCommonFields(const TAtomReader& entry) {
  EntrySize = entry.U32(0);
  DataFormat = entry.U32(4);
  DataReferenceIndex = static_cast<uint16_t>(entry.U16(14));
  DescriptionVersion = static_cast<uint16_t>(entry.U16(16));
  RevisionLevel = static_cast<uint16_t>(entry.U16(18));
  Vendor = entry.U32(20);
}

void TQTSampleDescription::ReportIncomplete(const char* debugLine, const char* text, int32_t ruleID) {
  OutputDebugLine(debugLine);
  // Without an owner there is no path to add, and the text is reported alone.
  const std::string line = text + (Owner == nullptr ? std::string() : Owner->GetAtomPathString());
  Report(kMovrexModuleID, rtError, line.c_str(), ruleID);
}

bool TQTVideoSampleDescription::SetData(const uint8_t* data, int64_t available) {
  return GuardedCall("TQTVideoSampleDescription", "SetData", false, [&] {
    const TAtomReader entry(data, available);
    // Byte 50 is read below as the name's first byte, so at least 51 bytes must be there. Fields
    // further on may still be missing.
    if (entry.Length() < kVideoMinimum) {
      ReportIncomplete(kVideoDebugLine, kVideoIncomplete, kVideoRule);
      return false;
    }
    ReadCommonFields(entry);
    TemporalQuality = entry.U32(24);
    SpatialQuality = entry.U32(28);
    Width = static_cast<uint16_t>(entry.U16(32));
    Height = static_cast<uint16_t>(entry.U16(34));
    HorizontalResolution = entry.U32(36);
    VerticalResolution = entry.U32(40);
    DataSize = entry.U32(44);
    FrameCount = static_cast<uint16_t>(entry.U16(48));
    const int64_t first = entry.U8(kCompressorName);
    if (first > 32) {
      // A plain name without a length byte, within its 32-byte field.
      const int64_t length = std::min(entry.Length() - kVideoMinimum, kMaxCompressorName);
      // An entry of 60 bytes gives a length of 60 - 51 = 9, and one of 100 bytes is held to 31.
      ReadCountedString(data + kCompressorName, length, CompressorName);
    } else {
      const int64_t length = std::min(first, kMaxCompressorName);
      // A counted name of 10 characters ends at byte 61, but the entry must have 65 bytes to be
      // accepted. This refusal writes only the debug line, no report.
      if (entry.Length() < length + 55) {
        OutputDebugLine(kVideoDebugLine);
        return false;
      }
      CompressorName.assign(reinterpret_cast<const char*>(data) + kCompressorName + 1, static_cast<size_t>(length));
    }
    // An entry can pass the checks above and still end before byte 82. FixedPartLength is 86 even
    // then, so AfterDescription has to cap the next position at the atom's length.
    Depth = static_cast<uint16_t>(entry.U16(82));
    ColorTableID = static_cast<uint16_t>(entry.U16(84));
    FixedPartLength = static_cast<int32_t>(kVideoFixedPart);
    return true;
  });
}

bool TQTSoundSampleDescription::SetData(const uint8_t* data, int64_t available) {
  return GuardedCall("TQTSoundSampleDescription", "SetData", false, [&] {
    const TAtomReader entry(data, available);
    if (entry.Length() < kSoundVersion0Length) {
      ReportIncomplete(kSoundDebugLine, kSoundIncomplete, kSoundRule);
      return false;
    }
    ReadCommonFields(entry);
    NumberOfChannels = static_cast<uint16_t>(entry.U16(24));
    SampleSize = static_cast<uint16_t>(entry.U16(26));
    CompressionID = static_cast<uint16_t>(entry.U16(28));
    PacketSize = static_cast<uint16_t>(entry.U16(30));
    SampleRate = entry.U16(32);
    // The version is known only after the common fields are read, hence two length checks: 36
    // bytes first, then the full layout. A version 1 entry of 40 bytes passes the first and fails
    // the second.
    const int64_t needed = DescriptionVersion == 1   ? kSoundVersion1Length
                           : DescriptionVersion == 2 ? kSoundVersion2Length
                                                     : kSoundVersion0Length;
    if (entry.Length() < needed) {
      ReportIncomplete(kSoundDebugLine, kSoundIncomplete, kSoundRule);
      return false;
    }
    if (DescriptionVersion == 1) {
      SamplesPerPacket = entry.U32(36);
      BytesPerPacket = entry.U32(40);
      BytesPerFrame = entry.U32(44);
      BytesPerSample = entry.U32(48);
    } else if (DescriptionVersion == 2) {
      // Version 2 keeps the rate as a 64-bit float at 40 and the channel
      // count, bits per channel, flags and packet sizes after it; the
      // version-0 fields above hold fixed values then.
      const double rate = std::bit_cast<double>(entry.U64(40));
      // Converting a double outside the 32-bit range is undefined, so such rates become 0. NaN
      // fails both comparisons and also gives 0; 44100.5 gives 44100.
      SampleRate = rate >= 0 && rate < 4294967296.0 ? static_cast<uint32_t>(rate) : 0;
      // Clamped before narrowing: 70000 channels become 65535, where a plain cast would leave
      // 4464.
      NumberOfChannels = static_cast<uint16_t>(std::min<uint32_t>(entry.U32(48), 0xFFFF));
      SampleSize = static_cast<uint16_t>(std::min<uint32_t>(entry.U32(56), 0xFFFF));
      FormatSpecificFlags = entry.U32(60);
      BytesPerPacket = entry.U32(64);
      SamplesPerPacket = entry.U32(68);
    }
    FixedPartLength = static_cast<int32_t>(needed);
    return true;
  });
}

TQTstsdAtom::TQTstsdAtom(TQTBaseAtom* parent, TFourCC handlerSubtype)
    : TQTFullBoxAtom(parent, kstsd), HandlerSubtype(handlerSubtype) {}

// Defined here because the header only forward-declares the element types of the unique_ptr
// vectors, and destroying them needs the complete types.
TQTstsdAtom::~TQTstsdAtom() = default;

void TQTstsdAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 4, EntryCount);
}

HRESULT TQTstsdAtom::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  // The first entry follows the four-byte count at offset 12.
  int64_t position = 16;
  // Every entry advances the position by at least 8 bytes or ends the walk,
  // so no count makes it run longer than the atom's bytes allow.
  for (uint32_t i = 0; i < EntryCount && position >= 0; ++i) position = LoadEntry(atom, position);
  // Takes the boxes left behind the last entry. With an EntryCount of 0 this covers everything
  // from byte 16; after a -1 it is skipped, since no valid position is known.
  if (position >= 0) ::WalkBoxes(*this, SampleEntryBoxes(), atom, position, atom.Length());
  return S_OK;
}

int64_t TQTstsdAtom::LoadEntry(const TAtomReader& atom, int64_t position) {
  const int64_t available = atom.BytesFrom(position);
  const uint8_t* entry = atom.Data() + position;
  switch (HandlerSubtype) {
    case FourCC("vide"): {
      TQTVideoSampleDescription description(this);
      // The callback must be in place before SetData, which may report an incomplete entry.
      description.SetReportFunction(ReportCallback, ReportContext);
      if (!description.SetData(entry, available)) return -1;
      // Only a fully decoded description is stored, so the count can be lower than EntryCount.
      VideoDescriptions.push_back(description);
      return AfterDescription(atom, position, description.FixedPartLength, description.EntrySize);
    }
    case FourCC("soun"): {
      TQTSoundSampleDescription description(this);
      description.SetReportFunction(ReportCallback, ReportContext);
      if (!description.SetData(entry, available)) return -1;
      SoundDescriptions.push_back(description);
      return AfterDescription(atom, position, description.FixedPartLength, description.EntrySize);
    }
    case FourCC("tmcd"):
      return LoadEntryAtom(atom, position, TimecodeEntries, false);
    case FourCC("hint"):
      // A hint entry walks its own boxes, so it gets only its own bytes.
      return LoadEntryAtom(atom, position, HintEntries, true);
    default: {
      const int64_t size = atom.U32(position);
      // Sizes below 8 or beyond the atom end the walk, which keeps the position moving forward and
      // inside the bytes.
      return atom.Fits(position, 4) && size >= 8 && size <= available ? position + size : -1;
    }
  }
}

// A version 0 sound entry at 16 with size 80 has its boxes walked from 52 to 96, and the next
// entry starts at 96. With size 0 nothing is walked here and the next position is 52.
int64_t TQTstsdAtom::AfterDescription(const TAtomReader& atom, int64_t position, int64_t fixedPart,
                                      uint32_t entrySize) {
  // An entry whose size covers its fixed part and lies inside the atom ends
  // where its size says: its own boxes are walked, and the next entry is not
  // read from them. Otherwise the boxes after the fixed part are left to the
  // walk after the last entry.
  if (entrySize >= fixedPart && entrySize <= atom.BytesFrom(position)) {
    ::WalkBoxes(*this, SampleEntryBoxes(), atom, position + fixedPart, position + entrySize);
    return position + entrySize;
  }
  return std::min(position + fixedPart, atom.Length());
}

// Loads an entry that is an atom in its own right and keeps it in `entries`. A failed load drops
// the entry and ends the walk.
template <class Entry>
int64_t TQTstsdAtom::LoadEntryAtom(const TAtomReader& atom, int64_t position,
                                   std::vector<std::unique_ptr<Entry>>& entries, bool ownBytesOnly) {
  auto entry = std::make_unique<Entry>(this);
  InstallCallbacks(*entry);
  // `position` counts from the start of this atom, so its own Offset is added.
  entry->Offset = Offset + position;
  const int64_t available = atom.BytesFrom(position);
  const int64_t sizeField = atom.U32(position);
  // With a size field of 40 and 100 bytes left, a hint entry is handed 40 and a timecode entry
  // 100. A size field below 8 cannot limit anything, so all 100 are handed over.
  const int64_t handed = ownBytesOnly && sizeField >= 8 ? std::min(sizeField, available) : available;
  if (FAILED(entry->LoadFromMemory(atom.Data() + position, handed))) return -1;
  const int64_t size = entry->EntrySize;
  // The size is taken before this move, which leaves `entry` null. The entry stays in the list
  // even when its size ends the walk.
  entries.push_back(std::move(entry));
  return size >= 8 && size <= available ? position + size : -1;
}
