#include "platform/dshow/StockFilters.h"

#include "platform/DebugOutput.h"

#include <gst/base/gsttypefindhelper.h>
#include <gst/video/videooverlay.h>

#include <filesystem>
#include <vector>

#include "platform/BinaryFile.h"
#include "platform/dshow/FilterRegistry.h"

namespace {

// Enough of a file's start for every container's type finder.
constexpr int64_t kTypeFindBytes = 64 * 1024;
// A video frame later than this is dropped by the sink, as by a screen sink.
constexpr gint64 kMaxLatenessNs = 20'000'000;

// A bin of `elements` linked in order, with a ghost input pad "Input" on the
// first; the last is the sink and is named so.
GstElement* MakeChainBin(const std::vector<GstElement*>& elements) {
  GstElement* bin = gst_bin_new(nullptr);
  gst_object_set_name(GST_OBJECT(elements.back()), "sink");
  for (GstElement* element : elements) gst_bin_add(GST_BIN(bin), element);
  for (size_t i = 1; i < elements.size(); ++i) LinkStaticPads(elements[i - 1], elements[i]);
  GstPad* target = gst_element_get_static_pad(elements.front(), "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("Input", target));
  gst_object_unref(target);
  return bin;
}

GstElement* MakeCapsFilter(const char* caps) {
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* parsed = gst_caps_from_string(caps);
  g_object_set(filter, "caps", parsed, nullptr);
  gst_caps_unref(parsed);
  return filter;
}

// A sink paced by the clock that shows nothing.
GstElement* MakeClockPacedSink(bool dropLate) {
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", TRUE, nullptr);
  if (dropLate) g_object_set(sink, "qos", TRUE, "max-lateness", kMaxLatenessNs, nullptr);
  return sink;
}

bool AudioDeviceAvailable() {
  GstElement* probe = gst_element_factory_make("alsasink", nullptr);
  if (!probe) return false;
  const bool opened = gst_element_set_state(probe, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
  gst_element_set_state(probe, GST_STATE_NULL);
  gst_object_unref(probe);
  return opened;
}

}  // namespace

// ---------------------------------------------------------------------------

CAsyncReader::CAsyncReader() : CGstFilter(CLSID_AsyncReader, gst_element_factory_make("filesrc", nullptr)) {
  AddExistingPins();
}

void* CAsyncReader::QueryExtraInterface(REFIID iid) {
  return iid == IFileSourceFilter::kIID ? static_cast<IFileSourceFilter*>(this) : nullptr;
}

void CAsyncReader::Activate() {
  if (loaded_) CGstFilter::Activate();
}

HRESULT CAsyncReader::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  if (loaded_) return E_UNEXPECTED;
  const std::string path = Utf8FromWide(fileName);
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return VFW_E_FILE_NOT_FOUND;
  TBinaryFile file;
  if (!file.Open(path, TFileMode::OpenRead)) return VFW_E_FILE_NOT_FOUND;
  std::vector<uint8_t> head(static_cast<size_t>(kTypeFindBytes));
  const int64_t read = file.ReadAt(0, head.data(), kTypeFindBytes);
  if (read <= 0) return VFW_E_UNSUPPORTED_STREAM;
  const std::string extension = std::filesystem::path(path).extension().string();
  GstCaps* caps = gst_type_find_helper_for_data_with_extension(
      nullptr, head.data(), static_cast<gsize>(read), extension.empty() ? nullptr : extension.c_str() + 1, nullptr);
  if (!caps) return VFW_E_UNSUPPORTED_STREAM;
  g_object_set(Element(), "location", path.c_str(), nullptr);
  path_ = path;
  for (CGstPin* pin : Pins()) pin->SetPresetCaps(gst_caps_ref(caps));
  gst_caps_unref(caps);
  loaded_ = true;
  // Connected before the file was known: start now.
  for (CGstPin* pin : Pins()) {
    if (pin->Peer()) Activate();
  }
  return S_OK;
}

// ---------------------------------------------------------------------------

CRendererBase::CRendererBase(const CLSID& classId, GstElement* element)
    : CGstFilter(classId, element),
      sink_(GST_IS_BIN(Element()) ? gst_bin_get_by_name(GST_BIN(Element()), "sink")
                                  : GST_ELEMENT(gst_object_ref(Element()))),
      probe_(std::make_unique<CSinkProbe>(sink_)) {
  GstPad* pad = gst_element_get_static_pad(sink_, "sink");
  sinkFlow_ = std::make_unique<TPadFlow>(pad);
  gst_object_unref(pad);
  SetSinkOpen(false);
  AddExistingPins();
}

CRendererBase::~CRendererBase() {
  sinkFlow_.reset();
  probe_.reset();
  gst_object_unref(sink_);
}

void CRendererBase::SetSinkOpen(bool open) {
  if (open) {
    sinkFlow_->Release();
  } else {
    sinkFlow_->Block();
    sinkFlow_->Hold();
  }
}

void CRendererBase::EnterPipeline() {
  CGstFilter::EnterPipeline();
  ResumeStreams();
}

void CRendererBase::DrainStreams() {
  sinkFlow_->Drain();
  // Once the graph has played, a streaming thread may wait inside the sink
  // (its preroll, its clock) rather than in front of it: only a flush lets
  // it go. The flush starts at the sink's own pad, the first pad such a
  // thread meets, so that it comes back as flushing, never as an error.
  GstPad* pad = gst_element_get_static_pad(sink_, "sink");
  if (Core() && Core()->sinksOpen && GST_PAD_IS_ACTIVE(pad)) gst_pad_send_event(pad, gst_event_new_flush_start());
  gst_object_unref(pad);
}

void CRendererBase::ResumeStreams() {
  GstPad* pad = gst_element_get_static_pad(sink_, "sink");
  if (GST_PAD_IS_ACTIVE(pad) && GST_PAD_IS_FLUSHING(pad)) gst_pad_send_event(pad, gst_event_new_flush_stop(TRUE));
  gst_object_unref(pad);
  SetSinkOpen(Core() && Core()->sinksOpen);
}

bool CRendererBase::Rendered(RenderedSpan* span) const {
  probe_->Rendered(span);
  return true;
}

CDumpFilter::CDumpFilter() : CRendererBase(CLSID_Dump, gst_element_factory_make("fakesink", nullptr)) {
  g_object_set(Element(), "sync", FALSE, nullptr);
}

// ---------------------------------------------------------------------------

namespace {

constexpr const char* kAudioRendererCaps =
    "audio/x-raw, format=(string){ U8, S16LE, S24LE, S32LE, F32LE }, layout=(string)interleaved";

// What the renderer takes: the uncompressed forms a screen shows directly,
// RGB, packed 4:2:2 and the planar 4:2:0 most decoders give, so that these
// need no colour converter in the graph (the X sink has its own behind it).
constexpr const char* kVideoRendererCaps = "video/x-raw, format=(string){ BGRx, YUY2, UYVY, I420, YV12, NV12 }";

bool CapsIntersect(GstCaps* caps, const char* text) {
  GstCaps* own = gst_caps_from_string(text);
  const bool meet = caps && gst_caps_can_intersect(caps, own);
  gst_caps_unref(own);
  return meet;
}

GstElement* MakeVideoRendererBin(CX11VideoWindow* window) {
  GstElement* input = MakeCapsFilter(kVideoRendererCaps);
  if (GstElement* sink = window ? gst_element_factory_make("ximagesink", nullptr) : nullptr) {
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), window->Handle());
    // The X sink shows square pixels only: a picture of other proportions
    // (DV's) is scaled to them, else the sink would refuse it.
    return MakeChainBin({input, gst_element_factory_make("videoconvert", nullptr),
                         gst_element_factory_make("videoscale", nullptr), sink});
  }
  return MakeChainBin({input, MakeClockPacedSink(true)});
}

}  // namespace

bool VideoRendererTakes(GstCaps* caps) { return CapsIntersect(caps, kVideoRendererCaps); }
bool AudioRendererTakes(GstCaps* caps) { return CapsIntersect(caps, kAudioRendererCaps); }

CVideoRenderer::CVideoRenderer() : CVideoRenderer(CX11VideoWindow::Open()) {}

CVideoRenderer::CVideoRenderer(CX11VideoWindow* window)
    : CRendererBase(CLSID_VideoRenderer, MakeVideoRendererBin(window)) {
  // Without an X sink the window would show nothing.
  if (!window || !GST_IS_VIDEO_OVERLAY(Sink())) {
    if (window) OutputDebugLine("video renderer: no X sink for the window");
    delete window;
    return;
  }
  window_ = window;
  g_object_set_data_full(G_OBJECT(Sink()), "vx-video-window", window,
                         [](gpointer owned) { delete static_cast<CX11VideoWindow*>(owned); });
}

CVideoRenderer::~CVideoRenderer() = default;

void* CVideoRenderer::QueryExtraInterface(REFIID iid) {
  if (iid == IQualProp::kIID) return static_cast<IQualProp*>(this);
  // Without a display the window is one that nobody sees: placing it does
  // nothing, and the renderer takes and counts every frame at its time.
  if (iid == IVideoWindow::kIID) return static_cast<IVideoWindow*>(this);
  return nullptr;
}

HRESULT CVideoRenderer::put_Owner(HWND owner) {
  if (window_) window_->SetOwner(reinterpret_cast<uintptr_t>(owner));
  return S_OK;
}

HRESULT CVideoRenderer::put_WindowStyle(int32_t style) {
  style_ = style;
  return S_OK;
}

HRESULT CVideoRenderer::SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  if (window_) window_->SetPosition(left, top, width, height);
  return S_OK;
}

HRESULT CVideoRenderer::put_Visible(int32_t visible) {
  if (window_) window_->SetVisible(visible != 0);
  return S_OK;
}

HRESULT CVideoRenderer::Figure(int32_t RendererFigures::*field, int32_t* value) const {
  if (!value) return E_POINTER;
  *value = Probe().Figures().*field;
  return S_OK;
}

HRESULT CVideoRenderer::get_FramesDroppedInRenderer(int32_t* frames) {
  return Figure(&RendererFigures::framesDropped, frames);
}
HRESULT CVideoRenderer::get_FramesDrawn(int32_t* frames) { return Figure(&RendererFigures::framesDrawn, frames); }
HRESULT CVideoRenderer::get_AvgFrameRate(int32_t* rate) { return Figure(&RendererFigures::avgFrameRate, rate); }
HRESULT CVideoRenderer::get_Jitter(int32_t* jitter) { return Figure(&RendererFigures::jitter, jitter); }
HRESULT CVideoRenderer::get_AvgSyncOffset(int32_t* offset) { return Figure(&RendererFigures::avgSyncOffset, offset); }
HRESULT CVideoRenderer::get_DevSyncOffset(int32_t* deviation) {
  return Figure(&RendererFigures::devSyncOffset, deviation);
}

void CVideoRenderer::NoteQos(GstObject* source, uint64_t dropped) {
  // The sink's own drops are counted from its statistics.
  if (!GST_IS_BIN(source) && Probe().IsUpstream(source)) Probe().NoteUpstreamDrops(source, dropped);
}

// ---------------------------------------------------------------------------

namespace {

GstElement* MakeAudioRendererBin() {
  GstElement* input = MakeCapsFilter(kAudioRendererCaps);
  if (AudioDeviceAvailable()) {
    return MakeChainBin({input, gst_element_factory_make("audioconvert", nullptr),
                         gst_element_factory_make("audioresample", nullptr),
                         gst_element_factory_make("alsasink", nullptr)});
  }
  return MakeChainBin({input, MakeClockPacedSink(false)});
}

}  // namespace

CAudioRenderer::CAudioRenderer() : CRendererBase(CLSID_DSoundRender, MakeAudioRendererBin()) {}
