#pragma once
// The high-resolution counter: a monotonic tick count and its frequency.

#include <chrono>
#include <cstdint>

inline int64_t QueryPerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Ticks per second of QueryPerformanceCounter.
inline constexpr int64_t QueryPerformanceFrequency() { return 1'000'000'000; }
