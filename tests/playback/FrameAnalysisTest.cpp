// The detector's measurements on synthetic pictures: where the luma samples
// are, what counts as black or as standing still, and when a run of frames
// becomes an event.

#include "ExternalPlugins/VideoAnalyzeFilter/FrameAnalysis.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"

namespace {

AM_MEDIA_TYPE VideoType(const GUID& subtype, int32_t width, int32_t height) {
  AM_MEDIA_TYPE type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = subtype;
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(SetFormatBlock(type, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)));
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  return type;
}

struct LayoutCase {
  const char* name;
  GUID subtype;
  int32_t width;
  int32_t height;
  bool analysed;
  int64_t stride;
  int32_t step;
  int32_t offset;
};

class LumaLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(LumaLayouts, FollowTheRawVideoType) {
  const LayoutCase& c = GetParam();
  AM_MEDIA_TYPE type = VideoType(c.subtype, c.width, c.height);
  const std::optional<TLumaLayout> layout = LumaLayoutOf(type);
  FreeMediaType(type);
  ASSERT_EQ(layout.has_value(), c.analysed);
  if (!c.analysed) return;
  EXPECT_EQ(layout->width, c.width);
  EXPECT_EQ(layout->height, c.height < 0 ? -c.height : c.height);
  EXPECT_EQ(layout->stride, c.stride);
  EXPECT_EQ(layout->step, c.step);
  EXPECT_EQ(layout->offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Types, LumaLayouts,
    testing::Values(LayoutCase{"I420", MEDIASUBTYPE_I420, 64, 48, true, 64, 1, 0},
                    LayoutCase{"I420OddWidthRowsAlignedTo4", MEDIASUBTYPE_I420, 30, 10, true, 32, 1, 0},
                    LayoutCase{"YV12", MEDIASUBTYPE_YV12, 16, 8, true, 16, 1, 0},
                    LayoutCase{"NV12", MEDIASUBTYPE_NV12, 18, 8, true, 20, 1, 0},
                    LayoutCase{"YUY2", MEDIASUBTYPE_YUY2, 30, 4, true, 60, 2, 0},
                    LayoutCase{"UYVY", MEDIASUBTYPE_UYVY, 31, 4, true, 64, 2, 1},
                    LayoutCase{"BottomUpHeight", MEDIASUBTYPE_I420, 8, -6, true, 8, 1, 0},
                    LayoutCase{"RGB32NotAnalysed", MEDIASUBTYPE_RGB32, 8, 8, false, 0, 0, 0},
                    LayoutCase{"CompressedNotAnalysed", MEDIASUBTYPE_AVC1, 8, 8, false, 0, 0, 0},
                    LayoutCase{"ZeroWidth", MEDIASUBTYPE_I420, 0, 8, false, 0, 0, 0}),
    CaseName());

TEST(LumaLayout, NeedsAWholeVideoFormatBlock) {
  AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_I420, 16, 16);
  type.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
  EXPECT_FALSE(LumaLayoutOf(type).has_value());
  type.cbFormat = sizeof(VIDEOINFOHEADER);
  type.majortype = MEDIATYPE_Audio;
  EXPECT_FALSE(LumaLayoutOf(type).has_value());
  FreeMediaType(type);
}

// A planar picture of `width` x `height` (stride rounded to 4) filled with `luma`.
struct Picture {
  TLumaLayout layout;
  std::vector<uint8_t> bytes;

  Picture(int32_t width, int32_t height, uint8_t luma)
      : layout{width, height, (width + 3) / 4 * 4, 1, 0}, bytes(static_cast<size_t>(layout.RequiredBytes()), luma) {}
  // Sets the first `count` samples row by row to `luma`.
  Picture& Paint(int count, uint8_t luma) {
    for (int i = 0; i < count; ++i) bytes[static_cast<size_t>(i / layout.width * layout.stride + i % layout.width)] = luma;
    return *this;
  }
  TLumaPicture View() const { return *TLumaPicture::Over(layout, bytes.data(), static_cast<int64_t>(bytes.size())); }
};

TEST(LumaPicture, RefusesBytesThatDoNotHoldThePicture) {
  const Picture picture(30, 10, 16);
  EXPECT_EQ(picture.layout.RequiredBytes(), 32 * 9 + 30);
  EXPECT_TRUE(TLumaPicture::Over(picture.layout, picture.bytes.data(), picture.layout.RequiredBytes()));
  EXPECT_FALSE(TLumaPicture::Over(picture.layout, picture.bytes.data(), picture.layout.RequiredBytes() - 1));
  EXPECT_FALSE(TLumaPicture::Over(picture.layout, nullptr, 1000));
  TLumaLayout overlapping = picture.layout;
  overlapping.stride = 10;  // rows would overlap
  EXPECT_FALSE(TLumaPicture::Over(overlapping, picture.bytes.data(), 1000));
}

TEST(LumaPicture, SkipsTheRowPaddingAndTheChromaOfPackedPictures) {
  // Padding bytes of 255 between rows: the mean stays that of the picture.
  Picture padded(30, 10, 255);
  for (int row = 0; row < 10; ++row) {
    for (int column = 0; column < 30; ++column) padded.bytes[static_cast<size_t>(row * 32 + column)] = 16;
  }
  EXPECT_DOUBLE_EQ(padded.View().MeanLuma(), 16.0);
  // UYVY: chroma 128 in even bytes, luma 16 in odd ones.
  const TLumaLayout uyvy{4, 2, 8, 2, 1};
  const std::vector<uint8_t> bytes{128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16};
  EXPECT_DOUBLE_EQ(TLumaPicture::Over(uyvy, bytes.data(), 16)->MeanLuma(), 16.0);
}

struct BlackCase {
  const char* name;
  uint8_t background;
  int brightSamples;  // of 100 x 100, set to 235
  uint32_t level;
  double percent;
  bool black;
};

class BlackPictures : public testing::TestWithParam<BlackCase> {};

TEST_P(BlackPictures, AreDarkOnAverageWithFewBrightSamples) {
  const BlackCase& c = GetParam();
  Picture picture(100, 100, c.background);
  picture.Paint(c.brightSamples, 235);
  EXPECT_EQ(IsBlackPicture(picture.View(), c.level, c.percent), c.black);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlackPictures,
    testing::Values(BlackCase{"VideoBlack", 16, 0, 20, 0.5, true},
                    BlackCase{"FullRangeBlack", 0, 0, 20, 0.5, true},
                    BlackCase{"AtTheLevel", 20, 0, 20, 0.5, true},
                    BlackCase{"JustAboveTheLevel", 21, 0, 20, 0.5, false},
                    BlackCase{"DarkGreyUnderAHigherLevel", 30, 0, 40, 0.5, true},
                    BlackCase{"FewBrightSamplesWithinThePercent", 16, 50, 20, 0.5, true},
                    BlackCase{"BrightTitleOverThePercent", 16, 51, 20, 0.5, false},
                    BlackCase{"BrightTitleWithALargerPercent", 16, 51, 40, 1.0, true},
                    BlackCase{"MidGrey", 128, 0, 20, 0.5, false}),
    CaseName());

struct RepeatCase {
  const char* name;
  int changedSamples;  // of 100 x 100
  uint8_t changedTo;   // from 100
  uint32_t level;
  double percent;
  bool repeated;
};

class RepeatedPictures : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedPictures, ChangeLittleFromThePreviousOne) {
  const RepeatCase& c = GetParam();
  const Picture previous(100, 100, 100);
  Picture current(100, 100, 100);
  current.Paint(c.changedSamples, c.changedTo);
  EXPECT_EQ(IsRepeatedPicture(previous.View(), current.View(), c.level, c.percent), c.repeated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedPictures,
    testing::Values(RepeatCase{"Identical", 0, 100, 1, 0.01, true},
                    RepeatCase{"NoiseWithinTheLevel", 10000, 101, 1, 0.01, true},
                    RepeatCase{"NoiseWithinTheLevelDownwards", 10000, 99, 1, 0.01, true},
                    RepeatCase{"OneSampleOverTheLevel", 1, 102, 1, 0.01, true},
                    RepeatCase{"TwoSamplesOverThePercent", 2, 102, 1, 0.01, false},
                    RepeatCase{"ARegionChanged", 500, 0, 1, 0.01, false},
                    RepeatCase{"ARegionWithinALargePercent", 500, 0, 1, 5.0, true},
                    RepeatCase{"AllChangedBeyondAHighLevel", 10000, 160, 50, 0.01, false}),
    CaseName());

struct RunFrame {
  bool inRun;
  REFERENCE_TIME start;
  REFERENCE_TIME end;
};

struct RunCase {
  const char* name;
  REFERENCE_TIME minimum;
  std::vector<RunFrame> frames;
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> reported;  // in order, the end of the stream last
};

class DetectionRuns : public testing::TestWithParam<RunCase> {};

TEST_P(DetectionRuns, ReportRunsThatLastedTheMinimumTimeWhenTheyEnd) {
  const RunCase& c = GetParam();
  TDetectionRun run(c.minimum);
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> reported;
  for (const RunFrame& frame : c.frames) {
    if (auto span = run.Frame(frame.inRun, frame.start, frame.end)) reported.emplace_back(span->start, span->end);
  }
  if (auto span = run.Finish()) reported.emplace_back(span->start, span->end);
  EXPECT_EQ(reported, c.reported);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionRuns,
    testing::Values(
        RunCase{"None", 10, {{false, 0, 5}, {false, 5, 10}}, {}},
        RunCase{"EndedByAFrameOutside", 10, {{true, 0, 5}, {true, 5, 10}, {false, 10, 15}}, {{0, 10}}},
        RunCase{"EndedByTheStream", 10, {{false, 0, 5}, {true, 5, 10}, {true, 10, 15}}, {{5, 15}}},
        RunCase{"ShorterThanTheMinimum", 10, {{true, 0, 5}, {true, 5, 9}, {false, 9, 15}}, {}},
        RunCase{"StartsWhereItsFirstFrameSaysItStarted", 10, {{true, 2, 5}, {true, 0, 12}, {false, 12, 15}}, {{2, 12}}},
        RunCase{"TwoRunsInOrder", 5,
                {{true, 0, 5}, {false, 5, 10}, {true, 10, 15}, {true, 15, 20}}, {{0, 5}, {10, 20}}},
        RunCase{"MinimumZeroReportsSingleFrames", 0, {{true, 0, 5}, {false, 5, 10}}, {{0, 5}}}),
    CaseName());

TEST(DetectionRun, ResetForgetsTheOpenRun) {
  TDetectionRun run(0);
  run.Frame(true, 0, 5);
  run.Reset();
  EXPECT_FALSE(run.Finish().has_value());
}

}  // namespace
