#pragma once
// TVXReportCash: the latest report lines of a report file in memory, keyed
// by media file (its number within the report file) and line number, so
// that the live report view reads the newest lines without touching the
// file. A ring of entries allocated once: the oldest is overwritten first.
//
// The line number keeps counting after the end of a media file: a line that
// a slow worker reports after the end belongs to the file just ended, and
// its key must not repeat one of that file's earlier lines.
//
// Keys are unique and a media file's lines are stored one after the other,
// so a line's place in the ring follows from where its file's first line
// went: a lookup is a search among the files that still have lines in the
// ring, never a scan of the ring.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HResult.h"
#include "platform/Sync.h"

struct TVXReportCashEntry {
  int32_t FileCounter = 0;
  int32_t ReportIndex = 0;
  int32_t ModuleID = 0;
  int32_t ReportType = 0;
  std::array<char, 260> Text{};  // as the record's text field: NUL-terminated, the rest zero
};

class TVXReportCash {
 public:
  struct TMark {
    int32_t FileCounter = -1;
    int32_t NextReportIndex = -1;
  };

  explicit TVXReportCash(int32_t capacity);

  // `capacity` zeroed entries (a capacity of 0 or less caches nothing).
  HRESULT Create(int32_t capacity);
  HRESULT SetLogFile();
  HRESULT EjectLogFile();
  HRESULT FileValidationStart();
  // `msg` is cut by the caller to fit the text field; longer text is cut
  // at the field's size.
  HRESULT Report(int32_t moduleID, int32_t reportType, std::string_view msg);
  // S_OK with the line on a hit, S_FALSE on a miss.
  HRESULT GetValidationFileReport(int32_t fileCounter, int32_t reportIndex, int32_t& moduleID, int32_t& reportType,
                                  std::string& msg);
  // The numbering as it is now, and back to it; every stored line is
  // forgotten then, since lines taken back may still sit in the ring.
  TMark Mark();
  void RollBack(const TMark& mark);

 private:
  // Where a media file's lines begin in the sequence of stored lines.
  struct TFileStart {
    int32_t FileCounter = 0;
    int64_t FirstLine = 0;
  };

  void Reset();
  void ForgetFilesOutOfTheRing();

  std::vector<TVXReportCashEntry> Entries;
  int32_t Capacity = 0;
  int32_t WritePosition = 0;
  TCriticalSection Lock;
  int32_t FileCounter = -1;
  int32_t NextReportIndex = -1;
  int64_t StoredCount = 0;  // keeps growing after the ring has wrapped
  std::deque<TFileStart> FileStarts;  // in file order; only files that may have lines in the ring
};
