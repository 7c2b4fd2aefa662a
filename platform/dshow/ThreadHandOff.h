#pragma once
// GStreamer hands our objects between the application's thread and its
// streaming threads through its own locks, which ThreadSanitizer cannot see
// (GStreamer is not built with it). These calls tell it about those hand-offs:
// the application side releases before it gives GStreamer work (adding,
// linking, state changes) and acquires before it tears objects down; a
// streaming-thread callback acquires on entry and releases on exit. Without
// ThreadSanitizer they compile to nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace handoff {

#if defined(__SANITIZE_THREAD__)
inline char gToken;
inline void Release() { __tsan_release(&gToken); }
inline void Acquire() { __tsan_acquire(&gToken); }
#else
inline void Release() {}
inline void Acquire() {}
#endif

// For the length of a callback on a streaming thread.
class TStreamingCallback {
 public:
  TStreamingCallback() { Acquire(); }
  ~TStreamingCallback() { Release(); }
  TStreamingCallback(const TStreamingCallback&) = delete;
  TStreamingCallback& operator=(const TStreamingCallback&) = delete;
};

}  // namespace handoff
