#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "ExternalPlugins/DSVantorixOP/ContainerSniffers.h"
#include "ExternalPlugins/DSVantorixOP/PinHelpers.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/GstFilter.h"

namespace {

// An upstream walk longer than this is a loop, not a chain of filters.
constexpr int kMaxUpstreamSteps = 64;

}  // namespace

void BuilderError(const char* method, const char* reason) { WriteErrorLine("CVantorixGraphEx", method, reason); }

CVantorixGraphEx::CVantorixGraphEx(CreateInstanceFunction create) : CGraph(true, std::move(create)) {}

CVantorixGraphEx::~CVantorixGraphEx() = default;

FileType CVantorixGraphEx::DetectFileType(const wchar_t* fileName) const {
  std::string path = fileName ? Utf8FromWide(fileName) : std::string();
  // A name that does not fit the stored path is of unknown type.
  if (path.size() >= kMaxFileName) path.clear();
  return ::DetectFileType(path.c_str());
}

HRESULT CVantorixGraphEx::RenderFile(const wchar_t* fileName) {
  HRESULT hr = EjectFile();
  if (FAILED(hr)) {
    BuilderError("RenderFile", "cannot eject previous file.");
    return hr;
  }
  RestoreClock();
  if (!fileName || std::wcslen(fileName) >= kMaxFileName) {
    BuilderError("RenderFile", "file name too long.");
    return E_INVALIDARG;
  }
  std::wcsncpy(fileName_.data(), fileName, kMaxFileName - 1);
  fileType_ = DetectFileType(fileName);
  hr = LoadSourceFilter();
  if (SUCCEEDED(hr)) hr = ChooseDemultiplexer();
  if (SUCCEEDED(hr)) hr = BuildStreams();
  if (FAILED(hr)) EjectFile();
  return hr;
}

HRESULT CVantorixGraphEx::LoadSourceFilter() {
  HRESULT hr = AddFilter(CLSID_AsyncReader, &source_, L"Source Filter");
  if (FAILED(hr)) {
    BuilderError("RenderFile", "cannot add source filter.");
    return hr;
  }
  ComPtr<IFileSourceFilter> fileSource;
  if (FAILED(hr = source_.As(fileSource))) {
    BuilderError("RenderFile", "cannot query IFileSourceFilter interface.");
    return hr;
  }
  if (FAILED(hr = fileSource->Load(fileName_.data(), nullptr))) {
    BuilderError("RenderFile", "cannot load file using IFileSourceFilter.");
  }
  return hr;
}

HRESULT CVantorixGraphEx::ChooseDemultiplexer() {
  if (SUCCEEDED(AddDemultiplexer())) return S_OK;
  // Nothing could follow our file source: the graph renders the whole file
  // from a source of its own choice.
  DisconnectFilter(source_.Get());
  RemoveFilter(&source_);
  const HRESULT hr = AddDefaultSourceDemultiplexer();
  if (FAILED(hr)) BuilderError("RenderFile", "cannot add demultiplexer filter.");
  return hr;
}

HRESULT CVantorixGraphEx::BuildStreams() {
  IBaseFilter* demultiplexer = demultiplexers_.filters[0].Get();
  if (!switches_.DecodeVideoStreams && !switches_.DecodeAudioStreams) {
    const HRESULT hr = ConnectDumpFiltersToDemultiplexer(demultiplexer);
    if (FAILED(hr)) BuilderError("RenderFile", "cannot connect dump filters to the demultiplexer filter.");
    return FAILED(hr) ? hr : S_OK;
  }
  const HRESULT hr = ProcessDemultiplexer(demultiplexer);
  if (FAILED(hr)) {
    BuilderError("RenderFile", "cannot process demultiplexer filter.");
    return hr;
  }
  if (switches_.FastRender && !switches_.RenderAudioStreams && MediaFilter()) {
    // Nothing has to be heard: play as fast as the filters allow.
    MediaFilter()->SetSyncSource(nullptr);
    clockSwitchedOff_ = true;
  }
  if (FAILED(EnumFiltersInGraph())) BuilderError("RenderFile", "cannot enumerate filers in graph.");
  return S_OK;
}

void CVantorixGraphEx::RestoreClock() {
  if (!clockSwitchedOff_) return;
  if (MediaFilter()) MediaFilter()->SetSyncSource(ReferenceClock());
  clockSwitchedOff_ = false;
}

HRESULT CVantorixGraphEx::EjectFile() {
  const HRESULT stopped = Stop();
  if (FAILED(stopped)) {
    BuilderError("EjectFile", "graph cannot stop.");
    return stopped;
  }
  fileName_.fill(L'\0');
  fileType_ = FT_UNKNOWN;
  RemoveSlots(dumps_);
  ReleaseVideoWindows(0);
  RemoveSlots(videoRenderers_);
  RemoveSlots(audioRenderers_);
  RemoveSlots(videoAnalysis_);
  RemoveSlots(audioAnalysis_);
  RemoveSlots(videoDecoders_);
  RemoveSlots(audioDecoders_);
  RemoveSlots(demultiplexers_);
  firstVideoAvgTimePerFrame_ = 0;
  if (source_) {
    DisconnectFilter(source_.Get());
    RemoveFilter(&source_);
    source_ = nullptr;
  }
  return DisassembleGraph();
}

template <size_t N>
void CVantorixGraphEx::RemoveSlots(TFilterSlots<N>& slots) {
  for (uint32_t i = 0; i < slots.count; ++i) {
    if (!slots.filters[i]) continue;
    DisconnectFilter(slots.filters[i].Get());
    RemoveFilter(&slots.filters[i]);
  }
  // A filter the graph would not give up stays there until the graph is
  // disassembled; the builder's reference goes now.
  slots.ReleaseFrom(0);
}

void CVantorixGraphEx::ReleaseVideoWindows(uint32_t first) {
  for (size_t i = first; i < kMaxVideoWindows; ++i) {
    videoWindows_[i] = nullptr;
    qualProps_[i] = nullptr;
  }
  videoWindowsCount_ = std::min(videoWindowsCount_, first);
}

HRESULT CVantorixGraphEx::AddDemultiplexer() {
  if (fileType_ != FT_UNKNOWN) {
    const CVXFilterListManager::FilterList* list = nullptr;
    lists_.GetList(DemultiplexerListFor(fileType_), &list);
    for (const CLSID& classId : *list) {
      const TCheckpoint checkpoint = Checkpoint();
      const HRESULT hr = AddSpecifiedDemultiplexer(classId);
      if (hr == S_OK) return S_OK;
      RollBackTo(checkpoint);
      if (FAILED(hr)) {
        BuilderError("AddDemultiplexer", "cannot add specified demultiplexer filter.");
        continue;
      }
      break;
    }
  }
  const TCheckpoint checkpoint = Checkpoint();
  const HRESULT hr = AddDefaultDemultiplexer();
  if (FAILED(hr)) {
    BuilderError("AddDemultiplexer", "cannot add default demultiplexer filter.");
    RollBackTo(checkpoint);
  }
  return hr;
}

HRESULT CVantorixGraphEx::FindSourceOutputPin(const char* method, ComPtr<IPin>* pin) {
  if (!source_) {
    BuilderError(method, "source filter not initialized.");
    return E_FAIL;
  }
  const HRESULT hr = FindPinOnFilter(source_.Get(), L"", PINDIR_OUTPUT, pin);
  if (hr != S_OK) BuilderError(method, "cannot find source filter output pin.");
  return hr;
}

ComPtr<IBaseFilter>* CVantorixGraphEx::NextDemultiplexerSlot(const char* method) {
  ComPtr<IBaseFilter>* slot = demultiplexers_.Next();
  if (!slot) BuilderError(method, "no free demultiplexer slot.");
  return slot;
}

HRESULT CVantorixGraphEx::AddSpecifiedDemultiplexer(const CLSID& classId) {
  ComPtr<IPin> output;
  HRESULT hr = FindSourceOutputPin("AddSpecifiedDemultiplexer", &output);
  if (hr != S_OK) return hr;
  ComPtr<IBaseFilter>* slot = NextDemultiplexerSlot("AddSpecifiedDemultiplexer");
  if (!slot) return VX_E_NO_FREE_SLOT;
  if (FAILED(hr = AddFilter(classId, slot, L"Demultiplexer"))) {
    BuilderError("AddSpecifiedDemultiplexer", "cannot add specified demultiplexer filter.");
    return hr;
  }
  ComPtr<IPin> input;
  if ((hr = FindPinOnFilter(slot->Get(), L"", PINDIR_INPUT, &input)) != S_OK) {
    BuilderError("AddSpecifiedDemultiplexer", "cannot find demultiplexer filter input pin.");
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (FAILED(hr = GraphBuilder()->Connect(output.Get(), input.Get()))) {
    BuilderError("AddSpecifiedDemultiplexer", "cannot connect specified demultiplexer filter to source filter.");
    return hr;
  }
  ++demultiplexers_.count;
  return hr;
}

HRESULT CVantorixGraphEx::AddDefaultDemultiplexer() {
  ComPtr<IPin> output;
  HRESULT hr = FindSourceOutputPin("AddDefaultDemultiplexer", &output);
  if (hr != S_OK) return hr;
  if (FAILED(hr = GraphBuilder()->Render(output.Get()))) {
    BuilderError("AddDefaultDemultiplexer", "cannot render source filter output pin.");
    return hr;
  }
  ComPtr<IPin> connected;
  if (FAILED(output->ConnectedTo(connected.ReleaseAndGetAddressOf())) || !connected) {
    BuilderError("AddDefaultDemultiplexer", "cannot render source filter output pin.");
    return E_FAIL;
  }
  ComPtr<IBaseFilter> demultiplexer = OwnerOf(connected.Get());
  if (!demultiplexer) {
    BuilderError("AddDefaultDemultiplexer", "cannot get pin info.");
    return E_FAIL;
  }
  ComPtr<IBaseFilter>* slot = NextDemultiplexerSlot("AddDefaultDemultiplexer");
  if (!slot) return VX_E_NO_FREE_SLOT;
  *slot = demultiplexer;
  ++demultiplexers_.count;
  // Rendering also placed decoders and renderers behind the demultiplexer;
  // they go again, so that its pins can be processed one by one.
  IBaseFilter* source = source_.Get();
  return RemoveFiltersWhere(
      [this, source](IBaseFilter* filter) { return filter != source && !IsDemultiplexer(filter); },
      {"CVantorixGraphEx", "AddDefaultDemultiplexer", "cannot get EnumFilters interface.",
       "cannot reset EnumFilters interface.", nullptr});
}

HRESULT CVantorixGraphEx::AddDefaultSourceDemultiplexer() {
  HRESULT hr = GraphBuilder() ? GraphBuilder()->RenderFile(fileName_.data(), nullptr) : E_FAIL;
  if (FAILED(hr)) {
    BuilderError("AddDefaultSourceDemultiplexer", "cannot render file.");
    return hr;
  }
  ComPtr<IEnumFilters> filters;
  if (FAILED(hr = GraphBuilder()->EnumFilters(filters.ReleaseAndGetAddressOf())) || !filters) {
    BuilderError("AddDefaultSourceDemultiplexer", "cannot get EnumFilters interface.");
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (FAILED(hr = filters->Reset())) {
    BuilderError("AddDefaultSourceDemultiplexer", "cannot reset EnumFilters interface.");
    return hr;
  }
  ComPtr<IBaseFilter> head;
  if ((hr = filters->Next(1, head.ReleaseAndGetAddressOf(), nullptr)) != S_OK || !head) {
    BuilderError("AddDefaultSourceDemultiplexer", "cannot find any filter in the rendered graph.");
    EjectFile();
    return FAILED(hr) ? hr : S_FALSE;
  }
  // The head of the rendered chain is the source the graph chose: its
  // outputs are the streams.
  for (int step = 0; step < kMaxUpstreamSteps; ++step) {
    ComPtr<IBaseFilter> upstream;
    if (FindUpStreamConnectedFilter(head.Get(), &upstream) != S_OK || !upstream) break;
    head = upstream;
  }
  ComPtr<IBaseFilter>* slot = NextDemultiplexerSlot("AddDefaultSourceDemultiplexer");
  if (!slot) return VX_E_NO_FREE_SLOT;
  *slot = head;
  ++demultiplexers_.count;
  return RemoveFiltersWhere([this](IBaseFilter* filter) { return !IsDemultiplexer(filter); },
                            {"CVantorixGraphEx", "AddDefaultSourceDemultiplexer", "cannot get EnumFilters interface.",
                             "cannot reset EnumFilters interface.", nullptr});
}

HRESULT CVantorixGraphEx::EnumFiltersInGraph() {
  usedFiltersCount_ = 0;
  ComPtr<IEnumFilters> filters;
  HRESULT hr = GraphBuilder() ? GraphBuilder()->EnumFilters(filters.ReleaseAndGetAddressOf()) : E_FAIL;
  if (FAILED(hr) || !filters) {
    BuilderError("EnumFiltersInGraph", "cannot enum filters in graph. ");
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (FAILED(hr = filters->Reset())) {
    BuilderError("EnumFiltersInGraph", "cannot reset filter enumerator.");
    return hr;
  }
  for (IBaseFilter* filter = nullptr;
       usedFiltersCount_ < kMaxUsedFilters && filters->Next(1, &filter, nullptr) == S_OK;) {
    ComPtr<IBaseFilter> held;
    held.Attach(filter);
    CLSID classId{};
    if (SUCCEEDED(held->GetClassID(&classId))) usedFilters_[usedFiltersCount_++] = classId;
  }
  return S_OK;
}

bool CVantorixGraphEx::IsDemultiplexer(IBaseFilter* filter) const { return demultiplexers_.Contains(filter); }

HRESULT CVantorixGraphEx::GetVideoWindowsCount(uint32_t* count) const {
  if (!count) return E_POINTER;
  *count = videoWindowsCount_;
  return S_OK;
}

HRESULT CVantorixGraphEx::GetVideoWindow(uint32_t index, IVideoWindow** window) const {
  if (index >= videoWindowsCount_ || !window) return E_INVALIDARG;
  *window = videoWindows_[index].Get();
  (*window)->AddRef();
  return S_OK;
}

HRESULT CVantorixGraphEx::QualityFigure(uint32_t index, HRESULT (IQualProp::*figure)(int32_t*),
                                        int32_t* value) const {
  if (index >= videoWindowsCount_) return E_INVALIDARG;
  // A renderer that gave no statistics interface has nothing to answer.
  if (!qualProps_[index]) return E_FAIL;
  return (qualProps_[index].Get()->*figure)(value);
}

HRESULT CVantorixGraphEx::get_FramesDroppedInRenderer(uint32_t index, int32_t* value) const {
  return QualityFigure(index, &IQualProp::get_FramesDroppedInRenderer, value);
}
HRESULT CVantorixGraphEx::get_FramesDrawn(uint32_t index, int32_t* value) const {
  return QualityFigure(index, &IQualProp::get_FramesDrawn, value);
}
HRESULT CVantorixGraphEx::get_AvgFrameRate(uint32_t index, int32_t* value) const {
  return QualityFigure(index, &IQualProp::get_AvgFrameRate, value);
}
HRESULT CVantorixGraphEx::get_Jitter(uint32_t index, int32_t* value) const {
  return QualityFigure(index, &IQualProp::get_Jitter, value);
}
HRESULT CVantorixGraphEx::get_AvgSyncOffset(uint32_t index, int32_t* value) const {
  return QualityFigure(index, &IQualProp::get_AvgSyncOffset, value);
}
HRESULT CVantorixGraphEx::get_DevSyncOffset(uint32_t index, int32_t* value) const {
  return QualityFigure(index, &IQualProp::get_DevSyncOffset, value);
}

HRESULT CVantorixGraphEx::GetUsedFiltersCount(uint32_t* count) const {
  if (!count) return E_POINTER;
  *count = usedFiltersCount_;
  return S_OK;
}

HRESULT CVantorixGraphEx::GetUsedFilterGUID(uint32_t index, GUID* classId) const {
  if (index >= usedFiltersCount_ || !classId) return E_INVALIDARG;
  *classId = usedFilters_[index];
  return S_OK;
}

CVantorixGraphEx::TCheckpoint CVantorixGraphEx::Checkpoint() const {
  TCheckpoint checkpoint{};
  if (ComPtr<IEnumFilters> filters;
      GraphBuilder() && SUCCEEDED(GraphBuilder()->EnumFilters(filters.ReleaseAndGetAddressOf())) && filters) {
    for (IBaseFilter* filter = nullptr; filters->Next(1, &filter, nullptr) == S_OK;) {
      ComPtr<IBaseFilter> held;
      held.Attach(filter);
      checkpoint.filtersInGraph.push_back(held);
    }
  }
  checkpoint.demultiplexers = demultiplexers_.count;
  checkpoint.videoDecoders = videoDecoders_.count;
  checkpoint.audioDecoders = audioDecoders_.count;
  checkpoint.videoAnalysis = videoAnalysis_.count;
  checkpoint.audioAnalysis = audioAnalysis_.count;
  checkpoint.videoRenderers = videoRenderers_.count;
  checkpoint.audioRenderers = audioRenderers_.count;
  checkpoint.dumps = dumps_.count;
  checkpoint.videoWindows = videoWindowsCount_;
  checkpoint.firstVideoAvgTimePerFrame = firstVideoAvgTimePerFrame_;
  return checkpoint;
}

void CVantorixGraphEx::RollBackTo(const TCheckpoint& checkpoint) {
  const auto wasThere = [&checkpoint](IBaseFilter* filter) {
    return std::ranges::any_of(checkpoint.filtersInGraph,
                               [filter](const ComPtr<IBaseFilter>& held) { return held.Get() == filter; });
  };
  RemoveFiltersWhere([&wasThere](IBaseFilter* filter) { return !wasThere(filter); },
                     {"CVantorixGraphEx", "RollBackTo", "cannot get EnumFilters interface.",
                      "cannot reset EnumFilters interface.", nullptr});
  demultiplexers_.ReleaseFrom(checkpoint.demultiplexers);
  videoDecoders_.ReleaseFrom(checkpoint.videoDecoders);
  audioDecoders_.ReleaseFrom(checkpoint.audioDecoders);
  videoAnalysis_.ReleaseFrom(checkpoint.videoAnalysis);
  audioAnalysis_.ReleaseFrom(checkpoint.audioAnalysis);
  videoRenderers_.ReleaseFrom(checkpoint.videoRenderers);
  audioRenderers_.ReleaseFrom(checkpoint.audioRenderers);
  dumps_.ReleaseFrom(checkpoint.dumps);
  ReleaseVideoWindows(checkpoint.videoWindows);
  firstVideoAvgTimePerFrame_ = checkpoint.firstVideoAvgTimePerFrame;
}
