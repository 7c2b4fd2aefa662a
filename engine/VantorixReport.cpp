/*
 * Serialises the operations that write, open, load and close the report: each one wraps a single
 * call on the report file in a lambda and passes it to Forward, which runs it under Lock and hands
 * its result back to the caller.
 */
#include "engine/VantorixReport.h"

#include "platform/GuardedCall.h"

template <class Call>
HRESULT TVantorixReport::Forward(const char* operation, Call&& call) {
  // The lock is taken inside the guarded lambda, so it is released as soon as the lambda is left,
  // by return or by exception, and never stays held after a failed call.
  return GuardedCall("TVantorixReport", operation, E_FAIL, [&] {
    TLockGuard guard(Lock);
    return call();
  });
}

HRESULT TVantorixReport::Report(int32_t moduleID, int32_t reportType, const char* msg) {
  return Forward("Report", [&] { return ReportFile.Report(moduleID, reportType, msg ? msg : "", true); });
}

HRESULT TVantorixReport::AddModuleName(int32_t moduleID, const std::string& name) {
  return Forward("AddModuleName", [&] { return ReportFile.AddModuleName(moduleID, name); });
}

HRESULT TVantorixReport::SetLogFile(const std::string& fileName) {
  return Forward("SetLogFile", [&] { return ReportFile.SetLogFile(fileName); });
}

HRESULT TVantorixReport::EjectLogFile() {
  return Forward("EjectLogFile", [&] { return ReportFile.EjectLogFile(); });
}

HRESULT TVantorixReport::LoadLogFile(const std::string& fileName) {
  return Forward("LoadLogFile", [&] { return ReportFile.LoadLogFile(fileName); });
}

HRESULT TVantorixReport::FileValidationStart(const std::string& fileName, int32_t fileID) {
  return Forward("FileValidationStart", [&] { return ReportFile.FileValidationStart(fileName, fileID, true); });
}

HRESULT TVantorixReport::FileValidationEnd() {
  return Forward("FileValidationEnd", [&] { return ReportFile.FileValidationEnd(true); });
}
