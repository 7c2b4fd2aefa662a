// The Movrex job as the worker runs it: load step, media duration, check.

#include "modules/movrex/QuickTimeValidationJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TestSupport.h"
#include "movrex/MovieBuilder.h"
#include "movrex/MovrexTestSupport.h"

using namespace movies;

namespace {

// Members are built in the order they are declared and destroyed in reverse, so recorder_ must
// stay above job_, which holds its address.
class QuickTimeValidationJobTest : public testing::Test {
 protected:
  // Loads a movie of `header` (with an mdat and one video track).
  bool LoadMovie(const TMovieHeader& header) {
    WriteBytes(file_, cat({ftyp(), mdat(), box("moov", {mvhd(header), videoTrack(1)})}));
    return job_.Load(file_);
  }

  std::string file_ = TestFolder() + "movie.mov";
  TJobReportRecorder recorder_;
  TQuickTimeValidationJob job_{TJobReportRecorder::Record, &recorder_};
};

// MediaTime counts units of 100 nanoseconds: 1800 units at 600 a second are 3 seconds, or
// 30'000'000.
struct TDurationCase {
  uint32_t TimeScale;
  uint32_t Duration;
  int64_t MediaTime;
};

TEST_F(QuickTimeValidationJobTest, PublishesTheMovieDurationRoundedHalvesToEven) {
  // The last two cases are exact halves: 39062.5 goes down to the even 39062 and 117187.5 up to
  // the even 117188. Cutting off would fail the second, rounding halves up the first.
  const TDurationCase cases[] = {
      {600, 1800, 30'000'000},
      {0, 1800, 0},
      {1, 0xFFFFFFFFu, 42'949'672'950'000'000},
      // 2^24 units per second: 65536 units are 39062.5 media-time units.
      {1u << 24, 65536, 39062},
      {1u << 24, 3 * 65536, 117188},
  };
  for (const TDurationCase& c : cases) {
    ASSERT_TRUE(LoadMovie({.TimeScale = c.TimeScale, .Duration = c.Duration})) << c.TimeScale;
    EXPECT_EQ(job_.GetDuration(), c.MediaTime) << c.TimeScale << " " << c.Duration;
  }
}

TEST_F(QuickTimeValidationJobTest, LoadReportsTheParseAndCheckReportsTheValidation) {
  // NextTrackID 7 beside a single track loads without complaint; only the check warns of it. The
  // height is the last load line because LoadMovie puts the track after the header.
  ASSERT_TRUE(LoadMovie({.NextTrackID = 7}));
  const TLines loadLines = RecordedLines(recorder_);
  ASSERT_FALSE(loadLines.empty());
  EXPECT_EQ(loadLines.front(), "Info [502] QT mdat atom order index = 1");
  EXPECT_NE(std::find(loadLines.begin(), loadLines.end(), "Info [511] QT Duration = 00:00:03.00"), loadLines.end());
  EXPECT_EQ(loadLines.back(), "Info [518] QT moov mvhd trak 1 mdia minf stbl stsd - Video Descriptor # 1 Height = 480");
  // Drops the load lines, so that what follows comes from Check alone.
  recorder_.Clear();
  job_.Check([] { return false; });
  EXPECT_EQ(RecordedLines(recorder_),
            TLines{"Warning [702] mvhd atom has invalid NextTrackID value = 7 . trak atoms count = 1. Atom "
                   "path:moov-mvhd (Offset: 0x0000000000000028)"});
}

TEST_F(QuickTimeValidationJobTest, DeclinesOtherFilesWithoutALine) {
  WriteBytes(file_, text("WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n"));
  EXPECT_FALSE(job_.Load(file_));
  EXPECT_FALSE(job_.Load(file_ + ".missing"));
  EXPECT_EQ(job_.GetDuration(), 0);
  // With no movie loaded the check must be harmless and silent too.
  job_.Check([] { return false; });
  EXPECT_TRUE(recorder_.Lines().empty());
}

// A file without movie header, or with time scale 0, loads with duration 0.
TEST_F(QuickTimeValidationJobTest, MovieWithoutHeaderLoadsWithoutDuration) {
  WriteBytes(file_, cat({mdat(), box("moov", {videoTrack(1)})}));
  ASSERT_TRUE(job_.Load(file_));
  EXPECT_EQ(job_.GetDuration(), 0);
  recorder_.Clear();
  job_.Check([] { return false; });
  // The missing atom has no position, so the text names its parent. Without an ftyp, moov follows
  // the 12 bytes of mdat, at 0x0C.
  EXPECT_EQ(RecordedLines(recorder_), TLines{"Error [603] mvhd atom not found. Atom path:moov (Offset: 0x000000000000000C)"});
}

}  // namespace
