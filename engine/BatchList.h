#pragma once
// The batch list: the ordered media files of a run, each with its clip
// record. Neither sorted nor free of duplicates; an entry's index is its
// position, and its ID is unique within the list. Every operation holds
// BatchLock for itself only, never across a module call, a wait or a
// callback. During a run entries are only appended (the manager refuses
// every other change), so an index once valid stays valid.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/MediaClip.h"
#include "platform/Sync.h"

class TBatchList {
 public:
  // Appends a clip for `fileName` with a new ID and returns the ID. The ID is
  // chosen and the clip appended under one hold of BatchLock, so two threads
  // adding at once never get the same ID.
  int32_t Add(const std::string& fileName, TMediaClipStatus status = mcsPending, int64_t duration = 0);
  // Appends every regular file of `folder` whose name `accepts` takes, in
  // name order, descending into real subfolders (never into symbolic links)
  // at the point where the listing meets them when `recursive`.
  void AddFolder(const std::string& folder, bool recursive, const std::function<bool(const std::string&)>& accepts);
  // False for an index not below the count.
  bool Remove(uint32_t index);
  void Clear();
  size_t Count();
  // A copy of the clip; none for an index not below the count.
  std::optional<TMediaClip> Item(uint32_t index);

  // Every clip pending with duration 0.
  void Reset();
  // Every clip in processing becomes aborted.
  void Abort();
  // These leave an index outside the list alone.
  void SetStatus(int32_t index, TMediaClipStatus status);
  // Done, unless no module could process the file: that status stays.
  void MarkDone(int32_t index);

  // The run's steps on the clip it checks; an index outside the list throws
  // std::out_of_range.
  TMediaClip StartProcessing(int32_t index);
  void SetDuration(int32_t index, int64_t duration);
  // A module finished the file: done; returns the clip's duration.
  int64_t FinishModule(int32_t index);

 private:
  // Runs `change` on clip `index` under BatchLock; false when there is none.
  template <class Change>
  bool ChangeClip(int32_t index, Change&& change);
  template <class Change>
  void ChangeEveryClip(Change&& change);
  TMediaClip& ClipAt(int32_t index);

  TCriticalSection BatchLock;  // guards Clips, every clip's fields and IDs
  std::vector<TMediaClip> Clips;
  TClipIDs IDs;  // the IDs Clips uses
};
