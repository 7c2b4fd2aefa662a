#pragma once
// The validator object a client drives to check media files by playback: it
// owns one validation-graph builder, forwards the client's preference lists
// and switches to it, builds and plays the graph of one file at a time and
// reports duration, position, progress, video windows and renderer figures.
// The local server also serves black-frame and freeze-frame detection with
// two event queues of its own, and its ShutDownProcess ends the process.
//
// The in-process build compiles this class with VX_DSVANTORIX_IN_PROCESS:
// then its class is CLSID_DSVantorixIP (else CLSID_DSVantorixOP), it has
// neither the queues nor the detection-control interfaces, and
// ShutDownProcess leaves the client's process alone.
//
// One object serves calls from several threads of the server: every method
// that touches its state takes the object's lock.

#include <functional>
#include <memory>

#include "ExternalPlugins/DSVantorixOP/DSVantorixClassIds.h"
#include "ExternalPlugins/DSVantorixOP/Thread.h"
#include "ExternalPlugins/DSVantorixOP/VXAnalysisCallback.h"
#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"
#include "platform/Sync.h"
#include "platform/com/Atl.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorixInterfaces.h"

class CDSVantorix;
#ifdef VX_DSVANTORIX_IN_PROCESS
using CDSVantorixRoot = CComObjectRootEx<IDSVantorix>;
using CDSVantorixCoClass = CComCoClass<CDSVantorix, CLSID_DSVantorixIP>;
#else
using CDSVantorixRoot = CComObjectRootEx<IDSVantorix, IVXBlackFrameDetectionControl, IVXFreezeFrameDetectionControl>;
using CDSVantorixCoClass = CComCoClass<CDSVantorix, CLSID_DSVantorixOP>;
#endif

// Declares an implementation of each method of an interface's method list.
#define VX_DSVANTORIX_OVERRIDE(name, params, args) HRESULT name params override;

// Makes the builder InitValidator uses; null when it could not be made.
using TGraphBuilderFactory = std::function<std::unique_ptr<CVantorixGraphEx>()>;

class CDSVantorix : public CDSVantorixRoot, public CDSVantorixCoClass {
 public:
  CDSVantorix();
  ~CDSVantorix() override;

  VX_IDSVANTORIX_METHODS(VX_DSVANTORIX_OVERRIDE)
#ifndef VX_DSVANTORIX_IN_PROCESS
  VX_IVXBLACKFRAMEDETECTIONCONTROL_METHODS(VX_DSVANTORIX_OVERRIDE)
  VX_IVXFREEZEFRAMEDETECTIONCONTROL_METHODS(VX_DSVANTORIX_OVERRIDE)
#endif

  // Seams for tests: how InitValidator makes its builder, and the builder
  // it made (null before InitValidator), through which a test plays the
  // analysis filter that raises events.
  void SetGraphBuilderFactory(TGraphBuilderFactory factory);
  CVantorixGraphEx* GraphBuilder() const { return m_GraphBuilder.get(); }

 private:
  // Runs `call` on the builder under the object's lock; without a builder
  // writes "<method> - VantorixGraphEx not initialized." and answers E_FAIL.
  HRESULT WithBuilder(const char* method, const std::function<HRESULT(CVantorixGraphEx&)>& call);
  HRESULT GetSwitch(const char* method, bool TBuilderSwitches::*field, int32_t* value);
  HRESULT SetSwitch(const char* method, bool TBuilderSwitches::*field, int32_t value);

#ifndef VX_DSVANTORIX_IN_PROCESS
  using TDetectionKind = TDetectionSettings& (CVantorixGraphEx::*)();
  template <class T>
  HRESULT GetDetectionSetting(const char* method, TDetectionKind kind, T TDetectionSettings::*field, T* value);
  template <class T>
  HRESULT SetDetectionSetting(const char* method, TDetectionKind kind, T TDetectionSettings::*field, T value);
  HRESULT GetDetectionEnabled(const char* method, TDetectionKind kind, int32_t* enabled);
  using TEventQueue = ComPtr<CVXAnalysisCallback> CDSVantorix::*;
  HRESULT SetAnalysisCallback(const char* method, TDetectionKind kind, TEventQueue queue, uint32_t owner);
  HRESULT GetNextAnalysisEvent(const char* method, TEventQueue queue, uint32_t* Owner, uint32_t* Streamtype,
                               uint32_t* Channel, uint32_t* EventType, int64_t* StartTime, int64_t* EndTime,
                               uint32_t* Flags);
#endif

  int64_t m_MediaDuration = 0;  // of the last successful RenderFile, 100-ns units
  CDestroyThread m_DestroyThread;
  std::unique_ptr<CVantorixGraphEx> m_GraphBuilder;
#ifndef VX_DSVANTORIX_IN_PROCESS
  // Each queue is owned through one reference; the builder borrows them.
  ComPtr<CVXAnalysisCallback> m_BlackFrameQueue;
  ComPtr<CVXAnalysisCallback> m_FreezeFrameQueue;
#endif
  TGraphBuilderFactory m_GraphBuilderFactory;
  TCriticalSection m_Lock;
};
