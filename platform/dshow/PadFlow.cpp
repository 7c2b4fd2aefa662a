#include "platform/dshow/PadFlow.h"

#include <algorithm>
#include <utility>

#include "platform/dshow/ThreadHandOff.h"

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(20);

constexpr auto kBlockedData = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                                           GST_PAD_PROBE_TYPE_BUFFER_LIST);
constexpr auto kHeldEvents = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);

bool IsPushing(GstPad* pad) { return GST_PAD_MODE(pad) != GST_PAD_MODE_PULL; }

// The order in which the elements of one filter or stream change state.
std::vector<GstElement*> DownstreamFirst(std::vector<GstElement*> upstreamFirst) {
  std::reverse(upstreamFirst.begin(), upstreamFirst.end());
  return upstreamFirst;
}

}  // namespace

TPadFlow::TPadFlow(GstPad* pad) : pad_(GST_PAD(gst_object_ref(pad))) {
  arrivalProbe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TPadFlow::OnEvent, this, nullptr);
}

TPadFlow::~TPadFlow() {
  Release();
  gst_pad_remove_probe(pad_, arrivalProbe_);
  gst_object_unref(pad_);
}

TFlowState TPadFlow::State() const {
  std::lock_guard lock(mutex_);
  if (blockProbe_ == 0) return TFlowState::Flowing;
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

GstPadProbeReturn TPadFlow::OnEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
  handoff::TStreamingCallback callback;
  auto* flow = static_cast<TPadFlow*>(self);
  const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
  if (type == GST_EVENT_CAPS || type == GST_EVENT_EOS) {
    {
      std::lock_guard lock(flow->mutex_);
      // A stream that ends before any data counts as prerolled: nothing more will come.
      (type == GST_EVENT_CAPS ? flow->sawCaps_ : flow->sawData_) = true;
    }
    flow->arrived_.notify_all();
  }
  return GST_PAD_PROBE_OK;
}

void TPadFlow::Block() {
  std::lock_guard lock(mutex_);
  if (blockProbe_ == 0) blockProbe_ = gst_pad_add_probe(pad_, kBlockedData, &TPadFlow::OnBlockedData, this, nullptr);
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
  ReleaseEvents();
  gulong probe = 0;
  {
    std::lock_guard lock(mutex_);
    probe = std::exchange(blockProbe_, 0);
  }
  if (probe) gst_pad_remove_probe(pad_, probe);
}

void TPadFlow::AwaitPeer(bool connected, bool peerRuns) {
  if (connected && peerRuns) return;
  Block();
  if (connected) Hold();
}

bool TPadFlow::Link(GstPad* input, bool inputRuns) {
  if (GST_PAD_IS_ACTIVE(input) && GST_PAD_IS_FLUSHING(input)) gst_pad_send_event(input, gst_event_new_flush_stop(TRUE));
  if (!inputRuns) Hold();
  if (gst_pad_link(pad_, input) == GST_PAD_LINK_OK) return true;
  ReleaseEvents();
  return false;
}

void TPadFlow::Unlink(GstPad* input, bool outputRuns, bool inputRuns) {
  // Data keeps flowing into the output pad: it waits there, not at an unlinked pad.
  if (outputRuns && IsPushing(pad_)) Block();
  if (inputRuns) gst_pad_send_event(input, gst_event_new_flush_start());
  gst_pad_unlink(pad_, input);
  // Unlinked, the events go nowhere and harm nothing: only buffers wait.
  ReleaseEvents();
}

void TPadFlow::FlushForTeardown() {
  if (GST_PAD_MODE(pad_) == GST_PAD_MODE_PUSH) gst_pad_push_event(pad_, gst_event_new_flush_start());
}

bool TPadFlow::Prerolled() const {
  std::lock_guard lock(mutex_);
  return sawCaps_ && sawData_;
}

bool TPadFlow::WaitPrerolled(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& failed) {
  std::unique_lock lock(mutex_);
  while (!(sawCaps_ && sawData_)) {
    if (failed() || std::chrono::steady_clock::now() >= deadline) return false;
    arrived_.wait_for(lock, kWaitSlice);
  }
  return true;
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
    if (GST_OBJECT_PARENT(element)) gst_bin_remove(bin, element);
  }
}

void RewindStreams(GstElement* demultiplexer) {
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  gst_element_seek_simple(demultiplexer, GST_FORMAT_TIME, flags, 0);
}
