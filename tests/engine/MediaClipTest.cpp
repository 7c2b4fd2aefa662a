#include "engine/MediaClip.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

std::vector<TMediaClip> ClipsWithIDs(std::initializer_list<int32_t> ids) {
  std::vector<TMediaClip> clips;
  for (const int32_t id : ids) clips.push_back(TMediaClip{id, "/media/f" + std::to_string(id), 0, mcsPending});
  return clips;
}

TEST(GetNextIDTest, SmallestUnusedID) {
  struct Case {
    std::initializer_list<int32_t> ids;
    int32_t next;
  };
  const Case cases[] = {
      {{}, 0}, {{0, 1, 3}, 2}, {{0, 1, 2}, 3}, {{1, 2}, 0}, {{3, 0, 1}, 2}, {{5}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetNextID(ClipsWithIDs(c.ids)), c.next);
}

TEST(BatchListTest, RemovedEntryFreesItsID) {
  TBatchList list;
  list.Add("/media/a");
  list.Add("/media/b");
  list.Add("/media/c");
  list.Clips.erase(list.Clips.begin());
  EXPECT_EQ(list.Add("/media/d"), 0);
}

TEST(BatchListTest, SamePathTwiceGivesTwoEntriesWithTwoIDs) {
  TBatchList list;
  EXPECT_EQ(list.Add("/media/a.ts"), 0);
  EXPECT_EQ(list.Add("/media/a.ts", mcsCannotProcess), 1);
  ASSERT_EQ(list.Clips.size(), 2u);
  EXPECT_EQ(list.Clips[1].FileName, "/media/a.ts");
  EXPECT_EQ(list.Clips[1].Status, mcsCannotProcess);
  EXPECT_EQ(list.Clips[1].Duration, 0);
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
  for (const TMediaClip& clip : list.Clips) ids.insert(clip.ID);
  EXPECT_EQ(ids.size(), 800u);
  EXPECT_EQ(*ids.rbegin(), 799);
}

}  // namespace
