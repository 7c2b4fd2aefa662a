#include "platform/dshow/FilterGraph.h"

#include "platform/dshow/DemuxFilter.h"

#include <gst/base/gstbaseparse.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/DebugOutput.h"
#include "platform/dshow/CapsMediaType.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/ThreadHandOff.h"
#include "platform/dshow/StockFilters.h"

namespace {

// The longest chain intelligent connection inserts: demultiplexer, decoder,
// converter, renderer, and one more for a stream in a stream (DV).
constexpr int kSearchDepth = 5;

constexpr REFERENCE_TIME ToReferenceTime(GstClockTime time) { return static_cast<REFERENCE_TIME>(time / 100); }

class CSystemClock final : public TComObject<IReferenceClock> {
 public:
  CSystemClock() : clock_(gst_system_clock_obtain()) {}
  ~CSystemClock() override { gst_object_unref(clock_); }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    *time = ToReferenceTime(gst_clock_get_time(clock_));
    return S_OK;
  }
  GstClock* Clock() const { return clock_; }

 private:
  GstClock* const clock_;
};

// Whether the entry's filter could take `caps` at all, asked before creating it.
bool MightTake(const FilterEntry& entry, GstCaps* caps) {
  switch (entry.kind) {
    case FilterKind::Source:
    case FilterKind::Sink:
      return false;
    case FilterKind::VideoRenderer:
      return VideoRendererTakes(caps);
    case FilterKind::AudioRenderer:
      return AudioRendererTakes(caps);
    default:
      break;
  }
  if (entry.factory.empty()) {
    // A filter of our own: the major types its registration names for its input.
    if (entry.inputTypes.empty()) return true;
    AM_MEDIA_TYPE type = FirstMediaType(caps);
    const GUID major = type.majortype;
    FreeMediaType(type);
    return std::any_of(entry.inputTypes.begin(), entry.inputTypes.end(),
                       [&](const GUID& registered) { return registered == MEDIATYPE_NULL || registered == major; });
  }
  // A stream that is not framed yet goes to a parser first, never straight
  // into a decoder; a parser takes nothing else.
  const bool unframed = ParserFactoryFor(caps) != nullptr;
  if (entry.kind == FilterKind::Parser ? !unframed : (entry.kind == FilterKind::Transform && unframed)) return false;
  GstElementFactory* factory = gst_element_factory_find(entry.factory.c_str());
  if (!factory) return false;
  const bool takes = gst_element_factory_can_sink_any_caps(factory, caps);
  gst_object_unref(factory);
  return takes;
}

std::vector<CGstPin*> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction, bool unconnectedOnly) {
  std::vector<CGstPin*> pins;
  for (CGstPin* pin : AsGstFilter(filter)->Pins()) {
    if (pin->Direction() == direction && (!unconnectedOnly || !pin->Peer())) pins.push_back(pin);
  }
  return pins;
}

// The format of the stream an element works on: that of its first input
// that has one, as the caps' media name, or empty.
std::string StreamFormatOf(GstObject* object) {
  if (!GST_IS_ELEMENT(object)) return {};
  std::string format;
  for (GstPad* pad : ElementPads(GST_ELEMENT(object))) {
    GstCaps* caps = GST_PAD_DIRECTION(pad) == GST_PAD_SINK ? gst_pad_get_current_caps(pad) : nullptr;
    if (caps && format.empty() && gst_caps_get_size(caps) > 0) format = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (caps) gst_caps_unref(caps);
    gst_object_unref(pad);
  }
  return format;
}

// One debug line naming the element that failed, its stream and why.
void ReportError(GstMessage* message) {
  GError* error = nullptr;
  gchar* details = nullptr;
  gst_message_parse_error(message, &error, &details);
  std::string line = "graph: error in ";
  line += GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
  const std::string format = StreamFormatOf(GST_MESSAGE_SRC(message));
  if (!format.empty()) line += " (stream " + format + ")";
  line += ": ";
  line += error ? error->message : "unknown";
  // The details end with the element's own reason ("streaming stopped,
  // reason not-linked (-1)"); the lines before it name GStreamer's source.
  if (details && *details) {
    const std::string_view text(details);
    line += " (" + std::string(text.substr(text.rfind('\n') + 1)) + ")";
  }
  OutputDebugLine(line);
  if (error) g_error_free(error);
  g_free(details);
}

// One debug line naming the stream that no installed filter renders.
void ReportUnrendered(CGstPin* output) {
  GstCaps* caps = output->OfferedCaps();
  gchar* text = gst_caps_to_string(caps);
  OutputDebugLine(std::string("graph: no installed filter renders the stream ") + (text ? text : "?"));
  g_free(text);
  gst_caps_unref(caps);
}

}  // namespace

CFilterGraph::CFilterGraph() {
  EnsureGStreamer();
  core_->pipeline = gst_pipeline_new(nullptr);
  gst_object_ref_sink(core_->pipeline);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(core_->pipeline));
  gst_bus_set_sync_handler(bus, &CFilterGraph::OnBusMessage, this, nullptr);
  gst_object_unref(bus);
  // The graph is built paused, so that data can show the streams' types.
  handoff::Release();
  gst_element_set_state(core_->pipeline, GST_STATE_PAUSED);
}

CFilterGraph::~CFilterGraph() {
  FlushEveryStream();
  gst_element_set_state(core_->pipeline, GST_STATE_NULL);
  handoff::Acquire();
  while (!filters_.empty()) DisconnectAndRemove(filters_.back().Get());
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(core_->pipeline));
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  for (GstObject* element : failedElements_) gst_object_unref(element);
  gst_object_unref(core_->pipeline);
}

HRESULT CFilterGraph::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IUnknown::kIID || iid == IFilterGraph::kIID || iid == IGraphBuilder::kIID)
    *object = static_cast<IGraphBuilder*>(this);
  else if (iid == IMediaControl::kIID)
    *object = static_cast<IMediaControl*>(this);
  else if (iid == IMediaSeeking::kIID)
    *object = static_cast<IMediaSeeking*>(this);
  else if (iid == IMediaPosition::kIID)
    *object = static_cast<IMediaPosition*>(this);
  else if (iid == IMediaFilter::kIID || iid == IPersist::kIID)
    *object = static_cast<IMediaFilter*>(this);
  else if (iid == IMediaEvent::kIID || iid == IMediaEventEx::kIID)
    *object = static_cast<IMediaEventEx*>(this);
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

uint32_t CFilterGraph::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CFilterGraph::Release() {
  const uint32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// ---------------------------------------------------------------------------
// Bus

GstBusSyncReply CFilterGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
  handoff::TStreamingCallback callback;
  auto* graph = static_cast<CFilterGraph*>(self);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      graph->PostEvent(EC_COMPLETE, S_OK, 0);
      break;
    case GST_MESSAGE_ERROR:
      // A flush that meets a stream in the middle of a format change can
      // fail it as not negotiated (a converter takes the flushing push of
      // its new format for a refusal). The seek plays the stream again from
      // where it goes, so a real fault of the data shows again there.
      if (graph->seeksUnderWay_.load() > 0) break;
      ReportError(message);
      graph->NoteError(GST_MESSAGE_SRC(message));
      graph->core_->failed = true;
      graph->PostEvent(EC_ERRORABORT, E_FAIL, 0);
      break;
    case GST_MESSAGE_QOS:
      graph->NoteQos(message);
      break;
    default:
      break;
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void CFilterGraph::NoteError(GstObject* source) {
  std::lock_guard lock(eventsMutex_);
  failedElements_.push_back(GST_OBJECT(gst_object_ref(source)));
}

bool CFilterGraph::StreamFailed() const {
  std::lock_guard lock(eventsMutex_);
  return std::any_of(failedElements_.begin(), failedElements_.end(), [this](GstObject* element) {
    return gst_object_has_as_ancestor(element, GST_OBJECT(core_->pipeline));
  });
}

void CFilterGraph::NoteQos(GstMessage* message) {
  GstFormat format = GST_FORMAT_UNDEFINED;
  guint64 processed = 0;
  guint64 dropped = 0;
  gst_message_parse_qos_stats(message, &format, &processed, &dropped);
  if (format != GST_FORMAT_BUFFERS && format != GST_FORMAT_DEFAULT) return;
  std::lock_guard lock(renderersMutex_);
  for (CVideoRenderer* renderer : videoRenderers_) renderer->NoteQos(GST_MESSAGE_SRC(message), dropped);
}

void CFilterGraph::PostEvent(int32_t code, LONG_PTR param1, LONG_PTR param2) {
  {
    std::lock_guard lock(eventsMutex_);
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
      if (finalCode_ == 0) finalCode_ = code;
      if (code == EC_COMPLETE) completed_ = true;
    }
    if (!(notifyFlags_ & AM_MEDIAEVENT_NONOTIFY)) events_.push_back({code, param1, param2});
  }
  eventPosted_.notify_all();
}

// ---------------------------------------------------------------------------
// Filters

bool CFilterGraph::Contains(IBaseFilter* filter) const {
  return std::any_of(filters_.begin(), filters_.end(), [&](const ComPtr<IBaseFilter>& f) { return f.Get() == filter; });
}

std::wstring CFilterGraph::UniqueName(LPCWSTR name) const {
  const std::wstring base = name ? name : L"";
  std::wstring candidate = base;
  for (int suffix = 1;; ++suffix) {
    const bool taken = std::any_of(filters_.begin(), filters_.end(), [&](const ComPtr<IBaseFilter>& f) {
      FILTER_INFO info;
      f->QueryFilterInfo(&info);
      if (info.pGraph) info.pGraph->Release();
      return candidate == info.achName;
    });
    if (!taken) return candidate;
    wchar_t number[8];
    std::swprintf(number, std::size(number), L" %04d", suffix);
    candidate = base + number;
  }
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  CGstFilter* gstFilter = filter ? AsGstFilter(filter) : nullptr;
  if (!gstFilter) return E_POINTER;
  if (Contains(filter) || gstFilter->Core()) return E_INVALIDARG;
  gstFilter->SetCore(core_);
  gstFilter->JoinFilterGraph(this, UniqueName(name).c_str());
  gstFilter->EnterPipeline();
  filters_.emplace_back(filter);
  if (auto* renderer = dynamic_cast<CVideoRenderer*>(gstFilter)) {
    std::lock_guard lock(renderersMutex_);
    videoRenderers_.push_back(renderer);
  }
  return S_OK;
}

namespace {

bool IsDump(IBaseFilter* filter) { return dynamic_cast<CDumpFilter*>(AsGstFilter(filter)) != nullptr; }

}  // namespace

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  if (!Contains(filter)) return VFW_E_NOT_FOUND;
  RemoveAndRewind(filter);
  return S_OK;
}

void CFilterGraph::RemoveAndRewind(IBaseFilter* filter) {
  const bool wasActive = AsGstFilter(filter)->Active();
  DisconnectAndRemove(filter);
  // A stopped graph stands prerolled (PadFlow.h, invariant 6).
  if (wasActive && state_ == State_Stopped) RewindDemultiplexers();
}

void CFilterGraph::FlushEveryStream() {
  // The pipeline stops from its sinks upwards. A decoder whose output stops
  // under it while it still holds pictures can fail on them; the queue that
  // feeds it then ends the stream on top of the failure, which some decoders
  // do not survive.
  for (const ComPtr<IBaseFilter>& filter : filters_) {
    for (CGstPin* pin : AsGstFilter(filter.Get())->Pins()) {
      if (pin->Direction() == PINDIR_OUTPUT) pin->Flow().FlushForTeardown();
    }
  }
}

void CFilterGraph::RewindDemultiplexers() {
  StartStreamsOver([this] {
    for (const ComPtr<IBaseFilter>& filter : filters_) {
      if (auto* demultiplexer = dynamic_cast<CDemuxFilter*>(AsGstFilter(filter.Get()))) demultiplexer->Rewind();
    }
    return true;
  });
}

bool CFilterGraph::StartStreamsOver(const std::function<bool()>& seek) {
  // Every error the flush brings about is posted before the seek returns:
  // a flush waits for each streaming task it stops to end its turn.
  ++seeksUnderWay_;
  const bool sought = seek();
  --seeksUnderWay_;
  return sought;
}

namespace {

// An input its upstream filter's task pulls data through.
bool IsPulled(const CGstPin* pin) { return GST_PAD_MODE(pin->Pad()) == GST_PAD_MODE_PULL; }

}  // namespace

void CFilterGraph::DisconnectAndRemove(IBaseFilter* filter) {
  ComPtr<IBaseFilter> held(filter);
  CGstFilter* gstFilter = AsGstFilter(filter);
  // Outputs and pushed inputs before the filter stops, pulled inputs after
  // (PadFlow.h, invariant 2).
  const auto disconnect = [gstFilter](const auto& which) {
    for (CGstPin* pin : gstFilter->Pins()) {
      CGstPin* peer = pin->Peer();
      if (!peer || !which(pin)) continue;
      // The connection may hold the last reference to the peer's filter.
      const ComPtr<IBaseFilter> keep(peer->Filter());
      pin->Disconnect();
      peer->Disconnect();
    }
  };
  disconnect([](const CGstPin* pin) { return pin->Direction() == PINDIR_OUTPUT || !IsPulled(pin); });
  {
    std::lock_guard lock(renderersMutex_);
    std::erase(videoRenderers_, dynamic_cast<CVideoRenderer*>(gstFilter));
  }
  gstFilter->LeavePipeline();
  disconnect([](const CGstPin*) { return true; });
  gstFilter->JoinFilterGraph(nullptr, nullptr);
  gstFilter->SetCore(nullptr);
  std::erase_if(filters_, [&](const ComPtr<IBaseFilter>& f) { return f.Get() == filter; });
  // An empty graph starts over: an error of the streams that left does not
  // hold up the next file's build, and the next file's renderers hold their
  // data until the graph is paused or run again.
  if (filters_.empty()) {
    core_->failed = false;
    core_->sinksOpen = false;
    core_->buildDeadline.reset();
    candidates_.reset();
  }
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters) {
  if (!filters) return E_POINTER;
  *filters = MakeComObject<TReferenceEnumerator<IEnumFilters, IBaseFilter>>(filters_).Detach();
  return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  *filter = nullptr;
  for (const ComPtr<IBaseFilter>& candidate : filters_) {
    FILTER_INFO info;
    candidate->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    if (std::wstring_view(info.achName) == name) {
      *filter = ComPtr<IBaseFilter>(candidate).Detach();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// Connections

HRESULT CFilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  CGstPin* out = AsGstPin(output);
  CGstPin* in = AsGstPin(input);
  if (!out || !in) return E_POINTER;
  if (!Contains(out->Filter()) || !Contains(in->Filter())) return VFW_E_NOT_IN_GRAPH;
  return out->Connect(in, type);
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  return pin->Disconnect();
}

ComPtr<IBaseFilter> CFilterGraph::AddConnectedCandidate(const FilterEntry& entry, CGstPin* output) {
  ComPtr<IBaseFilter> candidate;
  if (FAILED(CreateFilter(entry.classId, candidate.ReleaseAndGetAddressOf()))) return {};
  if (FAILED(AddFilter(candidate.Get(), WideFromUtf8(entry.name).c_str()))) return {};
  for (CGstPin* input : PinsOf(candidate.Get(), PINDIR_INPUT, true)) {
    if (SUCCEEDED(output->Connect(input, nullptr))) return candidate;
  }
  RemoveAndRewind(candidate.Get());
  return {};
}

HRESULT CFilterGraph::Search(CGstPin* output, CGstPin* target, int depth) {
  if (target ? SUCCEEDED(output->Connect(target, nullptr)) : SUCCEEDED(ConnectToFiltersInGraph(output))) return S_OK;
  const HRESULT failed = target ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER;
  if (depth == 0) return failed;
  GstCaps* caps = output->OfferedCaps();
  HRESULT result = failed;
  for (const FilterEntry& entry : Candidates()) {
    // A filter never feeds a copy of itself (converters would chain without end).
    if (entry.classId == output->Filter()->ClassId() || !MightTake(entry, caps)) continue;
    // Towards a given input only a filter with outputs can lie between.
    if (target && (entry.kind == FilterKind::VideoRenderer || entry.kind == FilterKind::AudioRenderer)) continue;
    ComPtr<IBaseFilter> next = AddConnectedCandidate(entry, output);
    if (!next) continue;
    const std::vector<CGstPin*> outputs = PinsOf(next.Get(), PINDIR_OUTPUT, true);
    // Rendering takes a filter that renders some of its outputs (a renderer
    // has none); connecting needs the one output that reaches the target.
    bool done = !target && outputs.empty();
    for (CGstPin* pin : outputs) {
      done = SUCCEEDED(Search(pin, target, depth - 1)) || done;
      if (done && target) break;
    }
    if (done) {
      result = S_OK;
      break;
    }
    // The trial took data along: the streams start over for the next one.
    RemoveAndRewind(next.Get());
  }
  gst_caps_unref(caps);
  return result;
}

HRESULT CFilterGraph::Connect(IPin* output, IPin* input) {
  CGstPin* out = AsGstPin(output);
  CGstPin* in = AsGstPin(input);
  if (!out || !in) return E_POINTER;
  if (!Contains(out->Filter()) || !Contains(in->Filter())) return VFW_E_NOT_IN_GRAPH;
  if (out->Direction() != PINDIR_OUTPUT || in->Direction() != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (out->Peer() || in->Peer()) return VFW_E_ALREADY_CONNECTED;
  return Search(out, in, kSearchDepth);
}

HRESULT CFilterGraph::ConnectToFiltersInGraph(CGstPin* output) {
  const std::vector<ComPtr<IBaseFilter>> present = filters_;
  for (const ComPtr<IBaseFilter>& filter : present) {
    if (filter.Get() == static_cast<IBaseFilter*>(output->Filter())) continue;
    // Only a filter that renders (no outputs) finishes the stream here.
    if (!PinsOf(filter.Get(), PINDIR_OUTPUT, false).empty()) continue;
    for (CGstPin* input : PinsOf(filter.Get(), PINDIR_INPUT, true)) {
      if (SUCCEEDED(output->Connect(input, nullptr))) return S_OK;
    }
  }
  return VFW_E_CANNOT_RENDER;
}

HRESULT CFilterGraph::Render(IPin* output) {
  CGstPin* out = AsGstPin(output);
  if (!out) return E_POINTER;
  if (!Contains(out->Filter())) return VFW_E_NOT_IN_GRAPH;
  if (out->Direction() != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (out->Peer()) return VFW_E_ALREADY_CONNECTED;
  const HRESULT result = Search(out, nullptr, kSearchDepth);
  if (FAILED(result)) ReportUnrendered(out);
  return result;
}

HRESULT CFilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) {
  if (!file || !filter) return E_POINTER;
  *filter = nullptr;
  ComPtr<IBaseFilter> source;
  HRESULT result = CreateFilter(CLSID_AsyncReader, source.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  ComPtr<IFileSourceFilter> loader;
  source.As(loader);
  result = loader->Load(file, nullptr);
  if (FAILED(result)) return result;
  result = AddFilter(source.Get(), name ? name : file);
  if (FAILED(result)) return result;
  *filter = source.Detach();
  return S_OK;
}

HRESULT CFilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  ComPtr<IBaseFilter> source;
  HRESULT result = AddSourceFilter(file, file, source.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  bool rendered = false;
  for (CGstPin* pin : PinsOf(source.Get(), PINDIR_OUTPUT, true)) rendered = SUCCEEDED(Render(pin)) || rendered;
  if (rendered) return S_OK;
  DisconnectAndRemove(source.Get());
  return VFW_E_CANNOT_RENDER;
}

// ---------------------------------------------------------------------------
// State

const std::vector<FilterEntry>& CFilterGraph::Candidates() {
  if (!candidates_) candidates_ = FiltersByMerit();
  return *candidates_;
}

void CFilterGraph::OpenSinks() {
  core_->sinksOpen = true;
  for (const ComPtr<IBaseFilter>& filter : filters_) {
    if (auto* renderer = dynamic_cast<CRendererBase*>(AsGstFilter(filter.Get()))) renderer->SetSinkOpen(true);
  }
}

HRESULT CFilterGraph::SetPipelineState(GstState state, FILTER_STATE filterState) {
  if (filterState != State_Stopped) OpenSinks();
  handoff::Release();
  const GstStateChangeReturn change = gst_element_set_state(core_->pipeline, state);
  if (change == GST_STATE_CHANGE_FAILURE) return E_FAIL;
  state_ = filterState;
  for (const ComPtr<IBaseFilter>& filter : filters_) {
    if (filterState == State_Running) filter->Run(0);
    if (filterState == State_Paused) filter->Pause();
    if (filterState == State_Stopped) filter->Stop();
  }
  return change == GST_STATE_CHANGE_ASYNC ? S_FALSE : S_OK;
}

HRESULT CFilterGraph::Run() { return SetPipelineState(GST_STATE_PLAYING, State_Running); }
HRESULT CFilterGraph::Run(REFERENCE_TIME) { return Run(); }
HRESULT CFilterGraph::Pause() { return SetPipelineState(GST_STATE_PAUSED, State_Paused); }

HRESULT CFilterGraph::Stop() {
  const bool wasStopped = state_ == State_Stopped;
  const HRESULT result = SetPipelineState(GST_STATE_PAUSED, State_Stopped);
  if (FAILED(result)) return result;
  // Going to READY would take the demultiplexers' pads away: rewind instead.
  if (!wasStopped) SeekTo(0);
  return S_OK;
}

HRESULT CFilterGraph::GetState(uint32_t milliseconds, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  if (state_ == State_Stopped) return S_OK;
  GstState current = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  const GstStateChangeReturn change =
      gst_element_get_state(core_->pipeline, &current, &pending, GST_MSECOND * milliseconds);
  if (change == GST_STATE_CHANGE_FAILURE) return E_FAIL;
  return change == GST_STATE_CHANGE_ASYNC ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

HRESULT CFilterGraph::GetState(int32_t milliseconds, OAFilterState* state) {
  FILTER_STATE filterState = State_Stopped;
  const HRESULT result = GetState(static_cast<uint32_t>(std::max(milliseconds, 0)), &filterState);
  if (state) *state = filterState;
  return state ? result : E_POINTER;
}

HRESULT CFilterGraph::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = CLSID_FilterGraph;
  return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
  if (!clock) {
    // No clock: every sink renders at once, and the graph runs as fast as it can.
    gst_pipeline_use_clock(GST_PIPELINE(core_->pipeline), nullptr);
    clock_ = nullptr;
    clockless_ = true;
    return S_OK;
  }
  auto* system = dynamic_cast<CSystemClock*>(clock);
  if (!system) return E_INVALIDARG;
  gst_pipeline_use_clock(GST_PIPELINE(core_->pipeline), system->Clock());
  clock_ = ComPtr<IReferenceClock>(clock);
  clockless_ = false;
  return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = ComPtr<IReferenceClock>(clock_).Detach();
  return *clock ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------
// Seeking

namespace {

// The length of a parser's stream at the bit rate of the frames it has
// seen, where the stream's headers gave none (MPEG audio without a Xing or
// VBRI header). The parser makes the same estimate itself, but only every
// fifty frames: a file shorter than that would have none.
bool EstimatedByParser(GstElement* element, gint64* length) {
  if (!GST_IS_BASE_PARSE(element)) return false;
  gint64 bytes = 0;
  return gst_pad_peer_query_duration(GST_BASE_PARSE_SINK_PAD(element), GST_FORMAT_BYTES, &bytes) && bytes > 0 &&
         gst_pad_query_convert(GST_BASE_PARSE_SRC_PAD(element), GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, length) &&
         *length >= 0;
}

}  // namespace

HRESULT CFilterGraph::GetDuration(int64_t* duration) {
  if (!duration) return E_POINTER;
  *duration = 0;
  for (const ComPtr<IBaseFilter>& filter : filters_) {
    if (AsGstFilter(filter.Get())->KnownDuration(duration)) return S_OK;
  }
  gint64 length = 0;
  bool known = gst_element_query_duration(core_->pipeline, GST_FORMAT_TIME, &length) && length >= 0;
  for (auto filter = filters_.begin(); !known && filter != filters_.end(); ++filter)
    known = EstimatedByParser(AsGstFilter(filter->Get())->Element(), &length);
  if (!known) return E_FAIL;
  *duration = ToReferenceTime(static_cast<GstClockTime>(length));
  return S_OK;
}

HRESULT CFilterGraph::GetCurrentPosition(int64_t* current) {
  if (!current) return E_POINTER;
  *current = 0;
  // A stream that failed ends the playback where it is: there is no
  // position to tell.
  if (StreamFailed()) return E_FAIL;
  int64_t duration = 0;
  const bool knowsDuration = SUCCEEDED(GetDuration(&duration));
  {
    std::lock_guard lock(eventsMutex_);
    // At the end of every stream the position is the duration.
    if (completed_ && knowsDuration) {
      *current = duration;
      return S_OK;
    }
  }
  GstClockTime now = GST_CLOCK_TIME_NONE;
  const std::optional<GstClockTime> start = SinksPosition(&now);
  if (!start) return S_OK;
  if (state_ == State_Running && !clockless_ && GST_CLOCK_TIME_IS_VALID(now)) now = std::min(now, ClockRunningTime());
  if (!GST_CLOCK_TIME_IS_VALID(now)) now = *start;
  int64_t position = seekBase_ + (now > *start ? ToReferenceTime(now - *start) : 0);
  if (knowsDuration) position = std::min(position, duration);
  *current = position;
  return S_OK;
}

// Where the sinks are, in running time: the start of what they rendered
// (none while a sink that plays a stream has rendered nothing: the stream has
// not started) and, into `now`, how far the stream furthest behind has got.
// While running, that is the newest buffer it rendered, so that without a
// clock, where each stream runs at its own pace, the end is reached only
// once every stream has got there (a stream that ended holds nobody back);
// while paused or stopped, the buffer on show. The renderers tell the
// position; the dump filters only where the graph has no renderer (a
// dumped subtitle or data stream neither starts nor holds it).
std::optional<GstClockTime> CFilterGraph::SinksPosition(GstClockTime* now) const {
  std::vector<std::pair<RenderedSpan, bool>> sinks;  // span, from a dump filter
  for (const ComPtr<IBaseFilter>& filter : filters_) {
    RenderedSpan span;
    if (AsGstFilter(filter.Get())->Rendered(&span)) sinks.emplace_back(span, IsDump(filter.Get()));
  }
  const bool anyRenderer = std::any_of(sinks.begin(), sinks.end(), [](const auto& sink) { return !sink.second; });
  GstClockTime first = GST_CLOCK_TIME_NONE;
  GstClockTime behind = GST_CLOCK_TIME_NONE;
  GstClockTime ahead = 0;
  for (const auto& [span, dump] : sinks) {
    if (dump && anyRenderer) continue;
    if (!GST_CLOCK_TIME_IS_VALID(span.first)) {
      if (span.ended) continue;  // a stream that ended before its first buffer
      return std::nullopt;
    }
    first = std::min(first, span.first);
    const GstClockTime at = state_ == State_Running ? span.lastEnd : span.lastStart;
    ahead = std::max(ahead, at);
    if (state_ == State_Running && !span.ended) behind = std::min(behind, at);
  }
  if (!GST_CLOCK_TIME_IS_VALID(first)) return std::nullopt;
  *now = GST_CLOCK_TIME_IS_VALID(behind) ? behind : ahead;
  return first;
}

GstClockTime CFilterGraph::ClockRunningTime() const {
  GstClockTime running = GST_CLOCK_TIME_NONE;
  if (GstClock* clock = gst_element_get_clock(core_->pipeline)) {
    const GstClockTime clockTime = gst_clock_get_time(clock);
    const GstClockTime base = gst_element_get_base_time(core_->pipeline);
    running = clockTime > base ? clockTime - base : 0;
    gst_object_unref(clock);
  }
  return running;
}

HRESULT CFilterGraph::GetPositions(int64_t* current, int64_t* stop) {
  if (current) {
    const HRESULT result = GetCurrentPosition(current);
    if (FAILED(result)) return result;
  }
  if (stop) return GetDuration(stop);
  return S_OK;
}

HRESULT CFilterGraph::SeekTo(REFERENCE_TIME position) {
  {
    std::lock_guard lock(eventsMutex_);
    completed_ = false;
    finalCode_ = 0;
  }
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  if (!StartStreamsOver([&] {
        return gst_element_seek_simple(core_->pipeline, GST_FORMAT_TIME, flags, static_cast<gint64>(position) * 100);
      }))
    return E_FAIL;
  seekBase_ = position;
  return S_OK;
}

HRESULT CFilterGraph::SetPositions(int64_t* current, uint32_t currentFlags, int64_t*, uint32_t) {
  if ((currentFlags & 3) != AM_SEEKING_AbsolutePositioning) return S_OK;
  if (!current) return E_POINTER;
  if (*current < 0) return E_INVALIDARG;
  return SeekTo(*current);
}

HRESULT CFilterGraph::get_Duration(double* seconds) {
  if (!seconds) return E_POINTER;
  int64_t duration = 0;
  const HRESULT result = GetDuration(&duration);
  *seconds = static_cast<double>(duration) / kUnitsPerSecond;
  return result;
}

HRESULT CFilterGraph::get_CurrentPosition(double* seconds) {
  if (!seconds) return E_POINTER;
  int64_t position = 0;
  const HRESULT result = GetCurrentPosition(&position);
  *seconds = static_cast<double>(position) / kUnitsPerSecond;
  return result;
}

HRESULT CFilterGraph::put_CurrentPosition(double seconds) {
  int64_t position = static_cast<int64_t>(seconds * kUnitsPerSecond);
  return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// ---------------------------------------------------------------------------
// Events

HRESULT CFilterGraph::GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, int32_t milliseconds) {
  if (!code || !param1 || !param2) return E_POINTER;
  std::unique_lock lock(eventsMutex_);
  const auto ready = [this] { return !events_.empty(); };
  if (milliseconds < 0)
    eventPosted_.wait(lock, ready);
  else if (!eventPosted_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
    return E_ABORT;
  const MediaEvent event = events_.front();
  events_.pop_front();
  *code = event.code;
  *param1 = event.param1;
  *param2 = event.param2;
  return S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(int32_t milliseconds, int32_t* code) {
  if (!code) return E_POINTER;
  std::unique_lock lock(eventsMutex_);
  const auto finished = [this] { return finalCode_ != 0; };
  if (milliseconds < 0)
    eventPosted_.wait(lock, finished);
  else if (!eventPosted_.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
    return E_ABORT;
  *code = finalCode_;
  return S_OK;
}

// The graph's events carry plain values: there is nothing to free.
HRESULT CFilterGraph::FreeEventParams(int32_t, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT CFilterGraph::SetNotifyFlags(int32_t flags) {
  if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  std::lock_guard lock(eventsMutex_);
  notifyFlags_ = flags;
  if (flags & AM_MEDIAEVENT_NONOTIFY) events_.clear();
  return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(int32_t* flags) {
  if (!flags) return E_POINTER;
  std::lock_guard lock(eventsMutex_);
  *flags = notifyFlags_;
  return S_OK;
}

// ---------------------------------------------------------------------------

HRESULT DShowCreateInstance(const CLSID& classId, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  EnsureGStreamer();
  if (classId == CLSID_FilterGraph) return ComPtr<IGraphBuilder>(new CFilterGraph)->QueryInterface(iid, object);
  if (classId == CLSID_SystemClock) return MakeComObject<CSystemClock>()->QueryInterface(iid, object);
  ComPtr<IBaseFilter> filter;
  const HRESULT result = CreateFilter(classId, filter.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  return filter->QueryInterface(iid, object);
}
