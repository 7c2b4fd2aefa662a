#pragma once
// Leaf atoms around the tracks: preview (pnot), progressive download (pdin),
// metadata keys (keys), data references (dref), user-data text items (types
// beginning with 0xA9), track aperture dimensions (clef, prof, enof), track
// load settings (load), track references (tref), the edit list (elst), the
// hint and null media headers (hmhd, nmhd) and the colour table (ctab).

#include <string>
#include <vector>

#include "modules/movrex/QTBaseAtom.h"

class TQTpnotAtom : public TQTLeafAtom {
 public:
  explicit TQTpnotAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint32_t ModificationDate = 0;  // seconds since 1904
  uint16_t VersionNumber = 0;
  TFourCC PreviewAtomType = 0;
  uint16_t AtomIndex = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

struct TpdinSampleEntry {
  static constexpr int64_t kBytes = 8;
  uint32_t Rate = 0;
  uint32_t InitialDelay = 0;
  void Transfer(TFieldIO& io, int64_t pos) {
    io.Field(pos, 4, Rate);
    io.Field(pos + 4, 4, InitialDelay);
  }
};

class TMP4pdinBox : public TQTFullBoxAtom {
 public:
  explicit TMP4pdinBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TpdinSampleEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }

  std::vector<TpdinSampleEntry> Entries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

struct TkeysEntry {
  uint32_t KeySize = 0;  // counts the entry's 8-byte head
  TFourCC KeyNamespace = 0;
  std::string KeyValue;  // at most 1024 bytes as stored
};

class TQTkeysAtom : public TQTFullBoxAtom {
 public:
  explicit TQTkeysAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TkeysEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }

  uint32_t EntryCount = 0;
  std::vector<TkeysEntry> Entries;  // ends at a key below 8 bytes or past the atom

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

struct TDataReferenceEntry {
  uint32_t Size = 0;
  TFourCC Type = 0;
  uint8_t Version = 0;
  uint32_t Flags = 0;
  std::vector<uint8_t> Data;  // the size minus 12 bytes after the entry's head
};

class TQTdrefAtom : public TQTFullBoxAtom {
 public:
  explicit TQTdrefAtom(TQTBaseAtom* parent);
  const TDataReferenceEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }

  uint32_t EntryCount = 0;
  std::vector<TDataReferenceEntry> Entries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

// A user-data text item: any type beginning with 0xA9, inside udta.
class TQTudtatextAtom : public TQTLeafAtom {
 public:
  explicit TQTudtatextAtom(TQTBaseAtom* parent);

  uint16_t TextSize = 0;
  uint16_t LanguageCode = 0;
  std::string Text;  // the bytes from 12 to the end of the atom, at most 1024

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

// clef, prof and enof: track aperture dimensions.
class TMP4ApertureBox : public TQTLeafAtom {
 public:
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override { return SaveFixedFields(block, length); }

  uint32_t VersionFlags = 0;  // version and flags as one word
  uint32_t Width = 0;         // 16.16 fixed point
  uint32_t Height = 0;        // 16.16 fixed point

 protected:
  using TQTLeafAtom::TQTLeafAtom;
  void TransferFields(TFieldIO& io) override;
};

class TMP4clefBox : public TMP4ApertureBox {
 public:
  explicit TMP4clefBox(TQTBaseAtom* parent);
};

class TMP4profBox : public TMP4ApertureBox {
 public:
  explicit TMP4profBox(TQTBaseAtom* parent);
};

class TMP4enofBox : public TMP4ApertureBox {
 public:
  explicit TMP4enofBox(TQTBaseAtom* parent);
};

class TQTloadAtom : public TQTLeafAtom {
 public:
  explicit TQTloadAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint32_t PreloadStartTime = 0;
  uint32_t PreloadDuration = 0;
  uint32_t PreloadFlags = 0;
  uint32_t DefaultHints = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

struct TTrackReferenceTypeBox {
  uint32_t Size = 0;
  TFourCC ReferenceType = 0;
  std::vector<uint32_t> TrackIDs;  // at most 256
};

class TMP4trefBox : public TQTLeafAtom {
 public:
  static constexpr size_t kMaxTrackIDs = 256;
  explicit TMP4trefBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TTrackReferenceTypeBox* GetSampleEntry(int64_t index) const { return EntryAt(ReferenceTypeBoxes, index); }
  int32_t ReferenceTypeBoxCount() const { return static_cast<int32_t>(ReferenceTypeBoxes.size()); }
  void ClearList() { ReferenceTypeBoxes.clear(); }

  std::vector<TTrackReferenceTypeBox> ReferenceTypeBoxes;  // one after a load

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

struct TEditListEntry {
  static constexpr int64_t kBytes = 12;
  uint32_t TrackDuration = 0;
  uint32_t MediaTime = 0;  // 32 bits as read
  TFixedPoint16<int16_t> MediaRate;
  void Transfer(TFieldIO& io, int64_t pos) {
    io.Field(pos, 4, TrackDuration);
    io.Field(pos + 4, 4, MediaTime);
    io.Field(pos + 8, 2, MediaRate.IntegerPart);
    io.Field(pos + 10, 2, MediaRate.FractionPart);
  }
};

// The edit list, always in the 32-bit layout of version 0.
class TQTelstAtom : public TQTFullBoxAtom {
 public:
  explicit TQTelstAtom(TQTBaseAtom* parent);
  const TEditListEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }

  uint32_t EntryCount = 0;
  std::vector<TEditListEntry> Entries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

class TMP4hmhdBox : public TQTFullBoxAtom {
 public:
  explicit TMP4hmhdBox(TQTBaseAtom* parent);

  uint16_t MaxPDUSize = 0;
  uint16_t AvgPDUSize = 0;
  uint32_t MaxBitRate = 0;
  uint32_t AvgBitRate = 0;
  uint32_t Reserved = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4nmhdBox : public TQTFullBoxAtom {
 public:
  explicit TMP4nmhdBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
};

struct TctabEntry {
  static constexpr int64_t kBytes = 8;
  uint16_t Value = 0;
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
  void Transfer(TFieldIO& io, int64_t pos) {
    io.Field(pos, 2, Value);
    io.Field(pos + 2, 2, Red);
    io.Field(pos + 4, 2, Green);
    io.Field(pos + 6, 2, Blue);
  }
};

class TQTctabAtom : public TQTLeafAtom {
 public:
  explicit TQTctabAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;
  const TctabEntry* GetSampleEntry(int64_t index) const { return EntryAt(Entries, index); }
  void ClearList() { Entries.clear(); }

  uint32_t ColorTableSeed = 0;
  uint16_t ColorTableFlags = 0;
  uint16_t ColorTableSize = 0;  // the number of entries minus one
  std::vector<TctabEntry> Entries;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};
