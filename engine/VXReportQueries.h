#pragma once
// IVXReportQueries: what can be asked of the report of a run (or of a
// stored report file): its media files and, per file, its lines and their
// counts. The report file answers from its index and cache; the manager
// answers for the report object of its thread; the main window and the XML
// export ask through this interface only.

#include <cstdint>
#include <string>

#include "platform/HResult.h"

class IVXReportQueries {
 public:
  virtual HRESULT GetValidatedFilesCount(int32_t& count) = 0;
  virtual HRESULT GetValidationFileID(int32_t fileIndex, int32_t& fileID) = 0;
  // `fileName` is cleared first.
  virtual HRESULT GetValidationFileName(int32_t fileIndex, std::string& fileName) = 0;
  // `msg` is the caller's own copy.
  virtual HRESULT GetValidationFileReport(int32_t fileIndex, int32_t reportIndex, int32_t& moduleID,
                                          int32_t& reportType, std::string& msg) = 0;
  virtual HRESULT GetValidationFileReportsCount(int32_t fileIndex, int32_t& count) = 0;
  // The line count of the file's group `groupIndex` (a run of lines of one
  // module).
  virtual HRESULT GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex, int32_t& count) = 0;
  virtual HRESULT GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count) = 0;
  virtual HRESULT GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count) = 0;
  virtual HRESULT GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration) = 0;

 protected:
  ~IVXReportQueries() = default;
};
