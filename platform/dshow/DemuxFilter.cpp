/*
 * Wraps a demultiplexer element so that its source pads become output pins. AddStream builds such
 * a pin, called from pad-added for pads that appear with the data and from EnterPipeline for those
 * there from the start. OnInputConnected holds the connecting thread until noMorePads_ or
 * inputEnded_ is set, the build fails or the deadline passes, then waits for the output pins to
 * preroll. GStreamer's callbacks set both flags under mutex_ and signal changed_. KnownDuration
 * stands apart: it measures certain MPEG files by their time stamps.
 */
#include "platform/dshow/DemuxFilter.h"

#include "platform/dshow/CapsMediaType.h"
#include "platform/dshow/CodecTable.h"
#include "platform/dshow/MpegTimestamps.h"
#include "platform/dshow/StockFilters.h"
#include "platform/dshow/ThreadHandOff.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

bool HasTrueField(const GstStructure* structure, const char* field) {
  gboolean value = FALSE;
  return gst_structure_get_boolean(structure, field, &value) && value;
}

// Demultiplexers whose duration GStreamer does not know (transport streams)
// or only guesses from the byte rate (program streams).
constexpr std::array<std::string_view, 2> kTimedByPts{"tsdemux", "mpegpsdemux"};

// The graph's bus handler sets Core()->failed without signalling changed_, so the wait for streams
// wakes at this interval to look at it, rather than sleeping on to the deadline.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

}  // namespace

// Looks at the first structure of the caps only. Null also covers a stream with no codec row, or a
// row that names no parser.
const char* ParserFactoryFor(GstCaps* caps) {
  if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return nullptr;
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  if (HasTrueField(structure, "parsed") || HasTrueField(structure, "framed") || HasTrueField(structure, "systemstream"))
    return nullptr;
  const CodecRow* row = FindCodecRow(structure);
  return row ? row->parser : nullptr;
}

CDemuxFilter::CDemuxFilter(const CLSID& classId, GstElement* demux) : CGstFilter(classId, demux) {
  GstElementFactory* factory = gst_element_get_factory(demux);
  const char* factoryName = factory ? GST_OBJECT_NAME(factory) : "";
  timedByPts_ = std::find(kTimedByPts.begin(), kTimedByPts.end(), factoryName) != kTimedByPts.end();
  for (GstPad* pad : ElementPads(Element())) {
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK) {
      AddPin(pad, PINDIR_INPUT);
    } else {
      // An always source pad (wavparse): the demultiplexer announces no
      // pads. Its stream is built once the filter is in the pipeline: adding
      // an element to a bin unlinks it from elements outside.
      noMorePads_ = true;
      alwaysPads_.push_back(GST_PAD(gst_object_ref(pad)));
    }
    gst_object_unref(pad);
  }
  for (CGstPin* pin : Pins()) {
    if (pin->Direction() == PINDIR_INPUT) WatchForTheEnd(pin->Pad());
  }
  g_signal_connect(Element(), "pad-added", G_CALLBACK(&CDemuxFilter::OnPadAdded), this);
  g_signal_connect(Element(), "no-more-pads", G_CALLBACK(&CDemuxFilter::OnNoMorePads), this);
}

CDemuxFilter::~CDemuxFilter() {
  handoff::Acquire();
  // The reference taken in WatchForTheEnd keeps each pad valid here, even one the demultiplexer
  // has removed since.
  for (const auto& [pad, probe] : endProbes_) {
    gst_pad_remove_probe(pad, probe);
    gst_object_unref(pad);
  }
  g_signal_handlers_disconnect_by_data(Element(), this);
  for (GstPad* pad : alwaysPads_) gst_object_unref(pad);
}

void CDemuxFilter::EnterPipeline() {
  CGstFilter::EnterPipeline();
  for (GstPad* pad : alwaysPads_) {
    // A linked pad has its stream already; without this check a second entry would build another.
    if (!gst_pad_is_linked(pad)) AddStream(pad);
  }
}

void CDemuxFilter::OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
  handoff::TStreamingCallback callback;
  if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC) static_cast<CDemuxFilter*>(self)->AddStream(pad);
}

void CDemuxFilter::WatchForTheEnd(GstPad* pad) {
  handoff::Release();
  const gulong probe =
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &CDemuxFilter::OnInputEvent, this, nullptr);
  std::lock_guard lock(mutex_);
  endProbes_.emplace_back(GST_PAD(gst_object_ref(pad)), probe);
}

GstPadProbeReturn CDemuxFilter::OnInputEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
  handoff::TStreamingCallback callback;
  auto* filter = static_cast<CDemuxFilter*>(self);
  {
    // Without the lock, the notification could fall between the waiter's check and its sleep and
    // be lost.
    std::lock_guard lock(filter->mutex_);
    filter->inputEnded_ = true;
  }
  filter->changed_.notify_all();
  return GST_PAD_PROBE_OK;
}

void CDemuxFilter::OnNoMorePads(GstElement*, gpointer self) {
  handoff::TStreamingCallback callback;
  auto* filter = static_cast<CDemuxFilter*>(self);
  {
    std::lock_guard lock(filter->mutex_);
    filter->noMorePads_ = true;
  }
  filter->changed_.notify_all();
}

void CDemuxFilter::AddStream(GstPad* pad) {
  // A demultiplexer that pulls its input ends each stream when it comes to
  // the end of it: that end is its input's.
  WatchForTheEnd(pad);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const char* parserName = ParserFactoryFor(caps);
  gst_caps_unref(caps);

  GstElement* queue = gst_element_factory_make("queue", nullptr);
  // Zero turns a limit off. All three must be zero, because a queue blocks at whichever limit it
  // reaches first.
  g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64{0}, nullptr);
  // Null as well when no installed plugin provides the parser: the pin then sits directly on the
  // queue and the stream stays unparsed.
  GstElement* parser = parserName ? gst_element_factory_make(parserName, nullptr) : nullptr;
  AddHelperElement(queue);
  if (parser) AddHelperElement(parser);
  GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
  gst_pad_link(pad, queueSink);
  gst_object_unref(queueSink);
  if (parser) LinkStaticPads(queue, parser);

  GstPad* last = gst_element_get_static_pad(parser ? parser : queue, "src");
  gchar* name = gst_pad_get_name(pad);
  CGstPin* pin = AddPin(last, PINDIR_OUTPUT, WideFromUtf8(name));
  g_free(name);
  gst_object_unref(last);
  // The block must be in place before the new elements start, or a buffer could pass the pin
  // first.
  pin->Flow().Block();
  if (Active()) StartElements(parser ? std::vector{queue, parser} : std::vector{queue});
  changed_.notify_all();
}

// Both waits share one deadline, so time spent on finding streams is taken from their preroll.
// Running out of time is no error: the connection stands with the pins found so far.
HRESULT CDemuxFilter::OnInputConnected(CGstPin*) {
  const auto deadline = Core()->BuildDeadline();
  {
    // A demultiplexer that came to the end of its input has announced
    // every stream it will.
    std::unique_lock lock(mutex_);
    while (!noMorePads_ && !inputEnded_ && !Core()->failed && std::chrono::steady_clock::now() < deadline)
      changed_.wait_for(lock, kWaitSlice);
  }
  for (CGstPin* pin : Pins()) {
    if (pin->Direction() == PINDIR_OUTPUT) pin->WaitPrerolled(deadline);
  }
  return S_OK;
}

void CDemuxFilter::Rewind() {
  if (Active()) RewindStreams(Element());
}

// Adds one frame to the span between time stamps: 10 s (100,000,000 units of 100 ns) at 25
// pictures a second (400,000 each) gives 100,400,000. On false `duration` is left untouched and
// the graph goes on to other ways of finding it.
bool CDemuxFilter::KnownDuration(REFERENCE_TIME* duration) const {
  if (!timedByPts_) return false;
  const CAsyncReader* source = nullptr;
  REFERENCE_TIME frame = 0;
  for (CGstPin* pin : Pins()) {
    // The scan needs a file path, so only a file reader connected directly to the input will do.
    if (pin->Direction() == PINDIR_INPUT && pin->Peer()) source = dynamic_cast<CAsyncReader*>(pin->Peer()->Filter());
    if (pin->Direction() != PINDIR_OUTPUT || frame != 0) continue;
    GstCaps* caps = gst_pad_get_current_caps(pin->Pad());
    AM_MEDIA_TYPE type = FirstMediaType(caps);
    if (caps) gst_caps_unref(caps);
    // The last picture lasts one frame past its time stamp.
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
      frame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
    FreeMediaType(type);
  }
  if (!source) return false;
  const std::optional<PtsSpan> span = ScanPtsSpan(source->Path());
  if (!span) return false;
  *duration = PtsTicksToReferenceTime(span->Length()) + frame;
  return true;
}
