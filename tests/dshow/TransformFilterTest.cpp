// The transform base classes inside a real graph: the override points are
// called at connection, start, per sample (times as running time in 100-ns
// units), at the end of the stream and for quality messages.

#include "platform/dshow/TransformFilter.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "DShowTestSupport.h"
#include "platform/dshow/FilterRegistry.h"

namespace {

constexpr CLSID kRecorderId{0x5B1D7C10, 0x2222, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};

struct Times {
  REFERENCE_TIME start;
  REFERENCE_TIME end;
  int32_t length;
};

// Records what the base class calls, on whichever thread it calls.
class CRecorder final : public CTransInPlaceFilter {
 public:
  CRecorder(HRESULT acceptResult, HRESULT qualityResult)
      : CTransInPlaceFilter(kRecorderId), acceptResult_(acceptResult), qualityResult_(qualityResult) {}

  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override {
    if (!type) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    checked.push_back(type->majortype);
    return acceptResult_;
  }
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override {
    std::lock_guard lock(mutex_);
    completed.push_back(direction);
    peersGiven = peersGiven && receivePin != nullptr;
    return S_OK;
  }
  HRESULT StartStreaming() override {
    std::lock_guard lock(mutex_);
    ++starts;
    samples.clear();
    return S_OK;
  }
  HRESULT EndOfStream() override {
    std::lock_guard lock(mutex_);
    endOfStream = true;
    return S_OK;
  }
  HRESULT AlterQuality(const Quality& quality) override {
    std::lock_guard lock(mutex_);
    qualities.push_back(quality);
    return qualityResult_;
  }
  HRESULT Transform(IMediaSample* sample) override {
    Times times{};
    sample->GetTime(&times.start, &times.end);
    times.length = sample->GetActualDataLength();
    std::lock_guard lock(mutex_);
    samples.push_back(times);
    return S_OK;
  }

  template <class F>
  auto Read(F read) {
    std::lock_guard lock(mutex_);
    return read();
  }

  std::vector<GUID> checked;
  std::vector<PIN_DIRECTION> completed;
  bool peersGiven = true;
  int starts = 0;
  bool endOfStream = false;
  std::vector<Quality> qualities;
  std::vector<Times> samples;

 private:
  std::mutex mutex_;
  const HRESULT acceptResult_;
  const HRESULT qualityResult_;
};

// Decoder, recorder, and (through intelligent connection) the video renderer.
ComPtr<IBaseFilter> InsertRecorder(IGraphBuilder* graph, CRecorder* recorder) {
  ComPtr<IBaseFilter> decoder = DecodedVideo(graph);
  EXPECT_EQ(graph->AddFilter(recorder, L"Recorder"), S_OK);
  EXPECT_EQ(graph->ConnectDirect(First(decoder.Get(), PINDIR_OUTPUT).Get(), First(recorder, PINDIR_INPUT).Get(),
                                 nullptr),
            S_OK);
  ComPtr<IBaseFilter> renderer = AddFilter(graph, CLSID_VideoRenderer);
  EXPECT_EQ(graph->Connect(First(recorder, PINDIR_OUTPUT).Get(), First(renderer.Get(), PINDIR_INPUT).Get()), S_OK);
  return decoder;
}

TEST(TransInPlaceFilter, SeesEverySampleWithRunningTimesAndTheEndOfStream) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<CRecorder> recorder(new CRecorder(S_OK, S_FALSE));
  InsertRecorder(graph.Get(), recorder.Get());
  ASSERT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));
  int32_t code = 0;
  ASSERT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
  recorder->Read([&] {
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_TRUE(recorder->endOfStream);
    EXPECT_EQ(recorder->completed, (std::vector<PIN_DIRECTION>{PINDIR_INPUT, PINDIR_OUTPUT}));
    EXPECT_TRUE(recorder->peersGiven);
    EXPECT_FALSE(recorder->checked.empty());
    for (const GUID& major : recorder->checked) EXPECT_EQ(major, MEDIATYPE_Video);
    ASSERT_EQ(recorder->samples.size(), 20u);
    EXPECT_EQ(recorder->samples.front().start, 0);
    for (size_t i = 0; i < recorder->samples.size(); ++i) {
      // 10 frames a second: 1,000,000 units each, end to end.
      EXPECT_EQ(recorder->samples[i].start, static_cast<REFERENCE_TIME>(i) * 1000000) << i;
      EXPECT_EQ(recorder->samples[i].end, static_cast<REFERENCE_TIME>(i + 1) * 1000000) << i;
      EXPECT_GE(recorder->samples[i].length, 64 * 48 * 3 / 2) << "an I420 picture, with the decoder's padding";
    }
  });
}

TEST(TransInPlaceFilter, AnInputTypeRefusedByCheckInputTypeFailsTheConnection) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<CRecorder> recorder(new CRecorder(S_FALSE, S_FALSE));
  ComPtr<IBaseFilter> decoder = DecodedVideo(graph.Get());
  ASSERT_EQ(graph->AddFilter(recorder.Get(), L"Recorder"), S_OK);
  EXPECT_EQ(graph->ConnectDirect(First(decoder.Get(), PINDIR_OUTPUT).Get(), First(recorder.Get(), PINDIR_INPUT).Get(),
                                 nullptr),
            VFW_E_NO_ACCEPTABLE_TYPES);
  recorder->Read([&] {
    EXPECT_FALSE(recorder->checked.empty());
    EXPECT_TRUE(recorder->completed.empty());
  });
}

struct QualityCase {
  HRESULT alterQuality;
  bool reachesUpstream;
};

class QualityMessages : public testing::TestWithParam<QualityCase> {};

GstPadProbeReturn CountQos(GstPad*, GstPadProbeInfo* info, gpointer count) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_QOS) ++*static_cast<int*>(count);
  return GST_PAD_PROBE_OK;
}

TEST_P(QualityMessages, AreAbsorbedOrPassedUpstreamAsAlterQualitySays) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<CRecorder> recorder(new CRecorder(S_OK, GetParam().alterQuality));
  ComPtr<IBaseFilter> decoder = InsertRecorder(graph.Get(), recorder.Get());
  ComPtr<IMediaControl> control = As<IMediaControl>(graph);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState state;
  ASSERT_EQ(control->GetState(5000, &state), S_OK);

  int upstream = 0;
  GstPad* decoderOutput = AsGstPin(First(decoder.Get(), PINDIR_OUTPUT).Get())->Pad();
  const gulong probe = gst_pad_add_probe(decoderOutput, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, CountQos, &upstream, nullptr);
  GstPad* recorderOutput = AsGstPin(First(recorder.Get(), PINDIR_OUTPUT).Get())->Pad();
  gst_pad_send_event(recorderOutput, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.9, 20 * GST_MSECOND, GST_SECOND));
  gst_pad_remove_probe(decoderOutput, probe);

  recorder->Read([&] {
    ASSERT_EQ(recorder->qualities.size(), 1u);
    EXPECT_EQ(recorder->qualities[0].Late, 200000) << "20 ms late, in 100-ns units";
    EXPECT_EQ(recorder->qualities[0].TimeStamp, kUnitsPerSecond);
    EXPECT_EQ(recorder->qualities[0].Proportion, 900);
  });
  EXPECT_EQ(upstream, GetParam().reachesUpstream ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, QualityMessages,
                         testing::Values(QualityCase{S_OK, false}, QualityCase{S_FALSE, true}));

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

void PlayClockedToTheEnd(const char* clip) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(graph->RenderFile(ClipPath(clip).c_str(), nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));
  int32_t code = 0;
  ASSERT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
}

TEST(GraphThreads, NoThreadOutlivesItsGraph) {
  // The first graph starts what a process keeps for good (GStreamer's and GLib's own helpers).
  PlayClockedToTheEnd("dv-pal.dv");
  const int before = ThreadCount();
  PlayClockedToTheEnd("dv-pal.dv");
  // A pool thread ends just after its last task: allow it a moment. Threads
  // of earlier tests may still be ending too, so the count may also fall.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (ThreadCount() > before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(ThreadCount(), before);
}

}  // namespace
