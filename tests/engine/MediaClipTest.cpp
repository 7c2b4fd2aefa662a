#include "engine/MediaClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// `taken` IDs taken from a new list, then `released` given back: the IDs
// taken next, in turn, are the smallest free ones.
TEST(ClipIDsTest, NextIDIsTheSmallestUnused) {
  struct Case {
    int32_t taken;
    std::vector<int32_t> released;
    std::vector<int32_t> next;
  };
  const Case cases[] = {
      {0, {}, {0, 1}},
      {4, {2}, {2, 4}},                 // 0, 1 and 3 in use
      {3, {}, {3}},                     // 0, 1 and 2 in use
      {3, {0}, {0, 3}},                 // the first entry removed
      {5, {3, 1, 4}, {1, 3, 4, 5}},     // given back in any order
      {3, {2, 1, 0}, {0, 1, 2, 3}},     // all given back, the highest first
  };
  for (const Case& c : cases) {
    TClipIDs ids;
    for (int32_t i = 0; i < c.taken; ++i) ASSERT_EQ(ids.GetNextID(), i);
    for (const int32_t id : c.released) ids.Release(id);
    std::vector<int32_t> next;
    for (size_t i = 0; i < c.next.size(); ++i) next.push_back(ids.GetNextID());
    EXPECT_EQ(next, c.next) << c.taken << " taken, " << c.released.size() << " released";
  }
}

TEST(ClipIDsTest, ClearFreesEveryID) {
  TClipIDs ids;
  for (int i = 0; i < 5; ++i) ids.GetNextID();
  ids.Release(3);
  ids.Clear();
  EXPECT_EQ(ids.GetNextID(), 0);
  EXPECT_EQ(ids.GetNextID(), 1);
}

// Entries added and removed at random, as a list edited for a while: every new
// ID is the smallest that no entry in the list uses.
TEST(ClipIDsTest, LongRunOfAddsAndRemovesKeepsTheRule) {
  std::mt19937 random(31);
  TClipIDs ids;
  std::vector<int32_t> used;  // in the list's order
  std::vector<bool> inUse;    // by ID
  for (int step = 0; step < 20000; ++step) {
    if (!used.empty() && random() % 3 == 0) {
      const size_t index = random() % used.size();
      ids.Release(used[index]);
      inUse[static_cast<size_t>(used[index])] = false;
      used.erase(used.begin() + static_cast<ptrdiff_t>(index));
      continue;
    }
    const auto smallest = static_cast<int32_t>(std::find(inUse.begin(), inUse.end(), false) - inUse.begin());
    const int32_t id = ids.GetNextID();
    ASSERT_EQ(id, smallest) << "at step " << step;
    used.push_back(id);
    if (static_cast<size_t>(id) >= inUse.size()) inUse.resize(static_cast<size_t>(id) + 1);
    inUse[static_cast<size_t>(id)] = true;
  }
}

}  // namespace
