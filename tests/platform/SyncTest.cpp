#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CriticalSectionTest, OwnerReentersAndOthersWaitUntilTheLastLeave) {
  TCriticalSection lock;
  std::atomic<bool> otherEntered{false};
  lock.Enter();
  lock.Enter();  // re-entry by the owner must not deadlock
  std::thread other([&] {
    TLockGuard guard(lock);
    otherEntered = true;
  });
  lock.Leave();
  Sleep(20);
  EXPECT_FALSE(otherEntered) << "entered while the owner still held the lock once";
  lock.Leave();
  other.join();
  EXPECT_TRUE(otherEntered);
}

TEST(EventTest, AutoResetWakesOnceThenResets) {
  TEvent event(TEvent::Reset::Auto);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  TEvent event(TEvent::Reset::Manual, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  event.ResetEvent();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, InfiniteWaitEndsWhenAnotherThreadSets) {
  TEvent event;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    woke = event.Wait(INFINITE);
  });
  event.Set();
  waiter.join();
  EXPECT_TRUE(woke);
}

}  // namespace
