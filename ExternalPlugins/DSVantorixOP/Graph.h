#pragma once
// One filter graph with the control interfaces the validator needs, and the
// pin and filter operations out of which the validation-graph builder
// assembles and tears down its graphs. Every failure writes one debugger
// line "rqx: Error in CGraph::<method> - <reason>" and is returned.
//
// The graph and every filter are made through a creation function (the
// graph layer's by default), so that tests can hand in graphs and filters
// that fail at chosen steps.

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/dshow/DShow.h"

using CreateInstanceFunction = std::function<HRESULT(const CLSID& classId, REFIID iid, void** object)>;

class CGraph {
 public:
  // `withClock`: the graph plays against the system reference clock;
  // without it, as fast as its filters allow. Construction never fails
  // outward: a graph that could not be built holds no interfaces and every
  // operation that needs one fails.
  explicit CGraph(bool withClock, CreateInstanceFunction create = {});
  ~CGraph();
  CGraph(const CGraph&) = delete;
  CGraph& operator=(const CGraph&) = delete;

  // Creates `classId` into `slot` and adds it to the graph under `name`.
  HRESULT AddFilter(const CLSID& classId, ComPtr<IBaseFilter>* slot, const wchar_t* name);
  // Removes the slot's filter from the graph and clears the slot; a failed
  // removal leaves the filter in the slot and in the graph.
  HRESULT RemoveFilter(ComPtr<IBaseFilter>* slot);
  // Stops the graph and waits, a bounded number of polls, until it reports stopped.
  HRESULT Stop();
  // First pin of `direction` (and `name`, unless empty); S_FALSE when none.
  HRESULT FindPinOnFilter(IBaseFilter* filter, const wchar_t* name, PIN_DIRECTION direction, ComPtr<IPin>* pin);
  HRESULT DisconnectPin(IPin* pin);
  HRESULT DisconnectFilter(IBaseFilter* filter);
  // The filter behind the first connected input pin; S_FALSE when none.
  HRESULT FindUpStreamConnectedFilter(IBaseFilter* filter, ComPtr<IBaseFilter>* upstream);
  // Disconnects and removes everything downstream of `filter`.
  HRESULT NukeDownFilter(IBaseFilter* filter);
  // Average time per frame of the first connected video input; S_FALSE and 0 when none.
  HRESULT GetVideoRenderFilterFPS(IBaseFilter* filter, REFERENCE_TIME* avgTimePerFrame);
  // Disconnects and removes every filter in the graph.
  HRESULT DisassembleGraph();

  IGraphBuilder* GraphBuilder() const { return graphBuilder_.Get(); }
  IMediaControl* MediaControl() const { return mediaControl_.Get(); }
  IMediaPosition* MediaPosition() const { return mediaPosition_.Get(); }
  IMediaSeeking* MediaSeeking() const { return mediaSeeking_.Get(); }
  IMediaFilter* MediaFilter() const { return mediaFilter_.Get(); }
  IMediaEvent* MediaEvent() const { return mediaEvent_.Get(); }
  IMediaEventEx* MediaEventEx() const { return mediaEventEx_.Get(); }
  IReferenceClock* ReferenceClock() const { return referenceClock_.Get(); }

 protected:
  // Removes, one at a time, every filter in the graph for which `remove`
  // answers true (restarting the enumeration after each removal); a removal
  // that fails ends the walk with its result.
  struct TRemovalTexts {
    const char* className;
    const char* method;
    const char* enumFailed;
    const char* resetFailed;       // null: the enumeration is not reset
    const char* disconnectFailed;  // null: a failed disconnection is not reported
    const char* removeFailed = nullptr;  // written after the removal's own line; null: nothing more
  };
  HRESULT RemoveFiltersWhere(const std::function<bool(IBaseFilter*)>& remove, const TRemovalTexts& texts);
  HRESULT CreateInstance(const CLSID& classId, REFIID iid, void** object) const;

 private:
  bool QueryControlInterfaces();
  bool SetUpClock(bool withClock);
  void ReleaseAll();
  void StopIfRunning();

  CreateInstanceFunction create_;
  ComPtr<IGraphBuilder> graphBuilder_;
  ComPtr<IMediaControl> mediaControl_;
  ComPtr<IMediaPosition> mediaPosition_;
  ComPtr<IMediaSeeking> mediaSeeking_;
  ComPtr<IMediaFilter> mediaFilter_;
  ComPtr<IMediaEvent> mediaEvent_;
  ComPtr<IMediaEventEx> mediaEventEx_;
  ComPtr<IReferenceClock> referenceClock_;
  // COM is balanced on the thread that initialised it.
  std::thread::id owningThread_;
  bool comInitialized_ = false;
};

// Writes "rqx: Error in <className>::<method> - <reason>".
void WriteErrorLine(const char* className, const char* method, const char* reason);
