#include "engine/VantorixReport.h"

#include "platform/GuardedCall.h"

template <class Call>
HRESULT TVantorixReport::Forward(const char* operation, Call&& call) {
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

HRESULT TVantorixReport::GetValidatedFilesCount(int32_t& count) {
  return Forward("GetValidatedFilesCount", [&] { return ReportFile.GetValidatedFilesCount(count); });
}

HRESULT TVantorixReport::GetValidationFileID(int32_t fileIndex, int32_t& fileID) {
  return Forward("GetValidationFileID", [&] { return ReportFile.GetValidationFileID(fileIndex, fileID); });
}

HRESULT TVantorixReport::GetValidationFileName(int32_t fileIndex, std::string& fileName) {
  fileName.clear();
  return Forward("GetValidationFileName", [&] { return ReportFile.GetValidationFileName(fileIndex, fileName); });
}

HRESULT TVantorixReport::GetValidationFileReport(int32_t fileIndex, int32_t reportIndex, int32_t& moduleID,
                                                 int32_t& reportType, std::string& msg) {
  return Forward("GetValidationFileReport", [&] {
    return ReportFile.GetValidationFileReport(fileIndex, reportIndex, moduleID, reportType, msg);
  });
}

HRESULT TVantorixReport::GetValidationFileReportsCount(int32_t fileIndex, int32_t& count) {
  return Forward("GetValidationFileReportsCount",
                 [&] { return ReportFile.GetValidationFileReportsCount(fileIndex, count); });
}

HRESULT TVantorixReport::GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex, int32_t& count) {
  return Forward("GetValidationFileModuleReportsCount",
                 [&] { return ReportFile.GetValidationFileModuleReportsCount(fileIndex, groupIndex, count); });
}

HRESULT TVantorixReport::GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count) {
  return Forward("GetValidationFileReportWarningsCount",
                 [&] { return ReportFile.GetValidationFileReportWarningsCount(fileIndex, count); });
}

HRESULT TVantorixReport::GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count) {
  return Forward("GetValidationFileReportErrorsCount",
                 [&] { return ReportFile.GetValidationFileReportErrorsCount(fileIndex, count); });
}

HRESULT TVantorixReport::GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration) {
  return Forward("GetValidationFileReportedMediaDuration",
                 [&] { return ReportFile.GetValidationFileReportedMediaDuration(fileIndex, duration); });
}
