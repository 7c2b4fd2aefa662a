// Whole graphs built by RenderFile on the committed clips, played to the end
// with and without a clock: the end is reached, the duration and the final
// position agree with ffprobe's, and every frame is drawn.

#include <gtest/gtest.h>

#include "DShowTestSupport.h"
#include "TestSupport.h"
#include "platform/dshow/FilterRegistry.h"

namespace {

constexpr int32_t kCompletionTimeoutMs = 20000;

// One frame of the clip's video, or a 40 ms audio block for a clip without video.
REFERENCE_TIME OneFrame(const ClipFacts& clip) {
  return clip.videoFrames > 0 ? clip.duration / clip.videoFrames : 400000;
}

struct PlaybackResult {
  int32_t completion = 0;
  int64_t duration = 0;
  int64_t position = 0;
  int32_t framesDrawn = -1;
  int32_t framesDropped = -1;
  int32_t avgFrameRate = -1;
  int32_t avgSyncOffset = -1;
};

PlaybackResult PlayToEnd(const ClipFacts& clip, bool withClock) {
  PlaybackResult result;
  ComPtr<IGraphBuilder> graph = NewGraph();
  if (!withClock) {
    EXPECT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
  }
  EXPECT_EQ(graph->RenderFile(ClipPath(clip.file).c_str(), nullptr), S_OK);
  EXPECT_EQ(As<IMediaSeeking>(graph)->GetDuration(&result.duration), S_OK);
  EXPECT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));
  EXPECT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(kCompletionTimeoutMs, &result.completion), S_OK);
  EXPECT_EQ(As<IMediaSeeking>(graph)->GetCurrentPosition(&result.position), S_OK);
  for (auto& renderer : FiltersOfClass(graph.Get(), CLSID_VideoRenderer)) {
    ComPtr<IQualProp> quality;
    EXPECT_EQ(renderer.As(quality), S_OK);
    quality->get_FramesDrawn(&result.framesDrawn);
    quality->get_FramesDroppedInRenderer(&result.framesDropped);
    quality->get_AvgFrameRate(&result.avgFrameRate);
    quality->get_AvgSyncOffset(&result.avgSyncOffset);
  }
  EXPECT_EQ(As<IMediaControl>(graph)->Stop(), S_OK);
  return result;
}

class ClipPlayback : public testing::TestWithParam<ClipFacts> {};

TEST_P(ClipPlayback, RunsToTheEndWithoutClock) {
  const ClipFacts& clip = GetParam();
  const PlaybackResult result = PlayToEnd(clip, false);
  EXPECT_EQ(result.completion, EC_COMPLETE);
  EXPECT_NEAR(result.duration, clip.duration, OneFrame(clip));
  EXPECT_EQ(result.position, result.duration);
  if (clip.videoFrames > 0) {
    EXPECT_EQ(result.framesDrawn, clip.videoFrames);
    EXPECT_EQ(result.framesDropped, 0);
  } else {
    EXPECT_EQ(result.framesDrawn, -1) << "an audio clip has no video renderer";
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipPlayback, testing::ValuesIn(Clips()), FileCaseName());

// In real time: a few clips only, each about two seconds.
class ClockedPlayback : public testing::TestWithParam<const char*> {};

TEST_P(ClockedPlayback, RunsToTheEndInRealTime) {
  const ClipFacts* clip = nullptr;
  for (const ClipFacts& candidate : Clips()) {
    if (std::string(candidate.file) == GetParam()) clip = &candidate;
  }
  ASSERT_NE(clip, nullptr);
  const auto started = std::chrono::steady_clock::now();
  const PlaybackResult result = PlayToEnd(*clip, true);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.completion, EC_COMPLETE);
  EXPECT_EQ(result.position, result.duration);
  EXPECT_GE(elapsed, std::chrono::nanoseconds(clip->duration * 100 - OneFrame(*clip) * 100))
      << "a clocked graph plays in real time";
  if (clip->videoFrames > 0) {
    EXPECT_EQ(result.framesDrawn + result.framesDropped, clip->videoFrames);
    // Rendered at the clip's rate (x100), give or take a loaded machine; frames are not shown early.
    const double rate = 100.0 * clip->videoFrames * kUnitsPerSecond / static_cast<double>(clip->duration);
    EXPECT_NEAR(result.avgFrameRate, rate, rate * 0.2);
    EXPECT_GE(result.avgSyncOffset, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ClockedPlayback, testing::Values("mp4-h264-aac.mp4", "ts-mpeg2-mp2.ts", "wav-pcm.wav"));

}  // namespace
