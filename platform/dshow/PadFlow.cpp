#include "platform/dshow/PadFlow.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/dshow/ThreadHandOff.h"

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(20);

constexpr auto kBlockedData = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                                           GST_PAD_PROBE_TYPE_BUFFER_LIST);
constexpr auto kHeldEvents = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
constexpr auto kDroppedData = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);

bool IsPushing(GstPad* pad) { return GST_PAD_MODE(pad) != GST_PAD_MODE_PULL; }

// How long a link waits for a push under way into a parking pad, which
// never holds one.
constexpr auto kParkedPushWait = std::chrono::seconds(5);

// A sink pad of no element that takes whatever comes and discards it: a cut
// output is linked to it, so that a push that was under way when the link
// was cut (past the block already) meets a peer and succeeds. It answers
// no query but the acceptance of caps, as an unlinked pad answers none.
GstPad* NewParkingPad() {
  GstPad* pad = GST_PAD(gst_object_ref_sink(gst_pad_new("parking", GST_PAD_SINK)));
  gst_pad_set_chain_function(pad, [](GstPad*, GstObject*, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  });
  gst_pad_set_event_function(pad, [](GstPad*, GstObject*, GstEvent* event) -> gboolean {
    gst_event_unref(event);
    return TRUE;
  });
  gst_pad_set_query_function(pad, [](GstPad*, GstObject*, GstQuery* query) -> gboolean {
    if (GST_QUERY_TYPE(query) != GST_QUERY_ACCEPT_CAPS) return FALSE;
    gst_query_set_accept_caps_result(query, TRUE);
    return TRUE;
  });
  gst_pad_set_active(pad, TRUE);
  // A push already past the sticky events meets a pad that has its own.
  gst_pad_send_event(pad, gst_event_new_stream_start("parking"));
  GstCaps* caps = gst_caps_new_empty_simple("application/x-parked");
  gst_pad_send_event(pad, gst_event_new_caps(caps));
  gst_caps_unref(caps);
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  gst_pad_send_event(pad, gst_event_new_segment(&segment));
  return pad;
}

// Whether `held`, a sticky event of a peer, is `ours` as far as the data
// that follows it is concerned.
bool SameStickyEvent(GstEvent* held, GstEvent* ours) {
  switch (GST_EVENT_TYPE(ours)) {
    case GST_EVENT_STREAM_START: {
      const gchar* heldId = nullptr;
      const gchar* ourId = nullptr;
      gst_event_parse_stream_start(held, &heldId);
      gst_event_parse_stream_start(ours, &ourId);
      return g_strcmp0(heldId, ourId) == 0;
    }
    case GST_EVENT_CAPS: {
      GstCaps* heldCaps = nullptr;
      GstCaps* ourCaps = nullptr;
      gst_event_parse_caps(held, &heldCaps);
      gst_event_parse_caps(ours, &ourCaps);
      return gst_caps_is_equal(heldCaps, ourCaps);
    }
    default: {
      const GstSegment* heldSegment = nullptr;
      const GstSegment* ourSegment = nullptr;
      gst_event_parse_segment(held, &heldSegment);
      gst_event_parse_segment(ours, &ourSegment);
      return gst_segment_is_equal(heldSegment, ourSegment);
    }
  }
}

// Makes the events a stream's data needs (its start, caps and segment) that
// `peer` does not hold go out again with the next push from `pad`.
// GStreamer marks an event delivered when its push returns: a link changed
// at the end of that push (where an idle change runs) leaves the event
// marked delivered, though the new peer never had it. A copy stored in its
// place counts as not delivered.
void ResendWhatThePeerLacks(GstPad* pad, GstPad* peer) {
  std::vector<GstEvent*> lacking;
  for (const GstEventType type : {GST_EVENT_STREAM_START, GST_EVENT_CAPS, GST_EVENT_SEGMENT}) {
    GstEvent* ours = gst_pad_get_sticky_event(pad, type, 0);
    if (!ours) continue;
    GstEvent* held = gst_pad_get_sticky_event(peer, type, 0);
    if (!held || !SameStickyEvent(held, ours)) lacking.push_back(gst_event_copy(ours));
    if (held) gst_event_unref(held);
    gst_event_unref(ours);
  }
  for (GstEvent* event : lacking) {
    gst_pad_store_sticky_event(pad, event);
    gst_event_unref(event);
  }
}

// A change of a pad's links made while no push is under way through the pad:
// GStreamer calls an idle probe at once when the pad is idle, else when the
// push under way returns, and holds the pad's flow while the probe runs.
struct TIdleChange {
  std::function<void()> change;
  std::mutex mutex;
  std::condition_variable made;
  bool ran = false;
  bool cancelled = false;
};

using TIdleChangeRef = std::shared_ptr<TIdleChange>;

GstPadProbeReturn RunIdleChange(GstPad*, GstPadProbeInfo*, gpointer data) {
  handoff::TStreamingCallback callback;
  TIdleChange& change = **static_cast<TIdleChangeRef*>(data);
  {
    std::lock_guard lock(change.mutex);
    if (change.cancelled || change.ran) return GST_PAD_PROBE_REMOVE;
    change.change();
    change.ran = true;
  }
  change.made.notify_all();
  return GST_PAD_PROBE_REMOVE;
}

// Makes `change` while `pad` is idle; false when `deadline` passed first
// (the change is then not made by the probe).
bool ChangeWhileIdle(GstPad* pad, std::function<void()> change, std::chrono::steady_clock::time_point deadline) {
  auto shared = std::make_shared<TIdleChange>();
  shared->change = std::move(change);
  auto* probeRef = new TIdleChangeRef(shared);
  handoff::Release();
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_IDLE, &RunIdleChange, probeRef, [](gpointer data) {
    handoff::TStreamingCallback callback;
    delete static_cast<TIdleChangeRef*>(data);
  });
  std::unique_lock lock(shared->mutex);
  while (!shared->ran && std::chrono::steady_clock::now() < deadline) shared->made.wait_for(lock, kWaitSlice);
  shared->cancelled = !shared->ran;
  return shared->ran;
}

// The order in which the elements of one filter or stream change state.
std::vector<GstElement*> DownstreamFirst(std::vector<GstElement*> upstreamFirst) {
  std::reverse(upstreamFirst.begin(), upstreamFirst.end());
  return upstreamFirst;
}

}  // namespace

// The flow puts no probe on the pad's events but the one that holds them.
// GStreamer takes a pad's peer right after running its probes; a callback of
// ours among them would open a moment in which a link changed while the pad
// stands idle still meets an event on its way out, into a filter that does
// not run yet, which refuses it and so stops the stream. WaitPrerolled reads
// the stream's caps and end from the pad instead.
TPadFlow::TPadFlow(GstPad* pad) : pad_(GST_PAD(gst_object_ref(pad))) {}

TPadFlow::~TPadFlow() {
  Release();
  if (parking_) {
    gst_pad_unlink(pad_, parking_);
    gst_pad_set_active(parking_, FALSE);
    gst_object_unref(parking_);
  }
  gst_object_unref(pad_);
}

bool TPadFlow::Parked() const {
  GstPad* peer = gst_pad_get_peer(pad_);
  const bool parked = peer && peer == parking_;
  if (peer) gst_object_unref(peer);
  return parked;
}

TFlowState TPadFlow::State() const {
  std::lock_guard lock(mutex_);
  if (blockProbe_ == 0) return dropProbe_ == 0 ? TFlowState::Flowing : TFlowState::Dropping;
  return eventHoldProbe_ == 0 ? TFlowState::Blocked : TFlowState::Held;
}

GstPadProbeReturn TPadFlow::OnBlockedData(GstPad*, GstPadProbeInfo*, gpointer self) {
  handoff::TStreamingCallback callback;
  auto* flow = static_cast<TPadFlow*>(self);
  {
    std::lock_guard lock(flow->mutex_);
    flow->sawData_ = true;
  }
  flow->arrived_.notify_all();
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TPadFlow::OnHeldEvent(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }

GstPadProbeReturn TPadFlow::OnDroppedData(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

void TPadFlow::Block() {
  {
    std::lock_guard lock(mutex_);
    if (blockProbe_ == 0) blockProbe_ = gst_pad_add_probe(pad_, kBlockedData, &TPadFlow::OnBlockedData, this, nullptr);
  }
  // Blocked before the drop ends, so that no buffer slips through between.
  RemoveDropProbe();
}

void TPadFlow::Drain() {
  {
    std::lock_guard lock(mutex_);
    if (dropProbe_ == 0) dropProbe_ = gst_pad_add_probe(pad_, kDroppedData, &TPadFlow::OnDroppedData, nullptr, nullptr);
  }
  // The threads waiting at the block go on into the drop.
  RemoveBlock();
}

void TPadFlow::RemoveBlock() {
  ReleaseEvents();
  gulong probe = 0;
  {
    std::lock_guard lock(mutex_);
    probe = std::exchange(blockProbe_, 0);
  }
  if (probe) gst_pad_remove_probe(pad_, probe);
}

void TPadFlow::RemoveDropProbe() {
  gulong probe = 0;
  {
    std::lock_guard lock(mutex_);
    probe = std::exchange(dropProbe_, 0);
  }
  if (probe) gst_pad_remove_probe(pad_, probe);
}

void TPadFlow::Hold() {
  std::lock_guard lock(mutex_);
  if (blockProbe_ != 0 && eventHoldProbe_ == 0)
    eventHoldProbe_ = gst_pad_add_probe(pad_, kHeldEvents, &TPadFlow::OnHeldEvent, nullptr, nullptr);
}

void TPadFlow::ReleaseEvents() {
  gulong probe = 0;
  {
    std::lock_guard lock(mutex_);
    probe = std::exchange(eventHoldProbe_, 0);
  }
  if (probe) gst_pad_remove_probe(pad_, probe);
}

void TPadFlow::Release() {
  GstPad* peer = gst_pad_get_peer(pad_);
  // Data that waited goes to a peer that runs: it gets the stream's events
  // first (a parking pad needs none).
  if (peer && peer != parking_ && State() != TFlowState::Flowing) ResendWhatThePeerLacks(pad_, peer);
  if (peer) gst_object_unref(peer);
  RemoveBlock();
  RemoveDropProbe();
}

void TPadFlow::AwaitPeer(bool connected, bool peerRuns) {
  if (connected && peerRuns) {
    Release();
    return;
  }
  Block();
  if (connected) Hold();
}

bool TPadFlow::Link(GstPad* input, bool inputRuns) {
  if (GST_PAD_IS_ACTIVE(input) && GST_PAD_IS_FLUSHING(input)) gst_pad_send_event(input, gst_event_new_flush_stop(TRUE));
  if (!inputRuns) Hold();
  const bool parked = Parked();
  bool linked = false;
  const auto relink = [&] {
    if (parked) gst_pad_unlink(pad_, parking_);
    linked = gst_pad_link(pad_, input) == GST_PAD_LINK_OK;
    if (!linked && parked) gst_pad_link(pad_, parking_);
  };
  // A parked output changes peers while no push is under way through it.
  if (!(parked && GST_PAD_IS_ACTIVE(pad_) &&
        ChangeWhileIdle(pad_, relink, std::chrono::steady_clock::now() + kParkedPushWait)))
    relink();
  if (!linked) ReleaseEvents();
  return linked;
}

void TPadFlow::Unlink(GstPad* input, bool outputRuns, const std::function<void()>& drainBelow,
                      std::chrono::steady_clock::time_point deadline) {
  if (!outputRuns || !IsPushing(pad_)) {
    // A task pulling through the input meets the flush, not a missing peer.
    if (outputRuns && GST_PAD_IS_ACTIVE(input)) gst_pad_send_event(input, gst_event_new_flush_start());
    gst_pad_unlink(pad_, input);
    ReleaseEvents();
    return;
  }
  // New data waits at the output, events too, so that none sets out into
  // the input while it is cut; what was under way comes back up.
  Block();
  Hold();
  drainBelow();
  if (!parking_) parking_ = NewParkingPad();
  const auto park = [this, input] {
    gst_pad_unlink(pad_, input);
    gst_pad_link(pad_, parking_);
  };
  if (!ChangeWhileIdle(pad_, park, deadline)) {
    // A thread that did not come back is let go by a flush of the input.
    if (GST_PAD_IS_ACTIVE(input)) gst_pad_send_event(input, gst_event_new_flush_start());
    park();
  }
  // Parked, the events go nowhere and harm nothing: only buffers wait.
  ReleaseEvents();
}

void TPadFlow::ForwardEnd(GstPad* input) {
  GstEvent* end = gst_pad_get_sticky_event(pad_, GST_EVENT_EOS, 0);
  if (!end) return;
  gst_event_unref(end);
  GstElement* owner = gst_pad_get_parent_element(pad_);
  if (!owner) return;
  // GStreamer sends a pad's sticky events to a new peer only with the next
  // push, which never comes after the end: they go now, the end last, from
  // a thread of GStreamer's as a push would (the filters below may hold
  // them until they run).
  auto* pads = new std::pair<GstPad*, GstPad*>(GST_PAD(gst_object_ref(pad_)), GST_PAD(gst_object_ref(input)));
  handoff::Release();
  gst_element_call_async(
      owner,
      [](GstElement*, gpointer data) {
        handoff::TStreamingCallback callback;
        auto* link = static_cast<std::pair<GstPad*, GstPad*>*>(data);
        gst_pad_sticky_events_foreach(
            link->first,
            [](GstPad*, GstEvent** event, gpointer peer) -> gboolean {
              gst_pad_send_event(static_cast<GstPad*>(peer), gst_event_ref(*event));
              return TRUE;
            },
            link->second);
      },
      pads,
      [](gpointer data) {
        handoff::TStreamingCallback callback;
        auto* link = static_cast<std::pair<GstPad*, GstPad*>*>(data);
        gst_object_unref(link->first);
        gst_object_unref(link->second);
        delete link;
      });
  gst_object_unref(owner);
}

void TPadFlow::FlushForTeardown() {
  if (GST_PAD_MODE(pad_) == GST_PAD_MODE_PUSH) gst_pad_push_event(pad_, gst_event_new_flush_start());
}

bool TPadFlow::Ended() const {
  GstEvent* end = gst_pad_get_sticky_event(pad_, GST_EVENT_EOS, 0);
  if (end) gst_event_unref(end);
  return end != nullptr;
}

bool TPadFlow::WaitPrerolled(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& failed) {
  for (;;) {
    bool sawData = false;
    {
      std::lock_guard lock(mutex_);
      sawData = sawData_;
    }
    // A stream that ended counts as prerolled, data or not: nothing more
    // will come.
    if ((sawData && gst_pad_has_current_caps(pad_)) || Ended()) return true;
    if (failed() || std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, kWaitSlice, [&] { return sawData_ != sawData; });
  }
}

void StartElements(const std::vector<GstElement*>& elements) {
  for (GstElement* element : DownstreamFirst(elements)) {
    gst_element_set_locked_state(element, FALSE);
    gst_element_sync_state_with_parent(element);
  }
}

void StopElements(const std::vector<GstElement*>& elements, GstBin* bin) {
  for (GstElement* element : DownstreamFirst(elements)) {
    gst_element_set_locked_state(element, TRUE);
    gst_element_set_state(element, GST_STATE_NULL);
  }
  // Taking an element out of its bin cuts its links: only once every task
  // of the filter has stopped, so that none pushes into a pad that is gone.
  for (GstElement* element : elements) {
    if (GST_OBJECT_PARENT(element)) gst_bin_remove(bin, element);
  }
}

void RewindStreams(GstElement* demultiplexer) {
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  // A demultiplexer that only strips a tag off its byte stream (ID3, APE)
  // knows no time: its stream goes back to the start by bytes.
  if (!gst_element_seek_simple(demultiplexer, GST_FORMAT_TIME, flags, 0))
    gst_element_seek_simple(demultiplexer, GST_FORMAT_BYTES, flags, 0);
}
