#include "engine/MediaClip.h"

#include <algorithm>

int32_t GetNextID(std::span<const TMediaClip> clips) {
  std::vector<int32_t> ids;
  ids.reserve(clips.size());
  for (const TMediaClip& clip : clips) ids.push_back(clip.ID);
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != static_cast<int32_t>(i)) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(ids.size());
}

int32_t TBatchList::Add(const std::string& fileName, TMediaClipStatus status, int64_t duration) {
  TLockGuard guard(BatchLock);
  TMediaClip clip;
  clip.ID = GetNextID(Clips);
  clip.FileName = fileName;
  clip.Duration = duration;
  clip.Status = status;
  Clips.push_back(std::move(clip));
  return Clips.back().ID;
}
