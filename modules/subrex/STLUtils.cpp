#include "modules/subrex/STLUtils.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "platform/DebugOutput.h"

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;

// Blanks and control characters; compared unsigned, so bytes of 0x80 and
// above stay text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Digits in `base` (10 or 16), at least one, accumulated up to `limit`.
std::optional<int64_t> ParseDigits(std::string_view digits, int base, int64_t limit) {
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return value;
}

int64_t WholeSeconds(const TTimeCode& timeCode) {
  return int64_t{timeCode.Hours} * 3600 + int64_t{timeCode.Minutes} * 60 + timeCode.Seconds;
}

}  // namespace

std::string STLTextToString(std::span<const uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), end);
}

std::string TrimSTLText(std::string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlankOrControl);
  const auto last = std::find_if_not(text.rbegin(), std::string_view::reverse_iterator(first), IsBlankOrControl);
  return std::string(first, last.base());
}

std::string UpperCaseSTLText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string GSIFieldText(const TGSIBlock& block, TSTLField field) {
  return TrimSTLText(STLTextToString(std::span<const uint8_t>(block).subspan(field.Offset, field.Length)));
}

std::string STLDateDisplayText(std::string_view trimmedDate) {
  if (trimmedDate.size() != 6) return std::string(trimmedDate);
  std::string text;
  text.append(trimmedDate.substr(4, 2)).append(":").append(trimmedDate.substr(2, 2)).append(":");
  text.append(trimmedDate.substr(0, 2));
  return text;
}

std::optional<int32_t> ParseIntegerText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()} : std::numeric_limits<int32_t>::max();
  const std::optional<int64_t> magnitude = ParseDigits(text, 10, limit);
  if (!magnitude) return std::nullopt;
  return static_cast<int32_t>(negative ? -*magnitude : *magnitude);
}

std::optional<int32_t> ParseHexText(std::string_view text) {
  const std::optional<int64_t> value = ParseDigits(text, 16, std::numeric_limits<int32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<uint32_t> ParseTTICount(std::string_view text) {
  const std::optional<int32_t> value = ParseIntegerText(text);
  if (!value || *value < 0) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

int32_t FrameRateFromDiskFormatCode(std::string_view upperText) {
  if (upperText == "STL25.01") return 25;
  if (upperText == "STL30.01") return 30;
  return 0;
}

TTTIFields DecodeTTIBlock(const TTTIBlock& block) {
  TTTIFields fields;
  fields.SN = static_cast<uint16_t>(block[1] | (block[2] << 8));
  fields.CS = block[4];
  fields.TCI = {block[5], block[6], block[7], block[8]};
  fields.TCO = {block[9], block[10], block[11], block[12]};
  fields.VP = block[13];
  fields.JC = block[14];
  fields.CF = block[15];
  return fields;
}

int64_t TimeCodeSpanUnits(const TTimeCode& in, const TTimeCode& out, int32_t frameRate) {
  const int64_t seconds = WholeSeconds(out) - WholeSeconds(in);
  if (frameRate <= 0) return seconds * kUnitsPerSecond;
  // The span in frames over the frame rate; C++ division truncates towards zero.
  const int64_t frames = seconds * frameRate + (int64_t{out.Frames} - int64_t{in.Frames});
  return frames * kUnitsPerSecond / frameRate;
}

std::string FormatReportText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list counting;
  va_copy(counting, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  }
  va_end(arguments);
  return text;
}

void TSTLReportTarget::Set(TReportFunction function, void* context) {
  function_ = function;
  context_ = context;
}

HRESULT TSTLReportTarget::Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const std::string& text) const {
  try {
    if (!function_) return E_FAIL;
    return function_(context_, moduleID, reportType, text.c_str(), ruleID);
  } catch (...) {
    OutputDebugLine(std::string("rqx: Error in ") + className_ + ".Report call...");
    return E_FAIL;
  }
}
