#pragma once
// Checks an open STL file: the GSI fields one by one, the file size against
// the announced number of TTI blocks, then every TTI block. Every finding is
// one error line; findings do not change the result.

#include <bitset>
#include <cstdint>
#include <string>

#include "modules/frame/ValidationSettings.h"
#include "modules/subrex/STLReader.h"
#include "modules/subrex/STLUtils.h"

class TSTLFileValidator {
 public:
  HRESULT SetReportFunction(TReportFunction function, void* context);
  HRESULT Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const std::string& text) const;

  void ClearSubtitleNumbers();

  // All checks in order. S_OK when they ran to the end; E_FAIL when the
  // reader has no GSI block or no open file.
  HRESULT ValidateSTL(TSTLReader& reader);

 private:
  void ReportError(int32_t ruleID, const std::string& text) const;
  void CheckGSIFields(const TGSIBlock& block) const;
  void CheckFileSize(int64_t fileSize, uint32_t count) const;
  void CheckTTIBlocks(TSTLReader& reader, uint32_t count);
  void CheckSubtitleNumber(int32_t index, int32_t subtitleNumber);
  void CheckTimeCodes(int32_t index, const TTTIFields& fields, int32_t frameRate) const;
  // Hours, minutes, seconds and frames against their maximums; their rules
  // are numbered in a row from `firstRuleID`.
  void CheckTimeCodeBytes(int32_t index, const TTimeCode& timeCode, int32_t maximumFrame, int32_t firstRuleID,
                          const char* const (&formats)[4]) const;
  // Reports `format` with the block index and `value` when `value` is above
  // `maximum`.
  void CheckTTIByte(int32_t index, int32_t value, int32_t maximum, int32_t ruleID, const char* format) const;

  TSTLReportTarget reportTarget_{"TSTLFileValidator"};
  std::bitset<65536> subtitleNumberSeen_;
  int32_t previousSubtitleNumber_ = -1;
};
