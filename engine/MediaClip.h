#pragma once
// The clip record of a batch-list entry (BatchList.h) and the rule for new
// IDs.

#include <cstdint>
#include <span>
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

// The smallest non-negative integer that no clip of `clips` uses as its ID.
int32_t GetNextID(std::span<const TMediaClip> clips);
