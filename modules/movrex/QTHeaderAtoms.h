#pragma once
// Movie, track and media headers, the handler reference, the media
// information headers, the timecode media information and the timecode
// sample entry.
//
// The movie, track and media headers exist in two layouts: version 0 with
// 32-bit times and durations and version 1 with 64-bit ones (every later
// field moves 12 bytes); both are read.

#include <array>
#include <string>

#include "modules/movrex/QTBaseAtom.h"

// A header whose two times and duration are 32-bit in version 0 and 64-bit
// in version 1; the longer layout must be there in full.
class TQTVersionedHeaderAtom : public TQTFullBoxAtom {
 protected:
  using TQTFullBoxAtom::TQTFullBoxAtom;
  HRESULT LoadFields(const TAtomReader& atom) override;
  HRESULT SaveVersionedFields(uint8_t* block, int64_t length);
  // The width of the times and the duration, and how far every field after
  // the creation time moves, in this atom's version.
  int32_t TimeWidth() const;
  int64_t Growth() const;
  // Creation and modification time, time scale and duration from 12, in the
  // order the movie and media headers keep them.
  void TransferTimes(TFieldIO& io, uint64_t& creation, uint64_t& modification, uint32_t& timeScale, uint64_t& duration);
};

class TQTmvhdAtom : public TQTVersionedHeaderAtom {
 public:
  explicit TQTmvhdAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint64_t CreationTime = 0;      // seconds since 1904-01-01 00:00
  uint64_t ModificationTime = 0;  // same
  uint32_t TimeScale = 0;         // units per second
  uint64_t Duration = 0;          // in TimeScale units
  TFixedPoint16<int16_t> PreferredRate;
  uint16_t PreferredVolume = 0;  // 8.8 fixed point
  std::array<uint8_t, 10> Reserved{};
  std::array<uint8_t, 36> Matrix{};
  uint32_t PreviewTime = 0;
  uint32_t PreviewDuration = 0;
  uint32_t PosterTime = 0;
  uint32_t SelectionTime = 0;
  uint32_t SelectionDuration = 0;
  uint32_t CurrentTime = 0;
  uint32_t NextTrackID = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TQTtkhdAtom : public TQTVersionedHeaderAtom {
 public:
  explicit TQTtkhdAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint64_t CreationTime = 0;
  uint64_t ModificationTime = 0;
  uint32_t TrackID = 0;
  uint32_t Reserved = 0;
  uint64_t Duration = 0;
  std::array<uint8_t, 8> Reserved2{};
  uint16_t Layer = 0;
  uint16_t AlternateGroup = 0;
  uint16_t Volume = 0;  // 8.8 fixed point
  uint16_t Reserved3 = 0;
  std::array<uint8_t, 36> Matrix{};
  TFixedPoint16<uint16_t> TrackWidth;
  TFixedPoint16<uint16_t> TrackHeight;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TQTmdhdAtom : public TQTVersionedHeaderAtom {
 public:
  explicit TQTmdhdAtom(TQTBaseAtom* parent);

  uint64_t CreationTime = 0;
  uint64_t ModificationTime = 0;
  uint32_t TimeScale = 0;
  uint64_t Duration = 0;
  uint16_t Language = 0;
  uint16_t Quality = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TQThdlrAtom : public TQTFullBoxAtom {
 public:
  explicit TQThdlrAtom(TQTBaseAtom* parent);

  TFourCC ComponentType = 0;
  TFourCC ComponentSubtype = 0;  // "vide", "soun", "tmcd", "hint", ...
  TFourCC ComponentManufacturer = 0;
  uint32_t ComponentFlags = 0;
  uint32_t ComponentFlagsMask = 0;  // the first 16 bits of the 32-bit field
  std::string ComponentName;        // printable bytes up to the first NUL

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};

class TQTvmhdAtom : public TQTFullBoxAtom {
 public:
  explicit TQTvmhdAtom(TQTBaseAtom* parent);

  uint16_t GraphicsMode = 0;
  uint16_t OpColorRed = 0;
  uint16_t OpColorGreen = 0;
  uint16_t OpColorBlue = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TQTsmhdAtom : public TQTFullBoxAtom {
 public:
  explicit TQTsmhdAtom(TQTBaseAtom* parent);

  uint16_t Balance = 0;
  uint16_t Reserved = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TQTgminAtom : public TQTFullBoxAtom {
 public:
  explicit TQTgminAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  uint16_t GraphicsMode = 0;
  uint16_t OpColorRed = 0;
  uint16_t OpColorGreen = 0;
  uint16_t OpColorBlue = 0;
  uint16_t Balance = 0;
  uint16_t Reserved = 0;

 protected:
  void TransferFields(TFieldIO& io) override;
};

class TQTtcmiAtom : public TQTFullBoxAtom {
 public:
  explicit TQTtcmiAtom(TQTBaseAtom* parent);

  uint16_t TextFont = 0;
  uint16_t TextFace = 0;
  uint16_t TextSize = 0;
  std::array<uint8_t, 6> TextColor{};
  std::array<uint8_t, 6> BackgroundColor{};
  std::string FontName;  // the bytes of the name that lie inside the atom

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};

// The timecode sample entry of a timecode track's sample description.
class TQTtmcdAtom : public TQTLeafAtom {
 public:
  explicit TQTtmcdAtom(TQTBaseAtom* parent);

  uint32_t EntrySize = 0;  // the entry's size field
  TFourCC DataFormat = 0;
  uint16_t DataReferenceIndex = 0;
  uint32_t TimecodeFlags = 0;
  uint32_t TimeScale = 0;
  uint32_t FrameDuration = 0;
  uint8_t NumberOfFrames = 0;

 protected:
  // Below 36 bytes a Warning; below 33 the same text again as an Error and
  // E_FAIL.
  HRESULT CheckLength(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};
