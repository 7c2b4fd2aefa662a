#pragma once
// What a renderer measures itself, from a probe on its sink element's input:
// the running-time span of what it rendered (for the graph's position) and
// the renderer statistics (frames drawn and dropped, render intervals and
// their spread, the offset of each frame against the clock).
//
// The probe sees a buffer before the sink waits for the clock; the sink then
// shows it at its due time or at once when late, so the render instant is the
// later of now and the due time, and the sync offset how late it arrived.

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/dshow/GstFilter.h"

// Running mean and variance (Welford), in nanoseconds.
class TRunningStats {
 public:
  void Add(double value);
  int64_t Count() const { return count_; }
  double Mean() const { return mean_; }
  double StandardDeviation() const;

 private:
  int64_t count_ = 0;
  double mean_ = 0;
  double squares_ = 0;
};

struct RendererFigures {
  int32_t framesDrawn = 0;
  int32_t framesDropped = 0;
  int32_t avgFrameRate = 0;   // frames per second x 100
  int32_t jitter = 0;         // ms
  int32_t avgSyncOffset = 0;  // ms
  int32_t devSyncOffset = 0;  // ms
};

class CSinkProbe {
 public:
  // `sink` is a GstBaseSink; the probe sits on its "sink" pad.
  explicit CSinkProbe(GstElement* sink);
  ~CSinkProbe();
  CSinkProbe(const CSinkProbe&) = delete;
  CSinkProbe& operator=(const CSinkProbe&) = delete;

  void Rendered(RenderedSpan* span) const;
  RendererFigures Figures() const;
  // A quality report of an element upstream: `dropped` is its running total.
  void NoteUpstreamDrops(GstObject* element, uint64_t dropped);
  // Whether `element` feeds this sink, directly or through other elements.
  bool IsUpstream(GstObject* element) const;

 private:
  static GstPadProbeReturn OnData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void OnBuffer(GstPad* pad, GstBuffer* buffer);
  void Restart();
  void NoteEnd();
  uint64_t SinkDrops() const;

  GstElement* const sink_;
  GstPad* const pad_;
  gulong probe_ = 0;

  mutable std::mutex mutex_;
  int64_t arrived_ = 0;
  int64_t sinkDropsAtStart_ = 0;
  RenderedSpan span_;
  GstClockTime lastRender_ = GST_CLOCK_TIME_NONE;
  TRunningStats intervals_;
  TRunningStats syncOffsets_;
  std::map<GstObject*, uint64_t> upstreamDrops_;
};
