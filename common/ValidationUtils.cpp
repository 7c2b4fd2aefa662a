/*
 * Turns durations and the local clock into text. FormatSecondsText splits a number of seconds into
 * fields and FormatTimeFields prints them. Values that cannot be shown give kInvalidTimeText, or
 * an empty string when the clock cannot be converted.
 */
#include "common/ValidationUtils.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
constexpr double kSecondsTextLimit = 359.0 * 86400.0;
}

std::string FormatTimeFields(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t hundredths) {
  char text[64];
  // The length is also the offset for the next write, so without days the time starts at the
  // buffer's beginning.
  const int length = days > 0 ? std::snprintf(text, sizeof text, "(%lld)", static_cast<long long>(days)) : 0;
  std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%.2lld:%.2lld:%.2lld.%.2lld",
                static_cast<long long>(hours), static_cast<long long>(minutes), static_cast<long long>(seconds),
                static_cast<long long>(hundredths));
  return text;
}

std::string FormatSecondsText(double seconds) {
  // Written as a negation because every comparison with NaN is false.
  if (!(seconds >= 0.0) || seconds >= kSecondsTextLimit) return kInvalidTimeText;
  double rest = seconds;
  // 93784.5 leaves 7384.5 after 1 day, 184.5 after 2 hours and 4.5 after 3 minutes, giving
  // "(1)02:03:04.50".
  const double days = std::trunc(rest / 86400.0);
  rest -= days * 86400.0;
  const double hours = std::trunc(rest / 3600.0);
  rest -= hours * 3600.0;
  const double minutes = std::trunc(rest / 60.0);
  rest -= minutes * 60.0;
  const double wholeSeconds = std::trunc(rest);
  const double hundredths = std::trunc((rest - wholeSeconds) * 100.0);
  return FormatTimeFields(static_cast<int64_t>(days), static_cast<int64_t>(hours), static_cast<int64_t>(minutes),
                          static_cast<int64_t>(wholeSeconds), static_cast<int64_t>(hundredths));
}

std::string DateTimeNowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d  %.2d.%.2d.%.4d", local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  return text;
}
