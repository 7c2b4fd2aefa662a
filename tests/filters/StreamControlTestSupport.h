#pragma once
// Helpers of the stream-control filter tests: a synthetic source of
// time-stamped samples, a pin that offers a connection type, the records a
// filter has queued, and the debugger lines written meanwhile.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "filters/StreamControl/StreamControlFilter.h"
#include "platform/DebugOutput.h"

// One sample as a source hands it over: times in 100-ns units (none: no
// time stamps; no end: a start only), optionally the nanosecond times the
// stream carries, and the length of its data.
struct TSample {
  std::optional<REFERENCE_TIME> start;
  std::optional<REFERENCE_TIME> end;
  int32_t length = 0;
  std::optional<std::pair<int64_t, int64_t>> nanoseconds;
};

inline TSample Stamped(REFERENCE_TIME start, REFERENCE_TIME end, int32_t length = 0) { return {start, end, length, {}}; }

// The sample behind a TSample, answering as the graph layer's samples do.
class CSyntheticSample final : public TComObject<IMediaSample, IMediaSampleNanoseconds> {
 public:
  explicit CSyntheticSample(TSample sample) : sample_(std::move(sample)) { data_.resize(sample_.length); }

  HRESULT GetPointer(uint8_t** buffer) override {
    *buffer = data_.data();
    return S_OK;
  }
  int32_t GetSize() override { return static_cast<int32_t>(data_.size()); }
  int32_t GetActualDataLength() override { return sample_.length; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (!sample_.start) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = *sample_.start;
    *end = sample_.end.value_or(*sample_.start + 1);
    return sample_.end ? S_OK : VFW_S_NO_STOP_TIME;
  }
  HRESULT GetTimeNanoseconds(int64_t* start, int64_t* end) override {
    if (!sample_.start) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (sample_.nanoseconds) {
      *start = sample_.nanoseconds->first;
      *end = sample_.nanoseconds->second;
    } else {
      *start = *sample_.start * 100;
      *end = sample_.end.value_or(*sample_.start + 1) * 100;
    }
    return sample_.end ? S_OK : VFW_S_NO_STOP_TIME;
  }

 private:
  TSample sample_;
  std::vector<uint8_t> data_;
};

// Hands `samples` to the filter one after the other, as the streaming thread does.
inline void Feed(CTransInPlaceFilter* filter, const std::vector<TSample>& samples) {
  for (const TSample& sample : samples) {
    ComPtr<CSyntheticSample> held = MakeComObject<CSyntheticSample>(sample);
    EXPECT_EQ(filter->Transform(held.Get()), S_OK) << "a sample is never refused";
  }
}

// An upstream output pin whose connection has `type`.
class CConnectedPin final : public TComObject<IPin> {
 public:
  explicit CConnectedPin(const AM_MEDIA_TYPE& type) { CopyMediaType(&type_, &type); }
  ~CConnectedPin() { FreeMediaType(type_); }

  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override { return CopyMediaType(type, &type_); }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return E_NOTIMPL; }
  HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }

 private:
  AM_MEDIA_TYPE type_{};
};

// A media type with a zero-filled format block of `formatSize` bytes.
inline AM_MEDIA_TYPE MediaType(const GUID& major, const GUID& sub, const GUID& format, uint32_t formatSize) {
  AM_MEDIA_TYPE type{};
  type.majortype = major;
  type.subtype = sub;
  type.formattype = format;
  if (formatSize > 0) SetFormatBlock(type, format, formatSize);
  return type;
}

// Connects the filter's input as the graph layer does, with `type`.
inline HRESULT ConnectInput(CTransformFilter* filter, const AM_MEDIA_TYPE& type) {
  ComPtr<CConnectedPin> upstream = MakeComObject<CConnectedPin>(type);
  return filter->CompleteConnect(PINDIR_INPUT, upstream.Get());
}

// A new filter of class `Filter`, made by its creation function.
template <class Filter>
ComPtr<Filter> NewFilterObject() {
  HRESULT result = S_OK;
  IBaseFilter* made = Filter::CreateInstance(nullptr, &result);
  EXPECT_EQ(result, S_OK);
  return ComPtr<Filter>(static_cast<Filter*>(made));
}

// A new filter of class `Filter`, connected with `type` (freed here) and streaming.
template <class Filter>
ComPtr<Filter> StreamingFilter(AM_MEDIA_TYPE type) {
  ComPtr<Filter> filter = NewFilterObject<Filter>();
  EXPECT_EQ(ConnectInput(filter.Get(), type), S_OK);
  FreeMediaType(type);
  EXPECT_EQ(filter->StartStreaming(), S_OK);
  return filter;
}

inline bool operator==(const TimeStampDiscontinuity& a, const TimeStampDiscontinuity& b) {
  return a.start == b.start && a.end == b.end && a.previousStart == b.previousStart && a.previousEnd == b.previousEnd;
}
inline std::ostream& operator<<(std::ostream& out, const TimeStampDiscontinuity& r) {
  return out << "(" << r.start << ", " << r.end << ", " << r.previousStart << ", " << r.previousEnd << ")";
}

// Takes every queued record off the filter, oldest first.
inline std::vector<TimeStampDiscontinuity> Drain(IVXStreamControlInterface* reader) {
  std::vector<TimeStampDiscontinuity> records;
  TimeStampDiscontinuity record;
  while (reader->GetNextDiscontinuity(&record.start, &record.end, &record.previousStart, &record.previousEnd) == S_OK) {
    records.push_back(record);
  }
  return records;
}

// First or last sample times as a pair, with the result.
struct TTimes {
  HRESULT result;
  REFERENCE_TIME start;
  REFERENCE_TIME end;
  bool operator==(const TTimes&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const TTimes& t) {
  return out << "{" << t.result << ": " << t.start << ", " << t.end << "}";
}
inline TTimes FirstTimes(IVXStreamControlInterface* reader) {
  TTimes times{E_FAIL, -1, -1};
  times.result = reader->GetFirstSampleTimes(&times.start, &times.end);
  return times;
}
inline TTimes LastTimes(IVXStreamControlInterface* reader) {
  TTimes times{E_FAIL, -1, -1};
  times.result = reader->GetLastSampleTimes(&times.start, &times.end);
  return times;
}
inline int32_t EndOfStreamFlag(IVXStreamControlInterface* reader) {
  int32_t flag = -1;
  EXPECT_EQ(reader->GetEndOfStream(&flag), S_OK);
  return flag;
}

// Collects the debugger lines written while it lives.
class TDebugLines {
 public:
  TDebugLines() {
    previous_ = SetDebugSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~TDebugLines() { SetDebugSink(previous_); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  DebugSink previous_;
};
