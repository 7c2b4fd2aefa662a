/*
 * Hands out released clip IDs smallest first, extending the range when none remain.
 */
#include "engine/MediaClip.h"

int32_t TClipIDs::GetNextID() {
  if (freed_.empty()) return end_++;
  const int32_t id = freed_.top();
  freed_.pop();
  return id;
}

void TClipIDs::Release(int32_t id) { freed_.push(id); }

void TClipIDs::Clear() {
  end_ = 0;
  freed_ = {};
}
