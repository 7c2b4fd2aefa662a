// Black-frame and freeze-frame detection of the local server's validator:
// the settings live in the builder, which hands them to each analysis
// filter at the next RenderFile; the events come back through the
// validator's own two queues.

#include "DSVantorix.h"

namespace {

constexpr auto kBlackFrame = &CVantorixGraphEx::BlackFrameDetection;
constexpr auto kFreezeFrame = &CVantorixGraphEx::FreezeFrameDetection;

}  // namespace

template <class T>
HRESULT CDSVantorix::GetDetectionSetting(const char* method, TDetectionKind kind, T TDetectionSettings::*field,
                                         T* value) {
  return WithBuilder(method, [&](CVantorixGraphEx& builder) {
    if (value == nullptr) return E_POINTER;
    *value = (builder.*kind)().*field;
    return S_OK;
  });
}

template <class T>
HRESULT CDSVantorix::SetDetectionSetting(const char* method, TDetectionKind kind, T TDetectionSettings::*field,
                                         T value) {
  return WithBuilder(method, [&](CVantorixGraphEx& builder) {
    (builder.*kind)().*field = value;
    return S_OK;
  });
}

HRESULT CDSVantorix::GetDetectionEnabled(const char* method, TDetectionKind kind, int32_t* enabled) {
  return WithBuilder(method, [&](CVantorixGraphEx& builder) {
    if (enabled == nullptr) return E_POINTER;
    *enabled = (builder.*kind)().Enabled ? 1 : 0;
    return S_OK;
  });
}

// The client's channel and callback are not used: the filter's events go
// into the validator's own queue, tagged with the client's owner.
HRESULT CDSVantorix::SetAnalysisCallback(const char* method, TDetectionKind kind, TEventQueue queue, uint32_t owner) {
  return WithBuilder(method, [&](CVantorixGraphEx& builder) {
    TDetectionSettings& settings = (builder.*kind)();
    settings.Owner = owner;
    settings.AnalysisCallback = (this->*queue).Get();
    return S_OK;
  });
}

HRESULT CDSVantorix::GetNextAnalysisEvent(const char* method, TEventQueue queue, uint32_t* Owner,
                                          uint32_t* Streamtype, uint32_t* Channel, uint32_t* EventType,
                                          int64_t* StartTime, int64_t* EndTime, uint32_t* Flags) {
  return WithBuilder(method, [&](CVantorixGraphEx&) {
    return (this->*queue)->GetNextEvent(Owner, Streamtype, Channel, EventType, StartTime, EndTime, Flags);
  });
}

// The ten methods of one detection-control interface: `Kind` is Black or
// Freeze, `Short` BFD or FFD, as the interfaces name them.
#define VX_DETECTION_CONTROL(Kind, Short, settings, queue)                                                        \
  HRESULT CDSVantorix::Get##Kind##FrameDetectionEnabled(int32_t* Enabled) {                                    \
    return GetDetectionEnabled(__func__, settings, Enabled);                                                   \
  }                                                                                                            \
  HRESULT CDSVantorix::Set##Kind##FrameDetectionEnabled(int32_t Enabled) {                                     \
    return SetDetectionSetting(__func__, settings, &TDetectionSettings::Enabled, Enabled != 0);                \
  }                                                                                                            \
  HRESULT CDSVantorix::Get##Short##LevelOfReaction(uint32_t* Level) {                                          \
    return GetDetectionSetting(__func__, settings, &TDetectionSettings::LevelOfReaction, Level);               \
  }                                                                                                            \
  HRESULT CDSVantorix::Set##Short##LevelOfReaction(uint32_t Level) {                                           \
    return SetDetectionSetting(__func__, settings, &TDetectionSettings::LevelOfReaction, Level);               \
  }                                                                                                            \
  HRESULT CDSVantorix::Get##Short##PercentDifferenceReaction(double* Percent) {                                \
    return GetDetectionSetting(__func__, settings, &TDetectionSettings::PercentDifferenceReaction, Percent);   \
  }                                                                                                            \
  HRESULT CDSVantorix::Set##Short##PercentDifferenceReaction(double Percent) {                                 \
    return SetDetectionSetting(__func__, settings, &TDetectionSettings::PercentDifferenceReaction, Percent);   \
  }                                                                                                            \
  HRESULT CDSVantorix::GetMinimum##Kind##Time(int64_t* Time) {                                                 \
    return GetDetectionSetting(__func__, settings, &TDetectionSettings::MinimumTime, Time);                    \
  }                                                                                                            \
  HRESULT CDSVantorix::SetMinimum##Kind##Time(int64_t Time) {                                                  \
    return SetDetectionSetting(__func__, settings, &TDetectionSettings::MinimumTime, Time);                    \
  }                                                                                                            \
  HRESULT CDSVantorix::Set##Kind##AnalysisCallback(uint32_t Owner, uint32_t /*Channel*/,                       \
                                                   IVXAnalysisCallback* /*AnalysisCallback*/) {                \
    return SetAnalysisCallback(__func__, settings, queue, Owner);                                              \
  }                                                                                                            \
  HRESULT CDSVantorix::GetNext##Short##AnalysisEvent(uint32_t* Owner, uint32_t* Streamtype, uint32_t* Channel, \
                                                     uint32_t* EventType, int64_t* StartTime, int64_t* EndTime, \
                                                     uint32_t* Flags) {                                        \
    return GetNextAnalysisEvent(__func__, queue, Owner, Streamtype, Channel, EventType, StartTime, EndTime,    \
                                Flags);                                                                        \
  }

VX_DETECTION_CONTROL(Black, BFD, kBlackFrame, &CDSVantorix::m_BlackFrameQueue)
VX_DETECTION_CONTROL(Freeze, FFD, kFreezeFrame, &CDSVantorix::m_FreezeFrameQueue)
