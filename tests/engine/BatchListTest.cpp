#include "engine/BatchList.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(BatchListTest, RemovedEntryFreesItsID) {
  TBatchList list;
  list.Add("/media/a");
  list.Add("/media/b");
  list.Add("/media/c");
  ASSERT_TRUE(list.Remove(0));
  EXPECT_EQ(list.Add("/media/d"), 0);
  EXPECT_EQ(list.Add("/media/e"), 3);
  ASSERT_TRUE(list.Remove(0));  // b, ID 1: the list is now c, d, e
  EXPECT_EQ(list.Add("/media/f"), 1);
  EXPECT_FALSE(list.Remove(4));  // past the end: no ID is freed
  EXPECT_EQ(list.Add("/media/g"), 4);
}

TEST(BatchListTest, ClearedListStartsAgainAtIDZero) {
  TBatchList list;
  list.Add("/media/a");
  list.Add("/media/b");
  list.Remove(0);
  list.Clear();
  EXPECT_EQ(list.Add("/media/c"), 0);
  EXPECT_EQ(list.Add("/media/d"), 1);
}

TEST(BatchListTest, SamePathTwiceGivesTwoEntriesWithTwoIDs) {
  TBatchList list;
  EXPECT_EQ(list.Add("/media/a.ts"), 0);
  EXPECT_EQ(list.Add("/media/a.ts", mcsCannotProcess), 1);
  ASSERT_EQ(list.Count(), 2u);
  const std::optional<TMediaClip> second = list.Item(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->FileName, "/media/a.ts");
  EXPECT_EQ(second->Status, mcsCannotProcess);
  EXPECT_EQ(second->Duration, 0);
  EXPECT_FALSE(list.Item(2));
}

TEST(BatchListTest, ConcurrentAddsNeverShareAnID) {
  TBatchList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 200; ++i) list.Add("/watch/file");
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<int32_t> ids;
  for (uint32_t i = 0; i < list.Count(); ++i) ids.insert(list.Item(i)->ID);
  EXPECT_EQ(ids.size(), 800u);
  EXPECT_EQ(*ids.rbegin(), 799);
}

}  // namespace
