#pragma once
// Text helpers shared by the program and every module library.

#include <cstdint>
#include <string>

// The text of a time that cannot be shown.
inline constexpr const char* kInvalidTimeText = "--:--:--:--";

// "hh:mm:ss.hh" with each field zero-filled to two digits, and "(days)" in
// front when days is above 0.
std::string FormatTimeFields(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t hundredths);

// A time in seconds in the form of FormatTimeFields; kInvalidTimeText when
// negative, not a number, or 359 days and more. Hundredths are truncated.
std::string FormatSecondsText(double seconds);

// The current local time as "hh:mm:ss  dd.mm.yyyy".
std::string DateTimeNowText();
