#include "modules/subrex/STLFileValidator.h"

#include <vector>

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

// ---- Rule table ----

struct TRuleRow {
  int32_t ID;
  const char* Name;
  int32_t ReportType;
};

// Every rule is enabled and may be switched off; the type of an error rule
// may be changed, an information rule's may not.
constexpr TRuleRow kRuleRows[] = {
    {201, "STL file loading check", rtError},
    {202, "Data reading General Subtitle Information block check", rtError},
    {203, "STL file Disk Format Code check", rtError},
    {301, "GSI - Code Page Number information", rtInfo},
    {302, "GSI - Disk Format Code information", rtInfo},
    {303, "GSI - Display Standard Code information", rtInfo},
    {304, "GSI - Character Code Table Number information", rtInfo},
    {305, "GSI - Language Code information", rtInfo},
    {306, "GSI - Original Programme Title information", rtInfo},
    {307, "GSI - Original Episode Title information", rtInfo},
    {308, "GSI - Translated Programme Title information", rtInfo},
    {309, "GSI - Translated Episode Title information", rtInfo},
    {310, "GSI - Translator's Name information", rtInfo},
    {311, "GSI - Translator's Contact Details information", rtInfo},
    {312, "GSI - Subtitle List Reference Code information", rtInfo},
    {313, "GSI - Creation Date information", rtInfo},
    {314, "GSI - Revision Date information", rtInfo},
    {315, "GSI - Revision Number information", rtInfo},
    {316, "GSI - Total Number Of TTI blocks information", rtInfo},
    {317, "GSI - Total Number Of Subtitles information", rtInfo},
    {318, "GSI - Total Number Of Subtitle Groups information", rtInfo},
    {319, "GSI - Maximum Number Of Displayable Characters information", rtInfo},
    {320, "GSI - Maximum Number Of Displayable Rows information", rtInfo},
    {321, "GSI - Time Code Status information", rtInfo},
    {322, "GSI - Time Code Start Of Programme information", rtInfo},
    {323, "GSI - Time Code First In Cue information", rtInfo},
    {324, "GSI - Total Number Of Disks information", rtInfo},
    {325, "GSI - Disk Sequence Number information", rtInfo},
    {326, "GSI - Country Of Origin information", rtInfo},
    {327, "GSI - Publisher information", rtInfo},
    {328, "GSI - Editor's Name information", rtInfo},
    {329, "GSI - Editor's Contact Details information", rtInfo},
    {401, "STL file size and Text And Timing Information blocks count check", rtError},
    {402, "GSI - Code Page Number check", rtError},
    {403, "GSI - Data Format Code check", rtError},
    {404, "GSI - Display Standard Code check", rtError},
    {405, "GSI - Character Code Table Number check", rtError},
    {406, "GSI - Language Code check", rtError},
    {407, "GSI - Creation Date check", rtError},
    {408, "GSI - Revision Date check", rtError},
    {409, "GSI - Revision Number check", rtError},
    {410, "GSI - Total Number of TTI Blocks check", rtError},
    {411, "GSI - Total Number of Subtitles check", rtError},
    {412, "GSI - TNS and TNB check", rtError},
    {413, "GSI - Total Number of Subtitle Groups check", rtError},
    {414, "GSI - Maximum Number of Displayable Characters check", rtError},
    {415, "GSI - Maximum Number of Displayable Rows check", rtError},
    {416, "GSI - Time Code Status check", rtError},
    {417, "GSI - Time Code Start-of-Programme check", rtError},
    {418, "GSI - Time Code First in-cue check", rtError},
    {419, "GSI - Total Number of Disks check", rtError},
    {420, "GSI - Disk Sequence Number check", rtError},
    {421, "GSI - DSN and TND check", rtError},
    {422, "STL file size smaller than the announced TTI blocks count check", rtError},
    {423, "STL file size bigger than the announced TTI blocks count check", rtError},
    {424, "TTI blocks completeness check", rtError},
    {425, "TTI - Dublicate Subtitle Number check", rtError},
    {426, "TTI - Equal or Subsequent Subtitle Number check", rtError},
    {427, "TTI - Cumulative Status check", rtError},
    {428, "TTI - Time Code In - Hours check", rtError},
    {429, "TTI - Time Code In - Minutes check", rtError},
    {430, "TTI - Time Code In - Seconds check", rtError},
    {431, "TTI - Time Code In - Frames check", rtError},
    {432, "TTI - Time Code Out - Hours check", rtError},
    {433, "TTI - Time Code Out - Minutes check", rtError},
    {434, "TTI - Time Code Out - Seconds check", rtError},
    {435, "TTI - Time Code Out - Frames check", rtError},
    {436, "TTI - Time Code In value is equal to the Time Code Out check", rtError},
    {437, "TTI - Time Code In value is greater than the Time Code Out check", rtError},
    {438, "TTI - Vertical Position check", rtError},
    {439, "TTI - Justification Code check", rtError},
    {440, "TTI - Comment Flag check", rtError},
};

TValidationSetting MakeRule(const TRuleRow& row) {
  TValidationSetting rule;
  rule.ID = row.ID;
  rule.Name = row.Name;
  rule.ReportType = row.ReportType;
  rule.Enabled = -1;
  rule.Description = row.Name;
  rule.TypeEditable = row.ReportType == rtError ? -1 : 0;
  rule.EnabledEditable = -1;
  return rule;
}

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

std::span<const TValidationSetting> STLValidationRules() {
  static const std::vector<TValidationSetting> rules = [] {
    std::vector<TValidationSetting> built;
    for (const TRuleRow& row : kRuleRows) built.push_back(MakeRule(row));
    return built;
  }();
  return rules;
}
