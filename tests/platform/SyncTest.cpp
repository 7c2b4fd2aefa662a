/*
 * Exercises the lock, the event and the polling wait. Threaded tests share an atomic flag with a
 * second thread, which captures the locals by reference and so must be joined before they go away.
 * The event tests without a thread use Wait(0), which reads the state without blocking.
 */
#include "platform/Sync.h"
#include "platform/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  // Gives the other thread time to reach the guard. Should it start later still, the check below
  // passes anyway, so a slow machine cannot break the test.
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
  // May run before the waiter waits: the signal is kept until then, so both orders end.
  event.Set();
  waiter.join();
  EXPECT_TRUE(woke);
}

}  // namespace

namespace {

TEST(WaitUntilTest, SeesAnotherThreadsAnswerAndGivesUpOnlyAfterTheTimeOut) {
  std::atomic<bool> answered{false};
  std::thread other([&] {
    Sleep(20);
    answered = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return answered.load(); }, std::chrono::seconds(30)));
  other.join();

  int polls = 0;
  const int64_t start = QueryPerformanceCounter();
  // The count goes up from 1 and is never below 0, so the wait can end by time alone.
  EXPECT_FALSE(WaitUntil([&] { return ++polls < 0; }, std::chrono::milliseconds(30), std::chrono::milliseconds(5)));
  EXPECT_GE(QueryPerformanceCounter() - start, 30 * QueryPerformanceFrequency() / 1000);
  EXPECT_GT(polls, 1);
}

// A deadline counted from an earlier start: the time already spent counts,
// and an answer that is there only once the deadline has passed is not seen.
TEST(WaitUntilTest, DeadlineFromAnEarlierStartIsTestedBeforeTheCondition) {
  // The start lies one second back, further than the limit reaches.
  const TDeadline passed(QueryPerformanceCounter() - QueryPerformanceFrequency(), 500.0);
  bool asked = false;
  EXPECT_FALSE(WaitUntil([&] { return asked = true; }, passed));
  EXPECT_FALSE(asked);
  EXPECT_FALSE(TDeadline::Never().Passed());
}

}  // namespace
