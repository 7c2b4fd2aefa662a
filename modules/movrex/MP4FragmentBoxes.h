#pragma once
// The leaf boxes of fragmented files: mfhd, tfhd, trun and sdtp in movie
// fragments, tfra and mfro in the random-access box, mehd and trex in the
// movie-extends box.

#include <array>
#include <vector>

#include "modules/movrex/QTBaseAtom.h"

// The 32-bit sample-flags word, decoded; bits 31 to 26 are not kept.
struct TSampleFlags {
  uint32_t Reserved = 0;
  uint32_t SampleDependsOn = 0;         // bits 25-24
  uint32_t SampleIsDependedOn = 0;      // bits 23-22
  uint32_t SampleHasRedundancy = 0;     // bits 21-20
  uint32_t SamplePaddingValue = 0;      // bits 19-17
  uint32_t SampleIsNonSyncSample = 0;   // bit 16
  uint32_t SampleDegradationPriority = 0;  // bits 15-0

  friend bool operator==(const TSampleFlags&, const TSampleFlags&) = default;
};

void DecodeSampleFlags(uint32_t value, TSampleFlags& flags);

class TMP4mfhdBox : public TQTFullBoxAtom {
 public:
  explicit TMP4mfhdBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  uint32_t SequenceNumber = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4tfhdBox : public TQTFullBoxAtom {
 public:
  explicit TMP4tfhdBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint32_t TrackID = 0;
  uint64_t BaseDataOffset = 0;              // flag 0x01
  uint32_t SampleDescriptionIndex = 0;      // flag 0x02
  uint32_t DefaultSampleDuration = 0;       // flag 0x08
  uint32_t DefaultSampleSize = 0;           // flag 0x10
  uint32_t DefaultSampleFlags = 0;          // flag 0x20
  TSampleFlags DefaultSampleFlagsDecoded;
  bool BaseDataOffsetPresent = false;
  bool SampleDescriptionIndexPresent = false;
  bool DefaultSampleDurationPresent = false;
  bool DefaultSampleSizePresent = false;
  bool DefaultSampleFlagsPresent = false;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;

 private:
  // The optional fields in the order they follow the track ID: flag bit,
  // width, field and present marker.
  template <class Visit>
  void ForEachOptionalField(Visit&& visit) {
    visit(0x01u, 8, BaseDataOffset, BaseDataOffsetPresent);
    visit(0x02u, 4, SampleDescriptionIndex, SampleDescriptionIndexPresent);
    visit(0x08u, 4, DefaultSampleDuration, DefaultSampleDurationPresent);
    visit(0x10u, 4, DefaultSampleSize, DefaultSampleSizePresent);
    visit(0x20u, 4, DefaultSampleFlags, DefaultSampleFlagsPresent);
  }
};

struct TtrunSampleEntry {
  uint32_t SampleDuration = 0;
  uint32_t SampleSize = 0;
  uint32_t SampleFlags = 0;
  uint32_t SampleCompositionTimeOffset = 0;
};

class TMP4trunBox : public TQTFullBoxAtom {
 public:
  explicit TMP4trunBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  // Entry `index`; nullptr out of range. A run whose flags carry no
  // per-sample field keeps its count but no entries.
  const TtrunSampleEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }

  uint32_t SampleCount = 0;
  uint32_t DataOffset = 0;  // 32 bits as read
  uint32_t FirstSampleFlags = 0;
  std::vector<TtrunSampleEntry> Entries;
  bool DataOffsetPresent = false;
  bool FirstSampleFlagsPresent = false;
  bool SampleDurationPresent = false;
  bool SampleSizePresent = false;
  bool SampleFlagsPresent = false;
  bool SampleCompositionTimeOffsetPresent = false;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;

 private:
  // The fields of the head after the sample count: flag bit, field and
  // present marker.
  template <class Visit>
  void ForEachHeadField(Visit&& visit) {
    visit(0x001u, DataOffset, DataOffsetPresent);
    visit(0x004u, FirstSampleFlags, FirstSampleFlagsPresent);
  }
  // The per-sample fields in their order: flag bit, field of the entry and
  // present marker.
  template <class Visit>
  void ForEachSampleField(TtrunSampleEntry& entry, Visit&& visit) {
    visit(0x100u, entry.SampleDuration, SampleDurationPresent);
    visit(0x200u, entry.SampleSize, SampleSizePresent);
    visit(0x400u, entry.SampleFlags, SampleFlagsPresent);
    visit(0x800u, entry.SampleCompositionTimeOffset, SampleCompositionTimeOffsetPresent);
  }
  // The bytes of the head fields the flags select, and of one sample.
  int64_t HeadBytes() const;
  int64_t BytesPerSample() const;
  void TransferSamples(TFieldIO& io, int64_t position);
};

struct TsdtpSampleEntry {
  static constexpr int64_t kBytes = 1;
  uint32_t IsLeading = 0;              // bits 7-6
  uint32_t SampleDependsOn = 0;        // bits 5-4
  uint32_t SampleIsDependedOn = 0;     // bits 3-2
  uint32_t SampleHasRedundancy = 0;    // bits 1-0
  void Transfer(TFieldIO& io, int64_t pos);
};

class TMP4sdtpBox : public TQTFullBoxAtom {
 public:
  explicit TMP4sdtpBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TsdtpSampleEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }

  std::vector<TsdtpSampleEntry> Entries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

struct TtfraEntry {
  uint64_t Time = 0;
  uint64_t MoofOffset = 0;
  uint32_t TrafNumber = 0;
  uint32_t TrunNumber = 0;
  uint32_t SampleNumber = 0;
};

class TMP4tfraBox : public TQTFullBoxAtom {
 public:
  explicit TMP4tfraBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TtfraEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }

  uint32_t TrackID = 0;
  uint32_t Reserved = 0;  // bits 31-6 of the word at 16
  uint32_t LengthSizeOfTrafNum = 0;
  uint32_t LengthSizeOfTrunNum = 0;
  uint32_t LengthSizeOfSampleNum = 0;
  uint32_t NumberOfEntries = 0;
  std::vector<TtfraEntry> Entries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;

 private:
  int64_t EntryBytes() const;
  void TransferEntry(TFieldIO& io, int64_t pos, TtfraEntry& entry) const;
};

class TMP4mfroBox : public TQTFullBoxAtom {
 public:
  explicit TMP4mfroBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  uint32_t MfraSize = 0;  // the size of the enclosing mfra as stored

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4mehdBox : public TQTFullBoxAtom {
 public:
  explicit TMP4mehdBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  uint64_t FragmentDuration = 0;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};

class TMP4trexBox : public TQTFullBoxAtom {
 public:
  explicit TMP4trexBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint32_t TrackID = 0;
  uint32_t DefaultSampleDescriptionIndex = 0;
  uint32_t DefaultSampleDuration = 0;
  uint32_t DefaultSampleSize = 0;
  uint32_t DefaultSampleFlags = 0;
  TSampleFlags DefaultSampleFlagsDecoded;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};
