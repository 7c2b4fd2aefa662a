#include "engine/MediaClip.h"

#include <gtest/gtest.h>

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

}  // namespace
