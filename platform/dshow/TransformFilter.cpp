#include "platform/dshow/TransformFilter.h"

#include <cmath>
#include <string>

#include "platform/dshow/CapsMediaType.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/ThreadHandOff.h"

// ---------------------------------------------------------------------------
// The element: a GstBaseTransform that calls back its filter.

namespace {

struct VxTransform {
  GstBaseTransform parent;
  CTransformFilter* owner;
};

struct VxTransformClass {
  GstBaseTransformClass parent;
};

GstBaseTransformClass* ParentClass(GstBaseTransform* transform) {
  return GST_BASE_TRANSFORM_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(transform)));
}

// The filter behind the element; read on streaming threads, cleared when the filter goes.
CTransformFilter* Owner(GstBaseTransform* transform) {
  return __atomic_load_n(&reinterpret_cast<VxTransform*>(transform)->owner, __ATOMIC_ACQUIRE);
}

gboolean Start(GstBaseTransform* transform) {
  handoff::TStreamingCallback callback;
  CTransformFilter* owner = Owner(transform);
  return !owner || SUCCEEDED(owner->StartStreaming());
}

gboolean StopTransform(GstBaseTransform* transform) {
  handoff::TStreamingCallback callback;
  CTransformFilter* owner = Owner(transform);
  return !owner || SUCCEEDED(owner->StopStreaming());
}

gboolean SetCaps(GstBaseTransform* transform, GstCaps* in, GstCaps*) {
  handoff::TStreamingCallback callback;
  CTransformFilter* owner = Owner(transform);
  if (!owner) return TRUE;
  AM_MEDIA_TYPE type = FirstMediaType(in);
  const HRESULT accepted = owner->CheckInputType(&type);
  FreeMediaType(type);
  return accepted == S_OK;
}

gboolean SinkEvent(GstBaseTransform* transform, GstEvent* event) {
  handoff::TStreamingCallback callback;
  CTransformFilter* owner = Owner(transform);
  if (owner && GST_EVENT_TYPE(event) == GST_EVENT_EOS) owner->EndOfStream();
  return ParentClass(transform)->sink_event(transform, event);
}

gboolean SrcEvent(GstBaseTransform* transform, GstEvent* event) {
  handoff::TStreamingCallback callback;
  CTransformFilter* owner = Owner(transform);
  if (owner && GST_EVENT_TYPE(event) == GST_EVENT_QOS) {
    GstQOSType type = GST_QOS_TYPE_UNDERFLOW;
    gdouble proportion = 1.0;
    GstClockTimeDiff late = 0;
    GstClockTime timestamp = 0;
    gst_event_parse_qos(event, &type, &proportion, &late, &timestamp);
    Quality quality;
    quality.Type = type == GST_QOS_TYPE_OVERFLOW ? 1 : 0;
    quality.Proportion = static_cast<int32_t>(std::lround(proportion * 1000));
    quality.Late = late / 100;
    quality.TimeStamp = static_cast<REFERENCE_TIME>(timestamp / 100);
    if (owner->AlterQuality(quality) == S_OK) {
      gst_event_unref(event);
      return TRUE;
    }
  }
  return ParentClass(transform)->src_event(transform, event);
}

// Once the filter's input is connected it takes only the connection's type,
// so that a converter upstream negotiates that type instead of passing its
// own input through.
gboolean Query(GstBaseTransform* transform, GstPadDirection direction, GstQuery* query) {
  const gboolean answered = ParentClass(transform)->query(transform, direction, query);
  if (!answered || direction != GST_PAD_SINK || GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return answered;
  handoff::TStreamingCallback callback;
  CTransformFilter* owner = Owner(transform);
  if (!owner) return answered;
  for (CGstPin* pin : owner->Pins()) {
    if (pin->Direction() != PINDIR_INPUT) continue;
    if (GstCaps* connection = pin->ConnectionCaps()) {
      GstCaps* caps = nullptr;
      gst_query_parse_caps_result(query, &caps);
      GstCaps* narrowed = gst_caps_intersect(caps, connection);
      gst_query_set_caps_result(query, narrowed);
      gst_caps_unref(narrowed);
      gst_caps_unref(connection);
    }
  }
  return answered;
}

GstFlowReturn TransformInPlace(GstBaseTransform* transform, GstBuffer* buffer) {
  CTransformFilter* owner = Owner(transform);
  return owner ? owner->TransformBuffer(buffer, buffer, &transform->segment) : GST_FLOW_OK;
}

GstFlowReturn TransformCopy(GstBaseTransform* transform, GstBuffer* in, GstBuffer* out) {
  CTransformFilter* owner = Owner(transform);
  return owner ? owner->TransformBuffer(in, out, &transform->segment) : GST_FLOW_OK;
}

void ClassInit(gpointer klass, gpointer) {
  auto* elementClass = GST_ELEMENT_CLASS(klass);
  static GstStaticPadTemplate sink = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
  static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
  gst_element_class_add_static_pad_template(elementClass, &sink);
  gst_element_class_add_static_pad_template(elementClass, &src);
  gst_element_class_set_static_metadata(elementClass, "Vantorix transform filter", "Filter",
                                        "Calls a transform filter of the graph layer per sample", "Vantorix");
  auto* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
  transformClass->start = Start;
  transformClass->stop = StopTransform;
  transformClass->set_caps = SetCaps;
  transformClass->sink_event = SinkEvent;
  transformClass->src_event = SrcEvent;
  transformClass->query = Query;
  transformClass->transform_ip = TransformInPlace;
  transformClass->transform = TransformCopy;
  transformClass->passthrough_on_same_caps = FALSE;
}

GType TransformType() {
  static const GType type = [] {
    const GType registered =
        g_type_register_static_simple(GST_TYPE_BASE_TRANSFORM, "VxTransform", sizeof(VxTransformClass), ClassInit,
                                      sizeof(VxTransform), nullptr, static_cast<GTypeFlags>(0));
    // Known to GStreamer, but never autoplugged.
    gst_element_register(nullptr, "vxtransform", GST_RANK_NONE, registered);
    return registered;
  }();
  return type;
}

GstElement* NewTransformElement() {
  EnsureGStreamer();
  return GST_ELEMENT(g_object_new(TransformType(), nullptr));
}

}  // namespace

// ---------------------------------------------------------------------------

CMediaSample::CMediaSample(GstBuffer* buffer, const GstSegment* segment, bool writable) : buffer_(buffer) {
  const auto flags = writable && gst_buffer_is_writable(buffer) ? GST_MAP_READWRITE : GST_MAP_READ;
  mapped_ = gst_buffer_map(buffer, &map_, static_cast<GstMapFlags>(flags));
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    start_ = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
      end_ = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
  }
}

CMediaSample::~CMediaSample() {
  if (mapped_) gst_buffer_unmap(buffer_, &map_);
}

HRESULT CMediaSample::GetPointer(uint8_t** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = mapped_ ? map_.data : nullptr;
  return mapped_ ? S_OK : E_FAIL;
}

int32_t CMediaSample::GetSize() { return mapped_ ? static_cast<int32_t>(map_.maxsize) : 0; }

int32_t CMediaSample::GetActualDataLength() { return mapped_ ? static_cast<int32_t>(map_.size) : 0; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) { return TimesIn(100, start, end); }

HRESULT CMediaSample::GetTimeNanoseconds(int64_t* start, int64_t* end) { return TimesIn(1, start, end); }

HRESULT CMediaSample::TimesIn(int64_t unit, int64_t* start, int64_t* end) const {
  if (!start || !end) return E_POINTER;
  if (!GST_CLOCK_TIME_IS_VALID(start_)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = static_cast<int64_t>(start_) / unit;
  if (!GST_CLOCK_TIME_IS_VALID(end_)) {
    *end = *start + 100 / unit;  // one 100-ns unit after the start
    return VFW_S_NO_STOP_TIME;
  }
  *end = static_cast<int64_t>(end_) / unit;
  return S_OK;
}

// ---------------------------------------------------------------------------

CTransformFilter::CTransformFilter(const CLSID& classId, bool inPlace) : CGstFilter(classId, NewTransformElement()) {
  __atomic_store_n(&reinterpret_cast<VxTransform*>(Element())->owner, this, __ATOMIC_RELEASE);
  gst_base_transform_set_in_place(GST_BASE_TRANSFORM(Element()), inPlace);
  AddExistingPins();
}

CTransformFilter::~CTransformFilter() {
  __atomic_store_n(&reinterpret_cast<VxTransform*>(Element())->owner, nullptr, __ATOMIC_RELEASE);
}

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
HRESULT CTransformFilter::EndOfStream() { return S_OK; }
HRESULT CTransformFilter::AlterQuality(const Quality&) { return S_FALSE; }
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_NOTIMPL; }

HRESULT CTransformFilter::OnInputConnected(CGstPin* pin) { return CompleteConnect(PINDIR_INPUT, pin->Peer()); }
HRESULT CTransformFilter::OnOutputConnected(CGstPin* pin) { return CompleteConnect(PINDIR_OUTPUT, pin->Peer()); }
void CTransformFilter::OnDisconnected(CGstPin* pin) { BreakConnect(pin->Direction()); }

GstFlowReturn CTransformFilter::TransformBuffer(GstBuffer* in, GstBuffer* out, const GstSegment* segment) {
  handoff::TStreamingCallback callback;
  const bool inPlace = in == out;
  ComPtr<CMediaSample> input = MakeComObject<CMediaSample>(in, segment, inPlace);
  HRESULT result = S_OK;
  if (inPlace) {
    result = Transform(input.Get(), input.Get());
  } else {
    ComPtr<CMediaSample> output = MakeComObject<CMediaSample>(out, segment, true);
    result = Transform(input.Get(), output.Get());
  }
  if (result == S_FALSE) return GST_BASE_TRANSFORM_FLOW_DROPPED;
  return SUCCEEDED(result) ? GST_FLOW_OK : GST_FLOW_ERROR;
}

HRESULT CTransInPlaceFilter::Transform(IMediaSample* in, IMediaSample*) { return Transform(in); }

// ---------------------------------------------------------------------------

namespace {

// The major types the setup data lists for the filter's input pins.
std::vector<GUID> RegisteredInputTypes(const AMOVIESETUP_FILTER* setup) {
  std::vector<GUID> types;
  if (!setup || !setup->lpPin) return types;
  for (uint32_t pin = 0; pin < setup->nPins; ++pin) {
    const AMOVIESETUP_PIN& info = setup->lpPin[pin];
    if (info.bOutput || !info.lpMediaType) continue;
    for (uint32_t i = 0; i < info.nMediaTypes; ++i) {
      if (info.lpMediaType[i].clsMajorType) types.push_back(*info.lpMediaType[i].clsMajorType);
    }
  }
  return types;
}

}  // namespace

HRESULT RegisterFactoryTemplates(const CFactoryTemplate* templates, int count, bool registering) {
  if (!templates && count > 0) return E_POINTER;
  for (int i = 0; i < count; ++i) {
    const CFactoryTemplate& factory = templates[i];
    if (!factory.m_ClsID || !factory.m_lpfnNew) return E_INVALIDARG;
    if (factory.m_lpfnInit) factory.m_lpfnInit(registering, factory.m_ClsID);
    if (!registering) {
      UnregisterFilter(*factory.m_ClsID);
      continue;
    }
    FilterEntry entry;
    entry.classId = *factory.m_ClsID;
    entry.name = Utf8FromWide(factory.m_Name ? factory.m_Name : L"");
    entry.merit = factory.m_pAMovieSetup_Filter ? factory.m_pAMovieSetup_Filter->dwMerit : MERIT_DO_NOT_USE;
    entry.kind = FilterKind::Transform;
    entry.inputTypes = RegisteredInputTypes(factory.m_pAMovieSetup_Filter);
    const LPFNNewCOMObject create = factory.m_lpfnNew;
    // The creation function hands out an object without a reference; the first is taken here.
    entry.create = [create](IBaseFilter** filter) {
      HRESULT result = S_OK;
      IBaseFilter* made = create(nullptr, &result);
      if (!made) return FAILED(result) ? result : E_FAIL;
      made->AddRef();
      *filter = made;
      return S_OK;
    };
    const HRESULT registered = RegisterFilter(std::move(entry));
    if (FAILED(registered)) return registered;
  }
  return S_OK;
}
