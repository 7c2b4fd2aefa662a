/*
 * A pad probe on the sink's input feeds every figure here. Streaming threads enter through OnData,
 * which passes buffers to OnBuffer, a finished flush to Restart and the end of stream to NoteEnd;
 * other threads read the results through Rendered and Figures. The two sides share the counters
 * under mutex_, which is never held during a call into GStreamer. The sink's own drop count is
 * read from the sink and taken relative to the value at the last Restart.
 */
#include "platform/dshow/SinkProbe.h"

#include <gst/base/gstbasesink.h>

#include <cmath>

#include "platform/dshow/ThreadHandOff.h"

// The second factor uses the mean already updated, so the order of these steps matters. Adding 2,
// 4 and 6 gives means 2, 3 and 4 and squares_ 0, 2 and 8.
void TRunningStats::Add(double value) {
  ++count_;
  const double delta = value - mean_;
  mean_ += delta / static_cast<double>(count_);
  squares_ += delta * (value - mean_);
}

// Divides by one less than the count (sample deviation), so fewer than two values give 0. For 2, 4
// and 6 it is sqrt(8 / 2) = 2.
double TRunningStats::StandardDeviation() const {
  return count_ > 1 ? std::sqrt(squares_ / static_cast<double>(count_ - 1)) : 0.0;
}

CSinkProbe::CSinkProbe(GstElement* sink)
    : sink_(GST_ELEMENT(gst_object_ref(sink))), pad_(gst_element_get_static_pad(sink, "sink")) {
  // Flush events must be asked for by name: GStreamer does not include them in the downstream
  // event mask, and without them Restart would never run.
  probe_ = gst_pad_add_probe(
      pad_, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH |
                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      &CSinkProbe::OnData, this, nullptr);
}

CSinkProbe::~CSinkProbe() {
  handoff::Acquire();
  // The probe carries a bare pointer to this object, so it is removed before the pad reference and
  // the members go.
  gst_pad_remove_probe(pad_, probe_);
  gst_object_unref(pad_);
  gst_object_unref(sink_);
}

GstPadProbeReturn CSinkProbe::OnData(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  handoff::TStreamingCallback callback;
  auto* probe = static_cast<CSinkProbe*>(self);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    probe->OnBuffer(pad, GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
    // A flushing seek starts the stream over: so do the figures.
    probe->Restart();
  } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
    probe->NoteEnd();
  }
  return GST_PAD_PROBE_OK;
}

uint64_t CSinkProbe::SinkDrops() const {
  GstStructure* stats = nullptr;
  g_object_get(sink_, "stats", &stats, nullptr);
  guint64 dropped = 0;
  if (stats) {
    gst_structure_get_uint64(stats, "dropped", &dropped);
    gst_structure_free(stats);
  }
  return dropped;
}

void CSinkProbe::Restart() {
  // Read before locking, since the call goes into the sink.
  const auto drops = static_cast<int64_t>(SinkDrops());
  std::lock_guard lock(mutex_);
  arrived_ = 0;
  sinkDropsAtStart_ = drops;
  span_ = RenderedSpan{};
  // With no previous render time, the gap across a seek is not counted as an interval.
  lastRender_ = GST_CLOCK_TIME_NONE;
  intervals_ = {};
  syncOffsets_ = {};
  upstreamDrops_.clear();
}

void CSinkProbe::OnBuffer(GstPad* pad, GstBuffer* buffer) {
  GstClockTime start = GST_CLOCK_TIME_NONE;
  GstClockTime end = GST_CLOCK_TIME_NONE;
  // The parsed segment belongs to the event, so the event is released only after both conversions.
  if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
      start = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
      end = GST_BUFFER_DURATION_IS_VALID(buffer)
                ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer))
                : start;
    }
    gst_event_unref(event);
  }
  GstClockTime now = static_cast<GstClockTime>(g_get_monotonic_time()) * 1000;
  GstClockTime renderAt = now;
  double lateness = 0;
  GstClock* clock = gst_element_get_clock(sink_);
  if (clock && GST_CLOCK_TIME_IS_VALID(start) && gst_base_sink_get_sync(GST_BASE_SINK(sink_))) {
    now = gst_clock_get_time(clock);
    // With base time 10 s and start 2 s the frame is due at 12 s. Arriving at 12.005 s, it renders
    // then and is 5 ms late; arriving at 11.990 s, it renders at 12 s with lateness 0.
    const GstClockTime due = gst_element_get_base_time(sink_) + start;
    renderAt = std::max(now, due);
    lateness = now > due ? static_cast<double>(now - due) : 0.0;
  }
  if (clock) gst_object_unref(clock);

  std::lock_guard lock(mutex_);
  ++arrived_;
  if (GST_CLOCK_TIME_IS_VALID(start)) {
    // The earliest start is kept even if buffers come out of order, while lastStart follows the
    // latest arrival.
    if (!GST_CLOCK_TIME_IS_VALID(span_.first) || start < span_.first) span_.first = start;
    span_.lastStart = start;
    span_.lastEnd = end;
  }
  if (GST_CLOCK_TIME_IS_VALID(lastRender_))
    intervals_.Add(static_cast<double>(static_cast<int64_t>(renderAt - lastRender_)));
  lastRender_ = renderAt;
  syncOffsets_.Add(lateness);
}

void CSinkProbe::NoteEnd() {
  std::lock_guard lock(mutex_);
  span_.ended = true;
}

void CSinkProbe::Rendered(RenderedSpan* span) const {
  std::lock_guard lock(mutex_);
  *span = span_;
}

void CSinkProbe::NoteUpstreamDrops(GstObject* element, uint64_t dropped) {
  std::lock_guard lock(mutex_);
  uint64_t& known = upstreamDrops_[element];
  // Totals are kept at their highest: reports of 3, 7 and 5 leave 7.
  if (dropped > known) known = dropped;
}

bool CSinkProbe::IsUpstream(GstObject* element) const {
  GstPad* pad = GST_PAD(gst_object_ref(pad_));
  // Bounded walk: a graph is a chain of a few dozen elements at most.
  for (int depth = 0; pad && depth < 64; ++depth) {
    GstPad* peer = gst_pad_get_peer(pad);
    gst_object_unref(pad);
    pad = nullptr;
    if (!peer) break;
    if (GST_IS_PROXY_PAD(peer) && !GST_IS_GHOST_PAD(peer)) {
      // The inside of a bin's input: go on from the bin's own input pad.
      pad = GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(peer)));
      gst_object_unref(peer);
      continue;
    }
    GstElement* owner = gst_pad_get_parent_element(peer);
    gst_object_unref(peer);
    if (!owner) break;
    const bool found = GST_OBJECT(owner) == element;
    // An element without a pad named "sink", such as a source, ends the walk.
    if (!found) pad = gst_element_get_static_pad(owner, "sink");
    gst_object_unref(owner);
    if (found) return true;
  }
  // Still set only when the depth limit stopped the walk.
  if (pad) gst_object_unref(pad);
  return false;
}

RendererFigures CSinkProbe::Figures() const {
  const auto sinkDrops = static_cast<int64_t>(SinkDrops());
  std::lock_guard lock(mutex_);
  // With 100 arrivals, a sink count of 12 against 10 at the start and 5 upstream drops, 98 frames
  // are drawn and 7 dropped.
  const int64_t droppedBySink = sinkDrops - sinkDropsAtStart_;
  int64_t droppedUpstream = 0;
  for (const auto& [element, dropped] : upstreamDrops_) droppedUpstream += static_cast<int64_t>(dropped);
  RendererFigures figures;
  figures.framesDrawn = static_cast<int32_t>(arrived_ - droppedBySink);
  figures.framesDropped = static_cast<int32_t>(droppedBySink + droppedUpstream);
  const double meanInterval = intervals_.Mean();
  // A mean interval of 40,000,000 ns gives 2500, that is 25 frames per second; no interval yet
  // gives 0.
  figures.avgFrameRate = meanInterval > 0 ? static_cast<int32_t>(std::lround(100.0 * 1e9 / meanInterval)) : 0;
  figures.jitter = static_cast<int32_t>(std::lround(intervals_.StandardDeviation() / 1e6));
  figures.avgSyncOffset = static_cast<int32_t>(std::lround(syncOffsets_.Mean() / 1e6));
  figures.devSyncOffset = static_cast<int32_t>(std::lround(syncOffsets_.StandardDeviation() / 1e6));
  return figures;
}
