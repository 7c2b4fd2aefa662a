#pragma once
// The video analysis filter: an in-place video filter that finds black and
// frozen pictures and raises each as an analysis event through the callback
// the graph builder gave it, tagged with the owner and channel it was given.
//
// The settings of each detection interface mean:
//   level of reaction   black: the brightest luma value (0 to 255) that still
//                       counts as black; a picture is black when its mean
//                       luma is at most this level. Default 20 (video black
//                       is 16).
//                       freeze: the largest change of one luma sample between
//                       two successive pictures that still counts as no
//                       change. Default 1.
//   percent difference  black: the percent of luma samples that may be
//   reaction            brighter than the level in a black picture (0.5).
//                       freeze: the percent of luma samples that may change
//                       by more than the level in a frozen picture (0.01).
//   minimum time        how long (100-ns units) a run of black pictures, or a
//                       picture standing still, must last to be raised.
//                       Default one second.
// An event is raised when its run ends: at the first picture that does not
// belong to it, or at the end of the stream (or when streaming stops). Its
// start is the running time at which the first black picture, or the picture
// that then stood still, began; its end is where the last one ended, both in
// 100-ns units. Streamtype is kAnalysisStreamVideo, EventType
// kAnalysisEventBlack or kAnalysisEventFreeze, Flags 0.
//
// Pictures are analysed in the raw video types with a luma plane (I420, YV12,
// NV12, YUY2, UYVY); other video passes through unanalysed. The filter keeps
// no events of its own: GetNext...AnalysisEvent answers S_FALSE.
//
// Scripted mode, for tests of the road events take: instead of detecting,
// the filter raises a fixed list of events (SetScript, or the environment
// variable VX_VIDEO_ANALYZE_SCRIPT read when the filter is made, as
// "BLACK:start:end;FREEZE:start:end", times in 100-ns units). Each is raised,
// for an enabled kind with a callback, when the first sample at or past its
// end passes, the rest at the end of the stream (not when streaming stops
// before it).

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "ExternalPlugins/VideoAnalyzeFilter/FrameAnalysis.h"
#include "ExternalPlugins/VideoAnalyzeFilter/VideoAnalyzeFilterClassId.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorixInterfaces.h"
#include "platform/dshow/FilterLibrary.h"
#include "platform/dshow/StockFilters.h"
#include "platform/dshow/TransformFilter.h"

inline constexpr uint32_t kAnalysisStreamVideo = 0;
inline constexpr uint32_t kAnalysisEventBlack = 1;
inline constexpr uint32_t kAnalysisEventFreeze = 2;

inline constexpr char kAnalysisScriptVariable[] = "VX_VIDEO_ANALYZE_SCRIPT";

struct TScriptedEvent {
  uint32_t eventType = kAnalysisEventBlack;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;

  bool operator==(const TScriptedEvent&) const = default;
};

// The events of a script text; none when the text is malformed.
std::optional<std::vector<TScriptedEvent>> ParseAnalysisScript(std::string_view text);

// One detection's settings, as its control interface sets them.
struct TAnalysisFilterSettings {
  bool enabled = false;
  uint32_t level = 0;
  double percent = 0;
  REFERENCE_TIME minimumTime = 10'000'000;
  uint32_t owner = 0;
  uint32_t channel = 0;
  ComPtr<IVXAnalysisCallback> callback;
};

class CVideoAnalyzeFilter final : public CTransInPlaceFilter,
                                  public IVXBlackFrameDetectionControl,
                                  public IVXFreezeFrameDetectionControl {
 public:
  CVideoAnalyzeFilter();
  VX_FILTER_IUNKNOWN

  // The creation function of the filter's factory template.
  static IBaseFilter* CreateInstance(IUnknown* outer, HRESULT* result);

  // Raises `events` instead of detecting, from the next stream start on.
  void SetScript(std::vector<TScriptedEvent> events);

  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT EndOfStream() override;
  HRESULT Transform(IMediaSample* sample) override;

  HRESULT GetBlackFrameDetectionEnabled(int32_t* Enabled) override;
  HRESULT SetBlackFrameDetectionEnabled(int32_t Enabled) override;
  HRESULT GetBFDLevelOfReaction(uint32_t* Level) override;
  HRESULT SetBFDLevelOfReaction(uint32_t Level) override;
  HRESULT GetBFDPercentDifferenceReaction(double* Percent) override;
  HRESULT SetBFDPercentDifferenceReaction(double Percent) override;
  HRESULT GetMinimumBlackTime(int64_t* Time) override;
  HRESULT SetMinimumBlackTime(int64_t Time) override;
  HRESULT SetBlackAnalysisCallback(uint32_t Owner, uint32_t Channel, IVXAnalysisCallback* AnalysisCallback) override;
  HRESULT GetNextBFDAnalysisEvent(uint32_t* Owner, uint32_t* Streamtype, uint32_t* Channel, uint32_t* EventType,
                                  int64_t* StartTime, int64_t* EndTime, uint32_t* Flags) override;

  HRESULT GetFreezeFrameDetectionEnabled(int32_t* Enabled) override;
  HRESULT SetFreezeFrameDetectionEnabled(int32_t Enabled) override;
  HRESULT GetFFDLevelOfReaction(uint32_t* Level) override;
  HRESULT SetFFDLevelOfReaction(uint32_t Level) override;
  HRESULT GetFFDPercentDifferenceReaction(double* Percent) override;
  HRESULT SetFFDPercentDifferenceReaction(double Percent) override;
  HRESULT GetMinimumFreezeTime(int64_t* Time) override;
  HRESULT SetMinimumFreezeTime(int64_t Time) override;
  HRESULT SetFreezeAnalysisCallback(uint32_t Owner, uint32_t Channel, IVXAnalysisCallback* AnalysisCallback) override;
  HRESULT GetNextFFDAnalysisEvent(uint32_t* Owner, uint32_t* Streamtype, uint32_t* Channel, uint32_t* EventType,
                                  int64_t* StartTime, int64_t* EndTime, uint32_t* Flags) override;

 private:
  enum Kind { kBlack = 0, kFreeze = 1 };
  // An event to raise once the filter's lock is released.
  struct TRaised {
    ComPtr<IVXAnalysisCallback> callback;
    uint32_t owner;
    uint32_t channel;
    uint32_t eventType;
    TTimeSpan span;
  };

  void* QueryExtraInterface(REFIID iid) override;

  template <class Value>
  HRESULT ReadSetting(Kind kind, Value TAnalysisFilterSettings::*field, Value* out);
  template <class Value>
  HRESULT WriteSetting(Kind kind, Value TAnalysisFilterSettings::*field, Value value);
  HRESULT SetCallback(Kind kind, uint32_t owner, uint32_t channel, IVXAnalysisCallback* callback);

  void ResetStream();
  void Detect(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end, std::vector<TRaised>& raised);
  void DetectFreeze(const TLumaPicture& picture, REFERENCE_TIME end, std::vector<TRaised>& raised);
  void RaiseScriptedBefore(REFERENCE_TIME time, std::vector<TRaised>& raised);
  // Ends the runs; `ended`: at the end of the stream.
  void FinishStream(bool ended);
  void Collect(Kind kind, const std::optional<TTimeSpan>& span, std::vector<TRaised>& raised) const;
  static void Raise(const std::vector<TRaised>& raised);

  std::mutex mutex_;
  TAnalysisFilterSettings settings_[2];
  std::optional<TLumaLayout> layout_;
  std::optional<TDetectionRun> runs_[2];
  std::vector<uint8_t> previous_;  // luma bytes of the last picture (freeze)
  REFERENCE_TIME previousStart_ = 0;
  std::optional<REFERENCE_TIME> lastStart_;
  std::optional<std::vector<TScriptedEvent>> script_;
  size_t nextScripted_ = 0;
  CFilterLibraryLock libraryLock_;
};

// The filter library's factory templates (VideoAnalyzeFilterLibrary.cpp
// exports them as the library VideoAnalyzeFilter.so).
extern const CFactoryTemplate g_VideoAnalyzeTemplates[1];
