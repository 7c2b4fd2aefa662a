#pragma once
// The batch list: the ordered media files of a run, each with its clip
// record. Neither sorted nor free of duplicates; an entry's index is its
// position, and its ID is unique within the list.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Sync.h"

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

class TBatchList {
 public:
  // Guards Clips and every clip's fields; held for single accesses only,
  // never across a module call, a wait or a callback.
  TCriticalSection BatchLock;
  std::vector<TMediaClip> Clips;

  // Appends a clip for `fileName` with a new ID and returns the ID. The ID is
  // chosen and the clip appended under one hold of BatchLock, so two threads
  // adding at once never get the same ID.
  int32_t Add(const std::string& fileName, TMediaClipStatus status = mcsPending, int64_t duration = 0);
};
