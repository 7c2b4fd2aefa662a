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
