#include "modules/tsrex/MPEG2TSValidationJob.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "frame/JobReportRecorder.h"
#include "tsrex/ExpectedLines.h"
#include "tsrex/TsPacketBuilder.h"

namespace {

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class JobTest : public testing::Test {
 protected:
  // Runs the check; the stop is pending from the `stopAt`-th look on (never
  // with 0). Returns how often the job looked.
  int Check(int stopAt = 0) {
    int looks = 0;
    job_.Check([&] { return ++looks == stopAt; });
    return looks;
  }

  TJobReportRecorder recorder_;
  TMPEG2TSValidationJob job_{TJobReportRecorder::Record, &recorder_};
};

// A stream of `chunks` megabytes or a little less, of data packets with a
// packet whose transport error indicator is set in the middle of each
// megabyte, on PID 0x100 + the megabyte's number.
TBytes StreamWithMarkedMegabytes(int chunks) {
  constexpr size_t kPacketsPerMegabyte = TMPEG2TSValidationJob::kReadBufferSize / kPacketLength;
  TBytes stream;
  for (int i = 0; i < chunks; ++i) {
    const TBytes half = DataPackets(0x100, kPacketsPerMegabyte / 2);
    stream.insert(stream.end(), half.begin(), half.end());
    const TBytes marked = BuildPacket({.PID = 0x100 + static_cast<uint32_t>(i), .TransportError = true});
    stream.insert(stream.end(), marked.begin(), marked.end());
    stream.insert(stream.end(), half.begin(), half.end() - kPacketLength);
  }
  return stream;
}

std::string MarkLine(uint32_t pid) {
  char line[80];
  std::snprintf(line, sizeof line, "[305] PID: 0x%.4X. Transport error indicator is set.", pid);
  return line;
}

TEST_F(JobTest, DeclinesWhatIsNotATransportStream) {
  const std::string folder = TestFolder();
  WriteFile(folder + "text.ts", TBytes(5000, 'x'));
  DebugLines debug;
  EXPECT_FALSE(job_.Load(folder + "text.ts"));
  EXPECT_FALSE(job_.Load(folder + "missing.ts"));
  EXPECT_EQ(job_.GetDuration(), 0);
  // A check after a failed load does nothing.
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(PrefixedLines(recorder_).empty());
}

TEST_F(JobTest, ReadsTheFileInChunksOfOneMegabyte) {
  const std::string file = TestFolder() + "ten.ts";
  const TBytes stream = StreamWithMarkedMegabytes(10);
  ASSERT_GT(stream.size(), 9 * TMPEG2TSValidationJob::kReadBufferSize);
  WriteFile(file, stream);
  ASSERT_TRUE(job_.Load(file));
  EXPECT_EQ(job_.GetDuration(), 0);
  // One look for the stop after each of the ten reads that gave bytes.
  EXPECT_EQ(Check(), 10);
  TLines expected{kSize188};
  for (uint32_t i = 0; i < 10; ++i) expected.push_back(MarkLine(0x100 + i));
  EXPECT_EQ(PrefixedLines(recorder_), expected);

  // The file is read once: a second check finds its end at once.
  recorder_.Clear();
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(PrefixedLines(recorder_).empty());

  // A new load starts over with a new analyser.
  ASSERT_TRUE(job_.Load(file));
  EXPECT_EQ(Check(), 10);
  EXPECT_EQ(PrefixedLines(recorder_), expected);
}

TEST_F(JobTest, PendingStopEndsTheCheckBeforeTheChunkJustRead) {
  const std::string file = TestFolder() + "three.ts";
  WriteFile(file, StreamWithMarkedMegabytes(3));
  ASSERT_TRUE(job_.Load(file));
  EXPECT_EQ(Check(2), 2);
  EXPECT_EQ(PrefixedLines(recorder_), (TLines{kSize188, MarkLine(0x100)}));
}

TEST_F(JobTest, DamageToTheEndOfTheFileHasOnlyItsStart) {
  const std::string file = TestFolder() + "damaged.ts";
  WriteFile(file, Concat({DataPackets(0x100, 10), TBytes(3000, 0x00)}));
  ASSERT_TRUE(job_.Load(file));
  Check();
  EXPECT_EQ(PrefixedLines(recorder_),
            (TLines{kSize188, "[302] Stream data corruption found. Start at offset 0x0000069C ."}));
}

// ---------------------------------------------------------------------------
// Streams made by ffmpeg (data/make-fixtures.sh)

// The tables of the one-program streams: transport stream 7, program 3 on
// PMT PID 0x1000, H.264 on 0x0100 (the PCR PID), AAC on 0x0101.
const TLines kOneProgramTables{
    "[202] PID: 0x0000. PAT Table - Table ID = 0",
    "[203] PID: 0x0000. PAT Table - Transport Stream ID = 7",
    "[204] PID: 0x0000. PAT Table - Programs Count = 1",
    "[205] PID: 0x0000. PAT Table - Program(0) Number = 3",
    "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x1000",
    "[208] PID: 0x1000. PMT Table - Table ID = 2",
    "[209] PID: 0x1000. PMT Table - Program Number = 3",
    "[210] PID: 0x1000. PMT Table - PCR PID = 0x0100",
    "[211] PID: 0x1000. PMT Table - Streams Count = 2",
    "[212] PID: 0x1000. PMT Table - Stream #0 - Stream Type = " + kAVCType,
    "[213] PID: 0x1000. PMT Table - Stream #0 - Elementary Stream PID = 0x0100",
    "[212] PID: 0x1000. PMT Table - Stream #1 - Stream Type = " + kAACType,
    "[213] PID: 0x1000. PMT Table - Stream #1 - Elementary Stream PID = 0x0101",
};

struct FixtureCase {
  const char* File;
  TLines Lines;

  friend void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.File; }
};

class FixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, ReportsLineByLine) {
  TJobReportRecorder recorder;
  TMPEG2TSValidationJob job(TJobReportRecorder::Record, &recorder);
  ASSERT_TRUE(job.Load(std::string(TSREX_DATA_DIR) + GetParam().File));
  job.Check([] { return false; });
  EXPECT_EQ(PrefixedLines(recorder), GetParam().Lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FixtureTest,
    testing::Values(
        FixtureCase{"h264_aac_188.ts", Lines({{kSize188}, kOneProgramTables})},
        FixtureCase{"h264_aac_204.ts",
                    Lines({{"[201] MPEG-2 Transport Stream packet size = 204 bytes."}, kOneProgramTables})},
        // In the 192-byte stream the muxer put the PMT on 0x0100, H.264 on
        // 0x1011 and the audio as private data on 0x1100; the time stamp of
        // the first packet counts as junk.
        FixtureCase{"h264_aac_192.m2ts",
                    {"[201] MPEG-2 Transport Stream packet size = 192 bytes.",
                     "[301] The stream starts with junk. Size = 4.",
                     "[202] PID: 0x0000. PAT Table - Table ID = 0",
                     "[203] PID: 0x0000. PAT Table - Transport Stream ID = 7",
                     "[204] PID: 0x0000. PAT Table - Programs Count = 1",
                     "[205] PID: 0x0000. PAT Table - Program(0) Number = 3",
                     "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x0100",
                     "[208] PID: 0x0100. PMT Table - Table ID = 2",
                     "[209] PID: 0x0100. PMT Table - Program Number = 3",
                     "[210] PID: 0x0100. PMT Table - PCR PID = 0x1011",
                     "[211] PID: 0x0100. PMT Table - Streams Count = 2",
                     "[212] PID: 0x0100. PMT Table - Stream #0 - Stream Type = " + kAVCType,
                     "[213] PID: 0x0100. PMT Table - Stream #0 - Elementary Stream PID = 0x1011",
                     "[212] PID: 0x0100. PMT Table - Stream #1 - Stream Type = (6)(ITU-T Rec. H.222.0 | ISO/IEC "
                     "13818-1 PES packets containing private data)",
                     "[213] PID: 0x0100. PMT Table - Stream #1 - Elementary Stream PID = 0x1100"}},
        // The network information table on the network PID is read as a
        // program map; its private bit set is the zero bit of one.
        FixtureCase{"two_programs_nit.ts",
                    {kSize188,
                     "[202] PID: 0x0000. PAT Table - Table ID = 0",
                     "[203] PID: 0x0000. PAT Table - Transport Stream ID = 1",
                     "[204] PID: 0x0000. PAT Table - Programs Count = 3",
                     "[205] PID: 0x0000. PAT Table - Program(0) Number = 0",
                     "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x0010",
                     "[205] PID: 0x0000. PAT Table - Program(1) Number = 1",
                     "[206] PID: 0x0000. PAT Table - Program(1) PMT PID = 0x0200",
                     "[205] PID: 0x0000. PAT Table - Program(2) Number = 2",
                     "[206] PID: 0x0000. PAT Table - Program(2) PMT PID = 0x0201",
                     "[208] PID: 0x0200. PMT Table - Table ID = 2",
                     "[209] PID: 0x0200. PMT Table - Program Number = 1",
                     "[210] PID: 0x0200. PMT Table - PCR PID = 0x0300",
                     "[211] PID: 0x0200. PMT Table - Streams Count = 1",
                     "[212] PID: 0x0200. PMT Table - Stream #0 - Stream Type = " + kAVCType,
                     "[213] PID: 0x0200. PMT Table - Stream #0 - Elementary Stream PID = 0x0300",
                     "[208] PID: 0x0201. PMT Table - Table ID = 2",
                     "[209] PID: 0x0201. PMT Table - Program Number = 2",
                     "[210] PID: 0x0201. PMT Table - PCR PID = 0x0301",
                     "[211] PID: 0x0201. PMT Table - Streams Count = 1",
                     "[212] PID: 0x0201. PMT Table - Stream #0 - Stream Type = " + kAACType,
                     "[213] PID: 0x0201. PMT Table - Stream #0 - Elementary Stream PID = 0x0301",
                     "[312] PID: 0x0010. Invalid zero bit in PMT table.",
                     "[208] PID: 0x0010. PMT Table - Table ID = 64",
                     "[209] PID: 0x0010. PMT Table - Program Number = 65281",
                     "[210] PID: 0x0010. PMT Table - PCR PID = 0x1008",
                     "[211] PID: 0x0010. PMT Table - Streams Count = 1",
                     "[212] PID: 0x0010. PMT Table - Stream #0 - Stream Type = (240)(User Private)",
                     "[213] PID: 0x0010. PMT Table - Stream #0 - Elementary Stream PID = 0x0E00"}},
        // The PMT's first packet holds 34 of the 40 audio tracks wholly.
        FixtureCase{"audio40.ts", Lines({{kSize188}, AudioTracksLines(34)})},
        // 100 junk bytes in front; 1000 bytes of garbage after the tenth
        // packet, where the stretch starts: the look-ahead from it finds no
        // sync byte (offset 100 + 9 * 188).
        FixtureCase{"garbage.ts",
                    Lines({{kSize188, "[301] The stream starts with junk. Size = 100."},
                           kOneProgramTables,
                           {"[302] Stream data corruption found. Start at offset 0x00000700 .",
                            "[303] Stream data corruption end at offset 0x00000BA4 .", kSize188}})},
        FixtureCase{"truncated.ts", Lines({{kSize188}, kOneProgramTables})}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
      std::string name = info.param.File;
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name;
    });

}  // namespace
