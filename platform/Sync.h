#pragma once
// Thread primitives with the semantics the engine and the modules expect:
// a re-entrant critical section, auto- and manual-reset events, and a
// millisecond sleep.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Re-entrant lock. Satisfies BasicLockable, so std::lock_guard works on it.
class TCriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

using TLockGuard = std::lock_guard<TCriticalSection>;

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class TEvent {
 public:
  enum class Reset { Auto, Manual };
  explicit TEvent(Reset mode = Reset::Auto, bool signalled = false);

  void Set();
  void ResetEvent();
  // Waits up to `milliseconds` (INFINITE: no limit). True when the event was
  // signalled; an auto-reset event is then reset again.
  bool Wait(uint32_t milliseconds);

 private:
  const bool manual_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

void Sleep(uint32_t milliseconds);
