// The pin roads of the validation-graph builder: every unconnected output
// of the demultiplexer gets a decoder (listed or rendered), optionally an
// analysis filter, and a renderer (listed or rendered), or a dump filter
// where decoding or rendering is switched off.

#include "ExternalPlugins/DSVantorixOP/PinHelpers.h"
#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"
#include "platform/dshow/CodecTable.h"
#include "platform/dshow/FilterRegistry.h"

namespace {

// Writes the reason for a failed pin enumeration of `step`.
void PinListError(const char* method, TPinListStep step, const char* enumerateFailed, const char* resetFailed) {
  BuilderError(method, step == TPinListStep::Enumerate ? enumerateFailed : resetFailed);
}

ComPtr<IBaseFilter>* NextSlot(auto& slots, const char* method, const char* what) {
  ComPtr<IBaseFilter>* slot = slots.Next();
  if (!slot) BuilderError(method, what);
  return slot;
}

}  // namespace

struct CVantorixGraphEx::TListedFilterTexts {
  const char* method;
  const char* addFailed;
  const char* enumerateFailed;
  const char* resetFailed;
};

struct CVantorixGraphEx::TDumpTexts {
  const char* method;
  const char* addFailed;
  const char* noInputPin;
  const char* connectFailed;  // null: no text
  bool intelligentConnect;
};

HRESULT CVantorixGraphEx::ProcessDemultiplexer(IBaseFilter* demultiplexer) {
  if (!demultiplexer) {
    BuilderError("ProcessDemultiplexer", "demultiplexer filter not initialized.");
    return E_FAIL;
  }
  std::vector<ComPtr<IPin>> pins;
  TPinListStep failed{};
  if (const HRESULT hr = CollectPins(demultiplexer, &pins, &failed); FAILED(hr)) {
    PinListError("ProcessDemultiplexer", failed, "cannot enumerate demultiplexer filter pins.",
                 "cannot reset pins enumerator of demultiplexer filter.");
    return hr;
  }
  int processed = 0;
  for (const ComPtr<IPin>& pin : pins) {
    if (DirectionOf(pin.Get()) != PINDIR_OUTPUT || IsConnected(pin.Get())) continue;
    const HRESULT hr = ProcessDemultiplexerOutputPin(pin.Get());
    if (hr == VX_E_NO_FREE_SLOT) {
      // This stream alone is refused; the others are built.
      BuilderError("ProcessDemultiplexer", "stream refused: no free filter slot.");
      continue;
    }
    if (hr == VFW_E_UNSUPPORTED_STREAM) {
      // Neither video nor audio (subtitles, data): nothing a player decodes.
      // A dump filter swallows it, so that it never holds the others up.
      const HRESULT dumped = DumpStream(pin.Get(), "ProcessDemultiplexer", "cannot connect dump filter to the demultiplexer pin.");
      if (FAILED(dumped)) return dumped;
      continue;
    }
    if (FAILED(hr)) {
      BuilderError("ProcessDemultiplexer", "cannot process demultiplexer filter output pin.");
      return hr;
    }
    ++processed;
  }
  if (processed == 0) {
    BuilderError("ProcessDemultiplexer", "no output pin of the demultiplexer filter was processed.");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVantorixGraphEx::ProcessDemultiplexerOutputPin(IPin* pin) {
  if (!pin) {
    BuilderError("ProcessDemultiplexerOutputPin", "output pin not initialized.");
    return E_FAIL;
  }
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) {
    BuilderError("ProcessDemultiplexerOutputPin", "cannot enumerate output pin media types.");
    return E_FAIL;
  }
  types->Reset();
  bool refused = false;
  bool playable = false;
  HRESULT last = E_FAIL;
  std::string format;
  for (AM_MEDIA_TYPE* type = nullptr; types->Next(1, &type, nullptr) == S_OK;) {
    const TCheckpoint checkpoint = Checkpoint();
    const HRESULT hr = ProcessMediaType(pin, *type);
    if (format.empty()) format = MediaTypeName(*type);
    DeleteMediaType(type);
    if (SUCCEEDED(hr)) return S_OK;
    refused = refused || hr == VX_E_NO_FREE_SLOT;
    playable = playable || hr != VFW_E_UNSUPPORTED_STREAM;
    last = hr;
    RollBackTo(checkpoint);
  }
  if (refused) return VX_E_NO_FREE_SLOT;
  if (!playable && !format.empty()) {
    BuilderError("ProcessDemultiplexerOutputPin", ("stream skipped: " + format + " is neither video nor audio.").c_str());
    return VFW_E_UNSUPPORTED_STREAM;
  }
  // The stream that fails the file is named, with what its last attempt answered.
  if (!format.empty())
    BuilderError("ProcessDemultiplexerOutputPin", ("no installed filter processes the stream " + format + ".").c_str());
  return last;
}

HRESULT CVantorixGraphEx::ProcessMediaType(IPin* pin, const AM_MEDIA_TYPE& type) {
  const auto decoderRoad = [&](FilterListKind kind, StreamType streamType) {
    const FilterTypeRow* row = FindDecoderRow(kind, type.subtype);
    const CVXFilterListManager::FilterList* list = nullptr;
    if (row) lists_.GetList(row->code, &list);
    return ProcessESPin(pin, list, streamType, IsUncompressed(type.majortype, type.subtype));
  };
  if (type.majortype == MEDIATYPE_Video) return decoderRoad(FilterListKind::VideoDecoder, ST_VIDEO);
  if (type.majortype == MEDIATYPE_Audio) return decoderRoad(FilterListKind::AudioDecoder, ST_AUDIO);
  if (type.majortype == MEDIATYPE_Interleaved) return ProcessInterleavedPin(pin);
  return VFW_E_UNSUPPORTED_STREAM;
}

// Interleaved DV: a DV splitter becomes a further demultiplexer whose video
// and audio outputs are processed like the first one's.
HRESULT CVantorixGraphEx::ProcessInterleavedPin(IPin* pin) {
  ComPtr<IBaseFilter>* slot = NextDemultiplexerSlot("ProcessDemultiplexerOutputPin");
  if (!slot) return VX_E_NO_FREE_SLOT;
  HRESULT hr = AddFilter(CLSID_DVSplitter, slot, L"DEMULTIPLEXER");
  if (FAILED(hr)) return hr;
  ComPtr<IPin> input;
  if (FindPinOnFilter(slot->Get(), L"", PINDIR_INPUT, &input) != S_OK) return E_FAIL;
  if (FAILED(hr = GraphBuilder()->ConnectDirect(pin, input.Get(), nullptr))) return hr;
  ++demultiplexers_.count;
  return ProcessDemultiplexer(slot->Get());
}

HRESULT CVantorixGraphEx::ProcessESPin(IPin* pin, const CVXFilterListManager::FilterList* decoders,
                                       StreamType type, bool raw) {
  if (!pin) return E_INVALIDARG;
  const bool decode = type == ST_VIDEO ? switches_.DecodeVideoStreams : switches_.DecodeAudioStreams;
  if (!decode) return DumpStream(pin, "ProcessESPin", "cannot connect dump filter to the demultiplexer pin.");

  DecoderSlots& slots = type == ST_VIDEO ? videoDecoders_ : audioDecoders_;
  static constexpr TListedFilterTexts kDecoderTexts{"ProcessESPin", "cannot add decoder filter.",
                                                    "cannot enumerate decoder filter pins.",
                                                    "cannot reset pin enumerator of the decoder filter."};
  for (const CLSID& classId : decoders ? *decoders : CVXFilterListManager::FilterList{}) {
    const TCheckpoint checkpoint = Checkpoint();
    ComPtr<IBaseFilter>* slot = NextSlot(slots, "ProcessESPin", "no free decoder slot.");
    if (!slot) return VX_E_NO_FREE_SLOT;
    HRESULT hr = ConnectListedFilter(classId, pin, slot, L"Decoder", kDecoderTexts);
    if (hr != S_OK) {
      RollBackTo(checkpoint);
      continue;
    }
    ++slots.count;
    if (SUCCEEDED(hr = ProcessDecoder(slot->Get(), type))) return S_OK;
    BuilderError("ProcessESPin", "cannot process decoder filter.");
    RollBackTo(checkpoint);
    return hr;
  }

  if (raw) {
    const HRESULT hr = ProcessRAWPin(pin, type);
    if (FAILED(hr)) BuilderError("ProcessESPin", "cannot process decoder filter.");
    return hr;
  }
  ComPtr<IBaseFilter>* slot = NextSlot(slots, "ProcessESPin", "no free decoder slot.");
  if (!slot) return VX_E_NO_FREE_SLOT;
  HRESULT hr = GraphBuilder()->Render(pin);
  if (FAILED(hr)) {
    BuilderError("ProcessESPin", "cannot render output pin.");
    return hr;
  }
  ComPtr<IPin> connected;
  if (FAILED(pin->ConnectedTo(connected.ReleaseAndGetAddressOf())) || !connected) {
    BuilderError("ProcessESPin", "cannot get pin connected to.");
    return E_FAIL;
  }
  ComPtr<IBaseFilter> decoder = OwnerOf(connected.Get());
  if (!decoder) {
    BuilderError("ProcessESPin", "cannot query pin info.");
    return E_FAIL;
  }
  // Rendering also chose what follows the decoder; that is chosen here again.
  if (FAILED(hr = NukeDownFilter(decoder.Get()))) {
    BuilderError("ProcessESPin", "cannot nuke down filter.");
    return hr;
  }
  *slot = decoder;
  ++slots.count;
  if (FAILED(hr = ProcessDecoder(decoder.Get(), type))) BuilderError("ProcessESPin", "cannot process decoder filter.");
  return hr;
}

// Adds `classId` into `slot` and connects `pin` directly to its first input
// that takes it: S_OK when connected, S_FALSE when no input took the pin, or
// the failure. The caller removes a candidate that did not connect.
HRESULT CVantorixGraphEx::ConnectListedFilter(const CLSID& classId, IPin* pin, ComPtr<IBaseFilter>* slot,
                                              const wchar_t* graphName, const TListedFilterTexts& texts) {
  HRESULT hr = AddFilter(classId, slot, graphName);
  if (FAILED(hr)) {
    BuilderError(texts.method, texts.addFailed);
    return hr;
  }
  std::vector<ComPtr<IPin>> pins;
  TPinListStep failed{};
  if (FAILED(hr = CollectPins(slot->Get(), &pins, &failed))) {
    PinListError(texts.method, failed, texts.enumerateFailed, texts.resetFailed);
    return hr;
  }
  for (const ComPtr<IPin>& input : pins) {
    if (DirectionOf(input.Get()) != PINDIR_INPUT || IsConnected(input.Get())) continue;
    if (SUCCEEDED(GraphBuilder()->ConnectDirect(pin, input.Get(), nullptr))) return S_OK;
  }
  return S_FALSE;
}

HRESULT CVantorixGraphEx::ProcessDecoder(IBaseFilter* decoder, StreamType type) {
  if (!decoder) return E_INVALIDARG;
  std::vector<ComPtr<IPin>> pins;
  TPinListStep failed{};
  if (const HRESULT hr = CollectPins(decoder, &pins, &failed); FAILED(hr)) {
    PinListError("ProcessDecoder", failed, "cannot enumerate pins.", "cannot reset pin enumerator.");
    return hr;
  }
  bool refused = false;
  for (const ComPtr<IPin>& output : pins) {
    if (DirectionOf(output.Get()) != PINDIR_OUTPUT || IsConnected(output.Get())) continue;
    const TCheckpoint checkpoint = Checkpoint();
    const HRESULT hr = ProcessRAWPin(output.Get(), type);
    if (SUCCEEDED(hr)) return S_OK;
    refused = refused || hr == VX_E_NO_FREE_SLOT;
    RollBackTo(checkpoint);
  }
  return refused ? VX_E_NO_FREE_SLOT : E_FAIL;
}

HRESULT CVantorixGraphEx::ProcessRAWPin(IPin* pin, StreamType type) {
  if (!pin) return E_INVALIDARG;
  ComPtr<IPin> current(pin);
  if (const HRESULT hr = InsertAnalysisFilters(type, &current); FAILED(hr)) return hr;
  const bool render = type == ST_VIDEO ? switches_.RenderVideoStreams : switches_.RenderAudioStreams;
  if (!render) return DumpStream(current.Get(), "ProcessRAWPin", "cannot add dump filter.");
  return RenderStream(current.Get(), type);
}

HRESULT CVantorixGraphEx::InsertAnalysisFilter(TFilterSlots<32>& slots, const CLSID& classId,
                                               const wchar_t* graphName, const TAnalysisTexts& texts,
                                               ConfigureFunction configure, ComPtr<IPin>* currentPin) {
  ComPtr<IBaseFilter>* slot = NextSlot(slots, "ProcessRAWPin", "no free analysis filter slot.");
  if (!slot) return VX_E_NO_FREE_SLOT;
  HRESULT hr = AddFilter(classId, slot, graphName);
  if (FAILED(hr)) {
    BuilderError("ProcessRAWPin", texts.addFailed);
    return hr;
  }
  const auto giveUp = [&](const char* reason, HRESULT result) {
    if (reason) BuilderError("ProcessRAWPin", reason);
    DisconnectFilter(slot->Get());
    RemoveFilter(slot);
    return FAILED(result) ? result : E_FAIL;
  };
  if (configure && FAILED(hr = (this->*configure)(slot->Get(), slots.count))) return giveUp(nullptr, hr);
  ComPtr<IPin> input;
  if ((hr = FindPinOnFilter(slot->Get(), L"", PINDIR_INPUT, &input)) != S_OK) return giveUp(texts.noInputPin, hr);
  hr = texts.intelligentConnect ? GraphBuilder()->Connect(currentPin->Get(), input.Get())
                                : GraphBuilder()->ConnectDirect(currentPin->Get(), input.Get(), nullptr);
  if (FAILED(hr)) {
    return giveUp(texts.connectFailed, hr);
  }
  ComPtr<IPin> output;
  if ((hr = FindPinOnFilter(slot->Get(), L"", PINDIR_OUTPUT, &output)) != S_OK) {
    return giveUp(texts.noOutputPin, hr);
  }
  ++slots.count;
  *currentPin = output;
  return S_OK;
}

HRESULT CVantorixGraphEx::RenderStream(IPin* currentPin, StreamType type) {
  const CVXFilterListManager::FilterList* renderers = nullptr;
  lists_.GetList(type == ST_VIDEO ? kVideoRendererList : kAudioRendererList, &renderers);
  RendererSlots& slots = type == ST_VIDEO ? videoRenderers_ : audioRenderers_;
  static constexpr TListedFilterTexts kRendererTexts{"ProcessRAWPin", "cannot add render filter.",
                                                     "cannot enumerate render filter pins.",
                                                     "cannot reset pin enumerator of the render filter."};
  ComPtr<IBaseFilter>* slot = nullptr;
  for (const CLSID& classId : *renderers) {
    const TCheckpoint checkpoint = Checkpoint();
    if (!(slot = NextSlot(slots, "ProcessRAWPin", "no free renderer slot."))) return VX_E_NO_FREE_SLOT;
    // A listed renderer that cannot be made or does not take the stream is
    // skipped; the stream stays for the next entry.
    if (ConnectListedFilter(classId, currentPin, slot, L"Render", kRendererTexts) == S_OK) {
      ++slots.count;
      return type == ST_VIDEO ? CaptureVideoRenderer(slot->Get()) : S_OK;
    }
    RollBackTo(checkpoint);
  }
  if (!(slot = NextSlot(slots, "ProcessRAWPin", "no free renderer slot."))) return VX_E_NO_FREE_SLOT;
  HRESULT hr = GraphBuilder()->Render(currentPin);
  if (FAILED(hr)) {
    BuilderError("ProcessRAWPin", "cannot render output pin.");
    return hr;
  }
  if (FAILED(hr = FindRenderFilter(currentPin, slot))) {
    BuilderError("ProcessRAWPin", "cannot find render filter.");
    return hr;
  }
  ++slots.count;
  return type == ST_VIDEO ? CaptureVideoRenderer(slot->Get()) : S_OK;
}

HRESULT CVantorixGraphEx::CaptureVideoRenderer(IBaseFilter* renderer) {
  if (videoWindowsCount_ >= kMaxVideoWindows) return S_OK;
  ComPtr<IVideoWindow> window;
  if (FAILED(renderer->QueryInterface(IVideoWindow::kIID, reinterpret_cast<void**>(window.ReleaseAndGetAddressOf()))) ||
      !window) {
    return S_OK;
  }
  if (videoWindowsCount_ == 0 && FAILED(GetVideoRenderFilterFPS(renderer, &firstVideoAvgTimePerFrame_))) {
    BuilderError("ProcessRAWPin", "cannot get first video AvgTimePerFrame.");
  }
  ComPtr<IQualProp> quality;
  if (FAILED(renderer->QueryInterface(IQualProp::kIID, reinterpret_cast<void**>(quality.ReleaseAndGetAddressOf()))) ||
      !quality) {
    BuilderError("ProcessRAWPin", "cannot get IQualProp from video renderer.");
  }
  videoWindows_[videoWindowsCount_] = window;
  qualProps_[videoWindowsCount_] = quality;
  ++videoWindowsCount_;
  return S_OK;
}

HRESULT CVantorixGraphEx::FindRenderFilter(IPin* pin, ComPtr<IBaseFilter>* slot) {
  if (!pin || !slot) return E_INVALIDARG;
  ComPtr<IPin> connected;
  if (FAILED(pin->ConnectedTo(connected.ReleaseAndGetAddressOf())) || !connected) {
    BuilderError("FindRenderFilter", "cannot get pin connected to.");
    return E_FAIL;
  }
  ComPtr<IBaseFilter> filter = OwnerOf(connected.Get());
  if (!filter) {
    BuilderError("FindRenderFilter", "cannot query pin info.");
    return E_FAIL;
  }
  std::vector<ComPtr<IPin>> pins;
  TPinListStep failed{};
  if (const HRESULT hr = CollectPins(filter.Get(), &pins, &failed); FAILED(hr)) {
    PinListError("FindRenderFilter", failed, "cannot enumerate pins.", "cannot reset enum pins.");
    return hr;
  }
  bool hasOutput = false;
  for (const ComPtr<IPin>& output : pins) {
    if (DirectionOf(output.Get()) != PINDIR_OUTPUT) continue;
    hasOutput = true;
    if (SUCCEEDED(FindRenderFilter(output.Get(), slot))) return S_OK;
  }
  if (hasOutput) return E_FAIL;
  *slot = filter;
  return S_OK;
}

HRESULT CVantorixGraphEx::DumpStream(IPin* pin, const char* method, const char* failure) {
  ComPtr<IBaseFilter>* slot = NextSlot(dumps_, method, "no free dump filter slot.");
  if (!slot) return VX_E_NO_FREE_SLOT;
  const HRESULT hr = ConnectDumpToPin(pin, slot);
  if (FAILED(hr)) {
    BuilderError(method, failure);
    return hr;
  }
  ++dumps_.count;
  return S_OK;
}

HRESULT CVantorixGraphEx::ConnectDumpToPin(IPin* pin, ComPtr<IBaseFilter>* slot) {
  if (!pin || !slot) return E_INVALIDARG;
  static constexpr TDumpTexts kTexts{"ConnectDumpToPin", "cannot create dump filter.",
                                     "cannot find input pin of dump filter.", nullptr, false};
  return AttachDump(pin, slot, L"DUMP", kTexts);
}

// Adds a dump filter into `slot` and connects `pin` to it; a dump filter
// that did not connect is removed again.
HRESULT CVantorixGraphEx::AttachDump(IPin* pin, ComPtr<IBaseFilter>* slot, const wchar_t* graphName,
                                     const TDumpTexts& texts) {
  HRESULT hr = AddFilter(CLSID_Dump, slot, graphName);
  if (FAILED(hr)) {
    BuilderError(texts.method, texts.addFailed);
    return hr;
  }
  ComPtr<IPin> input;
  if ((hr = FindPinOnFilter(slot->Get(), L"", PINDIR_INPUT, &input)) != S_OK) {
    BuilderError(texts.method, texts.noInputPin);
    RemoveFilter(slot);
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = texts.intelligentConnect ? GraphBuilder()->Connect(pin, input.Get())
                                : GraphBuilder()->ConnectDirect(pin, input.Get(), nullptr);
  if (FAILED(hr)) {
    if (texts.connectFailed) BuilderError(texts.method, texts.connectFailed);
    RemoveFilter(slot);
    return hr;
  }
  return S_OK;
}

HRESULT CVantorixGraphEx::ConnectDumpFiltersToDemultiplexer(IBaseFilter* demultiplexer) {
  if (!demultiplexer) {
    BuilderError("ConnectDumpFiltersToDemultiplexer", "demultiplexer filter not initialized.");
    return E_FAIL;
  }
  std::vector<ComPtr<IPin>> pins;
  if (const HRESULT hr = CollectPins(demultiplexer, &pins, nullptr); FAILED(hr)) {
    BuilderError("ConnectDumpFiltersToDemultiplexer", "cannot enumerate demultiplexer filter pins.");
    return hr;
  }
  static constexpr TDumpTexts kTexts{"ConnectDumpFiltersToDemultiplexer", "cannot add dump filter.",
                                     "cannot find dump filter input pin.",
                                     "cannot connect demultiplexer filter and dump filter.", true};
  int connected = 0;
  for (const ComPtr<IPin>& pin : pins) {
    if (DirectionOf(pin.Get()) != PINDIR_OUTPUT || IsConnected(pin.Get())) continue;
    // A stream beyond the dump slots is refused alone.
    ComPtr<IBaseFilter>* slot = NextSlot(dumps_, "ConnectDumpFiltersToDemultiplexer", "no free dump filter slot.");
    if (!slot) continue;
    if (const HRESULT hr = AttachDump(pin.Get(), slot, L"Dump", kTexts); FAILED(hr)) return hr;
    ++dumps_.count;
    ++connected;
  }
  if (connected == 0) {
    BuilderError("ConnectDumpFiltersToDemultiplexer", "no output pin of the demultiplexer filter was processed.");
    return E_FAIL;
  }
  return S_OK;
}
