#pragma once
// Values one thread writes while another reads them (the manager's live
// duration, position, progress and list time). Each access takes the value's
// own lock, so a 64-bit value is never seen half-written; there is no lock
// over two values together.

#include <cstdint>

#include "platform/Sync.h"

// Two's-complement addition that wraps around instead of overflowing: the
// live media times come from the modules and may be anything.
inline int64_t WrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

class TBaseLockedVariable {
 public:
  virtual ~TBaseLockedVariable() = default;

 protected:
  TCriticalSection Lock;
};

template <class T>
class TLockedValue : public TBaseLockedVariable {
 public:
  T GetValue() {
    TLockGuard guard(Lock);
    return value_;
  }
  void SetValue(T value) {
    TLockGuard guard(Lock);
    value_ = value;
  }

 protected:
  T value_{};
};

class TLockedInt64 : public TLockedValue<int64_t> {
 public:
  // Adds with two's-complement wrap-around and returns the new value.
  int64_t AddValue(int64_t delta) {
    TLockGuard guard(Lock);
    value_ = WrappingAdd(value_, delta);
    return value_;
  }
};

using TLockedDouble = TLockedValue<double>;
