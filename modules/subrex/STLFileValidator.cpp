#include "modules/subrex/STLFileValidator.h"

#include "engine/VantorixControlInterface.h"
#include "platform/DebugOutput.h"

namespace {

// ---- GSI field checks ----

// One check of the GSI block. A pair check reads a second field and shows
// both texts. The text checked is the trimmed field, upper-cased where asked.
struct TGSIFieldCheck {
  int32_t RuleID;
  TSTLField Field;
  TSTLField OtherField;  // pair checks only; length 0 otherwise
  bool UpperCase;
  bool EmptyPasses;
  bool (*IsValid)(const std::string& text, const std::string& other);
  const char* Format;
};

constexpr TSTLField kNoField{0, 0};

bool IsInteger(const std::string& text, const std::string&) { return ParseIntegerText(text).has_value(); }

bool IsIntegerUpTo99(const std::string& text, const std::string&) {
  const std::optional<int32_t> value = ParseIntegerText(text);
  return value && *value >= 0 && *value <= 99;
}

bool IsIntegerUpTo9(const std::string& text, const std::string&) {
  const std::optional<int32_t> value = ParseIntegerText(text);
  return value && *value <= 9;
}

bool IsHex(const std::string& text, const std::string&) { return ParseHexText(text).has_value(); }

bool IsLanguageCode(const std::string& text, const std::string&) {
  const std::optional<int32_t> value = ParseHexText(text);
  return value && *value <= 0x7F;
}

bool IsTTICount(const std::string& text, const std::string&) { return ParseTTICount(text).has_value(); }

bool IsDiskFormatCode(const std::string& text, const std::string&) { return FrameRateFromDiskFormatCode(text) != 0; }

bool IsDisplayStandardCode(const std::string& text, const std::string&) {
  return text == "0" || text == "1" || text == "2";
}

bool IsCharacterCodeTable(const std::string& text, const std::string&) {
  return text == "00" || text == "01" || text == "02" || text == "03" || text == "04";
}

bool IsTimeCodeStatus(const std::string& text, const std::string&) { return text == "0" || text == "1"; }

// TNS may not exceed TNB; a count that is not an integer counts as 0.
bool IsSubtitleCountWithinBlocks(const std::string& tnb, const std::string& tns) {
  return ParseTTICount(tnb).value_or(0) >= static_cast<int64_t>(ParseIntegerText(tns).value_or(0));
}

// The disk sequence number may not exceed the number of disks; compared only
// when both are integers, whatever their range.
bool IsDiskSequenceWithinDisks(const std::string& tnd, const std::string& dsn) {
  const std::optional<int32_t> disks = ParseIntegerText(tnd);
  const std::optional<int32_t> sequence = ParseIntegerText(dsn);
  return !disks || !sequence || *disks >= *sequence;
}

constexpr TGSIFieldCheck kGSIFieldChecks[] = {
    {402, kCPN, kNoField, false, false, IsInteger, "Invalid GSI - Code Page Number value = %s"},
    {403, kDFC, kNoField, true, false, IsDiskFormatCode, "Invalid GSI - Data Format Code = %s"},
    {404, kDSC, kNoField, true, true, IsDisplayStandardCode, "Invalid GSI - Display Standard Code = %s"},
    {405, kCCT, kNoField, true, false, IsCharacterCodeTable, "Invalid GSI - Character Code Table Number = %s"},
    {406, kLC, kNoField, true, false, IsLanguageCode, "Invalid GSI - Language Code = %s"},
    {407, kCD, kNoField, false, true, IsInteger, "Invalid GSI - Creation Date = %s"},
    {408, kRD, kNoField, false, true, IsInteger, "Invalid GSI - Revision Date = %s"},
    {409, kRN, kNoField, false, true, IsIntegerUpTo99, "Invalid GSI - Revision Number = %s"},
    {410, kTNB, kNoField, false, false, IsTTICount, "Invalid GSI - Total Number of TTI Blocks = %s"},
    {411, kTNS, kNoField, false, false, IsInteger, "Invalid GSI - Total Number of Subtitles = %s"},
    {412, kTNB, kTNS, false, false, IsSubtitleCountWithinBlocks,
     "GSI - TNS must be less or equal to TNB. TNB = %s. TNS = %s"},
    {413, kTNG, kNoField, false, false, IsHex, "Invalid GSI - Total Number of Subtitle Groups = %s"},
    {414, kMNC, kNoField, false, false, IsIntegerUpTo99, "Invalid GSI - Maximum Number of Displayable Characters = %s"},
    {415, kMNR, kNoField, false, false, IsIntegerUpTo99, "Invalid GSI - Maximum Number of Displayable Rows = %s"},
    {416, kTCS, kNoField, true, false, IsTimeCodeStatus, "Invalid GSI - Time Code Status = %s"},
    {417, kTCP, kNoField, false, true, IsInteger, "Invalid GSI - Time Code Start-of-Programme = %s"},
    {418, kTCF, kNoField, false, true, IsInteger, "Invalid GSI - Time Code First in-cue = %s"},
    {419, kTND, kNoField, false, true, IsIntegerUpTo9, "Invalid GSI - Total Number of Disks = %s"},
    {420, kDSN, kNoField, false, true, IsIntegerUpTo9, "Invalid GSI - Disk Sequence Number = %s"},
    {421, kTND, kDSN, false, false, IsDiskSequenceWithinDisks,
     "GSI - DSN must be less or equal to TND. TND = %s. DSN = %s"},
};

std::string CheckedText(const TGSIBlock& block, TSTLField field, bool upperCase) {
  if (field.Length == 0) return {};
  const std::string text = GSIFieldText(block, field);
  return upperCase ? UpperCaseSTLText(text) : text;
}

// ---- TTI block checks ----

// The texts of a time code's four bytes (hours, minutes, seconds, frames),
// whose rules are numbered in a row from the first.
constexpr int32_t kTimeCodeInFirstRule = 428;
constexpr const char* kTimeCodeInFormats[4] = {
    "TTI # %d - Invalid Time Code In - Hours = %d", "TTI # %d - Invalid Time Code In - Minutes = %d",
    "TTI # %d - Invalid Time Code In - Seconds = %d", "TTI # %d - Invalid Time Code In - Frames = %d"};
constexpr int32_t kTimeCodeOutFirstRule = 432;
constexpr const char* kTimeCodeOutFormats[4] = {
    "TTI # %d - Invalid Time Code Out - Hours = %d", "TTI # %d - Invalid Time Code Out - Minutes = %d",
    "TTI # %d - Invalid Time Code Out - Seconds = %d", "TTI # %d - Invalid Time Code Out - Frames = %d"};

// Time codes no further apart than this (100-ns units: a hundredth of a
// second) are equal.
constexpr int64_t kEqualTimeCodeUnits = 100'000;

}  // namespace

HRESULT TSTLFileValidator::SetReportFunction(TReportFunction function, void* context) {
  reportTarget_.Set(function, context);
  return S_OK;
}

HRESULT TSTLFileValidator::Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const std::string& text) const {
  return reportTarget_.Report(moduleID, reportType, ruleID, text);
}

void TSTLFileValidator::ReportError(int32_t ruleID, const std::string& text) const {
  Report(midSubrex, rtError, ruleID, text);
}

void TSTLFileValidator::ClearSubtitleNumbers() { subtitleNumberSeen_.reset(); }

HRESULT TSTLFileValidator::ValidateSTL(TSTLReader& reader) {
  try {
    const TGSIBlock* block = nullptr;
    if (FAILED(reader.GetGSIBlock(&block)) || !block) {
      OutputDebugLine("rqx: Error in TSTLFileValidator.ValidateSTL - unable to retrieve the GSI block.");
      return E_FAIL;
    }
    CheckGSIFields(*block);
    const int64_t fileSize = reader.FileSize();
    if (fileSize < 0) {
      // No open file: there is no size to check and no block to read.
      OutputDebugLine("rqx: Error in TSTLFileValidator.ValidateSTL call...");
      return E_FAIL;
    }
    const uint32_t count = ParseTTICount(GSIFieldText(*block, kTNB)).value_or(0);
    CheckFileSize(fileSize, count);
    CheckTTIBlocks(reader, count);
    return S_OK;
  } catch (...) {
    OutputDebugLine("rqx: Error in TSTLFileValidator.ValidateSTL call...");
    return E_FAIL;
  }
}

void TSTLFileValidator::CheckGSIFields(const TGSIBlock& block) const {
  for (const TGSIFieldCheck& check : kGSIFieldChecks) {
    const std::string text = CheckedText(block, check.Field, check.UpperCase);
    const std::string other = CheckedText(block, check.OtherField, check.UpperCase);
    if (check.EmptyPasses && text.empty()) continue;
    if (!check.IsValid(text, other)) {
      ReportError(check.RuleID, FormatReportText(check.Format, text.c_str(), other.c_str()));
    }
  }
}

void TSTLFileValidator::CheckFileSize(int64_t fileSize, uint32_t count) const {
  const int64_t announcedSize = TTIBlockOffset(count);
  if (fileSize < announcedSize) {
    ReportError(422,
                "Invalid STL file size. File size is smaller than the announced Text And Timing Information "
                "records count");
  }
  if (fileSize > announcedSize) {
    ReportError(423,
                "Invalid STL file size. File size is bigger than the announced Text And Timing Information "
                "records count");
  }
}

void TSTLFileValidator::CheckTTIBlocks(TSTLReader& reader, uint32_t count) {
  ClearSubtitleNumbers();
  previousSubtitleNumber_ = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    const TTTIBlock* block = nullptr;
    if (FAILED(reader.GetTextAndTimingInformation(i, &block))) {
      ReportError(424, FormatReportText("TTI # %d - Unable to retrieve TTI blocks to the end of the file", index));
      return;
    }
    const TTTIFields fields = DecodeTTIBlock(*block);
    CheckSubtitleNumber(index, fields.SN);
    CheckTTIByte(index, fields.CS, 3, 427, "TTI # %d - Invalid Cumulative Status = %d");
    CheckTimeCodes(index, fields, reader.FrameRate());
    CheckTTIByte(index, fields.VP, 99, 438, "TTI # %d - Invalid Vertical Position value = %d");
    CheckTTIByte(index, fields.JC, 3, 439, "TTI # %d - Invalid Justification Code value = %d");
    CheckTTIByte(index, fields.CF, 3, 440, "TTI # %d - Invalid Comment Flag value = %d");
  }
}

void TSTLFileValidator::CheckSubtitleNumber(int32_t index, int32_t subtitleNumber) {
  if (subtitleNumberSeen_.test(static_cast<size_t>(subtitleNumber))) {
    ReportError(425, FormatReportText("TTI # %d - Dublicate Subtitle Number = %d", index, subtitleNumber));
  } else {
    subtitleNumberSeen_.set(static_cast<size_t>(subtitleNumber));
  }
  // Extension blocks repeat their subtitle's number, so an equal number
  // passes; a previous number of 0 is not compared.
  if (previousSubtitleNumber_ > 0 && subtitleNumber != previousSubtitleNumber_ &&
      subtitleNumber != previousSubtitleNumber_ + 1) {
    ReportError(426,
                FormatReportText("TTI # %d - Not equal or subsequent Subtitle Number = %d", index, subtitleNumber));
  }
  previousSubtitleNumber_ = subtitleNumber;
}

void TSTLFileValidator::CheckTimeCodes(int32_t index, const TTTIFields& fields, int32_t frameRate) const {
  const int32_t maximumFrame = frameRate == 25 ? 24 : 29;
  CheckTimeCodeBytes(index, fields.TCI, maximumFrame, kTimeCodeInFirstRule, kTimeCodeInFormats);
  CheckTimeCodeBytes(index, fields.TCO, maximumFrame, kTimeCodeOutFirstRule, kTimeCodeOutFormats);
  const int64_t span = TimeCodeSpanUnits(fields.TCI, fields.TCO, frameRate);
  if (span >= -kEqualTimeCodeUnits && span <= kEqualTimeCodeUnits) {
    ReportError(436, FormatReportText("TTI # %d - Time Code In value is equal to the Time Code Out value", index));
  }
  if (span < 0) {
    ReportError(437, FormatReportText("TTI # %d - Time Code In value is greater than the Time Code Out value", index));
  }
}

void TSTLFileValidator::CheckTimeCodeBytes(int32_t index, const TTimeCode& timeCode, int32_t maximumFrame,
                                           int32_t firstRuleID, const char* const (&formats)[4]) const {
  const int32_t values[4] = {timeCode.Hours, timeCode.Minutes, timeCode.Seconds, timeCode.Frames};
  const int32_t maximums[4] = {23, 59, 59, maximumFrame};
  for (int32_t k = 0; k < 4; ++k) CheckTTIByte(index, values[k], maximums[k], firstRuleID + k, formats[k]);
}

void TSTLFileValidator::CheckTTIByte(int32_t index, int32_t value, int32_t maximum, int32_t ruleID,
                                     const char* format) const {
  if (value > maximum) ReportError(ruleID, FormatReportText(format, index, value));
}
