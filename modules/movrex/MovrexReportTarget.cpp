/*
 * Holds a report callback with its context and forwards each line inside a guarded call, so that a
 * callback that throws costs its caller one E_FAIL and not the whole walk.
 */
#include "modules/movrex/MovrexReportTarget.h"

#include "platform/GuardedCall.h"

void TMovrexReportTarget::Set(TReportFunction function, void* context) {
  function_ = function;
  context_ = context;
}

HRESULT TMovrexReportTarget::Report(int32_t moduleID, int32_t reportType, const std::string& text,
                                    int32_t ruleID) const {
  if (function_ == nullptr) return E_FAIL;
  // The callback receives a pointer into `text`, so it has to copy the line if it needs it after
  // returning.
  return GuardedCall(className_, "Report", E_FAIL,
                     [&] { return function_(context_, moduleID, reportType, text.c_str(), ruleID); });
}
