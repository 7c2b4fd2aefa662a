/*
 * Stores report lines in a fixed ring and finds one again by file number and line number. Report
 * gives a line the next place in one running sequence, FileValidationStart notes where in that
 * sequence a file begins, and GetValidationFileReport adds the line number to that start to reach
 * the slot. The public calls share one lock. Lines reported before the first FileValidationStart
 * are stored but cannot be looked up.
 */
#include "engine/VXReportCash.h"

#include <algorithm>
#include <cstring>

#include "platform/DebugOutput.h"
#include "platform/GuardedCall.h"

namespace {

HRESULT ReportCallFailure(const char* operation) {
  WriteCallFailure("TVXReportCash", operation);
  return E_FAIL;
}

}  // namespace

TVXReportCash::TVXReportCash(int32_t capacity) { Create(capacity); }

HRESULT TVXReportCash::Create(int32_t capacity) {
  TLockGuard guard(Lock);
  try {
    Capacity = std::max(capacity, 0);
    Entries.assign(static_cast<size_t>(Capacity), TVXReportCashEntry{});
    WritePosition = 0;
    return S_OK;
  } catch (...) {
    Capacity = 0;
    return ReportCallFailure("Create");
  }
}

void TVXReportCash::Reset() {
  FileCounter = -1;
  NextReportIndex = -1;
  WritePosition = 0;
  StoredCount = 0;
  FileStarts.clear();
}

// Files whose lines have all been overwritten need no entry any more; a file
// without lines gives its entry to the next one.
void TVXReportCash::ForgetFilesOutOfTheRing() {
  // With a capacity of 100 and 250 lines stored, places 150 to 249 are left, so the front file
  // goes once the second one starts at 150 or earlier.
  const int64_t oldestStored = StoredCount - Capacity;
  while (FileStarts.size() > 1 && FileStarts[1].FirstLine <= oldestStored) FileStarts.pop_front();
}

HRESULT TVXReportCash::SetLogFile() {
  TLockGuard guard(Lock);
  Reset();
  return S_OK;
}

HRESULT TVXReportCash::EjectLogFile() {
  TLockGuard guard(Lock);
  Reset();
  return S_OK;
}

HRESULT TVXReportCash::FileValidationStart() {
  TLockGuard guard(Lock);
  try {
    ++FileCounter;
    NextReportIndex = 0;
    // Equal means that the last file got no lines. Dropping it keeps FirstLine strictly rising.
    if (!FileStarts.empty() && FileStarts.back().FirstLine == StoredCount) FileStarts.pop_back();
    FileStarts.push_back({FileCounter, StoredCount});
    ForgetFilesOutOfTheRing();
    return S_OK;
  } catch (...) {
    return ReportCallFailure("FileValidationStart");
  }
}

HRESULT TVXReportCash::Report(int32_t moduleID, int32_t reportType, std::string_view msg) {
  TLockGuard guard(Lock);
  if (Capacity > 0) {
    TVXReportCashEntry& entry = Entries[static_cast<size_t>(WritePosition)];
    entry.FileCounter = FileCounter;
    entry.ReportIndex = NextReportIndex;
    entry.ModuleID = moduleID;
    entry.ReportType = reportType;
    const size_t length = std::min(msg.size(), entry.Text.size() - 1);
    std::copy_n(msg.begin(), length, entry.Text.begin());
    // The slot may still hold a longer, older text, so the space behind the new one is zeroed.
    std::memset(entry.Text.data() + length, 0, entry.Text.size() - length);
    WritePosition = (WritePosition + 1) % Capacity;
  }
  ++NextReportIndex;
  ++StoredCount;
  return S_OK;
}

TVXReportCash::TMark TVXReportCash::Mark() {
  TLockGuard guard(Lock);
  return {FileCounter, NextReportIndex};
}

void TVXReportCash::RollBack(const TMark& mark) {
  TLockGuard guard(Lock);
  FileCounter = mark.FileCounter;
  NextReportIndex = mark.NextReportIndex;
  WritePosition = 0;
  StoredCount = 0;
  FileStarts.clear();
  // Lines to come for the current file continue its numbering from here.
  if (FileCounter >= 0) FileStarts.push_back({FileCounter, -static_cast<int64_t>(std::max(NextReportIndex, 0))});
}

HRESULT TVXReportCash::GetValidationFileReport(int32_t fileCounter, int32_t reportIndex, int32_t& moduleID,
                                               int32_t& reportType, std::string& msg) {
  TLockGuard guard(Lock);
  try {
    const auto file = std::lower_bound(FileStarts.begin(), FileStarts.end(), fileCounter,
                                       [](const TFileStart& start, int32_t counter) { return start.FileCounter < counter; });
    if (Capacity <= 0 || file == FileStarts.end() || file->FileCounter != fileCounter || reportIndex < 0) {
      return S_FALSE;
    }
    const int64_t line = file->FirstLine + reportIndex;
    if (line < std::max<int64_t>(StoredCount - Capacity, 0) || line >= StoredCount) return S_FALSE;
    const TVXReportCashEntry& entry = Entries[static_cast<size_t>(line % Capacity)];
    if (entry.FileCounter != fileCounter || entry.ReportIndex != reportIndex) return S_FALSE;
    moduleID = entry.ModuleID;
    reportType = entry.ReportType;
    msg.assign(entry.Text.data(), strnlen(entry.Text.data(), entry.Text.size() - 1));
    return S_OK;
  } catch (...) {
    return ReportCallFailure("GetValidationFileReport");
  }
}
