#pragma once
// The index of a report file: for every validated media file its identity,
// its counts and its module groups, from which the file offset of any of
// its lines is computed without reading the file.
//
// TVXReportListMap is fed the same calls the report file writes records
// for, so WriteOffset is always where the next record lands: 536 bytes for
// a media file's two header records, 268 for a group's module header and
// 268 for each line.
//
// Locks: the list's lock, then a file map's.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HResult.h"
#include "platform/Sync.h"

// The report file's layout in bytes (the report file describes its fields).
inline constexpr int64_t kReportHeaderSize = 48;
inline constexpr int64_t kReportRecordSize = 268;
inline constexpr int64_t kReportFileRecordsSize = 2 * kReportRecordSize;  // a media file's header and ID records
inline constexpr int32_t kReportTextFieldSize = 260;

class TVXReportFileMap {
 public:
  // What Report changes, to take lines back that never reached the file.
  struct TMark {
    size_t Groups = 0;
    int32_t LastGroupLines = 0;
    int32_t LastModule = -1;
    int32_t ReportCount = 0;
    int32_t WarningCount = 0;
    int32_t ErrorCount = 0;
    int64_t ReportedMediaDuration = 0;
  };

  HRESULT Initialize(const std::string& fileName, int32_t fileID, int64_t recordOffset);
  HRESULT Report(int32_t moduleID, int32_t reportType, std::string_view msg);
  // The next line starts a new group, whatever its module.
  HRESULT EndGroup();
  TMark Mark();
  void RollBack(const TMark& mark);

  HRESULT GetFileName(std::string& fileName);
  HRESULT GetFileID(int32_t& fileID);
  HRESULT GetReportsCount(int32_t& count);
  HRESULT GetReportWarningsCount(int32_t& count);
  HRESULT GetReportErrorsCount(int32_t& count);
  HRESULT GetReportedMediaDuration(int64_t& duration);
  HRESULT GetModuleReportsCount(int32_t groupIndex, int32_t& count);
  HRESULT GetReportOffset(int32_t reportIndex, int64_t& offset);

  // The media duration written at the very end of a report text as
  // "hh:mm:ss.hh", with an optional "(days)" before it; 0 when unreadable.
  static int64_t ReadReportedMediaDuration(std::string_view text);

 private:
  template <class T>
  HRESULT ReadField(const T& field, T& value);

  std::string FileName;
  int32_t FileID = 0;
  int64_t RecordOffset = 0;
  std::vector<int32_t> Groups;     // line count of each group, in file order
  std::vector<int64_t> GroupEnds;  // lines up to and including each group, to find a line's group
  int32_t LastModule = -1;
  int32_t GroupCount = 0;
  int32_t ReportCount = 0;
  TCriticalSection Lock;
  int32_t WarningCount = 0;
  int32_t ErrorCount = 0;
  int64_t ReportedMediaDuration = 0;
};

class TVXReportListMap {
 public:
  struct TMark {
    size_t Files = 0;
    int64_t WriteOffset = kReportHeaderSize;
    int32_t LastModule = -1;
    TVXReportFileMap::TMark LastFile;
  };

  HRESULT SetLogFile();
  HRESULT EjectLogFile();
  HRESULT ClearList();
  HRESULT FileValidationStart(const std::string& fileName, int32_t fileID);
  HRESULT FileValidationEnd();
  // The next line starts a new group (a module header read back from a file).
  HRESULT EndGroup();
  // E_FAIL with nothing changed before the first media file.
  HRESULT Report(int32_t moduleID, int32_t reportType, std::string_view msg);
  int64_t GetWriteOffset();
  // The index as it is now, and back to such a state: the media files and
  // lines added since are forgotten.
  TMark Mark();
  void RollBack(const TMark& mark);

  HRESULT GetValidatedFilesCount(int32_t& count);
  HRESULT GetValidationFileID(int32_t fileIndex, int32_t& fileID);
  HRESULT GetValidationFileName(int32_t fileIndex, std::string& fileName);
  HRESULT GetValidationFileReportsCount(int32_t fileIndex, int32_t& count);
  HRESULT GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count);
  HRESULT GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count);
  HRESULT GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration);
  HRESULT GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex, int32_t& count);
  HRESULT GetValidationFileReportOffset(int32_t fileIndex, int32_t reportIndex, int64_t& offset);

 private:
  template <class Query>
  HRESULT FileQuery(const char* operation, int32_t fileIndex, Query&& query);

  std::vector<std::unique_ptr<TVXReportFileMap>> Files;  // the position is the file index of every query
  int64_t WriteOffset = kReportHeaderSize;
  TCriticalSection Lock;
  int32_t LastModule = -1;
};
