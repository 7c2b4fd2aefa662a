#pragma once
// The sample table atoms: time-to-sample, composition offsets, sync
// samples, sample-to-chunk, sample sizes, chunk offsets (32 and 64-bit) and
// the composition shift. Every table is a vector of plain records, read in
// one pass; a count that claims more entries than the atom holds reads none.

#include <vector>

#include "modules/movrex/QTBaseAtom.h"

struct TTimeToSampleRecord {
  static constexpr int64_t kBytes = 8;
  uint32_t SampleCount = 0;
  uint32_t SampleDuration = 0;
  void Transfer(TFieldIO& io, int64_t pos) {
    io.Field(pos, 4, SampleCount);
    io.Field(pos + 4, 4, SampleDuration);
  }
};

struct TCompositionTimeToSampleRecord {
  static constexpr int64_t kBytes = 8;
  uint32_t SampleCount = 0;
  uint32_t SampleOffset = 0;
  void Transfer(TFieldIO& io, int64_t pos) {
    io.Field(pos, 4, SampleCount);
    io.Field(pos + 4, 4, SampleOffset);
  }
};

struct TSyncSampleReocrd {
  static constexpr int64_t kBytes = 4;
  uint32_t SampleNumber = 0;
  void Transfer(TFieldIO& io, int64_t pos) { io.Field(pos, 4, SampleNumber); }
};

struct TSampleToChunkEntry {
  static constexpr int64_t kBytes = 12;
  uint32_t FirstChunk = 0;
  uint32_t SamplesPerChunk = 0;
  uint32_t SampleDescriptionID = 0;
  void Transfer(TFieldIO& io, int64_t pos) {
    io.Field(pos, 4, FirstChunk);
    io.Field(pos + 4, 4, SamplesPerChunk);
    io.Field(pos + 8, 4, SampleDescriptionID);
  }
};

struct TSampleSizeEntry {
  static constexpr int64_t kBytes = 4;
  uint32_t EntrySampleSize = 0;
  void Transfer(TFieldIO& io, int64_t pos) { io.Field(pos, 4, EntrySampleSize); }
};

struct TChunkOffset32Entry {
  static constexpr int64_t kBytes = 4;
  uint32_t ChunkOffset = 0;
  void Transfer(TFieldIO& io, int64_t pos) { io.Field(pos, 4, ChunkOffset); }
};

struct TChunkOffset64Entry {
  static constexpr int64_t kBytes = 8;
  uint64_t ChunkOffset64 = 0;
  void Transfer(TFieldIO& io, int64_t pos) { io.Field(pos, 8, ChunkOffset64); }
};

// A table atom: full-box head, a 32-bit count at 12 and the entries from 16.
template <class Entry>
class TQTTableAtom : public TQTFullBoxAtom {
 public:
  uint32_t EntryCount = 0;
  std::vector<Entry> Entries;

 protected:
  using TQTFullBoxAtom::TQTFullBoxAtom;
  HRESULT LoadFields(const TAtomReader& atom) override {
    TQTFullBoxAtom::LoadFields(atom);
    EntryCount = atom.U32(12);
    return ReadEntryList(atom, 16, EntryCount, Entries) ? S_OK : ReportIncomplete();
  }
  // The bytes SaveToMemory needs for the entries held.
  int64_t SavedLength() const { return 16 + static_cast<int64_t>(Entries.size()) * Entry::kBytes; }
  HRESULT SaveTable(uint8_t* block, int64_t length) {
    return SaveFields(block, length, SavedLength(), "insufficient memory.", [this](TFieldIO& io) {
      io.Field(12, 4, EntryCount);
      WriteEntryList(io, 16, Entries);
    });
  }
};

class TQTsttsAtom : public TQTTableAtom<TTimeToSampleRecord> {
 public:
  explicit TQTsttsAtom(TQTBaseAtom* parent);
  const TTimeToSampleRecord* GetTimeToSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
};

class TQTcttsAtom : public TQTTableAtom<TCompositionTimeToSampleRecord> {
 public:
  explicit TQTcttsAtom(TQTBaseAtom* parent);
  const TCompositionTimeToSampleRecord* GetCompositionTimeToSampleEntry(int64_t index) const {
    return EntryAt(Entries, index);
  }
};

class TQTstssAtom : public TQTTableAtom<TSyncSampleReocrd> {
 public:
  explicit TQTstssAtom(TQTBaseAtom* parent);
  const TSyncSampleReocrd* GetSyncSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
};

class TQTstscAtom : public TQTTableAtom<TSampleToChunkEntry> {
 public:
  explicit TQTstscAtom(TQTBaseAtom* parent);
  const TSampleToChunkEntry* GetSampleToChunkEntry(int64_t index) const { return EntryAt(Entries, index); }
};

class TQTstcoAtom : public TQTTableAtom<TChunkOffset32Entry> {
 public:
  explicit TQTstcoAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TChunkOffset32Entry* GetChunkOffset32Entry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }
};

class TQTco64Atom : public TQTTableAtom<TChunkOffset64Entry> {
 public:
  explicit TQTco64Atom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TChunkOffset64Entry* GetChunkOffset64Entry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }
};

// Sample sizes: one size for every sample (SampleSize not 0, no table) or a
// table of SampleCount sizes from 20.
class TQTstszAtom : public TQTFullBoxAtom {
 public:
  explicit TQTstszAtom(TQTBaseAtom* parent);
  // Sample `index` below SampleCount: the shared entry when SampleSize is
  // not 0, else the table's entry (nullptr when the table is shorter).
  const TSampleSizeEntry* GetSampleSizeEntry(int64_t index) const;

  uint32_t SampleSize = 0;
  uint32_t SampleCount = 0;
  TSampleSizeEntry SharedEntry;  // holds SampleSize when it is not 0
  std::vector<TSampleSizeEntry> Entries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

class TQTcslgAtom : public TQTFullBoxAtom {
 public:
  explicit TQTcslgAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint32_t CompositionToDTSShift = 0;
  uint32_t LeastDecodeToDisplayDelta = 0;
  uint32_t GreatestDecodeToDisplayDelta = 0;
  uint32_t CompositionStartTime = 0;
  uint32_t CompositionEndTime = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};
