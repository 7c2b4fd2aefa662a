#pragma once
// Codec-configuration and picture boxes after a sample entry (avcC, esds,
// colr, fiel, pasp, clap, btrt, uuid), the protection boxes inside sinf
// (frma, schm), and the hint sample entry with its tims, tsro and snro.

#include <array>
#include <string>
#include <vector>

#include "modules/movrex/QTBaseAtom.h"

// One parameter set as stored: its 16-bit length and that many bytes.
struct TParameterSet {
  uint16_t Length = 0;
  std::vector<uint8_t> Data;
};
using TSequenceParameter = TParameterSet;
using TPictureParameter = TParameterSet;

class TMP4avcCBox : public TQTLeafAtom {
 public:
  explicit TMP4avcCBox(TQTBaseAtom* parent);
  void ClearLists();

  uint32_t ConfigurationVersion = 0;
  uint32_t AVCProfileIndication = 0;
  uint32_t ProfileCompatibility = 0;
  uint32_t AVCLevelIndication = 0;
  uint32_t Reserved1 = 0;  // bits 7-2 of byte 12
  uint32_t LengthSizeMinusOne = 0;
  uint32_t Reserved2 = 0;  // bits 7-5 of byte 13
  uint32_t NumOfSequenceParameterSets = 0;
  uint32_t NumOfPictureParameterSets = 0;
  std::vector<TSequenceParameter> SequenceParameters;
  std::vector<TPictureParameter> PictureParameters;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;

 private:
  // Reads `count` parameter sets from `position`; false when one does not
  // fit in the box.
  static bool ReadParameterSets(const TAtomReader& atom, int64_t& position, uint32_t count,
                                std::vector<TParameterSet>& sets);
};

// The ES descriptor at the start of an esds box.
class TMP4esdsBox : public TQTFullBoxAtom {
 public:
  explicit TMP4esdsBox(TQTBaseAtom* parent);

  uint8_t DescriptorTag = 0;
  uint16_t ES_ID = 0;
  uint32_t StreamDependenceFlag = 0;
  uint32_t URLFlag = 0;
  uint32_t OCRStreamFlag = 0;
  uint32_t StreamPriority = 0;
  uint16_t DependsOn_ES_ID = 0;
  uint8_t URLLength = 0;
  std::string URL;
  uint16_t OCR_ES_ID = 0;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
};

class TMP4colrBox : public TQTLeafAtom {
 public:
  explicit TMP4colrBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override { return SaveFixedFields(block, length); }

  TFourCC ColorParameterType = 0;
  uint16_t PrimariesIndex = 0;
  uint16_t TransferFunctionIndex = 0;
  uint16_t MatrixIndex = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4fielBox : public TQTLeafAtom {
 public:
  explicit TMP4fielBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override { return SaveFixedFields(block, length); }

  uint8_t FieldCount = 0;
  uint8_t FieldOrdering = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4paspBox : public TQTLeafAtom {
 public:
  explicit TMP4paspBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override { return SaveFixedFields(block, length); }

  uint32_t HorizontalSpacing = 0;
  uint32_t VerticalSpacing = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4clapBox : public TQTLeafAtom {
 public:
  explicit TMP4clapBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override { return SaveFixedFields(block, length); }

  uint32_t CleanApertureWidthN = 0;
  uint32_t CleanApertureWidthD = 0;
  uint32_t CleanApertureHeightN = 0;
  uint32_t CleanApertureHeightD = 0;
  uint32_t HorizOffN = 0;
  uint32_t HorizOffD = 0;
  uint32_t VertOffN = 0;
  uint32_t VertOffD = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4btrtBox : public TQTLeafAtom {
 public:
  explicit TMP4btrtBox(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override { return SaveFixedFields(block, length); }

  uint32_t BufferSizeDB = 0;
  uint32_t MaxBitrate = 0;
  uint32_t AvgBitrate = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4uuidBox : public TQTLeafAtom {
 public:
  explicit TMP4uuidBox(TQTBaseAtom* parent);
  std::array<uint8_t, 16> ExtendedType{};

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4frmaBox : public TQTLeafAtom {
 public:
  explicit TMP4frmaBox(TQTBaseAtom* parent);
  TFourCC UnprotectedDataFormat = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TMP4schmBox : public TQTFullBoxAtom {
 public:
  static constexpr size_t kMaxURI = 1024;
  explicit TMP4schmBox(TQTBaseAtom* parent);

  TFourCC SchemeType = 0;
  uint32_t SchemeVersion = 0;
  std::string SchemeURI;  // flag 0x000001: the bytes from 20 to the end of the box

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};

// A sample entry of a hint track; its children (tims, tsro, snro and
// header-only atoms) follow its 24-byte fixed part.
class TMP4rtp_Box : public TQTLeafAtom {
 public:
  explicit TMP4rtp_Box(TQTBaseAtom* parent);

  uint32_t EntrySize = 0;  // the entry's own size field
  TFourCC EntryType = 0;
  uint16_t DataReferenceIndex = 0;
  uint16_t HintTrackVersion = 0;
  uint16_t HighestCompatibleVersion = 0;
  uint32_t MaxPacketSize = 0;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};

// tims, tsro and snro: one 32-bit value at 8.
class TMP4HintValueBox : public TQTLeafAtom {
 protected:
  using TQTLeafAtom::TQTLeafAtom;
  void TransferFields(TFieldIO& io) override { io.Field(8, 4, Value()); }
  virtual uint32_t& Value() = 0;
};

class TMP4timsBox : public TMP4HintValueBox {
 public:
  explicit TMP4timsBox(TQTBaseAtom* parent);
  uint32_t TimeScale = 0;

 protected:
  uint32_t& Value() override { return TimeScale; }
};

class TMP4tsroBox : public TMP4HintValueBox {
 public:
  explicit TMP4tsroBox(TQTBaseAtom* parent);
  uint32_t TimeStampOffset = 0;  // 32 bits as read

 protected:
  uint32_t& Value() override { return TimeStampOffset; }
};

class TMP4snroBox : public TMP4HintValueBox {
 public:
  explicit TMP4snroBox(TQTBaseAtom* parent);
  uint32_t SequenceNumberOffset = 0;  // 32 bits as read

 protected:
  uint32_t& Value() override { return SequenceNumberOffset; }
};
