#pragma once
// The clip record of a batch-list entry (BatchList.h) and the rule for new
// IDs.

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <vector>

enum TMediaClipStatus : int32_t {
  mcsPending = 0,
  mcsProcessing = 1,
  mcsDone = 2,
  mcsCannotProcess = 3,
  mcsAborted = 4,
};

struct TMediaClip {
  int32_t ID = 0;
  std::string FileName;
  int64_t Duration = 0;  // 100-ns units, as the last module that loaded the file reported it
  TMediaClipStatus Status = mcsPending;
};

// The IDs one list uses. A new ID is the smallest non-negative integer that
// no entry uses; the free IDs are kept as entries come and go, so that taking
// one costs the same however many entries the list holds (a watch folder or
// a large folder adds its files one by one).
class TClipIDs {
 public:
  // Takes the smallest ID not in use.
  int32_t GetNextID();
  // `id`, taken before, is free again.
  void Release(int32_t id);
  // Every ID is free.
  void Clear();

 private:
  int32_t end_ = 0;  // every ID from here on is free
  // The free IDs below end_, smallest on top.
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<>> freed_;
};
