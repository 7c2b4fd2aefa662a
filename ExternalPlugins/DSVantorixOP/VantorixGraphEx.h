#pragma once
// The validation-graph builder: puts a file source and a demultiplexer into
// the graph and sends every elementary stream through a decoder (or straight
// on, when it is raw), optionally an analysis filter, and a renderer, or into
// a dump filter where decoding or rendering is switched off. Decoders,
// renderers and demultiplexers come from the client's preference lists or,
// where a list does not serve, from the graph's intelligent rendering.
// Debugger lines read "rqx: Error in CVantorixGraphEx::<method> - <reason>".

#include <array>
#include <cstdint>
#include <vector>

#include "ExternalPlugins/DSVantorixOP/Graph.h"
#include "ExternalPlugins/DSVantorixOP/VXFilterListManager.h"
#include "ExternalPlugins/VideoAnalyzeFilter/VideoAnalyzeFilterClassId.h"
#include "filters/VXAudioStreamControlFilter/VXAudioStreamControlFilter.h"
#include "filters/VXVideoStreamControlFilter/VXVideoStreamControlFilter.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorixInterfaces.h"

// A stream that found no free filter slot: it is refused on its own while
// the other streams are built.
inline constexpr HRESULT VX_E_NO_FREE_SLOT = static_cast<HRESULT>(0x8004A001u);

enum StreamType : int32_t { ST_VIDEO = 1, ST_AUDIO = 2 };

// What the client switches; the names are those of the client interface.
struct TBuilderSwitches {
  bool FastRender = false;
  bool DecodeVideoStreams = true;
  bool DecodeAudioStreams = true;
  bool RenderVideoStreams = true;
  bool RenderAudioStreams = true;
  // The stream-control filters behind the decoders. No client call switches
  // them on; a host that holds the builder itself may.
  bool VideoAnalysis = false;
  bool AudioAnalysis = false;
};

// Black-frame or freeze-frame detection, handed to each analysis filter.
struct TDetectionSettings {
  bool Enabled = false;
  uint32_t LevelOfReaction = 0;
  double PercentDifferenceReaction = 0;
  int64_t MinimumTime = 10'000'000;  // 100-ns units
  uint32_t Owner = 0;
  IVXAnalysisCallback* AnalysisCallback = nullptr;  // borrowed from the validator object
};

// Filters of one kind the builder inserted, each with a reference of the
// builder's; filled from the count upwards.
template <size_t N>
struct TFilterSlots {
  static constexpr size_t kCapacity = N;
  std::array<ComPtr<IBaseFilter>, N> filters;
  uint32_t count = 0;

  // The slot the next filter goes into; null when every slot is taken.
  ComPtr<IBaseFilter>* Next() { return count < N ? &filters[count] : nullptr; }
  bool Contains(IBaseFilter* filter) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (filters[i].Get() == filter) return true;
    }
    return false;
  }
  // Drops the references from slot `first` on; the count shrinks to `first`.
  void ReleaseFrom(uint32_t first) {
    for (size_t i = first; i < N; ++i) filters[i] = nullptr;
    if (count > first) count = first;
  }
};

// Writes "rqx: Error in CVantorixGraphEx::<method> - <reason>".
void BuilderError(const char* method, const char* reason);

class CVantorixGraphEx : public CGraph {
 public:
  static constexpr size_t kMaxFileName = 1024;
  static constexpr size_t kMaxUsedFilters = 64;
  static constexpr size_t kMaxVideoWindows = 32;

  explicit CVantorixGraphEx(CreateInstanceFunction create = {});
  ~CVantorixGraphEx();

  // Builds the graph for the file; a failure leaves the builder empty.
  HRESULT RenderFile(const wchar_t* fileName);
  HRESULT EjectFile();
  FileType DetectFileType(const wchar_t* fileName) const;

  // The demultiplexer choice.
  HRESULT AddDemultiplexer();
  HRESULT AddSpecifiedDemultiplexer(const CLSID& classId);
  HRESULT AddDefaultDemultiplexer();
  HRESULT AddDefaultSourceDemultiplexer();

  HRESULT EnumFiltersInGraph();
  bool IsDemultiplexer(IBaseFilter* filter) const;

  // What the validator object hands to its client.
  HRESULT GetVideoWindowsCount(uint32_t* count) const;
  HRESULT GetVideoWindow(uint32_t index, IVideoWindow** window) const;
  HRESULT get_FramesDroppedInRenderer(uint32_t index, int32_t* value) const;
  HRESULT get_FramesDrawn(uint32_t index, int32_t* value) const;
  HRESULT get_AvgFrameRate(uint32_t index, int32_t* value) const;
  HRESULT get_Jitter(uint32_t index, int32_t* value) const;
  HRESULT get_AvgSyncOffset(uint32_t index, int32_t* value) const;
  HRESULT get_DevSyncOffset(uint32_t index, int32_t* value) const;
  HRESULT GetUsedFiltersCount(uint32_t* count) const;
  HRESULT GetUsedFilterGUID(uint32_t index, GUID* classId) const;

  TBuilderSwitches& Switches() { return switches_; }
  TDetectionSettings& BlackFrameDetection() { return blackFrame_; }
  TDetectionSettings& FreezeFrameDetection() { return freezeFrame_; }
  CVXFilterListManager& FilterLists() { return lists_; }
  REFERENCE_TIME FirstVideoAvgTimePerFrame() const { return firstVideoAvgTimePerFrame_; }
  FileType CurrentFileType() const { return fileType_; }

  // Stream pin processing.
  HRESULT ProcessDemultiplexer(IBaseFilter* demultiplexer);
  HRESULT ProcessDemultiplexerOutputPin(IPin* pin);
  HRESULT ProcessESPin(IPin* pin, const CVXFilterListManager::FilterList* decoders, StreamType type, bool raw);
  HRESULT ProcessDecoder(IBaseFilter* decoder, StreamType type);
  HRESULT ProcessRAWPin(IPin* pin, StreamType type);
  HRESULT FindRenderFilter(IPin* pin, ComPtr<IBaseFilter>* slot);
  HRESULT ConnectDumpToPin(IPin* pin, ComPtr<IBaseFilter>* slot);
  HRESULT ConnectDumpFiltersToDemultiplexer(IBaseFilter* demultiplexer);

 private:
  using DecoderSlots = TFilterSlots<32>;
  using RendererSlots = TFilterSlots<32>;

  // Where a build stood before a candidate was tried: rolling back to it
  // removes the candidate with everything it brought into the graph and
  // restores the counts, the captured windows and the frame duration.
  struct TCheckpoint {
    std::vector<ComPtr<IBaseFilter>> filtersInGraph;
    uint32_t demultiplexers, videoDecoders, audioDecoders, videoAnalysis, audioAnalysis, videoRenderers,
        audioRenderers, dumps, videoWindows;
    REFERENCE_TIME firstVideoAvgTimePerFrame;
  };
  TCheckpoint Checkpoint() const;
  void RollBackTo(const TCheckpoint& checkpoint);

  // The file road.
  HRESULT LoadSourceFilter();
  HRESULT ChooseDemultiplexer();
  HRESULT BuildStreams();
  void RestoreClock();
  HRESULT FindSourceOutputPin(const char* method, ComPtr<IPin>* pin);
  ComPtr<IBaseFilter>* NextDemultiplexerSlot(const char* method);
  template <size_t N>
  void RemoveSlots(TFilterSlots<N>& slots);
  void ReleaseVideoWindows(uint32_t first);
  HRESULT QualityFigure(uint32_t index, HRESULT (IQualProp::*figure)(int32_t*), int32_t* value) const;

  // The pin roads.
  struct TListedFilterTexts;
  struct TDumpTexts;
  struct TAnalysisTexts {
    const char* addFailed;
    const char* noInputPin;
    const char* connectFailed;
    const char* noOutputPin;
    bool intelligentConnect;  // the graph may put a converter in front of the filter
  };
  // Hands a new analysis filter its settings; `channel` is its index among the file's analysis filters.
  using ConfigureFunction = HRESULT (CVantorixGraphEx::*)(IBaseFilter* filter, uint32_t channel);
  HRESULT ProcessMediaType(IPin* pin, const AM_MEDIA_TYPE& type);
  HRESULT ProcessInterleavedPin(IPin* pin);
  HRESULT ConnectListedFilter(const CLSID& classId, IPin* pin, ComPtr<IBaseFilter>* slot, const wchar_t* graphName,
                              const TListedFilterTexts& texts);
  // The analysis step of a stream: the filters in front of its renderer
  // (one file of its own, so that a build can supply another).
  HRESULT InsertAnalysisFilters(StreamType type, ComPtr<IPin>* currentPin);
  HRESULT InsertAnalysisFilter(TFilterSlots<32>& slots, const CLSID& classId, const wchar_t* graphName,
                               const TAnalysisTexts& texts, ConfigureFunction configure, ComPtr<IPin>* currentPin);
  HRESULT ConfigureVideoAnalysisFilter(IBaseFilter* filter, uint32_t channel);
  HRESULT RenderStream(IPin* currentPin, StreamType type);
  HRESULT CaptureVideoRenderer(IBaseFilter* renderer);
  HRESULT DumpStream(IPin* pin, const char* method, const char* failure);
  HRESULT AttachDump(IPin* pin, ComPtr<IBaseFilter>* slot, const wchar_t* graphName, const TDumpTexts& texts);

  CVXFilterListManager lists_;
  std::array<wchar_t, kMaxFileName> fileName_{};
  FileType fileType_ = FT_UNKNOWN;
  ComPtr<IBaseFilter> source_;
  TFilterSlots<2> demultiplexers_;
  TFilterSlots<32> videoDecoders_;
  TFilterSlots<32> audioDecoders_;
  TFilterSlots<32> videoAnalysis_;
  TFilterSlots<32> audioAnalysis_;
  TFilterSlots<32> videoRenderers_;
  TFilterSlots<32> audioRenderers_;
  TFilterSlots<64> dumps_;
  std::array<ComPtr<IVideoWindow>, kMaxVideoWindows> videoWindows_;
  std::array<ComPtr<IQualProp>, kMaxVideoWindows> qualProps_;
  uint32_t videoWindowsCount_ = 0;
  std::array<CLSID, kMaxUsedFilters> usedFilters_{};
  uint32_t usedFiltersCount_ = 0;
  TBuilderSwitches switches_;
  bool clockSwitchedOff_ = false;
  REFERENCE_TIME firstVideoAvgTimePerFrame_ = 0;
  TDetectionSettings blackFrame_{false, 20, 0.5, 10'000'000, 0, nullptr};
  TDetectionSettings freezeFrame_{false, 1, 0.01, 10'000'000, 0, nullptr};
};
