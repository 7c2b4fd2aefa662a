#pragma once
// The filter graph manager over one GStreamer pipeline. Filters join the
// pipeline when added; building happens with the pipeline paused, so that a
// demultiplexer can present its streams; the graph's own state (stopped,
// paused, running) maps onto PAUSED and PLAYING. Media events come from the
// pipeline's bus.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/GstFilter.h"

class CVideoRenderer;

class CFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaSeeking,
                           public IMediaPosition,
                           public IMediaFilter,
                           public IMediaEventEx {
 public:
  CFilterGraph();
  CFilterGraph(const CFilterGraph&) = delete;
  CFilterGraph& operator=(const CFilterGraph&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IFilterGraph, IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT Connect(IPin* output, IPin* input) override;
  HRESULT Render(IPin* output) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;

  // IMediaControl, IMediaFilter
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(int32_t milliseconds, OAFilterState* state) override;
  HRESULT GetClassID(CLSID* classId) override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaSeeking, IMediaPosition
  HRESULT GetDuration(int64_t* duration) override;
  HRESULT GetCurrentPosition(int64_t* current) override;
  HRESULT GetPositions(int64_t* current, int64_t* stop) override;
  HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;
  HRESULT get_Duration(double* seconds) override;
  HRESULT get_CurrentPosition(double* seconds) override;
  HRESULT put_CurrentPosition(double seconds) override;

  // IMediaEvent, IMediaEventEx
  HRESULT GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, int32_t milliseconds) override;
  HRESULT WaitForCompletion(int32_t milliseconds, int32_t* code) override;
  HRESULT FreeEventParams(int32_t code, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT SetNotifyFlags(int32_t flags) override;
  HRESULT GetNotifyFlags(int32_t* flags) override;

  // How long a demultiplexer or decoder may take to show its streams'
  // types while the graph is built (the default suits real files).
  void SetPrerollTimeout(std::chrono::milliseconds timeout) { core_->prerollTimeout = timeout; }

 private:
  struct MediaEvent {
    int32_t code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  ~CFilterGraph();
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  void PostEvent(int32_t code, LONG_PTR param1, LONG_PTR param2);
  void NoteQos(GstMessage* message);
  // An element posted an error; the graph has failed while that element
  // is in it (the error of a filter that left does not count).
  void NoteError(GstObject* source);
  bool StreamFailed() const;
  std::optional<GstClockTime> SinksPosition(GstClockTime* now) const;
  // The pipeline clock's running time, or none without a clock.
  GstClockTime ClockRunningTime() const;
  bool Contains(IBaseFilter* filter) const;
  std::wstring UniqueName(LPCWSTR name) const;
  HRESULT SetPipelineState(GstState state, FILTER_STATE filterState);
  HRESULT SeekTo(REFERENCE_TIME position);
  // Intelligent connection, one search for Connect and Render: `output` to
  // `target`, or (target null) to renderers, through up to `depth` inserted
  // filters, candidates in order of merit.
  HRESULT Search(CGstPin* output, CGstPin* target, int depth);
  HRESULT ConnectToFiltersInGraph(CGstPin* output);
  // Adds a registered filter and connects `output` to one of its inputs.
  ComPtr<IBaseFilter> AddConnectedCandidate(const FilterEntry& entry, CGstPin* output);
  void DisconnectAndRemove(IBaseFilter* filter);
  // Removes `filter`; where it took data along from a stopped graph, the
  // streams start over.
  void RemoveAndRewind(IBaseFilter* filter);
  // The graph pauses or runs: the renderers' sinks take data from now on.
  void OpenSinks();
  // The filters intelligent connection may insert, best merit first: read
  // from the registry once for a build, until the graph is emptied.
  const std::vector<FilterEntry>& Candidates();
  void RewindDemultiplexers();
  // Runs `seek`, a flushing seek that starts streams over; an error a stream
  // posts meanwhile does not fail the graph (OnBusMessage).
  bool StartStreamsOver(const std::function<bool()>& seek);
  // Flushes every pushing output pin, before the pipeline is taken down.
  void FlushEveryStream();

  std::atomic<uint32_t> refCount_{0};
  std::shared_ptr<GraphCore> core_ = std::make_shared<GraphCore>();
  std::vector<ComPtr<IBaseFilter>> filters_;
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;
  bool clockless_ = false;
  // Where the last seek went: running time starts over at 0 there.
  REFERENCE_TIME seekBase_ = 0;
  // Flushing seeks under way (StartStreamsOver).
  std::atomic<int> seeksUnderWay_{0};

  // Video renderers, for the decoders' quality reports that arrive on streaming threads.
  std::mutex renderersMutex_;
  std::vector<CVideoRenderer*> videoRenderers_;

  std::optional<std::vector<FilterEntry>> candidates_;

  mutable std::mutex eventsMutex_;
  std::vector<GstObject*> failedElements_;
  std::condition_variable eventPosted_;
  std::deque<MediaEvent> events_;
  int32_t finalCode_ = 0;
  bool completed_ = false;
  int32_t notifyFlags_ = 0;
};

// Creates the graph's objects and the filters of the registry by class ID:
// CLSID_FilterGraph, CLSID_SystemClock, every registered filter.
HRESULT DShowCreateInstance(const CLSID& classId, REFIID iid, void** object);
