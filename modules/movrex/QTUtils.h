#pragma once
// Small helpers of the QuickTime/MP4 module: byte swaps, type-code text,
// 1904-epoch times, counted strings, n-byte big-endian values, and the
// bounded big-endian reader every atom decodes its block through.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

// A type code: the four type bytes with the first one most significant, so
// that FourCC("moov") equals the bytes m, o, o, v read as a big-endian number.
using TFourCC = uint32_t;

constexpr TFourCC FourCC(const char (&text)[5]) {
  return static_cast<TFourCC>(static_cast<uint8_t>(text[0])) << 24 |
         static_cast<TFourCC>(static_cast<uint8_t>(text[1])) << 16 |
         static_cast<TFourCC>(static_cast<uint8_t>(text[2])) << 8 | static_cast<TFourCC>(static_cast<uint8_t>(text[3]));
}

// A 16.16 fixed-point value as its two halves.
template <class Integer>
struct TFixedPoint16 {
  Integer IntegerPart = 0;
  uint16_t FractionPart = 0;
};

uint16_t SwapBytes16(uint16_t value);
uint32_t SwapBytes32(uint32_t value);
uint64_t SwapBytes64(uint64_t value);

// The four type bytes as text; a NUL byte becomes a blank, every other byte
// stays as it is (a type beginning with 0xA9 keeps that byte).
std::string FourCCToText(TFourCC type);

// Seconds since 1 January 1904, 00:00:00.
std::chrono::sys_seconds MacTimeToDateTime(uint32_t seconds);
// MacTimeToDateTime in the locale's short date and long time form, a blank
// between them.
std::string MacTimeToText(uint32_t seconds);

// Scans at most `maxLength` bytes of `source`, stops at the first NUL and
// keeps the printable bytes 32 to 126. False (with the failure line) for a
// null source with a positive maximum.
bool ReadCountedString(const uint8_t* source, int64_t maxLength, std::string& text);

// The unsigned value of `n` (0 to 4) bytes, most significant first; 0 for no
// source.
uint32_t ReadBigEndian(const uint8_t* source, int32_t n);
// The inverse of ReadBigEndian.
void WriteBigEndian(uint8_t* target, int32_t n, uint32_t value);

// Big-endian reads from one atom's block that never pass its length: a field
// that does not lie wholly inside the block reads as 0. Positions are counted
// from the atom's first byte.
class TAtomReader {
 public:
  TAtomReader(const uint8_t* block, int64_t length) : block_(block), length_(block == nullptr || length < 0 ? 0 : length) {}

  int64_t Length() const { return length_; }
  const uint8_t* Data() const { return block_; }
  // True when the `count` bytes from `pos` lie inside the block.
  bool Fits(int64_t pos, int64_t count) const { return pos >= 0 && count >= 0 && pos <= length_ && count <= length_ - pos; }
  // The bytes from `pos` to the end of the block (0 when `pos` lies beyond).
  int64_t BytesFrom(int64_t pos) const { return pos >= 0 && pos < length_ ? length_ - pos : 0; }

  uint64_t Unsigned(int64_t pos, int32_t width) const;
  uint32_t U8(int64_t pos) const { return static_cast<uint32_t>(Unsigned(pos, 1)); }
  uint32_t U16(int64_t pos) const { return static_cast<uint32_t>(Unsigned(pos, 2)); }
  uint32_t U24(int64_t pos) const { return static_cast<uint32_t>(Unsigned(pos, 3)); }
  uint32_t U32(int64_t pos) const { return static_cast<uint32_t>(Unsigned(pos, 4)); }
  uint64_t U64(int64_t pos) const { return Unsigned(pos, 8); }
  // Copies the bytes of [pos, pos + count) that lie inside the block, at
  // most target.size() of them, to the start of `target`; the count copied.
  int64_t CopyBytes(int64_t pos, int64_t count, std::span<uint8_t> target) const;

 private:
  const uint8_t* block_;
  int64_t length_;
};

// An atom header as it stands in the file or in a parent's block.
struct TAtomHeader {
  int64_t Position = 0;  // of the header's first byte
  uint32_t Size = 0;     // the 32-bit size field; 1: a 64-bit size follows the type
  TFourCC Type = 0;
  int64_t ExtendedSize = 0;  // the 64-bit size when Size is 1, else 0
  int32_t HeaderLength = 0;  // 8, or 16 with a 64-bit size

  // The bytes the atom claims, header included: the 64-bit size when there
  // is one, else the 32-bit size.
  int64_t Extent() const { return Size == 1 ? ExtendedSize : Size; }
};

enum class THeaderRead {
  Complete,
  EndOfFile,        // not one byte left: the block or file ends between two atoms
  TypeCut,          // it ends inside the size field or the type
  ExtendedSizeCut,  // it ends inside the 64-bit size
};

// Decodes the header of the atom at `position` of `block`: the one decoder
// of the parser's walk, the containers' walk and the sample entries' box
// walk. `header` is complete only with THeaderRead::Complete.
THeaderRead DecodeAtomHeader(const TAtomReader& block, int64_t position, TAtomHeader& header);
