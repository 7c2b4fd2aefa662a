// The analysis step of a stream on its way to the renderer: a video
// analysis filter, configured with the black-frame and freeze-frame
// detection settings, in front of every video renderer while a detection is
// enabled, and the audio stream-control filter while audio analysis is on.
// A build with other analysis filters supplies this file of its own.

#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"

HRESULT CVantorixGraphEx::InsertAnalysisFilters(StreamType type, ComPtr<IPin>* currentPin) {
  if (type == ST_VIDEO && (blackFrame_.Enabled || freezeFrame_.Enabled)) {
    static constexpr TAnalysisTexts kVideoTexts{
        "cannot add video analysis filter.", "cannot find video analyze filter input pin.",
        "cannot connect video analyze filter.", "cannot find video analyze filter output pin."};
    return InsertAnalysisFilter(videoAnalysis_, CLSID_VideoAnalyzeFilter, L"Video Analyze Filter", kVideoTexts,
                                &CVantorixGraphEx::ConfigureVideoAnalysisFilter, currentPin);
  }
  if (type == ST_AUDIO && switches_.AudioAnalysis) {
    static constexpr TAnalysisTexts kAudioTexts{
        "cannot add audio analyze filter.", "cannot find audio analyze filter input pin.",
        "cannot connect audio analyze filter.", "cannot find audio analyze filter output pin."};
    return InsertAnalysisFilter(audioAnalysis_, CLSID_VXAudioStreamControlFilter, L"Audio Analyze Filter",
                                kAudioTexts, nullptr, currentPin);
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

