#pragma once
// A filter is a GStreamer element (or a bin) in the graph's pipeline; its
// pins are the element's pads. The flow out of each output pin follows
// PadFlow.h: data already flowing through the filter waits for its
// downstream filter instead of failing as unlinked, and the wait tells when
// the pin's caps, and so its media types, are known.

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/DShow.h"
#include "platform/dshow/PadFlow.h"

class CGstFilter;

// Running times of what a sink has rendered since the stream (re)started.
struct RenderedSpan {
  // Start of the earliest buffer; none while nothing was rendered.
  GstClockTime first = GST_CLOCK_TIME_NONE;
  GstClockTime lastStart = GST_CLOCK_TIME_NONE;  // start of the latest buffer
  GstClockTime lastEnd = GST_CLOCK_TIME_NONE;    // end of the latest buffer
  bool ended = false;                            // the stream's end has arrived
};

// What the filters of one graph share with it.
struct GraphCore {
  GstElement* pipeline = nullptr;
  // How long the waits of one build (for data to tell the media types, for
  // a streaming thread to come back before a cut) may take together.
  std::chrono::milliseconds prerollTimeout{5000};
  // The build's deadline: set by its first wait, cleared when the graph is
  // emptied for the next file. Taken on the graph's thread only.
  std::optional<std::chrono::steady_clock::time_point> buildDeadline;
  std::chrono::steady_clock::time_point BuildDeadline() {
    if (!buildDeadline) buildDeadline = std::chrono::steady_clock::now() + prerollTimeout;
    return *buildDeadline;
  }
  // Set when the pipeline reports an error, so that no wait outlasts it.
  std::atomic<bool> failed{false};
  // Set once the graph is paused or run: the renderers' sinks take data
  // (while the graph is built they hold it, PadFlow.h invariant 1).
  std::atomic<bool> sinksOpen{false};
};

class CGstPin final : public IPin {
 public:
  // `name` empty: the pad's name.
  CGstPin(CGstFilter* filter, GstPad* pad, PIN_DIRECTION direction, std::wstring name = {});
  ~CGstPin();
  CGstPin(const CGstPin&) = delete;
  CGstPin& operator=(const CGstPin&) = delete;

  // A pin lives and dies with its filter: references count on the filter.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;

  GstPad* Pad() const { return pad_; }
  PIN_DIRECTION Direction() const { return direction_; }
  const std::wstring& Name() const { return name_; }
  CGstFilter* Filter() const { return filter_; }
  CGstPin* Peer() const;

  // The caps this output pin can deliver: what flows through it once data
  // has arrived (waiting for it where data is on its way), else what its pad
  // could produce. A converter's pin offers everything it can convert to.
  GstCaps* OfferedCaps();
  void SetOffersAllCaps() { offersAllCaps_ = true; }
  // A source pin's caps, known without data (the type of a file).
  void SetPresetCaps(GstCaps* caps);
  // What this input pin takes of `caps` (the filter asked as well), or null.
  GstCaps* Agree(GstCaps* caps);
  bool Accepts(GstCaps* caps);
  // The caps the pin's connection was made with (a reference for the
  // caller), or null while it is not connected.
  GstCaps* ConnectionCaps() const;

  // The flow out of an output pin (an input pin has none).
  TPadFlow& Flow() { return *flow_; }
  // Waits until the output pin's flow is prerolled, the graph fails or
  // `deadline` passes.
  bool WaitPrerolled(std::chrono::steady_clock::time_point deadline);

 private:
  HRESULT Link(CGstPin* input, GstCaps* caps);
  void ClearConnection();
  // A converter's output: every format it makes of what its input takes in.
  GstCaps* ConvertibleCaps();

  CGstFilter* const filter_;
  GstPad* const pad_;
  const PIN_DIRECTION direction_;
  const std::wstring name_;
  bool offersAllCaps_ = false;
  GstCaps* presetCaps_ = nullptr;

  // Connection state, changed by the graph's thread.
  CGstPin* peer_ = nullptr;
  AM_MEDIA_TYPE connectionType_;
  GstCaps* connectionCaps_ = nullptr;

  // Guards connectionCaps_, which streaming threads read.
  mutable std::mutex mutex_;
  std::optional<TPadFlow> flow_;
};

class CGstFilter : public IBaseFilter {
 public:
  // Takes ownership of `element` (a floating reference is sunk).
  CGstFilter(const CLSID& classId, GstElement* element);
  CGstFilter(const CGstFilter&) = delete;
  CGstFilter& operator=(const CGstFilter&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT GetClassID(CLSID* classId) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** pins) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

  GstElement* Element() const { return element_; }
  const CLSID& ClassId() const { return classId_; }
  GraphCore* Core() const { return core_.get(); }
  void SetCore(std::shared_ptr<GraphCore> core) { core_ = std::move(core); }
  bool Active() const { return active_; }
  std::vector<CGstPin*> Pins() const;

  // Puts the filter's elements into the pipeline (locked in the null state
  // until the filter is activated) and takes them out again.
  virtual void EnterPipeline();
  void LeavePipeline();
  // Brings the elements to the pipeline's state once ReadyToStart; called
  // when the filter's connections are made, so that pads activate with their
  // peers known.
  virtual void Activate();

  // Hooks for the filters built on this class.
  virtual bool ReadyToStart() const;
  virtual HRESULT CheckInputType(const AM_MEDIA_TYPE* type);
  virtual HRESULT OnInputConnected(CGstPin* pin);
  virtual HRESULT OnOutputConnected(CGstPin* pin);
  // Called once `pin` has lost its connection.
  virtual void OnDisconnected(CGstPin* pin);
  // Turns every wait in this filter and in the part of the graph it feeds
  // into Dropping, so that a streaming thread held there goes back upstream
  // with success (PadFlow.h, invariant 3).
  virtual void DrainStreams();
  // Once the filter is fed again: the waits that DrainStreams turned into
  // Dropping wait (or flow) again as their connections say.
  virtual void ResumeStreams();
  // The stream's duration where the filter knows it better than GStreamer.
  virtual bool KnownDuration(REFERENCE_TIME* duration) const;
  // The running-time span this filter has rendered: false for a filter that
  // is no sink; a sink that has rendered nothing yet gives an empty span.
  virtual bool Rendered(RenderedSpan* span) const;

 protected:
  virtual ~CGstFilter();
  virtual void* QueryExtraInterface(REFIID iid);
  // Adds a pin for `pad` (of the filter's element or one of its helpers).
  CGstPin* AddPin(GstPad* pad, PIN_DIRECTION direction, std::wstring name = {});
  // Pins for the element's pads that exist now.
  void AddExistingPins();
  // Elements of the filter besides the main one (demultiplexer chains),
  // put into the pipeline locked in the null state.
  void AddHelperElement(GstElement* element);
  // The main element first, then the helpers.
  std::vector<GstElement*> Elements() const;

 private:
  const CLSID classId_;
  GstElement* const element_;
  std::atomic<uint32_t> refCount_{0};
  std::shared_ptr<GraphCore> core_;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
  FILTER_STATE state_ = State_Stopped;
  std::atomic<bool> active_{false};
  mutable std::mutex pinsMutex_;
  std::vector<std::unique_ptr<CGstPin>> pins_;
  std::vector<GstElement*> helpers_;
};

// A filter over one element with static pads (decoders, converters). A
// converter's output offers every format it can convert to.
// A converter starts only once its output is connected: it then negotiates
// its output format with the filter downstream, while data waits upstream.
class CElementFilter final : public CGstFilter {
 public:
  CElementFilter(const CLSID& classId, GstElement* element, bool converter);
  bool ReadyToStart() const override;

 private:
  const bool converter_;
};

// A new filter with its first reference.
template <class Filter, class... Args>
IBaseFilter* NewFilter(Args&&... args) {
  CGstFilter* filter = new Filter(std::forward<Args>(args)...);
  filter->AddRef();
  return filter;
}

// Initialises GStreamer once per process.
void EnsureGStreamer();

// The pads of `element` that exist now, each with a reference for the caller.
std::vector<GstPad*> ElementPads(GstElement* element);
// Links the "src" pad of `upstream` to the "sink" pad of `downstream`.
bool LinkStaticPads(GstElement* upstream, GstElement* downstream);

// The pin implementation behind any pin of this layer, or null.
CGstPin* AsGstPin(IPin* pin);
CGstFilter* AsGstFilter(IBaseFilter* filter);

// Narrow and wide text.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// Copies `text` into a fixed wide array, cut to fit and NUL-terminated.
void CopyWide(const std::wstring& text, wchar_t* target, size_t capacity);
