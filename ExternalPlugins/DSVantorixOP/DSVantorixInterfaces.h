#pragma once
// The interfaces of the playback validator object and of its analysis
// events, as they cross between a client and the validator's server
// process. Each is declared from its method list, which also gives its proxy
// and stub (DSVantorixInterfaces.cpp); IVideoWindow crosses too, its owner as
// the X11 ID of the owner window.

#include <cstdint>

#include "platform/VideoWindow.h"
#include "platform/com/Marshal.h"

// Receives the black-frame and freeze-frame detections of a video analysis filter.
#define VX_IVXANALYSISCALLBACK_METHODS(METHOD)                                                           \
  METHOD(OnAnalysisEvent,                                                                               \
         (uint32_t Owner, uint32_t Streamtype, uint32_t Channel, uint32_t EventType, int64_t StartTime, \
          int64_t EndTime, uint32_t Flags),                                                             \
         (Owner, Streamtype, Channel, EventType, StartTime, EndTime, Flags))

struct IVXAnalysisCallback : IUnknown {
  static constexpr IID kIID{0x66FF6EBA, 0xFE66, 0x466F, {0x8F, 0x84, 0x31, 0x52, 0xBF, 0x45, 0x86, 0x03}};
  VX_COM_METHODS(VX_IVXANALYSISCALLBACK_METHODS)

 protected:
  ~IVXAnalysisCallback() = default;
};

#define VX_IDSVANTORIX_METHODS(METHOD)                                                          \
  METHOD(InitValidator, (), ())                                                                \
  METHOD(RenderFile, (const char* FileName), (FileName))                                       \
  METHOD(EjectFile, (), ())                                                                    \
  METHOD(GetMediaDuration, (int64_t * Duration), (Duration))                                   \
  METHOD(GetMediaPosition, (int64_t * Position), (Position))                                   \
  METHOD(Play, (), ())                                                                         \
  METHOD(Pause, (), ())                                                                        \
  METHOD(Stop, (), ())                                                                         \
  METHOD(GetProgress, (double* Progress), (Progress))                                          \
  METHOD(GetVideoWindowsCount, (uint32_t * Count), (Count))                                    \
  METHOD(GetVideoWindow, (uint32_t Index, IVideoWindow * *VideoWindow), (Index, VideoWindow))  \
  METHOD(get_FramesDroppedInRenderer, (uint32_t Index, int32_t * pcFrames), (Index, pcFrames)) \
  METHOD(get_FramesDrawn, (uint32_t Index, int32_t * pcFrames), (Index, pcFrames))             \
  METHOD(get_AvgFrameRate, (uint32_t Index, int32_t * piAvgFrameRate), (Index, piAvgFrameRate)) \
  METHOD(get_Jitter, (uint32_t Index, int32_t * iJitter), (Index, iJitter))                    \
  METHOD(get_AvgSyncOffset, (uint32_t Index, int32_t * piAvg), (Index, piAvg))                 \
  METHOD(get_DevSyncOffset, (uint32_t Index, int32_t * piDev), (Index, piDev))                 \
  METHOD(GetFiltersCount, (uint32_t FilterType, uint32_t * Count), (FilterType, Count))        \
  METHOD(GetFilterGUID, (uint32_t FilterType, uint32_t Index, GUID * guid), (FilterType, Index, guid)) \
  METHOD(AddFilter, (uint32_t FilterType, GUID guid), (FilterType, guid))                      \
  METHOD(DeleteFilter, (uint32_t FilterType, uint32_t Index), (FilterType, Index))             \
  METHOD(GetProcessID, (uint32_t * ProcessID), (ProcessID))                                    \
  METHOD(ShutDownProcess, (), ())                                                              \
  METHOD(GetFastRender, (int32_t * FastRender), (FastRender))                                  \
  METHOD(SetFastRender, (int32_t FastRender), (FastRender))                                    \
  METHOD(GetDecodeVideoStreams, (int32_t * DecodeVideoStreams), (DecodeVideoStreams))          \
  METHOD(SetDecodeVideoStreams, (int32_t DecodeVideoStreams), (DecodeVideoStreams))            \
  METHOD(GetDecodeAudioStreams, (int32_t * DecodeAudioStreams), (DecodeAudioStreams))          \
  METHOD(SetDecodeAudioStreams, (int32_t DecodeAudioStreams), (DecodeAudioStreams))            \
  METHOD(GetRenderVideoStreams, (int32_t * RenderVideoStreams), (RenderVideoStreams))          \
  METHOD(SetRenderVideoStreams, (int32_t RenderVideoStreams), (RenderVideoStreams))            \
  METHOD(GetRenderAudioStreams, (int32_t * RenderAudioStreams), (RenderAudioStreams))          \
  METHOD(SetRenderAudioStreams, (int32_t RenderAudioStreams), (RenderAudioStreams))            \
  METHOD(GetUsedFiltersCount, (uint32_t * Count), (Count))                                     \
  METHOD(GetUsedFilterGUID, (uint32_t Index, GUID * FilterGUID), (Index, FilterGUID))          \
  METHOD(GetFirstVideoAvgTimePerFrame, (int64_t * AvgTimePerFrame), (AvgTimePerFrame))

struct IDSVantorix : IUnknown {
  static constexpr IID kIID{0xF814481B, 0xA2AC, 0x4990, {0x93, 0x5A, 0xC5, 0x94, 0x2B, 0xB6, 0xF1, 0x1C}};
  VX_COM_METHODS(VX_IDSVANTORIX_METHODS)

 protected:
  ~IDSVantorix() = default;
};

#define VX_IVXBLACKFRAMEDETECTIONCONTROL_METHODS(METHOD)                                                    \
  METHOD(GetBlackFrameDetectionEnabled, (int32_t * Enabled), (Enabled))                                     \
  METHOD(SetBlackFrameDetectionEnabled, (int32_t Enabled), (Enabled))                                       \
  METHOD(GetBFDLevelOfReaction, (uint32_t * Level), (Level))                                                \
  METHOD(SetBFDLevelOfReaction, (uint32_t Level), (Level))                                                  \
  METHOD(GetBFDPercentDifferenceReaction, (double* Percent), (Percent))                                     \
  METHOD(SetBFDPercentDifferenceReaction, (double Percent), (Percent))                                      \
  METHOD(GetMinimumBlackTime, (int64_t * Time), (Time))                                                     \
  METHOD(SetMinimumBlackTime, (int64_t Time), (Time))                                                       \
  METHOD(SetBlackAnalysisCallback, (uint32_t Owner, uint32_t Channel, IVXAnalysisCallback * AnalysisCallback), \
         (Owner, Channel, AnalysisCallback))                                                                \
  METHOD(GetNextBFDAnalysisEvent,                                                                           \
         (uint32_t * Owner, uint32_t * Streamtype, uint32_t * Channel, uint32_t * EventType, int64_t * StartTime, \
          int64_t * EndTime, uint32_t * Flags),                                                             \
         (Owner, Streamtype, Channel, EventType, StartTime, EndTime, Flags))

struct IVXBlackFrameDetectionControl : IUnknown {
  static constexpr IID kIID{0xB6AE9A57, 0x7FA0, 0x4137, {0xBD, 0x61, 0x64, 0x4D, 0x2D, 0xAB, 0x52, 0x4F}};
  VX_COM_METHODS(VX_IVXBLACKFRAMEDETECTIONCONTROL_METHODS)

 protected:
  ~IVXBlackFrameDetectionControl() = default;
};

#define VX_IVXFREEZEFRAMEDETECTIONCONTROL_METHODS(METHOD)                                                    \
  METHOD(GetFreezeFrameDetectionEnabled, (int32_t * Enabled), (Enabled))                                     \
  METHOD(SetFreezeFrameDetectionEnabled, (int32_t Enabled), (Enabled))                                       \
  METHOD(GetFFDLevelOfReaction, (uint32_t * Level), (Level))                                                 \
  METHOD(SetFFDLevelOfReaction, (uint32_t Level), (Level))                                                   \
  METHOD(GetFFDPercentDifferenceReaction, (double* Percent), (Percent))                                      \
  METHOD(SetFFDPercentDifferenceReaction, (double Percent), (Percent))                                       \
  METHOD(GetMinimumFreezeTime, (int64_t * Time), (Time))                                                     \
  METHOD(SetMinimumFreezeTime, (int64_t Time), (Time))                                                       \
  METHOD(SetFreezeAnalysisCallback, (uint32_t Owner, uint32_t Channel, IVXAnalysisCallback * AnalysisCallback), \
         (Owner, Channel, AnalysisCallback))                                                                 \
  METHOD(GetNextFFDAnalysisEvent,                                                                            \
         (uint32_t * Owner, uint32_t * Streamtype, uint32_t * Channel, uint32_t * EventType, int64_t * StartTime, \
          int64_t * EndTime, uint32_t * Flags),                                                              \
         (Owner, Streamtype, Channel, EventType, StartTime, EndTime, Flags))

struct IVXFreezeFrameDetectionControl : IUnknown {
  static constexpr IID kIID{0xF8AF5129, 0x7D5C, 0x4279, {0x9C, 0x53, 0xBB, 0x95, 0x4E, 0x35, 0x90, 0x9A}};
  VX_COM_METHODS(VX_IVXFREEZEFRAMEDETECTIONCONTROL_METHODS)

 protected:
  ~IVXFreezeFrameDetectionControl() = default;
};

// The methods of IVideoWindow (platform/VideoWindow.h) in its order.
#define VX_IVIDEOWINDOW_METHODS(METHOD)                                                            \
  METHOD(put_Owner, (HWND owner), (owner))                                                         \
  METHOD(put_WindowStyle, (int32_t style), (style))                                                \
  METHOD(SetWindowPosition, (int32_t left, int32_t top, int32_t width, int32_t height),            \
         (left, top, width, height))                                                               \
  METHOD(put_Visible, (int32_t visible), (visible))
