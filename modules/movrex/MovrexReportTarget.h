#pragma once
// Where the parser's and the validator's report lines go: the report
// callback and context they were given (the worker's, at run time).

#include <cstdint>
#include <string>

#include "modules/frame/ValidationSettings.h"

class TMovrexReportTarget {
 public:
  // `className` names the owner in the failure line of Report.
  explicit TMovrexReportTarget(const char* className) : className_(className) {}

  void Set(TReportFunction function, void* context);
  // E_FAIL without a callback (the line is lost); otherwise the callback's
  // result.
  HRESULT Report(int32_t moduleID, int32_t reportType, const std::string& text, int32_t ruleID) const;

  TReportFunction Function() const { return function_; }
  void* Context() const { return context_; }

 private:
  const char* className_;
  TReportFunction function_ = nullptr;
  void* context_ = nullptr;
};
