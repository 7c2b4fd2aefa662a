#include "FakeGraphLayer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/dshow/Enumerators.h"
#include "platform/dshow/FilterGraph.h"

namespace fake {
namespace {

// The media type of `plan`, with its own format block (freed with FreeMediaType).
AM_MEDIA_TYPE MediaTypeOf(const TMediaType& plan) {
  AM_MEDIA_TYPE type{};
  type.majortype = plan.major;
  type.subtype = plan.subtype;
  if (plan.major == MEDIATYPE_Video && plan.formatBytes > 0) {
    uint8_t* block = SetFormatBlock(type, FORMAT_VideoInfo, plan.formatBytes);
    if (plan.formatBytes >= 48) std::memcpy(block + 40, &plan.avgTimePerFrame, sizeof plan.avgTimePerFrame);
  }
  return type;
}

class CFakePin final : public TComObject<IPin> {
 public:
  CFakePin(IBaseFilter* owner, TPinPlan plan) : owner_(owner), plan_(std::move(plan)) {}

  bool Takes(const TMediaType& type) const {
    return plan_.takes.empty() || std::ranges::any_of(plan_.takes, [&](const TMediaType& taken) {
             return taken.major == type.major && (taken.subtype == GUID_NULL || taken.subtype == type.subtype);
           });
  }
  const TPinPlan& Plan() const { return plan_; }
  CFakePin* peer = nullptr;
  TMediaType connection{};

  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override {
    peer = nullptr;
    return S_OK;
  }
  HRESULT ConnectedTo(IPin** pin) override {
    *pin = peer ? ComPtr<IPin>(peer).Detach() : nullptr;
    return peer ? S_OK : VFW_E_NOT_CONNECTED;
  }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override {
    if (!peer) return VFW_E_NOT_CONNECTED;
    *type = MediaTypeOf(connection);
    return S_OK;
  }
  HRESULT QueryPinInfo(PIN_INFO* info) override {
    info->pFilter = ComPtr<IBaseFilter>(owner_).Detach();
    info->dir = plan_.direction;
    std::wcscpy(info->achName, plan_.direction == PINDIR_INPUT ? L"In" : L"Out");
    return S_OK;
  }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    *direction = plan_.direction;
    return S_OK;
  }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override {
    std::vector<AM_MEDIA_TYPE> offered;
    for (const TMediaType& type : plan_.types) offered.push_back(MediaTypeOf(type));
    *types = MakeComObject<CMediaTypeEnumerator>(std::move(offered)).Detach();
    return S_OK;
  }

 private:
  IBaseFilter* owner_;
  TPinPlan plan_;
};

template <class T>
std::string ToText(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return value ? "ptr" + std::to_string(reinterpret_cast<uintptr_t>(value)) : "null";
  } else {
    return std::to_string(value);
  }
}

class CFakeFilter final : public TComObject<IBaseFilter, IFileSourceFilter, IVideoWindow, IQualProp,
                                            IVXBlackFrameDetectionControl, IVXFreezeFrameDetectionControl> {
 public:
  CFakeFilter(const CLSID& classId, const TFilterPlan& plan, std::shared_ptr<TScript> script)
      : classId_(classId), plan_(plan), script_(std::move(script)) {
    for (const TPinPlan& pin : plan.pins) pins_.push_back(MakeComObject<CFakePin>(this, pin));
  }
  ~CFakeFilter() override = default;

  const std::vector<ComPtr<CFakePin>>& Pins() const { return pins_; }
  const std::wstring& Name() const { return name_; }
  const CLSID& ClassId() const { return classId_; }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    const std::pair<IID, unsigned> optional[] = {
        {IFileSourceFilter::kIID, kFileSource}, {IVideoWindow::kIID, kVideoWindow}, {IQualProp::kIID, kQualProp},
        {IVXBlackFrameDetectionControl::kIID, kBlackControl}, {IVXFreezeFrameDetectionControl::kIID, kFreezeControl}};
    for (const auto& [optionalIid, flag] : optional) {
      if (iid == optionalIid && !(plan_.interfaces & flag)) {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
      }
    }
    return TComObject::QueryInterface(iid, object);
  }

  HRESULT GetClassID(CLSID* classId) override {
    *classId = classId_;
    return S_OK;
  }
  HRESULT Stop() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT GetState(uint32_t, FILTER_STATE* state) override {
    *state = State_Stopped;
    return S_OK;
  }
  HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    *clock = nullptr;
    return S_OK;
  }
  HRESULT EnumPins(IEnumPins** pins) override {
    if (plan_.failEnumPins) return E_FAIL;
    std::vector<ComPtr<IPin>> items;
    for (const ComPtr<CFakePin>& pin : pins_) items.emplace_back(pin.Get());
    *pins = MakeComObject<TReferenceEnumerator<IEnumPins, IPin>>(std::move(items)).Detach();
    return S_OK;
  }
  HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(FILTER_INFO* info) override {
    std::wcsncpy(info->achName, name_.c_str(), 127);
    info->pGraph = nullptr;
    return S_OK;
  }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR name) override {
    name_ = name ? name : L"";
    return S_OK;
  }

  HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) override {
    script_->loadedFile = fileName;
    return script_->loadResult;
  }

  HRESULT put_Owner(HWND) override { return S_OK; }
  HRESULT put_WindowStyle(int32_t) override { return S_OK; }
  HRESULT SetWindowPosition(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT put_Visible(int32_t) override { return S_OK; }

  HRESULT get_FramesDroppedInRenderer(int32_t* value) override { return Figure(0, value); }
  HRESULT get_FramesDrawn(int32_t* value) override { return Figure(plan_.framesDrawn, value); }
  HRESULT get_AvgFrameRate(int32_t* value) override { return Figure(0, value); }
  HRESULT get_Jitter(int32_t* value) override { return Figure(0, value); }
  HRESULT get_AvgSyncOffset(int32_t* value) override { return Figure(0, value); }
  HRESULT get_DevSyncOffset(int32_t* value) override { return Figure(0, value); }

#define VX_FAKE_RECORDED_METHOD(name, params, args) \
  HRESULT name params override { return Record(#name VX_COM_ARGS args); }
  VX_IVXBLACKFRAMEDETECTIONCONTROL_METHODS(VX_FAKE_RECORDED_METHOD)
  VX_IVXFREEZEFRAMEDETECTIONCONTROL_METHODS(VX_FAKE_RECORDED_METHOD)
#undef VX_FAKE_RECORDED_METHOD

 private:
  static HRESULT Figure(int32_t figure, int32_t* value) {
    *value = figure;
    return S_OK;
  }
  template <class... Args>
  HRESULT Record(const char* name, Args... args) {
    std::string call = std::string(name) + "(";
    const char* separator = "";
    ((call += separator + ToText(args), separator = ","), ...);
    script_->calls.push_back(call + ")");
    return S_OK;
  }

  CLSID classId_;
  TFilterPlan plan_;
  std::shared_ptr<TScript> script_;
  std::vector<ComPtr<CFakePin>> pins_;
  std::wstring name_;
};

class CFakeClock final : public TComObject<IReferenceClock> {
 public:
  HRESULT GetTime(REFERENCE_TIME* time) override {
    *time = 0;
    return S_OK;
  }
};

CFakePin* AsFakePin(IPin* pin) { return dynamic_cast<CFakePin*>(pin); }
CFakeFilter* AsFakeFilter(IBaseFilter* filter) { return dynamic_cast<CFakeFilter*>(filter); }

HRESULT CreateFromScript(const std::shared_ptr<TScript>& script, const CLSID& classId, REFIID iid, void** object);

}  // namespace

class CFakeGraph final : public TComObject<IGraphBuilder, IMediaControl, IMediaSeeking, IMediaPosition, IMediaFilter,
                                           IMediaEventEx> {
 public:
  explicit CFakeGraph(std::shared_ptr<TScript> script) : script_(std::move(script)) { script_->graph = this; }
  ~CFakeGraph() override { script_->graph = nullptr; }

  std::vector<ComPtr<IBaseFilter>> filters;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IMediaEvent::kIID || iid == IFilterGraph::kIID) {
      *object = iid == IMediaEvent::kIID ? static_cast<void*>(static_cast<IMediaEvent*>(this))
                                         : static_cast<void*>(static_cast<IFilterGraph*>(this));
      AddRef();
      return S_OK;
    }
    return TComObject::QueryInterface(iid, object);
  }

  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (script_->refuseAddNames.contains(name)) return E_FAIL;
    filters.emplace_back(filter);
    return filter->JoinFilterGraph(this, name);
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    const auto found = std::ranges::find_if(filters, [&](const ComPtr<IBaseFilter>& f) { return f.Get() == filter; });
    if (found == filters.end()) return VFW_E_NOT_FOUND;
    if (script_->refuseRemoval.contains(AsFakeFilter(filter)->ClassId())) return E_FAIL;
    for (const ComPtr<CFakePin>& pin : AsFakeFilter(filter)->Pins()) {
      if (pin->peer) pin->peer->peer = nullptr;
      pin->peer = nullptr;
    }
    filters.erase(found);
    return S_OK;
  }
  HRESULT EnumFilters(IEnumFilters** enumerator) override {
    *enumerator = MakeComObject<TReferenceEnumerator<IEnumFilters, IBaseFilter>>(filters).Detach();
    return S_OK;
  }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE*) override {
    CFakePin* out = AsFakePin(output);
    CFakePin* in = AsFakePin(input);
    if (!out || !in) return E_POINTER;
    if (out->peer || in->peer) return VFW_E_ALREADY_CONNECTED;
    if (out->Plan().direction != PINDIR_OUTPUT || in->Plan().direction != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    const auto& offered = out->Plan().types;
    const auto type = std::ranges::find_if(offered, [&](const TMediaType& t) { return in->Takes(t); });
    if (type == offered.end()) return VFW_E_TYPE_NOT_ACCEPTED;
    out->peer = in;
    in->peer = out;
    out->connection = in->connection = *type;
    return S_OK;
  }
  HRESULT Disconnect(IPin* pin) override {
    return AsFakePin(pin)->Disconnect();
  }
  HRESULT Connect(IPin* output, IPin* input) override { return ConnectDirect(output, input, nullptr); }
  HRESULT Render(IPin* output) override {
    CFakePin* out = AsFakePin(output);
    if (!out) return VFW_E_CANNOT_RENDER;
    for (const TMediaType& offered : out->Plan().types) {
      for (const auto& [match, chain] : script_->renderChains) {
        const bool matches =
            match.major == offered.major && (match.subtype == GUID_NULL || match.subtype == offered.subtype);
        if (matches && SUCCEEDED(BuildChain(out, chain))) return S_OK;
      }
    }
    return VFW_E_CANNOT_RENDER;
  }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override {
    if (FAILED(script_->renderFileResult) || script_->renderFileChain.empty()) return script_->renderFileResult;
    ComPtr<IBaseFilter> source;
    if (FAILED(AddNew(script_->renderFileChain.front(), &source))) return VFW_E_CANNOT_RENDER;
    CFakePin* out = FirstPin(source.Get(), PINDIR_OUTPUT);
    return BuildChain(out, {script_->renderFileChain.begin() + 1, script_->renderFileChain.end()});
  }
  HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }

  HRESULT Run() override { return SetState(State_Running); }
  HRESULT Pause() override { return SetState(State_Paused); }
  HRESULT Stop() override {
    ++script_->stopCalls;
    if (!script_->neverStops) state_ = State_Stopped;
    return S_OK;
  }
  HRESULT GetState(int32_t, OAFilterState* state) override {
    ++script_->getStateCalls;
    *state = state_;
    return S_OK;
  }
  HRESULT GetClassID(CLSID* classId) override {
    *classId = CLSID_FilterGraph;
    return S_OK;
  }
  HRESULT Run(REFERENCE_TIME) override { return Run(); }
  HRESULT GetState(uint32_t, FILTER_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    script_->calls.push_back(clock ? "SetSyncSource(clock)" : "SetSyncSource(none)");
    return S_OK;
  }
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    *clock = nullptr;
    return S_OK;
  }

  HRESULT GetDuration(int64_t* duration) override { return Zero(duration); }
  HRESULT GetCurrentPosition(int64_t* current) override { return Zero(current); }
  HRESULT GetPositions(int64_t* current, int64_t* stop) override { return SUCCEEDED(Zero(current)) ? Zero(stop) : E_FAIL; }
  HRESULT SetPositions(int64_t*, uint32_t, int64_t*, uint32_t) override { return S_OK; }
  HRESULT get_Duration(double* seconds) override { return Zero(seconds); }
  HRESULT get_CurrentPosition(double* seconds) override { return Zero(seconds); }
  HRESULT put_CurrentPosition(double) override { return S_OK; }

  HRESULT GetEvent(int32_t*, LONG_PTR*, LONG_PTR*, int32_t) override { return E_ABORT; }
  HRESULT WaitForCompletion(int32_t, int32_t*) override { return E_ABORT; }
  HRESULT FreeEventParams(int32_t, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyFlags(int32_t) override { return S_OK; }
  HRESULT GetNotifyFlags(int32_t* flags) override { return Zero(flags); }

 private:
  template <class T>
  static HRESULT Zero(T* value) {
    *value = 0;
    return S_OK;
  }
  HRESULT SetState(FILTER_STATE state) {
    state_ = state;
    return S_OK;
  }
  static CFakePin* FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    for (const ComPtr<CFakePin>& pin : AsFakeFilter(filter)->Pins()) {
      if (pin->Plan().direction == direction) return pin.Get();
    }
    return nullptr;
  }
  HRESULT AddNew(const CLSID& classId, ComPtr<IBaseFilter>* filter) {
    HRESULT hr = CreateFromScript(script_, classId, IBaseFilter::kIID,
                                  reinterpret_cast<void**>(filter->ReleaseAndGetAddressOf()));
    return SUCCEEDED(hr) ? AddFilter(filter->Get(), L"Rendered") : hr;
  }
  // Adds the chain behind `output`; on failure what it added goes again.
  HRESULT BuildChain(CFakePin* output, const std::vector<CLSID>& chain) {
    std::vector<ComPtr<IBaseFilter>> added;
    for (const CLSID& classId : chain) {
      ComPtr<IBaseFilter> next;
      CFakePin* input = nullptr;
      if (output && SUCCEEDED(AddNew(classId, &next))) {
        added.push_back(next);
        input = FirstPin(next.Get(), PINDIR_INPUT);
      }
      if (!input || FAILED(ConnectDirect(output, input, nullptr))) {
        for (const ComPtr<IBaseFilter>& filter : added) RemoveFilter(filter.Get());
        return VFW_E_CANNOT_RENDER;
      }
      output = FirstPin(next.Get(), PINDIR_OUTPUT);
    }
    return S_OK;
  }

  std::shared_ptr<TScript> script_;
  FILTER_STATE state_ = State_Stopped;
};

namespace {

HRESULT CreateFromScript(const std::shared_ptr<TScript>& script, const CLSID& classId, REFIID iid, void** object) {
  *object = nullptr;
  if (classId == CLSID_FilterGraph) {
    if (script->failGraphCreation) return E_FAIL;
    return MakeComObject<CFakeGraph>(script)->QueryInterface(iid, object);
  }
  if (classId == CLSID_SystemClock) {
    if (script->failClockCreation) return E_FAIL;
    return MakeComObject<CFakeClock>()->QueryInterface(iid, object);
  }
  const auto plan = script->plans.find(classId);
  if (plan == script->plans.end()) return CLASS_E_CLASSNOTAVAILABLE;
  script->created.push_back(classId);
  return MakeComObject<CFakeFilter>(classId, plan->second, script)->QueryInterface(iid, object);
}

}  // namespace

CreateInstanceFunction Creator(const std::shared_ptr<TScript>& script) {
  return [script](const CLSID& classId, REFIID iid, void** object) {
    return CreateFromScript(script, classId, iid, object);
  };
}

std::vector<CLSID> ClassesInGraph(const TScript& script) {
  std::vector<CLSID> classes;
  if (script.graph) {
    for (const ComPtr<IBaseFilter>& filter : script.graph->filters) classes.push_back(AsFakeFilter(filter.Get())->ClassId());
  }
  return classes;
}

std::vector<std::wstring> NamesInGraph(const TScript& script) {
  std::vector<std::wstring> names;
  if (script.graph) {
    for (const ComPtr<IBaseFilter>& filter : script.graph->filters) names.push_back(AsFakeFilter(filter.Get())->Name());
  }
  return names;
}

int ConnectionCount(const TScript& script) {
  int count = 0;
  if (!script.graph) return 0;
  for (const ComPtr<IBaseFilter>& filter : script.graph->filters) {
    for (const auto& pin : AsFakeFilter(filter.Get())->Pins()) count += pin->Plan().direction == PINDIR_OUTPUT && pin->peer;
  }
  return count;
}

CLSID TestClass(uint32_t number) { return GUID{0x7E570000u + number, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}}; }

}  // namespace fake
