#pragma once
// What the video and the audio stream-control filter share: an in-place
// filter that passes every sample on unchanged and queues a
// TimeStampDiscontinuity whenever a sample does not begin where the previous
// one ended or does not last as long as the connection says; its state
// machine (streaming, end of stream), its lock, its queue and the four read
// operations. A filter of its own says what a sample is expected to last.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/dshow/FilterLibrary.h"
#include "platform/dshow/TransformFilter.h"

// Four media times in 100-ns units.
struct TimeStampDiscontinuity {
  REFERENCE_TIME start = 0;          // the sample that broke the rule
  REFERENCE_TIME end = 0;
  REFERENCE_TIME previousStart = 0;  // the sample before it; 0 for the first sample
  REFERENCE_TIME previousEnd = 0;
};

// The read operations of both filters, after IUnknown's three. No interface
// identifier: QueryInterface does not hand it out, a reader holds the filter
// object itself.
struct IVXStreamControlInterface : IUnknown {
  // S_FALSE with both 0 when no sample has been examined since streaming started.
  virtual HRESULT GetFirstSampleTimes(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT GetLastSampleTimes(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // 1 once the end of the stream has arrived since streaming started, else 0.
  virtual HRESULT GetEndOfStream(int32_t* endOfStream) = 0;
  // Takes the oldest record off the queue; S_FALSE, arguments untouched, when it is empty.
  virtual HRESULT GetNextDiscontinuity(REFERENCE_TIME* start, REFERENCE_TIME* end, REFERENCE_TIME* previousStart,
                                       REFERENCE_TIME* previousEnd) = 0;

 protected:
  ~IVXStreamControlInterface() = default;
};

// Registration of a filter through the filter itself.
struct IAMovieSetup : IUnknown {
  static constexpr IID kIID{0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;

 protected:
  ~IAMovieSetup() = default;
};

// A sample's times: in 100-ns units as GetTime gives them, and in
// nanoseconds where the stream has them. Both 0 for a sample without times.
struct TSampleTimes {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  int64_t startNs = 0;
  int64_t endNs = 0;
  bool stopKnown = true;
};

// The setup data of both filters: an input and an output pin for any type.
inline constexpr GUID kStreamControlNullGuid{};
inline constexpr AMOVIESETUP_MEDIATYPE kStreamControlPinTypes[] = {{&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL}};
inline constexpr AMOVIESETUP_PIN kStreamControlPins[] = {
    {L"Input", 0, 0, 0, 0, &kStreamControlNullGuid, L"", 1, kStreamControlPinTypes},
    {L"Output", 0, 1, 0, 0, &kStreamControlNullGuid, L"", 1, kStreamControlPinTypes},
};

// `Filter` is the filter class built on this one, `ReadInterface` its own
// read interface (an IVXStreamControlInterface).
template <class Filter, class ReadInterface>
class CStreamControlFilter : public CTransInPlaceFilter, public ReadInterface, public IAMovieSetup {
 public:
  // The factory template's creation function: null without a result pointer;
  // E_OUTOFMEMORY in it when the filter cannot be made.
  static IBaseFilter* CreateInstance(IUnknown*, HRESULT* result) {
    if (!result) return nullptr;
    auto* filter = new (std::nothrow) Filter;
    if (!filter) *result = E_OUTOFMEMORY;
    return filter;
  }

  // The IUnknown of the read interface and of IAMovieSetup is the filter's.
  HRESULT QueryInterface(REFIID iid, void** object) override { return CTransInPlaceFilter::QueryInterface(iid, object); }
  uint32_t AddRef() override { return CTransInPlaceFilter::AddRef(); }
  uint32_t Release() override { return CTransInPlaceFilter::Release(); }

  // What the library's DllRegisterServer and DllUnregisterServer do, for this filter.
  HRESULT Register() override { return RegisterThisFilter(true); }
  HRESULT Unregister() override { return RegisterThisFilter(false); }

  HRESULT GetFirstSampleTimes(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (!start || !end) return E_POINTER;
    std::lock_guard lock(mutex_);
    *start = firstSampleSeen_ ? first_.start : 0;
    *end = firstSampleSeen_ ? first_.end : 0;
    return firstSampleSeen_ ? S_OK : S_FALSE;
  }

  HRESULT GetLastSampleTimes(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (!start || !end) return E_POINTER;
    std::lock_guard lock(mutex_);
    *start = latest_.start;
    *end = latest_.end;
    return S_OK;
  }

  HRESULT GetEndOfStream(int32_t* endOfStream) override {
    if (!endOfStream) return E_POINTER;
    std::lock_guard lock(mutex_);
    *endOfStream = endOfStream_ ? 1 : 0;
    return S_OK;
  }

  HRESULT GetNextDiscontinuity(REFERENCE_TIME* start, REFERENCE_TIME* end, REFERENCE_TIME* previousStart,
                               REFERENCE_TIME* previousEnd) override {
    if (!start || !end || !previousStart || !previousEnd) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (discontinuities_.empty()) return S_FALSE;
    const TimeStampDiscontinuity& oldest = discontinuities_.front();
    *start = oldest.start;
    *end = oldest.end;
    *previousStart = oldest.previousStart;
    *previousEnd = oldest.previousEnd;
    discontinuities_.pop_front();
    return S_OK;
  }

  // Clears what the last run recorded; the connection's state stays.
  HRESULT StartStreaming() override {
    {
      std::lock_guard lock(mutex_);
      first_ = {};
      latest_ = {};
      firstSampleSeen_ = false;
      endOfStream_ = false;
      discontinuities_.clear();
    }
    OutputDebugLine(streamName_ + ": Start Streaming");
    return S_OK;
  }

  // Samples after the end of the stream are not examined; the base class
  // passes the end of the stream on downstream.
  HRESULT EndOfStream() override {
    {
      std::lock_guard lock(mutex_);
      endOfStream_ = true;
    }
    OutputDebugLine(streamName_ + ": EndOfStream");
    return S_OK;
  }

  // Examines the sample's times; the sample always passes on unchanged.
  HRESULT Transform(IMediaSample* sample) override {
    if (!sample) return S_OK;
    std::lock_guard lock(mutex_);
    if (endOfStream_) return S_OK;
    TSampleTimes times = ReadTimes(sample);
    const std::optional<REFERENCE_TIME> expected = ExpectedDuration(sample);
    CompleteStopTime(times, expected);
    if (!firstSampleSeen_) {
      first_ = times;
      firstSampleSeen_ = true;
      if (!SameInstant(times.startNs, 0) || (expected && !SameInstant(times.endNs, *expected * 100))) {
        Record({times.start, times.end, 0, 0});
      }
    } else if (!SameInstant(times.startNs, latest_.endNs) ||
               (expected && !SameInstant(times.endNs - times.startNs, *expected * 100))) {
      Record({times.start, times.end, latest_.start, latest_.end});
    }
    latest_ = times;
    return S_OK;
  }

 protected:
  // `streamName` begins the filter's debugger lines ("Video", "Audio");
  // `factoryTemplate` is the filter's entry in its library's table.
  CStreamControlFilter(const CLSID& classId, std::string streamName, const CFactoryTemplate& factoryTemplate)
      : CTransInPlaceFilter(classId), streamName_(std::move(streamName)), factoryTemplate_(factoryTemplate) {}
  ~CStreamControlFilter() override = default;

  void* QueryExtraInterface(REFIID iid) override {
    return iid == IAMovieSetup::kIID ? static_cast<IAMovieSetup*>(this) : nullptr;
  }

  // What `sample` is expected to last in 100-ns units; none: the duration
  // rule does not apply. Called under the lock.
  virtual std::optional<REFERENCE_TIME> ExpectedDuration(IMediaSample* sample) = 0;
  // Gives a sample without a stop time its end. Called under the lock.
  virtual void CompleteStopTime(TSampleTimes&, std::optional<REFERENCE_TIME>) {}

  // Guards the filter's state, its own and its connection's.
  std::mutex mutex_;

 private:
  static TSampleTimes ReadTimes(IMediaSample* sample) {
    TSampleTimes times;
    times.stopKnown = sample->GetTime(&times.start, &times.end) != VFW_S_NO_STOP_TIME;
    times.startNs = times.start * 100;
    times.endNs = times.end * 100;
    ComPtr<IMediaSampleNanoseconds> precise;
    if (SUCCEEDED(sample->QueryInterface(IMediaSampleNanoseconds::kIID,
                                         reinterpret_cast<void**>(precise.ReleaseAndGetAddressOf())))) {
      int64_t startNs = 0;
      int64_t endNs = 0;
      if (SUCCEEDED(precise->GetTimeNanoseconds(&startNs, &endNs))) {
        times.startNs = startNs;
        times.endNs = endNs;
      }
    }
    return times;
  }

  // Times less than one 100-ns unit apart are the same instant: cut into
  // units, the end of one sample and the start of the next may still differ
  // by one unit.
  static bool SameInstant(int64_t aNs, int64_t bNs) { return std::llabs(aNs - bNs) < 100; }

  void Record(const TimeStampDiscontinuity& record) {
    try {
      discontinuities_.push_back(record);
    } catch (const std::bad_alloc&) {
      OutputDebugLine("rqx: Error in CVX" + streamName_ + "StreamControlFilter::Transform - cannot queue a record");
      return;
    }
    char line[96];
    std::snprintf(line, sizeof line, ": Start = %.2f, End = %.2f", static_cast<double>(record.start) / kUnitsPerSecond,
                  static_cast<double>(record.end) / kUnitsPerSecond);
    OutputDebugLine(streamName_ + line);
  }

  HRESULT RegisterThisFilter(bool registering) {
    // The library that holds the template is the one the filter was made by.
    return vxdshow::FilterLibraryRegister(&factoryTemplate_, 1, vxcom::ModulePathOf(&factoryTemplate_), registering);
  }

  const std::string streamName_;
  const CFactoryTemplate& factoryTemplate_;
  TSampleTimes first_;
  TSampleTimes latest_;
  bool firstSampleSeen_ = false;
  bool endOfStream_ = false;
  std::deque<TimeStampDiscontinuity> discontinuities_;
  // Keeps the filter library loaded while the filter lives.
  CFilterLibraryLock libraryLock_;
};
