/*
 * Each event is a flag guarded by a mutex and paired with a condition variable, so a Set made
 * before a Wait begins is remembered until the flag is cleared.
 */
#include "Sync.h"

#include <thread>

TEvent::TEvent(Reset mode, bool signalled) : manual_(mode == Reset::Manual), signalled_(signalled) {}

void TEvent::Set() {
  {
    std::lock_guard guard(mutex_);
    signalled_ = true;
  }
  if (manual_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

bool TEvent::Wait(uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  const auto isSignalled = [this] { return signalled_; };
  if (milliseconds == INFINITE) {
    changed_.wait(lock, isSignalled);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled)) {
    return false;
  }
  // Still under the lock, so one Set lets a single waiter through.
  if (!manual_) signalled_ = false;
  return true;
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
