// The figures the graph computes itself: running statistics of the
// renderer and the time-stamp span of MPEG streams.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "TestSupport.h"
#include "platform/dshow/MpegTimestamps.h"
#include "platform/dshow/SinkProbe.h"

namespace {

struct StatsCase {
  std::vector<double> values;
  double mean;
  double deviation;
};

class RunningStats : public testing::TestWithParam<StatsCase> {};

TEST_P(RunningStats, GiveMeanAndSampleStandardDeviation) {
  TRunningStats stats;
  for (double value : GetParam().values) stats.Add(value);
  EXPECT_EQ(stats.Count(), static_cast<int64_t>(GetParam().values.size()));
  EXPECT_DOUBLE_EQ(stats.Mean(), GetParam().mean);
  EXPECT_NEAR(stats.StandardDeviation(), GetParam().deviation, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, RunningStats,
                         testing::Values(StatsCase{{}, 0, 0}, StatsCase{{5}, 5, 0}, StatsCase{{40, 40, 40}, 40, 0},
                                         StatsCase{{2, 4, 4, 4, 5, 5, 7, 9}, 5, 2.1380899352993950}));

// A PES header of `streamId` with presentation time stamp `pts` (90 kHz).
std::vector<uint8_t> PesHeader(uint8_t streamId, int64_t pts) {
  return {0x00,
          0x00,
          0x01,
          streamId,
          0x00,
          0x00,
          0x80,
          0x80,
          0x05,
          static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
          static_cast<uint8_t>(pts >> 22),
          static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)),
          static_cast<uint8_t>(pts >> 7),
          static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE))};
}

// The parts with `gap` filler bytes between them.
std::string WriteStream(const std::string& folder, const std::vector<std::vector<uint8_t>>& parts, size_t gap) {
  const std::string path = folder + "stream.mpg";
  std::ofstream out(path, std::ios::binary);
  const std::vector<char> filler(gap, '\x55');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.write(filler.data(), static_cast<std::streamsize>(filler.size()));
    out.write(reinterpret_cast<const char*>(parts[i].data()), static_cast<std::streamsize>(parts[i].size()));
  }
  return path;
}

TEST(PtsSpan, TakesTheEarliestAndLatestStampOfMediaStreams) {
  const std::string folder = TestFolder();
  std::vector<uint8_t> badMarkers = PesHeader(0xE0, 1);
  badMarkers[13] &= 0xFE;  // not a time stamp after all
  const std::string path = WriteStream(
      folder, {PesHeader(0xE0, 135000), PesHeader(0xC0, 132294), PesHeader(0xBE, 1), badMarkers, PesHeader(0xE0, 315000)},
      100);
  const std::optional<PtsSpan> span = ScanPtsSpan(path);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first, 132294) << "padding stream 0xBE and false start codes are ignored";
  EXPECT_EQ(span->last, 315000);
}

TEST(PtsSpan, CountsOnAcrossAWrapOfTheClock) {
  const std::string folder = TestFolder();
  // Video starts 1 s before the wrap, audio a little earlier; the last stamp is 0.5 s after it.
  const std::string path = WriteStream(
      folder, {PesHeader(0xE0, kPtsWrap - 90000), PesHeader(0xC0, kPtsWrap - 92000), PesHeader(0xE0, 45000)}, 100);
  const std::optional<PtsSpan> span = ScanPtsSpan(path);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first, kPtsWrap - 92000);
  EXPECT_EQ(span->last, kPtsWrap + 45000);
  EXPECT_EQ(span->Length(), 137000);
}

struct DistanceCase {
  int64_t from;
  int64_t to;
  int64_t distance;
};

class PtsDistances : public testing::TestWithParam<DistanceCase> {};

TEST_P(PtsDistances, GoTheShorterWayRoundThe33BitClock) {
  EXPECT_EQ(PtsDistance(GetParam().from, GetParam().to), GetParam().distance);
}

INSTANTIATE_TEST_SUITE_P(Table, PtsDistances,
                         testing::Values(DistanceCase{0, 90000, 90000}, DistanceCase{90000, 0, -90000},
                                         // Across the wrap, forwards and back.
                                         DistanceCase{kPtsWrap - 45000, 45000, 90000},
                                         DistanceCase{45000, kPtsWrap - 45000, -90000},
                                         // From a stamp already counted on past the wrap.
                                         DistanceCase{kPtsWrap + 10, 20, 10},
                                         // Half the clock apart and more: taken as earlier.
                                         DistanceCase{0, kPtsWrap / 2 - 1, kPtsWrap / 2 - 1},
                                         DistanceCase{0, kPtsWrap / 2, -kPtsWrap / 2}));

TEST(PtsSpan, ReadsOnlyBothEndsOfALargeFile) {
  const std::string folder = TestFolder();
  // The middle stamp lies outside both windows and must not count.
  const std::string path =
      WriteStream(folder, {PesHeader(0xE0, 9000), PesHeader(0xE0, 1), PesHeader(0xE0, 18000)}, 4096);
  const std::optional<PtsSpan> span = ScanPtsSpan(path, 1024);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first, 9000);
  EXPECT_EQ(span->last, 18000);
}

TEST(PtsSpan, AFileWithoutStampsOrMissingGivesNothing) {
  const std::string folder = TestFolder();
  EXPECT_FALSE(ScanPtsSpan(WriteStream(folder, {{0x00, 0x00, 0x01, 0xBA}}, 50)));
  EXPECT_FALSE(ScanPtsSpan(folder + "missing.ts"));
}

}  // namespace
