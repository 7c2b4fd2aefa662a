#pragma once
// Helpers shared by the STL reader and validator: the block layout of an
// EBU STL file, field texts, number texts, time codes, report texts and the
// report callback of a job object.
//
// File layout: the General Subtitle Information block (GSI, 1024 bytes) at
// offset 0, then Text and Timing Information block i (TTI, 128 bytes each)
// at offset 1024 + 128 * i.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modules/frame/ValidationSettings.h"

inline constexpr int64_t kGSIBlockSize = 1024;
inline constexpr int64_t kTTIBlockSize = 128;

using TGSIBlock = std::array<uint8_t, kGSIBlockSize>;
using TTTIBlock = std::array<uint8_t, kTTIBlockSize>;

// The offset of TTI block `index` in the file.
constexpr int64_t TTIBlockOffset(int64_t index) { return kGSIBlockSize + kTTIBlockSize * index; }

// A text field of the GSI block.
struct TSTLField {
  int32_t Offset;
  int32_t Length;
};

inline constexpr TSTLField kCPN{0, 3};     // code page number
inline constexpr TSTLField kDFC{3, 8};     // disk format code
inline constexpr TSTLField kDSC{11, 1};    // display standard code
inline constexpr TSTLField kCCT{12, 2};    // character code table
inline constexpr TSTLField kLC{14, 2};     // language code
inline constexpr TSTLField kOPT{16, 32};   // original programme title
inline constexpr TSTLField kOET{48, 32};   // original episode title
inline constexpr TSTLField kTPT{80, 32};   // translated programme title
inline constexpr TSTLField kTET{112, 32};  // translated episode title
inline constexpr TSTLField kTN{144, 32};   // translator's name
inline constexpr TSTLField kTCD{176, 32};  // translator's contact details
inline constexpr TSTLField kSLR{208, 16};  // subtitle list reference code
inline constexpr TSTLField kCD{224, 6};    // creation date, YYMMDD
inline constexpr TSTLField kRD{230, 6};    // revision date, YYMMDD
inline constexpr TSTLField kRN{236, 2};    // revision number
inline constexpr TSTLField kTNB{238, 5};   // total number of TTI blocks
inline constexpr TSTLField kTNS{243, 5};   // total number of subtitles
inline constexpr TSTLField kTNG{248, 3};   // total number of subtitle groups
inline constexpr TSTLField kMNC{251, 2};   // maximum number of displayable characters
inline constexpr TSTLField kMNR{253, 2};   // maximum number of displayable rows
inline constexpr TSTLField kTCS{255, 1};   // time code status
inline constexpr TSTLField kTCP{256, 8};   // time code start of programme
inline constexpr TSTLField kTCF{264, 8};   // time code first in-cue
inline constexpr TSTLField kTND{272, 1};   // total number of disks
inline constexpr TSTLField kDSN{273, 1};   // disk sequence number
inline constexpr TSTLField kCO{274, 3};    // country of origin
inline constexpr TSTLField kPUB{277, 32};  // publisher
inline constexpr TSTLField kEN{309, 32};   // editor's name
inline constexpr TSTLField kECD{341, 32};  // editor's contact details

// The bytes of a field up to the first NUL byte. No character set is
// decoded: the text is the field's raw bytes.
std::string STLTextToString(std::span<const uint8_t> field);

// The text without leading and trailing blanks and control characters
// (bytes up to 0x20). Bytes of 0x80 and above are text.
std::string TrimSTLText(std::string_view text);

// ASCII letters in upper case; every other byte as it is.
std::string UpperCaseSTLText(std::string_view text);

// The trimmed text of a GSI field.
std::string GSIFieldText(const TGSIBlock& block, TSTLField field);

// A date field shown as day:month:year. A text that is not six characters
// long (a blank date among them) is shown as it stands.
std::string STLDateDisplayText(std::string_view trimmedDate);

// A signed decimal integer: an optional sign and at least one digit, nothing
// else, within 32 bits. Empty when the text is none.
std::optional<int32_t> ParseIntegerText(std::string_view text);

// Hexadecimal digits without prefix, at least one, within 31 bits.
std::optional<int32_t> ParseHexText(std::string_view text);

// The number of TTI blocks a TNB text announces: an integer text that is not
// negative. Reader and validator both count blocks with it.
std::optional<uint32_t> ParseTTICount(std::string_view text);

// 25 or 30 for the upper-cased disk format codes "STL25.01" and "STL30.01";
// 0 for any other text.
int32_t FrameRateFromDiskFormatCode(std::string_view upperText);

// A time code of a TTI block: one unsigned byte each, taken as they are.
struct TTimeCode {
  uint8_t Hours = 0;
  uint8_t Minutes = 0;
  uint8_t Seconds = 0;
  uint8_t Frames = 0;
};

// The TTI block bytes the module reads (offsets within the block):
// 1-2 subtitle number (little-endian), 4 cumulative status, 5-8 time code in,
// 9-12 time code out, 13 vertical position, 14 justification code,
// 15 comment flag.
struct TTTIFields {
  uint16_t SN = 0;
  uint8_t CS = 0;
  TTimeCode TCI;
  TTimeCode TCO;
  uint8_t VP = 0;
  uint8_t JC = 0;
  uint8_t CF = 0;
};

TTTIFields DecodeTTIBlock(const TTTIBlock& block);

// The time from `in` to `out` in 100-ns units, truncated towards zero;
// negative when `out` is before `in`. Worked out exactly in integers, so
// frames that are not whole hundredths do not pick up rounding errors. A
// frame rate of 0 or less leaves the frames out.
int64_t TimeCodeSpanUnits(const TTimeCode& in, const TTimeCode& out, int32_t frameRate);

// printf-style report text.
std::string FormatReportText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where a job object's report lines go: the worker's report callback and its
// context, none until set. `className` names the owner in debug lines.
class TSTLReportTarget {
 public:
  explicit TSTLReportTarget(const char* className) : className_(className) {}

  void Set(TReportFunction function, void* context);

  // E_FAIL without a callback; otherwise the callback's result.
  HRESULT Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const std::string& text) const;

 private:
  const char* className_;
  TReportFunction function_ = nullptr;
  void* context_ = nullptr;
};
