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
  ++FileCounter;
  NextReportIndex = 0;
  return S_OK;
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
}

HRESULT TVXReportCash::GetValidationFileReport(int32_t fileCounter, int32_t reportIndex, int32_t& moduleID,
                                               int32_t& reportType, std::string& msg) {
  TLockGuard guard(Lock);
  try {
    const auto stored = static_cast<size_t>(std::min<int64_t>(StoredCount, Capacity));
    for (size_t i = 0; i < stored; ++i) {
      const TVXReportCashEntry& entry = Entries[i];
      if (entry.FileCounter != fileCounter || entry.ReportIndex != reportIndex) continue;
      moduleID = entry.ModuleID;
      reportType = entry.ReportType;
      msg.assign(entry.Text.data(), strnlen(entry.Text.data(), entry.Text.size() - 1));
      return S_OK;
    }
    return S_FALSE;
  } catch (...) {
    return ReportCallFailure("GetValidationFileReport");
  }
}
