#include "engine/LockedVariable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

TEST(LockedInt64Test, AddValueWrapsAndReturnsTheNewValue) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t start, delta, result;
  };
  const Case cases[] = {
      {0, 5, 5}, {10, -3, 7}, {0, -1, -1}, {kMax, 1, kMin}, {kMin, -1, kMax}, {kMax, kMax, -2},
  };
  for (const Case& c : cases) {
    TLockedInt64 value;
    value.SetValue(c.start);
    EXPECT_EQ(value.AddValue(c.delta), c.result) << c.start << " + " << c.delta;
    EXPECT_EQ(value.GetValue(), c.result);
  }
}

TEST(LockedInt64Test, ConcurrentAddsAreNeverLost) {
  TLockedInt64 value;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&value] {
      for (int i = 0; i < 10000; ++i) value.AddValue(3);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(value.GetValue(), 4 * 10000 * 3);
}

TEST(LockedDoubleTest, StartsAtZeroAndKeepsWhatIsSet) {
  TLockedDouble value;
  EXPECT_EQ(value.GetValue(), 0.0);
  value.SetValue(99.5);
  EXPECT_EQ(value.GetValue(), 99.5);
}

}  // namespace
