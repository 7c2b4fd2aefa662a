#pragma once
// Polling until a condition holds or a time-out has passed: how one thread
// waits for another's answer where there is no event to wait on (a flag
// the manager thread sets, a worker's state word, a shared hand-off word).

#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/Clock.h"
#include "platform/Sync.h"

// A time-out counted in performance-counter time from a start.
class TDeadline {
 public:
  // `milliseconds` after `start` (a QueryPerformanceCounter value).
  TDeadline(int64_t start, double milliseconds) : start_(start), milliseconds_(milliseconds) {}
  // `timeout` from now.
  explicit TDeadline(std::chrono::milliseconds timeout)
      : TDeadline(QueryPerformanceCounter(), static_cast<double>(timeout.count())) {}
  // A deadline that never passes.
  static TDeadline Never() { return TDeadline(0, std::numeric_limits<double>::infinity()); }

  // True once more than the time-out has passed since the start.
  bool Passed() const {
    const double elapsed = static_cast<double>(QueryPerformanceCounter() - start_) * 1000.0 /
                           static_cast<double>(QueryPerformanceFrequency());
    return elapsed > milliseconds_;
  }

 private:
  int64_t start_;
  double milliseconds_;
};

// Checks `done` every `interval` until it holds (true) or `deadline` has
// passed (false). The deadline is tested first in each pass, so an answer
// that arrives together with the expiry is not seen: the caller has already
// given up on it.
template <class Done>
bool WaitUntil(Done&& done, const TDeadline& deadline,
               std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
  for (;;) {
    if (deadline.Passed()) return false;
    if (done()) return true;
    Sleep(static_cast<uint32_t>(interval.count()));
  }
}

// The same with a time-out counted from now.
template <class Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
  return WaitUntil(std::forward<Done>(done), TDeadline(timeout), interval);
}
