#pragma once
// The sample description atom and its video and sound descriptions.
//
// Entries are decoded by the track's handler subtype: "vide" video
// descriptions, "soun" sound descriptions, "tmcd" timecode entries, "hint"
// hint entries; other tracks' entries are stepped over. The boxes after
// each entry's fixed part (avcC, esds, pasp, colr, wave, sinf, ...) become
// children of the stsd.

#include <memory>
#include <string>
#include <vector>

#include "modules/movrex/QTBaseAtom.h"

class TQTstsdAtom;
class TQTtmcdAtom;
class TMP4rtp_Box;

// What both description classes share: the owning stsd (for the path text
// of their reports) and their report callback.
class TQTSampleDescription {
 public:
  explicit TQTSampleDescription(TQTstsdAtom* owner) : Owner(owner) {}
  HRESULT SetReportFunction(TReportFunction function, void* context);
  HRESULT Report(int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID);

  uint32_t EntrySize = 0;  // the entry's size field
  TFourCC DataFormat = 0;  // the coding format
  uint16_t DataReferenceIndex = 0;
  uint16_t DescriptionVersion = 0;
  uint16_t RevisionLevel = 0;
  TFourCC Vendor = 0;
  int32_t FixedPartLength = 0;  // the bytes of the entry decoded here

 protected:
  // The entry's first 24 bytes.
  void ReadCommonFields(const TAtomReader& entry);
  // "<text><stsd path>" as an Error under `ruleID`, with `debugLine`.
  void ReportIncomplete(const char* debugLine, const char* text, int32_t ruleID);

  TQTstsdAtom* Owner;
  TReportFunction ReportCallback = nullptr;
  void* ReportContext = nullptr;
};

class TQTVideoSampleDescription : public TQTSampleDescription {
 public:
  using TQTSampleDescription::TQTSampleDescription;
  // Decodes the entry at `data` (`available` bytes up to the end of the
  // stsd). False with rule 303 below 51 bytes, false without a report when
  // a counted compressor name does not fit.
  bool SetData(const uint8_t* data, int64_t available);

  uint32_t TemporalQuality = 0;
  uint32_t SpatialQuality = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint32_t HorizontalResolution = 0;  // 16.16 fixed point
  uint32_t VerticalResolution = 0;    // 16.16 fixed point
  uint32_t DataSize = 0;
  uint16_t FrameCount = 0;
  std::string CompressorName;  // at most 31 characters
  uint16_t Depth = 0;          // 0 when the entry ends before it
  uint16_t ColorTableID = 0;   // 0 when the entry ends before it
};

class TQTSoundSampleDescription : public TQTSampleDescription {
 public:
  using TQTSampleDescription::TQTSampleDescription;
  // Decodes the entry in the layout its DescriptionVersion selects: 0 (36
  // bytes), 1 (52 bytes) or 2 (72 bytes); any other version as 0. False with
  // rule 301 when the layout does not fit.
  bool SetData(const uint8_t* data, int64_t available);

  uint16_t NumberOfChannels = 0;
  uint16_t SampleSize = 0;  // bits per sample
  uint16_t CompressionID = 0;
  uint16_t PacketSize = 0;
  uint32_t SampleRate = 0;  // whole samples per second (the fraction is dropped)
  uint32_t SamplesPerPacket = 0;  // version 1; version 2: frames per packet
  uint32_t BytesPerPacket = 0;    // version 1 and 2
  uint32_t BytesPerFrame = 0;     // version 1
  uint32_t BytesPerSample = 0;    // version 1
  uint32_t FormatSpecificFlags = 0;  // version 2
};

class TQTstsdAtom : public TQTFullBoxAtom {
 public:
  TQTstsdAtom(TQTBaseAtom* parent, TFourCC handlerSubtype);
  ~TQTstsdAtom() override;

  int32_t VideoDescriptionCount() const { return static_cast<int32_t>(VideoDescriptions.size()); }
  int32_t SoundDescriptionCount() const { return static_cast<int32_t>(SoundDescriptions.size()); }
  int32_t TimecodeEntryCount() const { return static_cast<int32_t>(TimecodeEntries.size()); }
  int32_t HintEntryCount() const { return static_cast<int32_t>(HintEntries.size()); }

  TFourCC HandlerSubtype;
  uint32_t EntryCount = 0;
  std::vector<TQTVideoSampleDescription> VideoDescriptions;
  std::vector<TQTSoundSampleDescription> SoundDescriptions;
  std::vector<std::unique_ptr<TQTtmcdAtom>> TimecodeEntries;
  std::vector<std::unique_ptr<TMP4rtp_Box>> HintEntries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;

 private:
  // Decodes the entry at `position`; the position of the next entry, or
  // -1 when the entry walk must end.
  int64_t LoadEntry(const TAtomReader& atom, int64_t position);
  // Where the next entry begins after a description of `fixedPart` bytes
  // whose size field says `entrySize`; the boxes inside the entry after its
  // fixed part are walked first.
  int64_t AfterDescription(const TAtomReader& atom, int64_t position, int64_t fixedPart, uint32_t entrySize);
  template <class Entry>
  int64_t LoadEntryAtom(const TAtomReader& atom, int64_t position, std::vector<std::unique_ptr<Entry>>& entries,
                        bool ownBytesOnly);
};
