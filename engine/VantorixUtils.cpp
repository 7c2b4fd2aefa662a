#include "engine/VantorixUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/ValidationUtils.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"

namespace {

constexpr int64_t kTimeTextLimit = 359 * kUnitsPerDay;

}  // namespace

std::string FormatRefTimeText(int64_t time) {
  if (time < 0 || time >= kTimeTextLimit) return kInvalidTimeText;
  int64_t rest = time;
  const int64_t days = rest / kUnitsPerDay;
  rest -= days * kUnitsPerDay;
  const int64_t hours = rest / kUnitsPerHour;
  rest -= hours * kUnitsPerHour;
  const int64_t minutes = rest / kUnitsPerMinute;
  rest -= minutes * kUnitsPerMinute;
  const int64_t seconds = rest / kUnitsPerSecond;
  rest -= seconds * kUnitsPerSecond;
  // Round to the nearest hundredth, ties to even (the default rounding mode).
  // 0.995 s and more would round to 100, which two digits cannot show: hold
  // it at 99 so the seconds never read one too few with ".00" behind them.
  const int64_t hundredths = std::min<int64_t>(std::llrint(static_cast<double>(rest) / static_cast<double>(kUnitsPerHundredth)), 99);
  return FormatTimeFields(days, hours, minutes, seconds, hundredths);
}

std::string GetTmpPath() {
  try {
    return IncludeTrailingSlash(std::filesystem::temp_directory_path().string());
  } catch (...) {
    OutputDebugLine("rqx: Error in GetTmpPath call...");
    return {};
  }
}

std::string GenerateTempReportFileName(const std::string& folder, const std::string& ext) {
  // One clock reading for date and time, so a name never mixes two seconds.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) {
    OutputDebugLine("rqx: Error in GenerateTempReportFileName call...");
    return {};
  }
  return GenerateTempReportFileName(folder, ext, local);
}

std::string GenerateTempReportFileName(const std::string& folder, const std::string& ext, const std::tm& now) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d-%.2d-%.2d-%.2d", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  const std::string base = folder + stamp;
  if (!FileExists(base + ext)) return base + ext;
  for (int64_t counter = 0;; ++counter) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%.4lld", static_cast<long long>(counter));
    std::string name = base + suffix + ext;
    if (!FileExists(name)) return name;
  }
}

std::string TakeFirstField(std::string& line) {
  const size_t separator = line.find(';');
  std::string field = line.substr(0, separator);
  line.erase(0, separator == std::string::npos ? line.size() : separator + 1);
  return field;
}
