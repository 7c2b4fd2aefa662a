// The video stream-control filter fed by a synthetic source: which samples
// it records, what its read operations answer through a run, and which
// connections it takes.

#include "filters/VXVideoStreamControlFilter/VXVideoStreamControlFilter.h"

#include <gtest/gtest.h>

#include "StreamControlTestSupport.h"

namespace {

using Records = std::vector<TimeStampDiscontinuity>;

ComPtr<CVXVideoStreamControlFilter> NewVideoFilter() { return NewFilterObject<CVXVideoStreamControlFilter>(); }

// A VideoInfo connection with `frameDuration` (0: a format without one), streaming.
ComPtr<CVXVideoStreamControlFilter> StreamingVideoFilter(REFERENCE_TIME frameDuration) {
  AM_MEDIA_TYPE type = MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, frameDuration ? FORMAT_VideoInfo : FORMAT_None,
                                 frameDuration ? sizeof(VIDEOINFOHEADER) : 0);
  if (frameDuration) reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame = frameDuration;
  return StreamingFilter<CVXVideoStreamControlFilter>(type);
}

struct SequenceCase {
  const char* name;
  REFERENCE_TIME frameDuration;
  std::vector<TSample> samples;
  Records records;
  TTimes first;
  TTimes last;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class VideoSequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(VideoSequences, RecordTheSamplesThatBreakTheTimeLine) {
  const SequenceCase& c = GetParam();
  ComPtr<CVXVideoStreamControlFilter> filter = StreamingVideoFilter(c.frameDuration);
  Feed(filter.Get(), c.samples);
  EXPECT_EQ(FirstTimes(filter.Get()), c.first);
  EXPECT_EQ(LastTimes(filter.Get()), c.last);
  EXPECT_EQ(Drain(filter.Get()), c.records);
}

TSample Unstamped() { return {}; }
TSample StartOnly(REFERENCE_TIME start) { return {start, std::nullopt, 0, {}}; }
TSample Precise(int64_t startNs, int64_t endNs) { return {startNs / 100, endNs / 100, 0, std::pair{startNs, endNs}}; }

INSTANTIATE_TEST_SUITE_P(
    Table, VideoSequences,
    testing::Values(
        SequenceCase{"clean 25 frames a second", 400000,
                     {Stamped(0, 400000), Stamped(400000, 800000), Stamped(800000, 1200000)},
                     {}, {S_OK, 0, 400000}, {S_OK, 800000, 1200000}},
        SequenceCase{"gap before the third frame", 400000,
                     {Stamped(0, 400000), Stamped(400000, 800000), Stamped(900000, 1300000)},
                     {{900000, 1300000, 400000, 800000}}, {S_OK, 0, 400000}, {S_OK, 900000, 1300000}},
        SequenceCase{"third frame overlaps the second", 400000,
                     {Stamped(0, 400000), Stamped(400000, 800000), Stamped(700000, 1100000)},
                     {{700000, 1100000, 400000, 800000}}, {S_OK, 0, 400000}, {S_OK, 700000, 1100000}},
        SequenceCase{"second frame too short", 400000, {Stamped(0, 400000), Stamped(400000, 700000)},
                     {{400000, 700000, 0, 400000}}, {S_OK, 0, 400000}, {S_OK, 400000, 700000}},
        SequenceCase{"a gap of one unit", 400000, {Stamped(0, 400000), Stamped(400001, 800001)},
                     {{400001, 800001, 0, 400000}}, {S_OK, 0, 400000}, {S_OK, 400001, 800001}},
        SequenceCase{"first frame late", 400000, {Stamped(400000, 800000)}, {{400000, 800000, 0, 0}},
                     {S_OK, 400000, 800000}, {S_OK, 400000, 800000}},
        SequenceCase{"first frame short", 400000, {Stamped(0, 333333)}, {{0, 333333, 0, 0}}, {S_OK, 0, 333333},
                     {S_OK, 0, 333333}},
        SequenceCase{"first frame short without a frame duration", 0, {Stamped(0, 333333)}, {}, {S_OK, 0, 333333},
                     {S_OK, 0, 333333}},
        SequenceCase{"late frames without a frame duration", 0, {Stamped(0, 333333), Stamped(400000, 500000)},
                     {{400000, 500000, 0, 333333}}, {S_OK, 0, 333333}, {S_OK, 400000, 500000}},
        SequenceCase{"no time stamps with a frame duration", 400000, {Unstamped(), Unstamped(), Unstamped()},
                     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {S_OK, 0, 0}, {S_OK, 0, 0}},
        SequenceCase{"no time stamps without a frame duration", 0, {Unstamped(), Unstamped()}, {}, {S_OK, 0, 0},
                     {S_OK, 0, 0}},
        SequenceCase{"a start only lasts one unit", 400000, {StartOnly(0)}, {{0, 1, 0, 0}}, {S_OK, 0, 1}, {S_OK, 0, 1}},
        // 30000/1001 frames a second: nanosecond times cut into units make
        // neighbours differ by one unit, and durations by one from the frame
        // duration; the stream itself has no gap.
        SequenceCase{"units cut from nanoseconds", 333667,
                     {Precise(0, 33366699), Precise(33366701, 66733368), Precise(66733368, 100100035)},
                     {}, {S_OK, 0, 333666}, {S_OK, 667333, 1001000}},
        SequenceCase{"no samples", 400000, {}, {}, {S_FALSE, 0, 0}, {S_OK, 0, 0}}));

struct InputTypeCase {
  GUID major;
  GUID sub;
  GUID format;
  uint32_t formatSize;
  HRESULT expected;
};

TEST(VideoStreamControlFilter, AcceptsUncompressedVideoWhateverItsFormat) {
  ComPtr<CVXVideoStreamControlFilter> filter = NewVideoFilter();
  for (const InputTypeCase& c : std::vector<InputTypeCase>{
           {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), S_OK},
           {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_None, 0, S_OK},
           {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), S_OK},
           {MEDIATYPE_Video, MEDIASUBTYPE_UYVY, FORMAT_WaveFormatEx, 4, S_OK},
           {MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), S_FALSE},
           {MEDIATYPE_Video, MEDIASUBTYPE_I420, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), S_FALSE},
           {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX), S_FALSE},
           {MEDIATYPE_Audio, MEDIASUBTYPE_RGB32, FORMAT_None, 0, S_FALSE},
       }) {
    AM_MEDIA_TYPE type = MediaType(c.major, c.sub, c.format, c.formatSize);
    EXPECT_EQ(filter->CheckInputType(&type), c.expected) << GuidToString(c.sub);
    FreeMediaType(type);
  }
  EXPECT_EQ(filter->CheckInputType(nullptr), E_INVALIDARG);
}

struct ConnectionCase {
  const char* name;
  GUID format;
  uint32_t formatSize;
  bool durationTaken;
};

TEST(VideoStreamControlFilter, TakesTheFrameDurationFromVideoInfoFormatsOnly) {
  for (const ConnectionCase& c : std::vector<ConnectionCase>{
           {"VideoInfo", FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), true},
           {"VideoInfo2", FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), true},
           {"VideoInfo up to AvgTimePerFrame", FORMAT_VideoInfo, 48, true},
           {"VideoInfo cut before AvgTimePerFrame ends", FORMAT_VideoInfo, 47, false},
           {"another format", FORMAT_WaveFormatEx, 64, false},
       }) {
    ComPtr<CVXVideoStreamControlFilter> filter = NewVideoFilter();
    AM_MEDIA_TYPE type = MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, c.format, c.formatSize);
    const REFERENCE_TIME duration = 400000;
    std::memcpy(type.pbFormat + 40, &duration, std::min<uint32_t>(sizeof duration, c.formatSize - 40));
    EXPECT_EQ(ConnectInput(filter.Get(), type), S_OK) << c.name;
    FreeMediaType(type);
    filter->StartStreaming();
    Feed(filter.Get(), {Stamped(0, 333333)});
    EXPECT_EQ(Drain(filter.Get()).size(), c.durationTaken ? 1u : 0u) << c.name;
  }
}

TEST(VideoStreamControlFilter, ReadOperationsThroughARun) {
  ComPtr<CVXVideoStreamControlFilter> filter = StreamingVideoFilter(400000);
  // Nothing examined yet: zeros, and the lock is free again afterwards.
  EXPECT_EQ(FirstTimes(filter.Get()), (TTimes{S_FALSE, 0, 0}));
  EXPECT_EQ(EndOfStreamFlag(filter.Get()), 0);
  Feed(filter.Get(), {Stamped(400000, 800000), Stamped(900000, 1300000), Stamped(1300000, 1700000)});
  EXPECT_EQ(FirstTimes(filter.Get()), (TTimes{S_OK, 400000, 800000}));

  // The records come out oldest first; an empty queue leaves the arguments alone.
  TimeStampDiscontinuity record;
  ASSERT_EQ(filter->GetNextDiscontinuity(&record.start, &record.end, &record.previousStart, &record.previousEnd), S_OK);
  EXPECT_EQ(record, (TimeStampDiscontinuity{400000, 800000, 0, 0}));
  ASSERT_EQ(filter->GetNextDiscontinuity(&record.start, &record.end, &record.previousStart, &record.previousEnd), S_OK);
  EXPECT_EQ(record, (TimeStampDiscontinuity{900000, 1300000, 400000, 800000}));
  TimeStampDiscontinuity untouched{-1, -2, -3, -4};
  EXPECT_EQ(filter->GetNextDiscontinuity(&untouched.start, &untouched.end, &untouched.previousStart,
                                         &untouched.previousEnd),
            S_FALSE);
  EXPECT_EQ(untouched, (TimeStampDiscontinuity{-1, -2, -3, -4}));

  // After the end of the stream samples are not examined.
  EXPECT_EQ(filter->EndOfStream(), S_OK);
  EXPECT_EQ(EndOfStreamFlag(filter.Get()), 1);
  Feed(filter.Get(), {Stamped(5000000, 5000001)});
  EXPECT_EQ(LastTimes(filter.Get()), (TTimes{S_OK, 1300000, 1700000}));
  EXPECT_TRUE(Drain(filter.Get()).empty());

  // A stop keeps everything readable; the next start clears it, but not the frame duration.
  filter->StopStreaming();
  EXPECT_EQ(FirstTimes(filter.Get()), (TTimes{S_OK, 400000, 800000}));
  filter->StartStreaming();
  EXPECT_EQ(EndOfStreamFlag(filter.Get()), 0);
  EXPECT_EQ(FirstTimes(filter.Get()), (TTimes{S_FALSE, 0, 0}));
  EXPECT_EQ(LastTimes(filter.Get()), (TTimes{S_OK, 0, 0}));
  Feed(filter.Get(), {Stamped(0, 333333)});
  EXPECT_EQ(Drain(filter.Get()), (Records{{0, 333333, 0, 0}}));
}

TEST(VideoStreamControlFilter, ASecondStartEmptiesTheQueue) {
  ComPtr<CVXVideoStreamControlFilter> filter = StreamingVideoFilter(400000);
  Feed(filter.Get(), {Stamped(400000, 800000), Stamped(900000, 1300000)});
  filter->StartStreaming();
  EXPECT_TRUE(Drain(filter.Get()).empty());
}

TEST(VideoStreamControlFilter, ReadOperationsRefuseNullArguments) {
  ComPtr<CVXVideoStreamControlFilter> filter = StreamingVideoFilter(400000);
  REFERENCE_TIME time = 0;
  EXPECT_EQ(filter->GetFirstSampleTimes(nullptr, &time), E_POINTER);
  EXPECT_EQ(filter->GetLastSampleTimes(&time, nullptr), E_POINTER);
  EXPECT_EQ(filter->GetEndOfStream(nullptr), E_POINTER);
  Feed(filter.Get(), {Stamped(400000, 800000)});
  EXPECT_EQ(filter->GetNextDiscontinuity(&time, &time, &time, nullptr), E_POINTER);
  EXPECT_EQ(Drain(filter.Get()).size(), 1u) << "a refused read takes nothing off the queue";
}

TEST(VideoStreamControlFilter, WritesItsDebuggerLines) {
  TDebugLines lines;
  ComPtr<CVXVideoStreamControlFilter> filter = StreamingVideoFilter(400000);
  Feed(filter.Get(), {Stamped(0, 400000), Stamped(900000, 1300000)});
  filter->EndOfStream();
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"Video: Time Per Frame = 400000", "Video: Start Streaming",
                                                     "Video: Start = 0.09, End = 0.13", "Video: EndOfStream"}));
}

TEST(VideoStreamControlFilter, AbsorbsQualityMessages) {
  ComPtr<CVXVideoStreamControlFilter> filter = NewVideoFilter();
  Quality late;
  late.Late = 200000;
  EXPECT_EQ(filter->AlterQuality(late), S_OK);
}

TEST(VideoStreamControlFilter, AnswersOnlyTheBaseFilterInterfacesAndIAMovieSetupWithOneIdentity) {
  ComPtr<CVXVideoStreamControlFilter> filter = NewVideoFilter();
  IBaseFilter* base = filter.Get();
  IVXVideoStreamControlInterface* reader = filter.Get();
  ComPtr<IUnknown> fromBase;
  ComPtr<IUnknown> fromReader;
  ASSERT_EQ(base->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(fromBase.ReleaseAndGetAddressOf())), S_OK);
  ASSERT_EQ(reader->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(fromReader.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(fromBase.Get(), fromReader.Get());
  for (const IID& iid : {IBaseFilter::kIID, IMediaFilter::kIID, IPersist::kIID, IAMovieSetup::kIID}) {
    ComPtr<IUnknown> answered, identity;
    ASSERT_EQ(reader->QueryInterface(iid, reinterpret_cast<void**>(answered.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(answered->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(identity.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(identity.Get(), fromBase.Get());
  }
  for (const IID& iid : {IPin::kIID, IMediaSample::kIID, IQualProp::kIID}) {
    void* answered = nullptr;
    EXPECT_EQ(base->QueryInterface(iid, &answered), E_NOINTERFACE);
  }
  // References taken through the read interface count on the filter.
  reader->AddRef();
  filter = nullptr;
  CLSID classId{};
  EXPECT_EQ(base->GetClassID(&classId), S_OK);
  EXPECT_EQ(classId, CLSID_VXVideoStreamControlFilter);
  reader->Release();
}

TEST(VideoStreamControlFilter, CreationWithoutAResultPointerMakesNothing) {
  EXPECT_EQ(CVXVideoStreamControlFilter::CreateInstance(nullptr, nullptr), nullptr);
}

}  // namespace
