#include "ExternalPlugins/DSVantorixOP/Graph.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "ExternalPlugins/DSVantorixOP/PinHelpers.h"
#include "platform/DebugOutput.h"
#include "platform/dshow/FilterGraph.h"

namespace {

// How often Stop asks for the stopped state (each question waits up to
// kStateTimeoutMs) before it gives up on a graph that does not stop.
constexpr int kMaxStopPolls = 50;
constexpr int32_t kStateTimeoutMs = 200;
// A graph never holds this many filters; a removal walk that gets this far
// is removing filters that do not go away.
constexpr int kMaxRemovals = 4096;
// Byte offset of AvgTimePerFrame in VIDEOINFOHEADER and VIDEOINFOHEADER2.
constexpr uint32_t kAvgTimePerFrameOffset = 40;

void GraphError(const char* method, const char* reason) { WriteErrorLine("CGraph", method, reason); }

bool FeedsAnotherFilter(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  if (FAILED(CollectPins(filter, &pins, nullptr))) return false;
  return std::ranges::any_of(pins, [](const ComPtr<IPin>& pin) {
    return DirectionOf(pin.Get()) == PINDIR_OUTPUT && IsConnected(pin.Get());
  });
}

// The filter to remove next: one that feeds no other filter, so that a
// chain goes from its sink upwards and no streaming thread is left waiting
// in a filter below one that leaves; else the first one to remove.
ComPtr<IBaseFilter> NextToRemove(IEnumFilters* filters, const std::function<bool(IBaseFilter*)>& remove) {
  ComPtr<IBaseFilter> first;
  for (IBaseFilter* filter = nullptr; filters->Next(1, &filter, nullptr) == S_OK;) {
    ComPtr<IBaseFilter> held;
    held.Attach(filter);
    if (!remove(filter)) continue;
    if (!FeedsAnotherFilter(filter)) return held;
    if (!first) first = held;
  }
  return first;
}

}  // namespace

void WriteErrorLine(const char* className, const char* method, const char* reason) {
  OutputDebugLine(std::string("rqx: Error in ") + className + "::" + method + " - " + reason);
}

CGraph::CGraph(bool withClock, CreateInstanceFunction create)
    : create_(create ? std::move(create) : CreateInstanceFunction(DShowCreateInstance)),
      owningThread_(std::this_thread::get_id()) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  comInitialized_ = SUCCEEDED(init);
  if (FAILED(CreateInstance(CLSID_FilterGraph, IGraphBuilder::kIID,
                            reinterpret_cast<void**>(graphBuilder_.ReleaseAndGetAddressOf())))) {
    GraphError("CGraph", "cannot create FilterGraph.");
    graphBuilder_ = nullptr;
    return;
  }
  if (!QueryControlInterfaces() || !SetUpClock(withClock)) ReleaseAll();
}

CGraph::~CGraph() {
  StopIfRunning();
  DisassembleGraph();
  ReleaseAll();
  // COM's bookkeeping is per thread: only the thread that initialised it can balance it.
  if (comInitialized_ && std::this_thread::get_id() == owningThread_) CoUninitialize();
}

HRESULT CGraph::CreateInstance(const CLSID& classId, REFIID iid, void** object) const {
  return create_(classId, iid, object);
}

bool CGraph::QueryControlInterfaces() {
  struct Query {
    HRESULT (*query)(CGraph& graph);
    const char* reason;
  };
  static constexpr Query kQueries[] = {
      {[](CGraph& g) { return g.graphBuilder_.As(g.mediaControl_); }, "cannot query IMediaContol interface."},
      {[](CGraph& g) { return g.graphBuilder_.As(g.mediaPosition_); }, "cannot query IMediaPosition interface."},
      {[](CGraph& g) { return g.graphBuilder_.As(g.mediaSeeking_); }, "cannot query IMediaSeeking interface."},
      {[](CGraph& g) { return g.graphBuilder_.As(g.mediaFilter_); }, "cannot query IMediaFilter interface."},
      {[](CGraph& g) { return g.graphBuilder_.As(g.mediaEvent_); }, "cannot query IMediaEvent interface."},
      {[](CGraph& g) { return g.graphBuilder_.As(g.mediaEventEx_); }, "cannot query IMediaEventEx interface."},
  };
  for (const Query& query : kQueries) {
    if (FAILED(query.query(*this))) {
      GraphError("CGraph", query.reason);
      return false;
    }
  }
  return true;
}

bool CGraph::SetUpClock(bool withClock) {
  if (!withClock) {
    mediaFilter_->SetSyncSource(nullptr);
    return true;
  }
  if (FAILED(CreateInstance(CLSID_SystemClock, IReferenceClock::kIID,
                            reinterpret_cast<void**>(referenceClock_.ReleaseAndGetAddressOf())))) {
    GraphError("CGraph", "cannot create Reference clock.");
    return false;
  }
  if (FAILED(mediaFilter_->SetSyncSource(referenceClock_.Get()))) {
    GraphError("CGraph", "cannot set Reference clock.");
    return false;
  }
  return true;
}

void CGraph::ReleaseAll() {
  referenceClock_ = nullptr;
  mediaControl_ = nullptr;
  mediaPosition_ = nullptr;
  mediaSeeking_ = nullptr;
  mediaFilter_ = nullptr;
  mediaEvent_ = nullptr;
  mediaEventEx_ = nullptr;
  graphBuilder_ = nullptr;
}

void CGraph::StopIfRunning() {
  if (!mediaControl_) return;
  OAFilterState state = State_Stopped;
  if (FAILED(mediaControl_->GetState(kStateTimeoutMs, &state))) {
    OutputDebugLine("rqx: Error in CGraph::GetState call...");
    return;
  }
  if (state != State_Stopped) Stop();
}

HRESULT CGraph::AddFilter(const CLSID& classId, ComPtr<IBaseFilter>* slot, const wchar_t* name) {
  if (!slot) return E_INVALIDARG;
  if (!graphBuilder_) {
    GraphError("AddFilter", "cannot add filter to graph.");
    return E_FAIL;
  }
  const HRESULT created =
      CreateInstance(classId, IBaseFilter::kIID, reinterpret_cast<void**>(slot->ReleaseAndGetAddressOf()));
  if (FAILED(created) || !*slot) {
    GraphError("AddFilter", "cannot create filter.");
    *slot = nullptr;
    return FAILED(created) ? created : E_FAIL;
  }
  const HRESULT added = graphBuilder_->AddFilter(slot->Get(), name);
  if (FAILED(added)) {
    GraphError("AddFilter", "cannot add filter to graph.");
    *slot = nullptr;
    return added;
  }
  return S_OK;
}

HRESULT CGraph::RemoveFilter(ComPtr<IBaseFilter>* slot) {
  if (!slot || !*slot) return E_INVALIDARG;
  const HRESULT removed = graphBuilder_ ? graphBuilder_->RemoveFilter(slot->Get()) : E_FAIL;
  if (FAILED(removed)) {
    GraphError("RemoveFilter", "cannot remove filter.");
    return removed;
  }
  *slot = nullptr;
  return removed;
}

HRESULT CGraph::Stop() {
  if (!mediaControl_) {
    OutputDebugLine("rqx: Error in CGraph::Stop...");
    return E_FAIL;
  }
  const HRESULT stopped = mediaControl_->Stop();
  if (FAILED(stopped)) {
    OutputDebugLine("rqx: Error in CGraph::Stop...");
    return stopped;
  }
  for (int poll = 0; poll < kMaxStopPolls; ++poll) {
    OAFilterState state = State_Running;
    if (mediaControl_->GetState(kStateTimeoutMs, &state) == S_OK && state == State_Stopped) return stopped;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  GraphError("Stop", "graph did not reach the stopped state.");
  return E_FAIL;
}

HRESULT CGraph::FindPinOnFilter(IBaseFilter* filter, const wchar_t* name, PIN_DIRECTION direction,
                                ComPtr<IPin>* pin) {
  if (pin) *pin = nullptr;
  if (!filter || !pin) {
    GraphError("FindPinOnFilter", "invalid argument.");
    return E_INVALIDARG;
  }
  std::vector<ComPtr<IPin>> pins;
  if (FAILED(CollectPins(filter, &pins, nullptr))) {
    GraphError("FindPinOnFilter", "cannot enumerate filter pins.");
    return E_FAIL;
  }
  for (const ComPtr<IPin>& candidate : pins) {
    PIN_INFO info;
    if (FAILED(candidate->QueryPinInfo(&info))) continue;
    if (info.pFilter) info.pFilter->Release();
    if (info.dir != direction) continue;
    if (name && *name && std::wcscmp(name, info.achName) != 0) continue;
    *pin = candidate;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CGraph::DisconnectPin(IPin* pin) {
  if (!pin) {
    GraphError("DisconnectPin", "invalid argument.");
    return E_INVALIDARG;
  }
  ComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return S_OK;
  HRESULT hr = graphBuilder_ ? graphBuilder_->Disconnect(pin) : E_FAIL;
  if (FAILED(hr)) {
    GraphError("DisconnectPin", "cannot disconnect pin.");
    return hr;
  }
  hr = graphBuilder_->Disconnect(peer.Get());
  if (FAILED(hr)) GraphError("DisconnectPin", "cannot disconnect opposite pin.");
  return hr;
}

HRESULT CGraph::DisconnectFilter(IBaseFilter* filter) {
  if (!filter) return E_INVALIDARG;
  std::vector<ComPtr<IPin>> pins;
  if (FAILED(CollectPins(filter, &pins, nullptr))) {
    GraphError("DisconnectFilter", "cannot enumerate pins.");
    return E_FAIL;
  }
  for (const ComPtr<IPin>& pin : pins) {
    const HRESULT hr = DisconnectPin(pin.Get());
    if (FAILED(hr)) {
      GraphError("DisconnectFilter", "cannot disconnect pins.");
      return hr;
    }
  }
  return S_OK;
}

HRESULT CGraph::FindUpStreamConnectedFilter(IBaseFilter* filter, ComPtr<IBaseFilter>* upstream) {
  if (!filter || !upstream) {
    GraphError("FindUpStreamConnectedFilter", "invalid argument.");
    return E_INVALIDARG;
  }
  *upstream = nullptr;
  std::vector<ComPtr<IPin>> pins;
  TPinListStep failed{};
  if (const HRESULT hr = CollectPins(filter, &pins, &failed); FAILED(hr)) {
    GraphError("FindUpStreamConnectedFilter",
               failed == TPinListStep::Enumerate ? "cannot enumerate pins." : "cannot reset pin enumerator.");
    return hr;
  }
  for (const ComPtr<IPin>& pin : pins) {
    if (DirectionOf(pin.Get()) != PINDIR_INPUT) continue;
    if (ComPtr<IBaseFilter> peerFilter = ConnectedFilter(pin.Get())) {
      *upstream = peerFilter;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CGraph::NukeDownFilter(IBaseFilter* filter) {
  if (!filter) {
    GraphError("NukeDownFilter", "invalid argument.");
    return E_INVALIDARG;
  }
  std::vector<ComPtr<IPin>> pins;
  TPinListStep failed{};
  if (const HRESULT hr = CollectPins(filter, &pins, &failed); FAILED(hr)) {
    GraphError("NukeDownFilter",
               failed == TPinListStep::Enumerate ? "cannot enumerate pins." : "cannot reset pin enumerator.");
    return hr;
  }
  for (const ComPtr<IPin>& pin : pins) {
    if (DirectionOf(pin.Get()) != PINDIR_OUTPUT) continue;
    ComPtr<IBaseFilter> downstream = ConnectedFilter(pin.Get());
    if (!downstream) continue;
    HRESULT hr = NukeDownFilter(downstream.Get());
    if (FAILED(hr)) {
      GraphError("NukeDownFilter", "cannot NukeDownFilter...");
      return hr;
    }
    hr = DisconnectFilter(downstream.Get());
    if (FAILED(hr)) {
      GraphError("NukeDownFilter", "cannot disconnect filter...");
      return hr;
    }
    hr = RemoveFilter(&downstream);
    if (FAILED(hr)) {
      GraphError("NukeDownFilter", "cannot remove filter...");
      return hr;
    }
  }
  return S_OK;
}

HRESULT CGraph::GetVideoRenderFilterFPS(IBaseFilter* filter, REFERENCE_TIME* avgTimePerFrame) {
  if (avgTimePerFrame) *avgTimePerFrame = 0;
  if (!filter || !avgTimePerFrame) {
    GraphError("GetVideoRenderFilterFPS", "invalid argument.");
    return E_INVALIDARG;
  }
  std::vector<ComPtr<IPin>> pins;
  if (FAILED(CollectPins(filter, &pins, nullptr))) {
    GraphError("GetVideoRenderFilterFPS", "cannot enumerate filter pins.");
    return E_FAIL;
  }
  for (const ComPtr<IPin>& pin : pins) {
    if (DirectionOf(pin.Get()) != PINDIR_INPUT) continue;
    AM_MEDIA_TYPE type;
    if (FAILED(pin->ConnectionMediaType(&type))) continue;
    // A format block too short to hold the frame duration is no video format.
    const bool found = type.majortype == MEDIATYPE_Video && type.pbFormat &&
                       type.cbFormat >= kAvgTimePerFrameOffset + sizeof(REFERENCE_TIME);
    if (found) std::memcpy(avgTimePerFrame, type.pbFormat + kAvgTimePerFrameOffset, sizeof(REFERENCE_TIME));
    FreeMediaType(type);
    if (found) return S_OK;
  }
  return S_FALSE;
}

HRESULT CGraph::DisassembleGraph() {
  if (!graphBuilder_) return S_OK;
  return RemoveFiltersWhere([](IBaseFilter*) { return true; },
                            {"CGraph", "DisassembleGraph", "error while calling EnumFilters.", nullptr,
                             "error while disconnecting filter.", "error while disconnecting filter."});
}

HRESULT CGraph::RemoveFiltersWhere(const std::function<bool(IBaseFilter*)>& remove, const TRemovalTexts& texts) {
  if (!graphBuilder_) return E_FAIL;
  for (int removals = 0; removals <= kMaxRemovals; ++removals) {
    ComPtr<IEnumFilters> filters;
    HRESULT hr = graphBuilder_->EnumFilters(filters.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !filters) {
      WriteErrorLine(texts.className, texts.method, texts.enumFailed);
      return FAILED(hr) ? hr : E_FAIL;
    }
    if (texts.resetFailed && FAILED(hr = filters->Reset())) {
      WriteErrorLine(texts.className, texts.method, texts.resetFailed);
      return hr;
    }
    ComPtr<IBaseFilter> victim = NextToRemove(filters.Get(), remove);
    if (!victim) return S_OK;
    if (FAILED(DisconnectFilter(victim.Get())) && texts.disconnectFailed) {
      WriteErrorLine(texts.className, texts.method, texts.disconnectFailed);
    }
    if (FAILED(hr = graphBuilder_->RemoveFilter(victim.Get()))) {
      OutputDebugLine("rqx: Error in CGraph::RemoveFilter - cannot remove filter.");
      if (texts.removeFailed) WriteErrorLine(texts.className, texts.method, texts.removeFailed);
      return hr;
    }
  }
  WriteErrorLine(texts.className, texts.method, "filters do not leave the graph.");
  return E_FAIL;
}
