/*
 * Byte-order, text and time helpers, with the bounded reads on which atom decoding rests.
 * TAtomReader turns an out-of-range field into 0 instead of failing, so code that must tell a
 * missing field from a real 0 asks Fits or BytesFrom first. DecodeAtomHeader does so and returns
 * how far the header got.
 */
#include "modules/movrex/QTUtils.h"

#include <algorithm>
#include <ctime>

#include "platform/GuardedCall.h"

// The shift works on an int, so 0x1234 becomes 0x123412 and the cast cuts it to 0x3412.
uint16_t SwapBytes16(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }

uint32_t SwapBytes32(uint32_t value) {
  return (value & 0xFFu) << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

uint64_t SwapBytes64(uint64_t value) {
  // Each half is swapped and the halves change places: the low half becomes the high one.
  return static_cast<uint64_t>(SwapBytes32(static_cast<uint32_t>(value))) << 32 |
         SwapBytes32(static_cast<uint32_t>(value >> 32));
}

std::string FourCCToText(TFourCC type) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<char>(type >> (24 - 8 * i) & 0xFF);
    // The text starts as blanks, so skipping a NUL leaves a blank in its place.
    if (byte != 0) text[i] = byte;
  }
  return text;
}

std::chrono::sys_seconds MacTimeToDateTime(uint32_t seconds) {
  using namespace std::chrono;
  // The sum is signed and counts from 1970, so earlier dates are negative; 2082844800 gives 1
  // January 1970.
  return sys_days{year{1904} / January / 1} + std::chrono::seconds{seconds};
}

std::string MacTimeToText(uint32_t seconds) {
  using namespace std::chrono;
  const sys_seconds time = MacTimeToDateTime(seconds);
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{time - day};
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0, so January 1904 is year 4, month 0. The
  // fields are filled directly, with no time zone shift.
  fields.tm_year = static_cast<int>(date.year()) - 1900;
  fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  fields.tm_hour = static_cast<int>(clock.hours().count());
  fields.tm_min = static_cast<int>(clock.minutes().count());
  fields.tm_sec = static_cast<int>(clock.seconds().count());
  fields.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  char text[128];
  // strftime returns 0 if the text does not fit, which gives an empty string.
  const size_t length = std::strftime(text, sizeof text, "%x %X", &fields);
  return std::string(text, length);
}

bool ReadCountedString(const uint8_t* source, int64_t maxLength, std::string& text) {
  text.clear();
  if (maxLength <= 0) return true;
  if (source == nullptr) {
    WriteCallFailure("", "ReadCountedString");
    return false;
  }
  // Skipped bytes still use up `maxLength`: the bytes A, tab, B with a maximum of 3 give "AB".
  for (int64_t i = 0; i < maxLength && source[i] != 0; ++i) {
    if (source[i] >= 32 && source[i] <= 126) text.push_back(static_cast<char>(source[i]));
  }
  return true;
}

uint32_t ReadBigEndian(const uint8_t* source, int32_t n) {
  if (source == nullptr) return 0;
  uint32_t value = 0;
  // The clamp keeps the value within 32 bits; the caller must supply that many readable bytes.
  for (int32_t i = 0; i < std::clamp(n, 0, 4); ++i) value = value << 8 | source[i];
  return value;
}

void WriteBigEndian(uint8_t* target, int32_t n, uint32_t value) {
  if (target == nullptr) return;
  const int32_t count = std::clamp(n, 0, 4);
  // Filled from the last byte back, so high bytes that do not fit are dropped: 0x12345 in 2 bytes
  // is written as 23 45.
  for (int32_t i = count - 1; i >= 0; --i) {
    target[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint64_t TAtomReader::Unsigned(int64_t pos, int32_t width) const {
  // A field cut by the end reads as 0 as a whole: 4 bytes at position 6 of an 8-byte block give 0,
  // not the 2 bytes present.
  if (!Fits(pos, width)) return 0;
  uint64_t value = 0;
  for (int32_t i = 0; i < width; ++i) value = value << 8 | block_[pos + i];
  return value;
}

int64_t TAtomReader::CopyBytes(int64_t pos, int64_t count, std::span<uint8_t> target) const {
  const int64_t present = std::min({std::max<int64_t>(count, 0), BytesFrom(pos), static_cast<int64_t>(target.size())});
  if (present > 0) std::copy_n(block_ + pos, present, target.begin());
  return std::max<int64_t>(present, 0);
}

THeaderRead DecodeAtomHeader(const TAtomReader& block, int64_t position, TAtomHeader& header) {
  header = TAtomHeader{};
  header.Position = position;
  const int64_t left = block.BytesFrom(position);
  // Tested before the 8-byte check so that a clean end between atoms is not taken for a cut
  // header.
  if (left <= 0) return THeaderRead::EndOfFile;
  if (left < 8) return THeaderRead::TypeCut;
  header.Size = block.U32(position);
  header.Type = block.U32(position + 4);
  header.HeaderLength = 8;
  if (header.Size != 1) return THeaderRead::Complete;
  // With 12 bytes left and a size of 1, the result is ExtendedSizeCut, though Size and Type are
  // already filled.
  if (left < 16) return THeaderRead::ExtendedSizeCut;
  // The cast makes a value with the top bit set negative, and sizes are not checked here, so
  // callers must test Extent before advancing by it.
  header.ExtendedSize = static_cast<int64_t>(block.U64(position + 8));
  header.HeaderLength = 16;
  return THeaderRead::Complete;
}
