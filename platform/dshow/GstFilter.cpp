/*
 * Presents GStreamer elements and their pads as DirectShow filters and pins. Connecting splits the
 * output's caps into single formats, takes the first one the input agrees to, links the pads
 * through the output pin's flow object, and activates the filter below before the one above, so
 * that held data can move on. Pins have no reference count of their own and share their filter's.
 * The base filter only records DirectShow's stop, pause and run; its elements are started by
 * Activate and stopped by LeavePipeline. Each pin's mutex guards its connection caps, and each
 * filter's pins mutex guards its pin and helper lists.
 */
#include "platform/dshow/GstFilter.h"

#include <algorithm>
#include <mutex>
#include <cstring>

#include "platform/dshow/CapsMediaType.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/ThreadHandOff.h"

namespace {

// Whether the type is video with a format block long enough to hold a frame
// duration (at the same offset in both video headers).
bool HoldsFrameDuration(const AM_MEDIA_TYPE& type) {
  const bool video = type.majortype == MEDIATYPE_Video &&
                     (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2);
  // bmiHeader directly follows AvgTimePerFrame, so a block that reaches it holds the whole
  // duration. In the standard layout that is 48 bytes: two rectangles of 16, two rates of 4 and
  // the duration of 8.
  return video && type.pbFormat != nullptr && type.cbFormat >= offsetof(VIDEOINFOHEADER, bmiHeader);
}

// Returns 0 for a type without a duration, in units of 100 ns: 25 frames per second is 400000. The
// bytes are copied because the format block promises no alignment.
REFERENCE_TIME FrameDurationOf(const AM_MEDIA_TYPE& type) {
  REFERENCE_TIME duration = 0;
  if (HoldsFrameDuration(type))
    std::memcpy(&duration, type.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof duration);
  return duration;
}

// Before data flows, a decoder's or converter's output format carries no
// frame rate; the stream's frame duration is that of the filter's input, as
// a decoder passes it on, so that a renderer knows it from its connection.
void TakeFrameDurationFromInput(AM_MEDIA_TYPE& type, const CGstFilter& filter) {
  // A duration that is already set is kept; only a zero one is filled in.
  if (!HoldsFrameDuration(type) || FrameDurationOf(type) != 0) return;
  for (CGstPin* pin : filter.Pins()) {
    if (pin->Direction() != PINDIR_INPUT) continue;
    AM_MEDIA_TYPE input{};
    // An unconnected input reports an error here and is passed over.
    if (FAILED(pin->ConnectionMediaType(&input))) continue;
    const REFERENCE_TIME duration = FrameDurationOf(input);
    FreeMediaType(input);
    if (duration > 0) {
      std::memcpy(type.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), &duration, sizeof duration);
      return;
    }
  }
}

// The caps with one structure per value of each structure's format list, in
// order: an output pin offers every format as a media type of its own, so
// that an input that takes only some of them finds one it takes.
GstCaps* OneFormatEach(GstCaps* caps) {
  // Takes over the caller's reference to the caps and returns new ones. Video caps of 640x480 with
  // the format list NV12, I420 become two structures of 640x480, NV12 first.
  GstCaps* each = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* structure = gst_caps_get_structure(caps, i);
    GstCapsFeatures* features = gst_caps_get_features(caps, i);
    const GValue* formats = gst_structure_get_value(structure, "format");
    const guint count = formats && GST_VALUE_HOLDS_LIST(formats) ? gst_value_list_get_size(formats) : 0;
    // A single format, a missing one or an empty list is carried over as it stands.
    if (count == 0) {
      // Appending takes ownership of the structure and the features, while the source caps still
      // own theirs, so both are copied.
      gst_caps_append_structure_full(each, gst_structure_copy(structure),
                                     features ? gst_caps_features_copy(features) : nullptr);
    }
    for (guint f = 0; f < count; ++f) {
      GstStructure* one = gst_structure_copy(structure);
      gst_structure_set_value(one, "format", gst_value_list_get_value(formats, f));
      gst_caps_append_structure_full(each, one, features ? gst_caps_features_copy(features) : nullptr);
    }
  }
  gst_caps_unref(caps);
  return each;
}

std::wstring PadName(GstPad* pad) {
  gchar* name = gst_pad_get_name(pad);
  std::wstring wide = WideFromUtf8(name ? name : "");
  g_free(name);
  return wide;
}

}  // namespace

// Gives one wide character per code point, and an empty string for invalid UTF-8.
std::wstring WideFromUtf8(const std::string& text) {
  glong count = 0;
  gunichar* wide = g_utf8_to_ucs4(text.c_str(), static_cast<glong>(text.size()), nullptr, &count, nullptr);
  if (!wide) return {};
  std::wstring result(wide, wide + count);
  g_free(wide);
  return result;
}

std::string Utf8FromWide(const std::wstring& text) {
  // The cast below reads wchar_t as UCS-4 units, which holds only where both have the same size;
  // elsewhere the build stops here.
  static_assert(sizeof(wchar_t) == sizeof(gunichar));
  gchar* narrow = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text.c_str()), static_cast<glong>(text.size()),
                                 nullptr, nullptr, nullptr);
  if (!narrow) return {};
  std::string result(narrow);
  g_free(narrow);
  return result;
}

// Cuts the text to fit and terminates it: ten characters into a capacity of 8 leave seven and the
// null. A capacity of 0 returns first, because capacity - 1 would wrap around.
void CopyWide(const std::wstring& text, wchar_t* target, size_t capacity) {
  if (capacity == 0) return;
  const size_t count = std::min(text.size(), capacity - 1);
  std::copy_n(text.begin(), count, target);
  target[count] = L'\0';
}

// ---------------------------------------------------------------------------
// CGstPin

CGstPin::CGstPin(CGstFilter* filter, GstPad* pad, PIN_DIRECTION direction, std::wstring name)
    : filter_(filter),
      pad_(GST_PAD(gst_object_ref(pad))),
      direction_(direction),
      name_(name.empty() ? PadName(pad) : std::move(name)) {
  // Only output pins get a flow object, so code that uses flow_ has to be on the output side of a
  // connection.
  if (direction_ == PINDIR_OUTPUT) flow_.emplace(pad_);
}

CGstPin::~CGstPin() {
  handoff::Acquire();
  // The flow was built on pad_, so it goes while the pin still holds its reference to the pad.
  flow_.reset();
  FreeMediaType(connectionType_);
  if (connectionCaps_) gst_caps_unref(connectionCaps_);
  if (presetCaps_) gst_caps_unref(presetCaps_);
  gst_object_unref(pad_);
}

HRESULT CGstPin::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IUnknown::kIID && iid != IPin::kIID) return E_NOINTERFACE;
  *object = static_cast<IPin*>(this);
  AddRef();
  return S_OK;
}

// Counting on the filter means that a held pin keeps its whole filter alive; the pin itself is
// destroyed with the filter's pin list.
uint32_t CGstPin::AddRef() { return filter_->AddRef(); }
uint32_t CGstPin::Release() { return filter_->Release(); }

CGstPin* CGstPin::Peer() const { return peer_; }

// For output pins only. The flow also gets a test for a failed graph, so that the wait can end
// before its deadline.
bool CGstPin::WaitPrerolled(std::chrono::steady_clock::time_point deadline) {
  return flow_->WaitPrerolled(deadline, [this] {
    GraphCore* core = filter_->Core();
    return core && core->failed;
  });
}

// Takes over the caller's reference; null clears the preset.
void CGstPin::SetPresetCaps(GstCaps* caps) {
  if (presetCaps_) gst_caps_unref(presetCaps_);
  presetCaps_ = caps;
}

// Returns a reference the caller must release. Preset caps come first, then a converter's full
// range, then the caps now on the pad. An active filter in a graph may block here until its stream
// has prerolled or the build deadline passes.
GstCaps* CGstPin::OfferedCaps() {
  if (presetCaps_) return gst_caps_ref(presetCaps_);
  if (offersAllCaps_) return ConvertibleCaps();
  GstCaps* current = gst_pad_get_current_caps(pad_);
  if (!current && filter_->Active() && filter_->Core()) {
    WaitPrerolled(filter_->Core()->BuildDeadline());
    current = gst_pad_get_current_caps(pad_);
  }
  // Without data (a stream that never delivered any) the pad's own caps stand in.
  return current ? current : gst_pad_query_caps(pad_, nullptr);
}

// The reference is taken under the lock, so the caps stay valid for the caller even if the pin is
// disconnected meanwhile. Null means no connection.
GstCaps* CGstPin::ConnectionCaps() const {
  std::lock_guard lock(mutex_);
  return connectionCaps_ ? gst_caps_ref(connectionCaps_) : nullptr;
}

GstCaps* CGstPin::ConvertibleCaps() {
  GstCaps* input = nullptr;
  for (CGstPin* pin : filter_->Pins()) {
    if (pin->direction_ != PINDIR_INPUT) continue;
    if (GstCaps* connection = pin->ConnectionCaps()) {
      // Makes a private copy if the caps are shared, so that removing fields below leaves the
      // connection's own caps as they are.
      input = gst_caps_make_writable(connection);
      break;
    }
  }
  // Without a connected input there is nothing to hold the output to, so all the pad can produce
  // is offered.
  if (!input) return gst_pad_query_caps(pad_, nullptr);
  // The converter changes the sample format; picture size, frame rate, sample
  // rate and channels stay as they come in.
  for (guint i = 0; i < gst_caps_get_size(input); ++i) {
    // An input of NV12, 640x480 at 25 frames per second keeps only size and rate, so the query
    // below returns the formats the element can produce at that size and rate.
    gst_structure_remove_fields(gst_caps_get_structure(input, i), "format", "colorimetry", "chroma-site", "layout",
                                "channel-mask", nullptr);
  }
  GstCaps* offered = gst_pad_query_caps(pad_, input);
  gst_caps_unref(input);
  return offered;
}

// Returns the caps this input would take, as a reference the caller releases, or null. The
// reference passed in stays with the caller.
GstCaps* CGstPin::Agree(GstCaps* caps) {
  if (!caps || gst_caps_is_empty(caps)) return nullptr;
  GstCaps* agreed = nullptr;
  // Fixed caps are put to the element as an exact question. Caps with ranges or lists are narrowed
  // to what the pad supports, and an empty overlap is a refusal.
  if (gst_caps_is_fixed(caps)) {
    if (gst_pad_query_accept_caps(pad_, caps)) agreed = gst_caps_ref(caps);
  } else {
    GstCaps* own = gst_pad_query_caps(pad_, nullptr);
    agreed = gst_caps_intersect(caps, own);
    gst_caps_unref(own);
    if (gst_caps_is_empty(agreed)) {
      gst_caps_unref(agreed);
      agreed = nullptr;
    }
  }
  if (!agreed) return nullptr;
  // The filter's own check sees just the first media type of the agreed caps.
  AM_MEDIA_TYPE type = FirstMediaType(agreed);
  const HRESULT checked = filter_->CheckInputType(&type);
  FreeMediaType(type);
  // Only S_OK agrees; S_FALSE is a success code but refuses the type here.
  if (checked == S_OK) return agreed;
  gst_caps_unref(agreed);
  return nullptr;
}

bool CGstPin::Accepts(GstCaps* caps) {
  GstCaps* agreed = Agree(caps);
  if (agreed) gst_caps_unref(agreed);
  return agreed != nullptr;
}

HRESULT CGstPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  CGstPin* input = AsGstPin(receivePin);
  // Null here covers both a null pointer and a pin that is not a CGstPin.
  if (!input) return E_POINTER;
  if (direction_ != PINDIR_OUTPUT || input->direction_ != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (peer_ || input->peer_) return VFW_E_ALREADY_CONNECTED;
  if (input->filter_ == filter_) return VFW_E_CANNOT_CONNECT;
  GstCaps* offered = OfferedCaps();
  // A requested type narrows the offer; without one, everything offered is tried in order.
  if (type) {
    GstCaps* wanted = MediaTypeToCaps(*type);
    if (!wanted) {
      gst_caps_unref(offered);
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    GstCaps* both = gst_caps_intersect(offered, wanted);
    gst_caps_unref(wanted);
    gst_caps_unref(offered);
    offered = both;
  }
  offered = OneFormatEach(offered);
  // Stands if no format is agreed on, and tells a refused request from an offer in which nothing
  // suited.
  HRESULT result = type ? VFW_E_TYPE_NOT_ACCEPTED : VFW_E_NO_ACCEPTABLE_TYPES;
  for (guint i = 0; i < gst_caps_get_size(offered); ++i) {
    GstCaps* one = gst_caps_copy_nth(offered, i);
    GstCaps* agreed = input->Agree(one);
    gst_caps_unref(one);
    if (agreed) {
      // The first format agreed on is final: if linking fails, its error is returned and later
      // formats are not tried.
      result = Link(input, agreed);
      gst_caps_unref(agreed);
      break;
    }
  }
  gst_caps_unref(offered);
  return result;
}

HRESULT CGstPin::Link(CGstPin* input, GstCaps* caps) {
  handoff::Release();
  // Comes before any state is changed, so a failure leaves both pins unconnected with nothing to
  // undo.
  if (!flow_->Link(input->pad_, input->filter_->Active())) return VFW_E_CANNOT_CONNECT;
  peer_ = input;
  input->peer_ = this;
  // Each end holds a reference on the other, which ClearConnection gives back.
  input->AddRef();
  AddRef();
  // Fixing picks one value for each remaining range or list. It consumes the extra reference taken
  // here, so the caller's caps stay as they were.
  GstCaps* fixed = gst_caps_fixate(gst_caps_ref(caps));
  connectionType_ = FirstMediaType(fixed);
  // Has to come before the copy below, so that both ends carry the frame duration.
  TakeFrameDurationFromInput(connectionType_, *filter_);
  CopyMediaType(&input->connectionType_, &connectionType_);
  {
    // Both mutexes are taken in one step, which avoids a deadlock with a thread locking the same
    // pair the other way round. The output takes an added reference to the fixed caps and the
    // input the original one.
    std::scoped_lock lock(mutex_, input->mutex_);
    connectionCaps_ = gst_caps_ref(fixed);
    input->connectionCaps_ = fixed;
  }

  // The filter below goes first so that it can take data once the flow is released. Activate
  // covers a filter not yet started; ResumeStreams covers one already running whose streams were
  // dropped by an earlier disconnect.
  input->filter_->Activate();
  input->filter_->ResumeStreams();
  // If the filter below still waits for connections of its own, the data stays held, and its later
  // Activate releases it.
  if (input->filter_->Active()) {
    flow_->Release();
    flow_->ForwardEnd(input->pad_);
  }
  // This filter may have been waiting for just this output, as a converter does.
  filter_->Activate();
  HRESULT completed = input->filter_->OnInputConnected(input);
  if (SUCCEEDED(completed)) completed = filter_->OnOutputConnected(this);
  if (FAILED(completed)) {
    // Disconnect clears only the pin it is called on, so both ends need the call. The first one
    // unlinks the pads.
    input->Disconnect();
    Disconnect();
  }
  return completed;
}

// The output side does the work, whichever pin the caller starts from.
HRESULT CGstPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  CGstPin* output = AsGstPin(connector);
  if (!output) return E_POINTER;
  return output->Connect(this, type);
}

void CGstPin::ClearConnection() {
  CGstPin* peer = std::exchange(peer_, nullptr);
  FreeMediaType(connectionType_);
  GstCaps* caps = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but released after it, so the lock covers only the exchange.
    caps = std::exchange(connectionCaps_, nullptr);
  }
  if (caps) gst_caps_unref(caps);
  // Comes last because it may drop the final reference to the peer's filter.
  if (peer) peer->Release();
}

HRESULT CGstPin::Disconnect() {
  if (!peer_) return S_FALSE;
  CGstPin* output = direction_ == PINDIR_OUTPUT ? this : peer_;
  CGstPin* input = direction_ == PINDIR_OUTPUT ? peer_ : this;
  GstPad* linked = gst_pad_get_peer(output->pad_);
  // The pads are unlinked only while still linked to each other, so the second end's call skips
  // this and just clears its own side.
  if (linked == input->pad_) {
    CGstFilter* below = input->filter_;
    GraphCore* core = output->filter_->Core();
    // Without a graph the deadline is now, which leaves no time for waiting.
    const auto deadline = core ? core->BuildDeadline() : std::chrono::steady_clock::now();
    // The flow also gets a callback that drains the streams of all filters below.
    output->flow_->Unlink(input->pad_, output->filter_->Active(), [below] { below->DrainStreams(); }, deadline);
  }
  if (linked) gst_object_unref(linked);
  ClearConnection();
  filter_->OnDisconnected(this);
  return S_OK;
}

HRESULT CGstPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!peer_) return VFW_E_NOT_CONNECTED;
  *pin = peer_;
  peer_->AddRef();
  return S_OK;
}

// The caller has to free the returned type's format block. An unconnected pin gives an empty type
// and an error.
HRESULT CGstPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  *type = AM_MEDIA_TYPE{};
  if (!peer_) return VFW_E_NOT_CONNECTED;
  // Once data has flowed the negotiated caps say more than the connection's first guess.
  GstCaps* current = gst_pad_get_current_caps(pad_);
  if (current) {
    *type = FirstMediaType(current);
    gst_caps_unref(current);
    // Current caps that map to no known major type are set aside for the type stored when the pins
    // were connected.
    if (type->majortype != MEDIATYPE_NULL) return S_OK;
    FreeMediaType(*type);
  }
  return CopyMediaType(type, &connectionType_);
}

HRESULT CGstPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  // The caller receives a reference and has to release pFilter.
  filter_->AddRef();
  info->dir = direction_;
  CopyWide(name_, info->achName, std::size(info->achName));
  return S_OK;
}

HRESULT CGstPin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT CGstPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  GstCaps* caps = MediaTypeToCaps(*type);
  if (!caps) return S_FALSE;
  bool accepted = false;
  // An input runs the full agreement, including the filter's own check; for an output an overlap
  // with its offer is enough. Asking an output may wait for data, as OfferedCaps does.
  if (direction_ == PINDIR_INPUT) {
    accepted = Accepts(caps);
  } else {
    GstCaps* offered = OfferedCaps();
    accepted = gst_caps_can_intersect(offered, caps);
    gst_caps_unref(offered);
  }
  gst_caps_unref(caps);
  return accepted ? S_OK : S_FALSE;
}

HRESULT CGstPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  // An output lists what it offers now, possibly after a wait for data; an input lists all its pad
  // could take.
  GstCaps* caps = direction_ == PINDIR_OUTPUT ? OfferedCaps() : gst_pad_query_caps(pad_, nullptr);
  *types = MakeComObject<CMediaTypeEnumerator>(MediaTypesOf(caps)).Detach();
  gst_caps_unref(caps);
  return S_OK;
}

// ---------------------------------------------------------------------------
// CGstFilter

CGstFilter::CGstFilter(const CLSID& classId, GstElement* element)
    : classId_(classId), element_(GST_ELEMENT(gst_object_ref_sink(element))) {}

CGstFilter::~CGstFilter() {
  handoff::Acquire();
  // The pins hold references to pads of these elements, so they go first.
  pins_.clear();
  for (GstElement* helper : helpers_) gst_object_unref(helper);
  gst_object_unref(element_);
}

HRESULT CGstFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IUnknown::kIID || iid == IPersist::kIID || iid == IMediaFilter::kIID || iid == IBaseFilter::kIID) {
    *object = static_cast<IBaseFilter*>(this);
  } else {
    *object = QueryExtraInterface(iid);
  }
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// Hook for subclasses with more interfaces. It returns a pointer already cast to the requested
// interface, without adding a reference, because QueryInterface does that.
void* CGstFilter::QueryExtraInterface(REFIID) { return nullptr; }

// Relaxed order is enough, since the caller already holds a reference. The release below needs
// acquire and release order, so that the deleting thread sees what other threads wrote before
// letting go.
uint32_t CGstFilter::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CGstFilter::Release() {
  const uint32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT CGstFilter::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = classId_;
  return S_OK;
}

HRESULT CGstFilter::Stop() {
  state_ = State_Stopped;
  return S_OK;
}

HRESULT CGstFilter::Pause() {
  state_ = State_Paused;
  return S_OK;
}

HRESULT CGstFilter::Run(REFERENCE_TIME) {
  state_ = State_Running;
  return S_OK;
}

HRESULT CGstFilter::GetState(uint32_t, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

// Accepted without effect, since the graph gives the clock to the elements.
HRESULT CGstFilter::SetSyncSource(IReferenceClock*) { return S_OK; }

HRESULT CGstFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  // The clock belongs to the graph, which hands it to the elements itself.
  *clock = nullptr;
  return S_FALSE;
}

// A snapshot, so callers can go through the pins and call into them without holding the lock. The
// pointers carry no references and are valid only while the filter lives.
std::vector<CGstPin*> CGstFilter::Pins() const {
  std::lock_guard lock(pinsMutex_);
  std::vector<CGstPin*> pins;
  for (const auto& pin : pins_) pins.push_back(pin.get());
  return pins;
}

HRESULT CGstFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  std::vector<ComPtr<IPin>> items;
  for (CGstPin* pin : Pins()) items.emplace_back(pin);
  *pins = MakeComObject<TReferenceEnumerator<IEnumPins, IPin>>(std::move(items)).Detach();
  return S_OK;
}

// A pin's name serves as its ID. The pin found is returned with a reference.
HRESULT CGstFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  for (CGstPin* candidate : Pins()) {
    if (candidate->Name() == id) {
      *pin = candidate;
      candidate->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CGstFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CopyWide(name_, info->achName, std::size(info->achName));
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

// A null graph means the filter is leaving its graph; a null name is stored as an empty one.
HRESULT CGstFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  graph_ = graph;
  name_ = name ? name : L"";
  return S_OK;
}

// The filter owns the pin and the returned pointer is borrowed. An empty name takes the pad's own.
CGstPin* CGstFilter::AddPin(GstPad* pad, PIN_DIRECTION direction, std::wstring name) {
  auto pin = std::make_unique<CGstPin>(this, pad, direction, std::move(name));
  CGstPin* added = pin.get();
  std::lock_guard lock(pinsMutex_);
  pins_.push_back(std::move(pin));
  return added;
}

void CGstFilter::AddExistingPins() {
  for (GstPad* pad : ElementPads(element_)) {
    AddPin(pad, GST_PAD_DIRECTION(pad) == GST_PAD_SRC ? PINDIR_OUTPUT : PINDIR_INPUT);
    // The pin took its own reference, so the one from ElementPads is given back.
    gst_object_unref(pad);
  }
}

// Each pad comes with a reference that the caller has to release.
std::vector<GstPad*> ElementPads(GstElement* element) {
  std::vector<GstPad*> pads;
  GstIterator* iterator = gst_element_iterate_pads(element);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
    pads.push_back(GST_PAD(g_value_dup_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(iterator);
  return pads;
}

// For elements whose pads are named src and sink; false if either is missing or the link is
// refused.
bool LinkStaticPads(GstElement* upstream, GstElement* downstream) {
  GstPad* source = gst_element_get_static_pad(upstream, "src");
  GstPad* sink = gst_element_get_static_pad(downstream, "sink");
  const bool linked = source && sink && gst_pad_link(source, sink) == GST_PAD_LINK_OK;
  if (source) gst_object_unref(source);
  if (sink) gst_object_unref(sink);
  return linked;
}

void CGstFilter::AddHelperElement(GstElement* element) {
  {
    std::lock_guard lock(pinsMutex_);
    helpers_.push_back(GST_ELEMENT(gst_object_ref_sink(element)));
  }
  // A locked element ignores the pipeline's state changes, so it does not start before this filter
  // is activated.
  gst_element_set_locked_state(element, TRUE);
  // If the main element is already in the pipeline, the helper joins it at once; otherwise
  // EnterPipeline adds it with the rest.
  if (core_ && GST_OBJECT_PARENT(element_)) gst_bin_add(GST_BIN(core_->pipeline), element);
}

// The main element comes first, then the helpers in the order they were added. No references are
// added.
std::vector<GstElement*> CGstFilter::Elements() const {
  std::lock_guard lock(pinsMutex_);
  std::vector<GstElement*> elements = helpers_;
  elements.insert(elements.begin(), element_);
  return elements;
}

// Needs core_ to be set. The filter holds its own references to the elements, so they outlive
// their stay in the pipeline.
void CGstFilter::EnterPipeline() {
  handoff::Release();
  for (GstElement* element : Elements()) {
    gst_element_set_locked_state(element, TRUE);
    gst_bin_add(GST_BIN(core_->pipeline), element);
  }
}

void CGstFilter::LeavePipeline() {
  StopElements(Elements(), GST_BIN(core_->pipeline));
  // Lets a later Activate start the elements again.
  active_ = false;
}

bool CGstFilter::ReadyToStart() const { return true; }

// Does nothing on a filter already active or not ready, so Link can call it after every new
// connection.
void CGstFilter::Activate() {
  if (active_ || !ReadyToStart()) return;
  handoff::Release();
  active_ = true;
  for (CGstPin* pin : Pins()) {
    if (pin->Direction() != PINDIR_OUTPUT) continue;
    const CGstPin* peer = pin->Peer();
    // Set before the elements start, so that the first data already meets the right wait: whether
    // there is a peer, and whether its filter is running.
    pin->Flow().AwaitPeer(peer != nullptr, peer && peer->Filter()->Active());
  }
  StartElements(Elements());
  // Data held upstream while this filter waited for its own connections may flow now.
  for (CGstPin* pin : Pins()) {
    if (pin->Direction() == PINDIR_INPUT && pin->Peer()) pin->Peer()->Flow().Release();
  }
}

// Drains this filter's outputs, then follows each connection down to filters with no connected
// outputs.
void CGstFilter::DrainStreams() {
  for (CGstPin* pin : Pins()) {
    if (pin->Direction() != PINDIR_OUTPUT) continue;
    pin->Flow().Drain();
    if (CGstPin* peer = pin->Peer()) peer->Filter()->DrainStreams();
  }
}

void CGstFilter::ResumeStreams() {
  if (!active_) return;  // Activate sets the waits
  for (CGstPin* pin : Pins()) {
    if (pin->Direction() != PINDIR_OUTPUT) continue;
    CGstPin* peer = pin->Peer();
    // Only a flow that is dropping data goes back to waiting; others keep their state. The walk
    // continues below either way and ends at filters that are not active.
    if (pin->Flow().State() == TFlowState::Dropping) pin->Flow().AwaitPeer(peer != nullptr, peer && peer->Filter()->Active());
    if (peer) peer->Filter()->ResumeStreams();
  }
}

// Defaults for subclasses: every type is accepted and connections need no further work. An error
// from either connected hook makes Link take the connection down again.
HRESULT CGstFilter::CheckInputType(const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT CGstFilter::OnInputConnected(CGstPin*) { return S_OK; }
HRESULT CGstFilter::OnOutputConnected(CGstPin*) { return S_OK; }
void CGstFilter::OnDisconnected(CGstPin*) {}
bool CGstFilter::KnownDuration(REFERENCE_TIME*) const { return false; }
bool CGstFilter::Rendered(RenderedSpan*) const { return false; }

CElementFilter::CElementFilter(const CLSID& classId, GstElement* element, bool converter)
    : CGstFilter(classId, element), converter_(converter) {
  // Makes pins for the pads the element has right after creation.
  AddExistingPins();
  if (!converter) return;
  for (CGstPin* pin : Pins()) {
    // A converter's output then offers what it could convert its input to, instead of just its
    // current caps.
    if (pin->Direction() == PINDIR_OUTPUT) pin->SetOffersAllCaps();
  }
}

// A converter starts only when all its outputs are connected, because the format it has to produce
// is settled by those connections. Others may start at once.
bool CElementFilter::ReadyToStart() const {
  if (!converter_) return true;
  for (CGstPin* pin : Pins()) {
    if (pin->Direction() == PINDIR_OUTPUT && !pin->Peer()) return false;
  }
  return true;
}

// May be called from any thread and as often as needed; the first call does the work and others
// arriving meanwhile wait for it.
void EnsureGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    // Streaming threads come from GLib's shared pool; a finished one ends
    // at once instead of waiting there for reuse, so none outlives its graph.
    g_thread_pool_set_max_unused_threads(0);
  });
}

// Null for a null pointer and for a pin of another implementation, which callers have to check.
CGstPin* AsGstPin(IPin* pin) { return dynamic_cast<CGstPin*>(pin); }

CGstFilter* AsGstFilter(IBaseFilter* filter) { return dynamic_cast<CGstFilter*>(filter); }
