#include "modules/subrex/STLReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ReadCalls.h"
#include "RuleLine.h"
#include "STLFileBuilder.h"
#include "TestSupport.h"
#include "engine/VantorixControlInterface.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class STLReaderTest : public testing::Test {
 protected:
  std::string Write(const TSTLFileBuilder& builder) { return builder.Write(folder_ + "file.stl"); }
  std::string Write(const std::vector<uint8_t>& bytes) { return WriteFixtureFile(folder_ + "file.stl", bytes); }

  HRESULT Open(const std::string& path, int32_t checkSize = -1) {
    reader_.SetReportFunction(TJobReportRecorder::Record, &log_);
    return reader_.OpenFile(path, checkSize);
  }

  // The rule numbers reported, in order.
  std::vector<int32_t> Rules() const { return RuleIDs(log_); }

  static std::vector<int32_t> InformationRules() {
    std::vector<int32_t> rules;
    for (int32_t rule = 301; rule <= 329; ++rule) rules.push_back(rule);
    return rules;
  }

  std::string folder_ = TestFolder();
  TSTLReader reader_;
  TJobReportRecorder log_;
};

TEST_F(STLReaderTest, ValidFileReportsEveryGSIFieldAsInformation) {
  ASSERT_EQ(Open(Write(TSTLFileBuilder().AddSubtitles(2))), S_OK);
  const std::vector<TRuleLine> expected = {
      {301, "GSI - Code Page Number : 850"},
      {302, "GSI - Disk Format Code : STL25.01"},
      {303, "GSI - Display Standard Code : 1"},
      {304, "GSI - Character Code Table Number : 00"},
      {305, "GSI - Language Code : 09"},
      {306, "GSI - Original Programme Title : Programme"},
      {307, "GSI - Original Episode Title : Episode"},
      {308, "GSI - Translated Programme Title : Translated programme"},
      {309, "GSI - Translated Episode Title : Translated episode"},
      {310, "GSI - Translator's Name : Translator"},
      {311, "GSI - Translator's Contact Details : translator@example.org"},
      {312, "GSI - Subtitle List Reference Code : REF-0001"},
      {313, "GSI - Creation Date : 31:01:24"},
      {314, "GSI - Revision Date : 15:02:24"},
      {315, "GSI - Revision Number : 01"},
      {316, "GSI - Total Number Of TTI blocks : 00002"},
      {317, "GSI - Total Number Of Subtitles : 00002"},
      {318, "GSI - Total Number Of Subtitle Groups : 001"},
      {319, "GSI - Maximum Number Of Displayable Characters : 40"},
      {320, "GSI - Maximum Number Of Displayable Rows : 23"},
      {321, "GSI - Time Code Status : 1"},
      {322, "GSI - Time Code Start Of Programme : 10000000"},
      {323, "GSI - Time Code First In Cue : 10000000"},
      {324, "GSI - Total Number Of Disks : 1"},
      {325, "GSI - Disk Sequence Number : 1"},
      {326, "GSI - Country Of Origin : GBR"},
      {327, "GSI - Publisher : Publisher"},
      {328, "GSI - Editor's Name : Editor"},
      {329, "GSI - Editor's Contact Details : editor@example.org"},
  };
  EXPECT_EQ(RuleLines(log_), expected);
  for (const TJobReportLine& line : log_.Lines()) {
    EXPECT_EQ(line.ModuleID, midSubrex);
    EXPECT_EQ(line.ReportType, rtInfo);
  }
  EXPECT_EQ(reader_.FrameRate(), 25);
  EXPECT_EQ(reader_.TTICount(), 2u);
}

TEST_F(STLReaderTest, InformationTexts) {
  struct Case {
    const char* Name;
    TFixtureField Field;
    std::string_view Bytes;
    TRuleLine Line;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"blanks around", GSIField::OPT, "   Title   ", {306, "GSI - Original Programme Title : Title"}},
      {"NUL first", GSIField::OPT, "\0Title"sv, {306, "GSI - Original Programme Title : "}},
      {"cut at NUL", GSIField::OET, "Ab\0cd"sv, {307, "GSI - Original Episode Title : Ab"}},
      {"high bytes kept", GSIField::TN, "\xC9t\xE9 \xA0", {310, "GSI - Translator's Name : \xC9t\xE9 \xA0"}},
      {"control bytes trimmed", GSIField::PUB, "\nP\t", {327, "GSI - Publisher : P"}},
      {"creation date", GSIField::CD, "991231", {313, "GSI - Creation Date : 31:12:99"}},
      {"blank creation date", GSIField::CD, "      ", {313, "GSI - Creation Date : "}},
      {"short creation date", GSIField::CD, "2401", {313, "GSI - Creation Date : 2401"}},
      {"short revision date", GSIField::RD, " 24", {314, "GSI - Revision Date : 24"}},
      {"lower-case code", GSIField::DFC, "stl30.01", {302, "GSI - Disk Format Code : stl30.01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    log_.Clear();
    // The dates show what they hold, and the open still succeeds.
    ASSERT_EQ(Open(Write(TSTLFileBuilder().Set(c.Field, c.Bytes))), S_OK);
    const std::vector<TRuleLine> lines = RuleLines(log_);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.Line) != lines.end()) << c.Line.Text;
  }
}

TEST_F(STLReaderTest, DiskFormatCodeSetsTheFrameRate) {
  struct Case {
    const char* Code;
    int32_t FrameRate;  // 0: rejected
  };
  const Case cases[] = {
      {"STL25.01", 25}, {"stl25.01", 25}, {"STL30.01", 30}, {"Stl30.01", 30},
      {"STL24.01", 0},  {"STL50.01", 0},  {"STL25.0 ", 0},  {"        ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    log_.Clear();
    const std::string path = Write(TSTLFileBuilder().Set(GSIField::DFC, c.Code));
    if (c.FrameRate == 0) {
      EXPECT_EQ(Open(path), E_FAIL);
      EXPECT_EQ(RuleLines(log_), (std::vector<TRuleLine>{{203, "Invalid STL file Disk Format Code"}}));
      EXPECT_EQ(log_.Lines().at(0).ReportType, rtError);
      EXPECT_EQ(reader_.FileSize(), -1) << "the file is closed";
      EXPECT_FALSE(IsSTLFile(path, -1));
    } else {
      EXPECT_EQ(Open(path), S_OK);
      EXPECT_EQ(reader_.FrameRate(), c.FrameRate);
      EXPECT_TRUE(IsSTLFile(path, -1));
    }
  }
}

TEST_F(STLReaderTest, ShortFilesGiveTheInsufficientDataRule) {
  const std::vector<uint8_t> gsi = TSTLFileBuilder().Bytes();
  for (const size_t size : {size_t{0}, size_t{1}, size_t{1023}}) {
    SCOPED_TRACE(size);
    log_.Clear();
    const std::string path = Write(std::vector<uint8_t>(gsi.begin(), gsi.begin() + static_cast<long>(size)));
    EXPECT_EQ(Open(path), E_FAIL);
    EXPECT_EQ(RuleLines(log_),
              (std::vector<TRuleLine>{{202, "Insufficient data reading the General Subtitle Information block"}}));
    EXPECT_EQ(reader_.FileSize(), -1);
    EXPECT_FALSE(IsSTLFile(path, -1));
  }
}

TEST_F(STLReaderTest, GSIBlockAloneIsAFileWithoutSubtitles) {
  const std::string path = Write(TSTLFileBuilder());
  EXPECT_EQ(Open(path), S_OK);
  EXPECT_EQ(Rules(), InformationRules());
  EXPECT_EQ(reader_.TTICount(), 0u);
  EXPECT_EQ(reader_.FileSize(), 1024);
  EXPECT_TRUE(IsSTLFile(path, -1));
}

TEST_F(STLReaderTest, MissingFileIsNotReported) {
  DebugLines debug;
  EXPECT_EQ(Open(folder_ + "missing.stl"), E_FAIL);
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_TRUE(Contains(debug.Lines(), "rqx: Error in TSTLReader.OpenFile - file not found."));
  EXPECT_FALSE(IsSTLFile(folder_ + "missing.stl", -1));
}

TEST_F(STLReaderTest, NameThatCannotBeOpenedGivesTheLoadingRule) {
  std::filesystem::create_directory(folder_ + "folder.stl");
  EXPECT_EQ(Open(folder_ + "folder.stl"), E_FAIL);
  EXPECT_EQ(RuleLines(log_), (std::vector<TRuleLine>{{201, "Cannot load STL file."}}));
  EXPECT_EQ(log_.Lines().at(0).ReportType, rtError);
}

TEST_F(STLReaderTest, TNBThatIsNotACountFailsTheOpenSilently) {
  for (const char* tnb : {"     ", "ABCDE", "-0001", "1 2  ", "0x10 "}) {
    SCOPED_TRACE(tnb);
    log_.Clear();
    DebugLines debug;
    const std::string path = Write(TSTLFileBuilder().AddSubtitles(1).Set(GSIField::TNB, tnb));
    EXPECT_EQ(Open(path), E_FAIL);
    EXPECT_TRUE(log_.Lines().empty());
    EXPECT_TRUE(Contains(debug.Lines(), "rqx: Error in TSTLReader.OpenFile call..."));
    EXPECT_EQ(reader_.TTICount(), 0u);
    EXPECT_FALSE(IsSTLFile(path, -1));
  }
}

TEST_F(STLReaderTest, SizeCheckAgainstTheAnnouncedBlocks) {
  struct Case {
    const char* Name;
    const char* TNB;
    int Blocks;
    int ExtraBytes;  // added to (or, negative, cut from) the blocks written
    int32_t CheckSize;
    bool Opens;
  };
  const Case cases[] = {
      {"exact", "00002", 2, 0, -1, true},
      {"one byte more", "00002", 2, 1, -1, true},
      {"one byte short", "00002", 2, -1, -1, false},
      {"ten blocks need 2304 bytes", "00010", 10, 0, -1, true},
      {"2303 bytes for ten blocks", "00010", 10, -1, -1, false},
      {"announced but missing", "00001", 0, 0, -1, false},
      {"largest count, few bytes", "99999", 1, 0, -1, false},
      {"size check skipped", "99999", 1, 0, 0, true},
      {"any other check size checks", "00002", 1, 0, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    log_.Clear();
    std::vector<uint8_t> bytes = TSTLFileBuilder().AddSubtitles(c.Blocks).Set(GSIField::TNB, c.TNB).Bytes();
    bytes.resize(static_cast<size_t>(static_cast<int>(bytes.size()) + c.ExtraBytes), 0x8F);
    const std::string path = Write(bytes);
    std::vector<int32_t> rules = InformationRules();
    if (c.Opens) {
      EXPECT_EQ(Open(path, c.CheckSize), S_OK);
    } else {
      EXPECT_EQ(Open(path, c.CheckSize), E_FAIL);
      rules.push_back(401);
      EXPECT_EQ(log_.Lines().back().Text, "Invalid STL file size and Text And Timing Information records count");
      EXPECT_EQ(log_.Lines().back().ReportType, rtError);
      EXPECT_EQ(reader_.FileSize(), -1) << "the file is closed";
    }
    EXPECT_EQ(Rules(), rules);
    EXPECT_EQ(IsSTLFile(path, -1), c.Opens && c.CheckSize != 0);
  }
}

TEST_F(STLReaderTest, TextAndTimingBlocksByIndex) {
  TFixtureTTI second;
  second.SN = 0x1234;
  second.VP = 7;
  std::vector<uint8_t> bytes = TSTLFileBuilder().AddSubtitles(1).Add(second).Set(GSIField::TNB, "00003").Bytes();
  bytes.resize(bytes.size() + 64);  // the third block is cut short
  ASSERT_EQ(Open(Write(bytes), 0), S_OK);

  const TTTIBlock* block = nullptr;
  ASSERT_EQ(reader_.GetTextAndTimingInformation(1, &block), S_OK);
  EXPECT_EQ((*block)[1], 0x34);
  EXPECT_EQ((*block)[2], 0x12);
  EXPECT_EQ((*block)[13], 7);

  DebugLines debug;
  EXPECT_EQ(reader_.GetTextAndTimingInformation(2, &block), E_FAIL);
  EXPECT_TRUE(
      Contains(debug.Lines(),
               "rqx: Error in TSTLReader.GetTextAndTimingInformation - cannot read Text And Timing Information."));
  EXPECT_EQ(reader_.GetTextAndTimingInformation(3, &block), E_FAIL);
  EXPECT_TRUE(Contains(debug.Lines(), "rqx: Error in TSTLReader.GetTextAndTimingInformation - invalid index."));
  EXPECT_EQ(reader_.GetTextAndTimingInformation(0xFFFFFFFFu, &block), E_FAIL);

  reader_.CloseFile();
  EXPECT_EQ(reader_.FrameRate(), 0);
  EXPECT_EQ(reader_.GetTextAndTimingInformation(0, &block), E_FAIL);
  EXPECT_TRUE(Contains(debug.Lines(), "rqx: Error in TSTLReader.GetTextAndTimingInformation call..."));
}

// 65,535 blocks (8 MB), each holding its index as its subtitle number, read
// in order: at most one read call per megabyte, and every block the right
// one, on both sides of each megabyte's end.
TEST_F(STLReaderTest, BlocksInOrderAreReadAMegabyteAtATime) {
  constexpr int kBlocks = 65535;
  TSTLFileBuilder builder;
  for (int i = 0; i < kBlocks; ++i) {
    TFixtureTTI block;
    block.SN = static_cast<uint16_t>(i);
    builder.Add(block);
  }
  ASSERT_EQ(Open(Write(builder)), S_OK);
  const int64_t readsBefore = ReadCallsSoFar();
  if (readsBefore < 0) GTEST_SKIP() << "the kernel does not count read calls";
  const int64_t countingReads = ReadCallsSoFar() - readsBefore;  // the reads of /proc/self/io itself
  int wrong = 0;
  for (uint32_t i = 0; i < kBlocks; ++i) {
    const TTTIBlock* block = nullptr;
    ASSERT_EQ(reader_.GetTextAndTimingInformation(i, &block), S_OK) << i;
    wrong += ((*block)[1] | (*block)[2] << 8) != static_cast<int>(i);
  }
  EXPECT_EQ(wrong, 0);
  const int64_t megabytes = (int64_t{kBlocks} * 128 + (1 << 20) - 1) >> 20;
  EXPECT_LE(ReadCallsSoFar() - readsBefore - 2 * countingReads, megabytes);
}

// A block asked for again, or out of order, is read as the file holds it
// when asked for.
TEST_F(STLReaderTest, BlockAskedForAgainIsReadFromTheFile) {
  const std::string path = Write(TSTLFileBuilder().AddSubtitles(6));
  ASSERT_EQ(Open(path), S_OK);
  const TTTIBlock* block = nullptr;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(reader_.GetTextAndTimingInformation(i, &block), S_OK);
  std::vector<uint8_t> changed = TSTLFileBuilder().AddSubtitles(6).Bytes();
  for (const uint32_t i : {1u, 4u}) changed[static_cast<size_t>(TTIBlockOffset(i)) + 13] = 99;
  WriteFixtureFile(path, changed);
  for (const uint32_t i : {1u, 4u}) {
    ASSERT_EQ(reader_.GetTextAndTimingInformation(i, &block), S_OK);
    EXPECT_EQ((*block)[13], 99) << i;
  }
}

TEST_F(STLReaderTest, DurationFromFirstTimeCodeInToLastTimeCodeOut) {
  struct Case {
    const char* Name;
    const char* DFC;
    std::vector<TFixtureTTI> Blocks;
    int64_t Duration;
  };
  auto block = [](TFixtureTimeCode in, TFixtureTimeCode out) { return MakeTTI(1, in, out); };
  const Case cases[] = {
      {"two seconds", "STL25.01", {block({10, 0, 0, 0}, {10, 0, 2, 0})}, 20'000'000},
      {"15 frames at 30", "STL30.01", {block({10, 0, 0, 0}, {10, 0, 2, 15})}, 25'000'000},
      {"half an hour",
       "STL25.01",
       {block({10, 0, 0, 0}, {10, 0, 5, 0}), block({10, 10, 0, 0}, {10, 10, 5, 0}),
        block({10, 29, 0, 0}, {10, 30, 0, 0})},
       18'000'000'000},
      {"one frame at 30 is truncated", "STL30.01", {block({0, 0, 0, 0}, {0, 0, 0, 1})}, 333'333},
      {"last out before first in",
       "STL25.01",
       {block({10, 0, 5, 0}, {10, 0, 6, 0}), block({9, 0, 0, 0}, {10, 0, 4, 0})},
       -10'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSTLFileBuilder builder;
    builder.Set(GSIField::DFC, c.DFC);
    for (const TFixtureTTI& tti : c.Blocks) builder.Add(tti);
    ASSERT_EQ(Open(Write(builder)), S_OK);
    EXPECT_EQ(reader_.GetDuration(), c.Duration);
  }
}

TEST_F(STLReaderTest, DurationIsZeroWithoutBlocksToRead) {
  DebugLines debug;
  ASSERT_EQ(Open(Write(TSTLFileBuilder())), S_OK);
  EXPECT_EQ(reader_.GetDuration(), 0);
  EXPECT_TRUE(Contains(debug.Lines(), "rqx: Error in TSTLReader.GetDuration - no items."));

  std::vector<uint8_t> bytes = TSTLFileBuilder().AddSubtitles(2).Bytes();
  bytes.resize(bytes.size() - 1);
  ASSERT_EQ(Open(Write(bytes), 0), S_OK);
  EXPECT_EQ(reader_.GetDuration(), 0);
  EXPECT_TRUE(
      Contains(debug.Lines(), "rqx: Error in TSTLReader.GetDuration - cannot retrieve the last Text And Timing item."));

  reader_.CloseFile();
  EXPECT_EQ(reader_.GetDuration(), 0);
  EXPECT_TRUE(Contains(debug.Lines(),
                       "rqx: Error in TSTLReader.GetDuration - cannot retrieve the first Text And Timing item."));
}

TEST_F(STLReaderTest, DurationIsZeroAfterAFailedOpen) {
  const TSTLFileBuilder valid = TSTLFileBuilder().AddSubtitles(3);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> failures = {
      {"cut GSI block", std::vector<uint8_t>(100, ' ')},
      {"unknown disk format code", TSTLFileBuilder(valid).Set(GSIField::DFC, "STL24.01").Bytes()},
      {"TNB not a count", TSTLFileBuilder(valid).Set(GSIField::TNB, "ABCDE").Bytes()},
      {"negative TNB", TSTLFileBuilder(valid).Set(GSIField::TNB, "-0001").Bytes()},
      {"too few blocks", TSTLFileBuilder(valid).Set(GSIField::TNB, "00004").Bytes()},
  };
  for (const auto& [name, bytes] : failures) {
    SCOPED_TRACE(name);
    // The reader read a good file before, so nothing of that may linger.
    ASSERT_EQ(Open(valid.Write(folder_ + "valid.stl")), S_OK);
    ASSERT_NE(reader_.GetDuration(), 0);
    EXPECT_EQ(Open(Write(bytes)), E_FAIL);
    EXPECT_EQ(reader_.GetDuration(), 0);
    EXPECT_EQ(Open(folder_ + "missing.stl"), E_FAIL);
    EXPECT_EQ(reader_.GetDuration(), 0);
  }
}

TEST_F(STLReaderTest, ReportWithoutFunctionFails) {
  TSTLReader reader;
  EXPECT_EQ(reader.Report(midSubrex, rtInfo, 301, "text"), E_FAIL);
  // A reader without report callback opens as any other; its lines go nowhere.
  EXPECT_EQ(reader.OpenFile(Write(TSTLFileBuilder()), -1), S_OK);
}

}  // namespace
