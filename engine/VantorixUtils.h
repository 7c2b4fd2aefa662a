#pragma once
// Text helpers of the program: media-time text, the temporary folder, the
// names of new report files and the field splitter of list files.

#include <cstdint>
#include <ctime>
#include <string>

// Media-time units: a media time counts 100-ns units.
inline constexpr int64_t kUnitsPerHundredth = 100'000;
inline constexpr int64_t kUnitsPerSecond = 10'000'000;
inline constexpr int64_t kUnitsPerMinute = 60 * kUnitsPerSecond;
inline constexpr int64_t kUnitsPerHour = 60 * kUnitsPerMinute;
inline constexpr int64_t kUnitsPerDay = 24 * kUnitsPerHour;

// A media time (100-ns units) as "hh:mm:ss.hh", with "(days)" in front when it
// reaches a day; "--:--:--:--" when negative or 359 days and more.
std::string FormatRefTimeText(int64_t time);

// The current user's temporary folder, ending in "/".
std::string GetTmpPath();

// A file name in `folder` (which ends in "/") that does not exist yet:
// folder + "yyyy-mm-dd-hh-mm-ss" + ext, or with a four-digit counter after the
// stamp when that name is taken. Empty on failure.
std::string GenerateTempReportFileName(const std::string& folder, const std::string& ext);
// The same for the given local time.
std::string GenerateTempReportFileName(const std::string& folder, const std::string& ext, const std::tm& now);

// Splits off the first ";"-separated field of `line` and returns it; `line`
// keeps what followed the ";" (nothing when there was none).
std::string TakeFirstField(std::string& line);
