#include "DSVantorix.h"

#include <unistd.h>

#include <new>

#include "platform/DebugOutput.h"
#include "platform/dshow/GstFilter.h"

namespace {

constexpr const char* kClassName = "CDSVantorix";

std::unique_ptr<CVantorixGraphEx> MakeGraphBuilder() {
  return std::unique_ptr<CVantorixGraphEx>(new (std::nothrow) CVantorixGraphEx());
}

}  // namespace

CDSVantorix::CDSVantorix() : m_GraphBuilderFactory(MakeGraphBuilder) {}

CDSVantorix::~CDSVantorix() {
  // The graph's streaming threads may still raise events into the queues
  // until the builder has torn the graph down.
  m_GraphBuilder.reset();
#ifndef VX_DSVANTORIX_IN_PROCESS
  m_BlackFrameQueue = nullptr;
  m_FreezeFrameQueue = nullptr;
#endif
}

void CDSVantorix::SetGraphBuilderFactory(TGraphBuilderFactory factory) {
  TLockGuard lock(m_Lock);
  m_GraphBuilderFactory = std::move(factory);
}

HRESULT CDSVantorix::WithBuilder(const char* method, const std::function<HRESULT(CVantorixGraphEx&)>& call) {
  TLockGuard lock(m_Lock);
  if (!m_GraphBuilder) {
    WriteErrorLine(kClassName, method, "VantorixGraphEx not initialized.");
    return E_FAIL;
  }
  return call(*m_GraphBuilder);
}

// ---- life cycle

HRESULT CDSVantorix::InitValidator() {
  TLockGuard lock(m_Lock);
  // One builder and one pair of queues at a time: the previous ones go first.
  m_GraphBuilder.reset();
#ifndef VX_DSVANTORIX_IN_PROCESS
  m_BlackFrameQueue = nullptr;
  m_FreezeFrameQueue = nullptr;
#endif
  std::unique_ptr<CVantorixGraphEx> builder = m_GraphBuilderFactory();
  // A builder whose graph could not be made cannot build anything.
  if (!builder || builder->GraphBuilder() == nullptr) {
    WriteErrorLine(kClassName, "CDSVantorix", "cannot create graph.");
    return E_FAIL;
  }
  m_GraphBuilder = std::move(builder);
#ifndef VX_DSVANTORIX_IN_PROCESS
  m_BlackFrameQueue = MakeComObject<CVXAnalysisCallback>();
  m_FreezeFrameQueue = MakeComObject<CVXAnalysisCallback>();
#endif
  return S_OK;
}

HRESULT CDSVantorix::RenderFile(const char* FileName) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) {
    // Whatever happens, the previous file's duration no longer applies.
    m_MediaDuration = 0;
    if (FileName == nullptr) return E_POINTER;
    HRESULT result = builder.RenderFile(WideFromUtf8(FileName).c_str());
    IMediaSeeking* seeking = builder.MediaSeeking();
    if (FAILED(result) || seeking == nullptr) {
      WriteErrorLine(kClassName, "RenderFile", "cannot render file.");
      return FAILED(result) ? result : E_FAIL;
    }
    int64_t duration = 0;
    result = seeking->GetDuration(&duration);
    if (FAILED(result)) {
      WriteErrorLine(kClassName, "RenderFile", "cannot get media duration.");
      return result;
    }
    m_MediaDuration = duration;
    return S_OK;
  });
}

HRESULT CDSVantorix::EjectFile() {
  return WithBuilder(__func__, [](CVantorixGraphEx& builder) { return builder.EjectFile(); });
}

// ---- playback

HRESULT CDSVantorix::GetMediaDuration(int64_t* Duration) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) {
    if (Duration == nullptr) return E_POINTER;
    *Duration = 0;
    IMediaSeeking* seeking = builder.MediaSeeking();
    return seeking != nullptr ? seeking->GetDuration(Duration) : E_FAIL;
  });
}

HRESULT CDSVantorix::GetMediaPosition(int64_t* Position) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) {
    if (Position == nullptr) return E_POINTER;
    *Position = 0;
    IMediaSeeking* seeking = builder.MediaSeeking();
    int64_t stop = 0;
    return seeking != nullptr ? seeking->GetPositions(Position, &stop) : E_FAIL;
  });
}

HRESULT CDSVantorix::Play() {
  return WithBuilder(__func__, [](CVantorixGraphEx& builder) {
    return builder.MediaControl() != nullptr ? builder.MediaControl()->Run() : E_FAIL;
  });
}

HRESULT CDSVantorix::Pause() {
  return WithBuilder(__func__, [](CVantorixGraphEx& builder) {
    return builder.MediaControl() != nullptr ? builder.MediaControl()->Pause() : E_FAIL;
  });
}

HRESULT CDSVantorix::Stop() {
  return WithBuilder(__func__, [](CVantorixGraphEx& builder) {
    return builder.MediaControl() != nullptr ? builder.MediaControl()->Stop() : E_FAIL;
  });
}

HRESULT CDSVantorix::GetProgress(double* Progress) {
  return WithBuilder(__func__, [&](CVantorixGraphEx&) {
    if (Progress == nullptr) return E_POINTER;
    if (m_MediaDuration == 0) {
      OutputDebugLine("m_MediaDuration == 0 ");
      *Progress = 0;
      return S_OK;
    }
    int64_t position = 0;
    const HRESULT result = GetMediaPosition(&position);
    if (FAILED(result)) {
      WriteErrorLine(kClassName, "GetProgress", "cannot get media position.");
      return result;
    }
    *Progress = static_cast<double>(position) / static_cast<double>(m_MediaDuration) * 100.0;
    return S_OK;
  });
}

// ---- video renderers

HRESULT CDSVantorix::GetVideoWindowsCount(uint32_t* Count) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) { return builder.GetVideoWindowsCount(Count); });
}

HRESULT CDSVantorix::GetVideoWindow(uint32_t Index, IVideoWindow** VideoWindow) {
  return WithBuilder(__func__,
                     [&](CVantorixGraphEx& builder) { return builder.GetVideoWindow(Index, VideoWindow); });
}

HRESULT CDSVantorix::get_FramesDroppedInRenderer(uint32_t Index, int32_t* pcFrames) {
  return WithBuilder(__func__,
                     [&](CVantorixGraphEx& builder) { return builder.get_FramesDroppedInRenderer(Index, pcFrames); });
}

HRESULT CDSVantorix::get_FramesDrawn(uint32_t Index, int32_t* pcFrames) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) { return builder.get_FramesDrawn(Index, pcFrames); });
}

HRESULT CDSVantorix::get_AvgFrameRate(uint32_t Index, int32_t* piAvgFrameRate) {
  return WithBuilder(__func__,
                     [&](CVantorixGraphEx& builder) { return builder.get_AvgFrameRate(Index, piAvgFrameRate); });
}

HRESULT CDSVantorix::get_Jitter(uint32_t Index, int32_t* iJitter) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) { return builder.get_Jitter(Index, iJitter); });
}

HRESULT CDSVantorix::get_AvgSyncOffset(uint32_t Index, int32_t* piAvg) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) { return builder.get_AvgSyncOffset(Index, piAvg); });
}

HRESULT CDSVantorix::get_DevSyncOffset(uint32_t Index, int32_t* piDev) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) { return builder.get_DevSyncOffset(Index, piDev); });
}

// ---- preference lists

HRESULT CDSVantorix::GetFiltersCount(uint32_t FilterType, uint32_t* Count) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) {
    return builder.FilterLists().FLGetFiltersCount(FilterType, Count);
  });
}

HRESULT CDSVantorix::GetFilterGUID(uint32_t FilterType, uint32_t Index, GUID* guid) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) {
    return builder.FilterLists().FLGetFilterGUID(FilterType, Index, guid);
  });
}

HRESULT CDSVantorix::AddFilter(uint32_t FilterType, GUID guid) {
  return WithBuilder(__func__,
                     [&](CVantorixGraphEx& builder) { return builder.FilterLists().FLAddFilter(FilterType, guid); });
}

HRESULT CDSVantorix::DeleteFilter(uint32_t FilterType, uint32_t Index) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) {
    return builder.FilterLists().FLDeleteFilter(FilterType, Index);
  });
}

// ---- the hosting process; neither touches the object's state

HRESULT CDSVantorix::GetProcessID(uint32_t* ProcessID) {
  if (ProcessID == nullptr) return E_POINTER;
  *ProcessID = static_cast<uint32_t>(getpid());
  return S_OK;
}

HRESULT CDSVantorix::ShutDownProcess() {
#ifdef VX_DSVANTORIX_IN_PROCESS
  return S_OK;  // the process is the client's
#else
  EndHostingProcess(0);
#endif
}

// ---- switches

HRESULT CDSVantorix::GetSwitch(const char* method, bool TBuilderSwitches::*field, int32_t* value) {
  return WithBuilder(method, [&](CVantorixGraphEx& builder) {
    if (value == nullptr) return E_POINTER;
    *value = builder.Switches().*field ? 1 : 0;
    return S_OK;
  });
}

HRESULT CDSVantorix::SetSwitch(const char* method, bool TBuilderSwitches::*field, int32_t value) {
  return WithBuilder(method, [&](CVantorixGraphEx& builder) {
    builder.Switches().*field = value != 0;
    return S_OK;
  });
}

// The getter and the setter of one switch, named as the interface names them.
#define VX_BUILDER_SWITCH(Name)                                                                  \
  HRESULT CDSVantorix::Get##Name(int32_t* Name) { return GetSwitch(__func__, &TBuilderSwitches::Name, Name); } \
  HRESULT CDSVantorix::Set##Name(int32_t Name) { return SetSwitch(__func__, &TBuilderSwitches::Name, Name); }

VX_BUILDER_SWITCH(FastRender)
VX_BUILDER_SWITCH(DecodeVideoStreams)
VX_BUILDER_SWITCH(DecodeAudioStreams)
VX_BUILDER_SWITCH(RenderVideoStreams)
VX_BUILDER_SWITCH(RenderAudioStreams)

// ---- what the last build used

HRESULT CDSVantorix::GetUsedFiltersCount(uint32_t* Count) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) { return builder.GetUsedFiltersCount(Count); });
}

HRESULT CDSVantorix::GetUsedFilterGUID(uint32_t Index, GUID* FilterGUID) {
  return WithBuilder(__func__,
                     [&](CVantorixGraphEx& builder) { return builder.GetUsedFilterGUID(Index, FilterGUID); });
}

HRESULT CDSVantorix::GetFirstVideoAvgTimePerFrame(int64_t* AvgTimePerFrame) {
  return WithBuilder(__func__, [&](CVantorixGraphEx& builder) {
    if (AvgTimePerFrame == nullptr) return E_POINTER;
    *AvgTimePerFrame = builder.FirstVideoAvgTimePerFrame();
    return S_OK;
  });
}
