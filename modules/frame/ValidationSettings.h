#pragma once
// Validation rules: the rule record every module's built-in table is made
// of, and the report callback through which a module's job objects report.

#include <cstdint>
#include <string>

#include "platform/HResult.h"

// One rule. Booleans are 32-bit flags: 0 false, -1 true, any other value
// counts as true.
struct TValidationSetting {
  int32_t ID = 0;  // 101 to 107 are the frame's rules; a module numbers its own from 201
  std::string Name;
  int32_t ReportType = 0;  // 1 Info, 2 Warning, 3 Error
  int32_t Enabled = -1;
  std::string Description;
  int32_t TypeEditable = 0;     // the operator may change ReportType
  int32_t EnabledEditable = 0;  // the operator may change Enabled

  friend bool operator==(const TValidationSetting&, const TValidationSetting&) = default;
};

// How job objects report: `context` is the worker that created them; the
// line goes through the module's rule list, which filters it by `ruleID`.
using TReportFunction = HRESULT (*)(void* context, int32_t moduleID, int32_t reportType, const char* msg,
                                    int32_t ruleID);
