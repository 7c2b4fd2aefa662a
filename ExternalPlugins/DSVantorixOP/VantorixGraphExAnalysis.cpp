// The analysis step of a stream on its way to the renderer: a video
// analysis filter, configured with the black-frame and freeze-frame
// detection settings, in front of every video renderer while a detection is
// enabled; and the stream-control filters, which record time-stamp
// discontinuities, while the video or audio analysis switch is on (the local
// server's clients switch on only detection; the in-process build's host
// may switch on the stream-control filters).

#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"

HRESULT CVantorixGraphEx::InsertAnalysisFilters(StreamType type, ComPtr<IPin>* currentPin) {
  if (type == ST_VIDEO && (blackFrame_.Enabled || freezeFrame_.Enabled)) {
    static constexpr TAnalysisTexts kVideoTexts{
        "cannot add video analysis filter.", "cannot find video analyze filter input pin.",
        "cannot connect video analyze filter.", "cannot find video analyze filter output pin.", false};
    const HRESULT hr = InsertAnalysisFilter(videoAnalysis_, CLSID_VideoAnalyzeFilter, L"Video Analyze Filter",
                                            kVideoTexts, &CVantorixGraphEx::ConfigureVideoAnalysisFilter, currentPin);
    if (FAILED(hr)) return hr;
  }
  // The stream-control filters take packed RGB/YUV video and integer PCM
  // only: where the decoder gives something else, the graph's intelligent
  // connection puts a converter in front of them.
  struct TStreamControlStep {
    StreamType type;
    bool TBuilderSwitches::*on;
    TFilterSlots<32> CVantorixGraphEx::*slots;
    const CLSID* classId;
    const wchar_t* graphName;
    TAnalysisTexts texts;
  };
  static constexpr TStreamControlStep kStreamControlSteps[]{
      {ST_VIDEO, &TBuilderSwitches::VideoAnalysis, &CVantorixGraphEx::videoAnalysis_, &CLSID_VXVideoStreamControlFilter,
       L"Video Analyze Filter",
       {"cannot add video analyze filter.", "cannot find video analyze filter input pin.",
        "cannot connect video analyze filter.", "cannot find video analyze filter output pin.", true}},
      {ST_AUDIO, &TBuilderSwitches::AudioAnalysis, &CVantorixGraphEx::audioAnalysis_, &CLSID_VXAudioStreamControlFilter,
       L"Audio Analyze Filter",
       {"cannot add audio analyze filter.", "cannot find audio analyze filter input pin.",
        "cannot connect audio analyze filter.", "cannot find audio analyze filter output pin.", true}},
  };
  for (const TStreamControlStep& step : kStreamControlSteps) {
    if (type != step.type || !(switches_.*step.on)) continue;
    const HRESULT hr =
        InsertAnalysisFilter(this->*step.slots, *step.classId, step.graphName, step.texts, nullptr, currentPin);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Hands the detection settings to a new analysis filter; `channel` tells
// its events from those of the file's other video streams.
HRESULT CVantorixGraphEx::ConfigureVideoAnalysisFilter(IBaseFilter* filter, uint32_t channel) {
  if (blackFrame_.Enabled) {
    ComPtr<IVXBlackFrameDetectionControl> control;
    const HRESULT hr =
        filter->QueryInterface(IVXBlackFrameDetectionControl::kIID, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !control) {
      BuilderError("ProcessRAWPin", "cannot query interface from video analysis filter.");
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    control->SetBlackFrameDetectionEnabled(1);
    control->SetBFDLevelOfReaction(blackFrame_.LevelOfReaction);
    control->SetBFDPercentDifferenceReaction(blackFrame_.PercentDifferenceReaction);
    control->SetMinimumBlackTime(blackFrame_.MinimumTime);
    control->SetBlackAnalysisCallback(blackFrame_.Owner, channel, blackFrame_.AnalysisCallback);
  }
  if (freezeFrame_.Enabled) {
    ComPtr<IVXFreezeFrameDetectionControl> control;
    const HRESULT hr = filter->QueryInterface(IVXFreezeFrameDetectionControl::kIID,
                                              reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !control) {
      BuilderError("ProcessRAWPin", "cannot query interface from video analysis filter.");
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    control->SetFreezeFrameDetectionEnabled(1);
    control->SetFFDLevelOfReaction(freezeFrame_.LevelOfReaction);
    control->SetFFDPercentDifferenceReaction(freezeFrame_.PercentDifferenceReaction);
    control->SetMinimumFreezeTime(freezeFrame_.MinimumTime);
    control->SetFreezeAnalysisCallback(freezeFrame_.Owner, channel, freezeFrame_.AnalysisCallback);
  }
  return S_OK;
}

