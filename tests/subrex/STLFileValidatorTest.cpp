#include "modules/subrex/STLFileValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RuleLine.h"
#include "STLFileBuilder.h"
#include "TestSupport.h"
#include "engine/VantorixControlInterface.h"

namespace {

using TLines = std::vector<TRuleLine>;

class STLFileValidatorTest : public testing::Test {
 protected:
  // Opens the file without checking its size (the validator checks it) and
  // validates it; the validator's lines are in log_.
  HRESULT Validate(const std::vector<uint8_t>& bytes) {
    log_.Clear();
    reader_.OpenFile(WriteFixtureFile(folder_ + "file.stl", bytes), 0);
    validator_.SetReportFunction(TJobReportRecorder::Record, &log_);
    return validator_.ValidateSTL(reader_);
  }
  HRESULT Validate(const TSTLFileBuilder& builder) { return Validate(builder.Bytes()); }

  void ExpectEveryLineAnError() const {
    for (const TJobReportLine& line : log_.Lines()) {
      EXPECT_EQ(line.ModuleID, midSubrex);
      EXPECT_EQ(line.ReportType, rtError);
    }
  }

  std::string folder_ = TestFolder();
  TSTLReader reader_;
  TSTLFileValidator validator_;
  TJobReportRecorder log_;
};

TEST_F(STLFileValidatorTest, ValidFileHasNoFindings) {
  EXPECT_EQ(Validate(TSTLFileBuilder().AddSubtitles(5)), S_OK);
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(Validate(TSTLFileBuilder().Set(GSIField::DFC, "STL30.01").AddSubtitles(1)), S_OK);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(STLFileValidatorTest, GSIFieldChecks) {
  struct Case {
    std::vector<std::pair<TFixtureField, const char*>> Fields;
    TLines Lines;
  };
  using namespace GSIField;
  const Case cases[] = {
      {{{CPN, "850"}}, {}},
      {{{CPN, "   "}}, {{402, "Invalid GSI - Code Page Number value = "}}},
      {{{CPN, "8A0"}}, {{402, "Invalid GSI - Code Page Number value = 8A0"}}},
      {{{DFC, "stl25.01"}}, {}},
      {{{DSC, " "}}, {}},
      {{{DSC, "0"}}, {}},
      {{{DSC, "2"}}, {}},
      {{{DSC, "3"}}, {{404, "Invalid GSI - Display Standard Code = 3"}}},
      {{{DSC, "a"}}, {{404, "Invalid GSI - Display Standard Code = A"}}},
      {{{CCT, "04"}}, {}},
      {{{CCT, "05"}}, {{405, "Invalid GSI - Character Code Table Number = 05"}}},
      {{{CCT, "4 "}}, {{405, "Invalid GSI - Character Code Table Number = 4"}}},
      {{{LC, "0F"}}, {}},
      {{{LC, "7f"}}, {}},
      {{{LC, "80"}}, {{406, "Invalid GSI - Language Code = 80"}}},
      {{{LC, "ZZ"}}, {{406, "Invalid GSI - Language Code = ZZ"}}},
      {{{LC, "zz"}}, {{406, "Invalid GSI - Language Code = ZZ"}}},
      {{{LC, "  "}}, {{406, "Invalid GSI - Language Code = "}}},
      {{{CD, "      "}}, {}},
      {{{CD, "24-131"}}, {{407, "Invalid GSI - Creation Date = 24-131"}}},
      {{{RD, "2402 1"}}, {{408, "Invalid GSI - Revision Date = 2402 1"}}},
      {{{RD, "      "}}, {}},
      {{{RN, "  "}}, {}},
      {{{RN, "99"}}, {}},
      {{{RN, "-1"}}, {{409, "Invalid GSI - Revision Number = -1"}}},
      {{{RN, "AB"}}, {{409, "Invalid GSI - Revision Number = AB"}}},
      {{{TNS, "ABCDE"}}, {{411, "Invalid GSI - Total Number of Subtitles = ABCDE"}}},
      {{{TNS, "00000"}}, {}},
      {{{TNG, "00F"}}, {}},
      {{{TNG, "00G"}}, {{413, "Invalid GSI - Total Number of Subtitle Groups = 00G"}}},
      {{{TNG, "   "}}, {{413, "Invalid GSI - Total Number of Subtitle Groups = "}}},
      {{{MNC, "99"}}, {}},
      {{{MNC, "-1"}}, {{414, "Invalid GSI - Maximum Number of Displayable Characters = -1"}}},
      {{{MNC, "  "}}, {{414, "Invalid GSI - Maximum Number of Displayable Characters = "}}},
      {{{MNR, "0"}}, {}},
      {{{MNR, "1A"}}, {{415, "Invalid GSI - Maximum Number of Displayable Rows = 1A"}}},
      {{{TCS, "0"}}, {}},
      {{{TCS, "2"}}, {{416, "Invalid GSI - Time Code Status = 2"}}},
      {{{TCS, " "}}, {{416, "Invalid GSI - Time Code Status = "}}},
      {{{TCP, "        "}}, {}},
      {{{TCP, "10:00:00"}}, {{417, "Invalid GSI - Time Code Start-of-Programme = 10:00:00"}}},
      {{{TCF, "        "}}, {}},
      {{{TCF, "1000000A"}}, {{418, "Invalid GSI - Time Code First in-cue = 1000000A"}}},
      {{{TND, "A"}}, {{419, "Invalid GSI - Total Number of Disks = A"}}},
      {{{TND, " "}}, {}},
      {{{DSN, "X"}}, {{420, "Invalid GSI - Disk Sequence Number = X"}}},
      {{{TND, "1"}, {DSN, "2"}}, {{421, "GSI - DSN must be less or equal to TND. TND = 1. DSN = 2"}}},
      {{{TND, "0"}, {DSN, "1"}}, {{421, "GSI - DSN must be less or equal to TND. TND = 0. DSN = 1"}}},
      {{{TND, "2"}, {DSN, "2"}}, {}},
      {{{TND, "1"}, {DSN, " "}}, {}},
      {{{TND, "A"}, {DSN, "2"}}, {{419, "Invalid GSI - Total Number of Disks = A"}}},
  };
  for (const Case& c : cases) {
    TSTLFileBuilder builder;
    builder.AddSubtitles(1);
    std::string trace;
    for (const auto& [field, text] : c.Fields) {
      builder.Set(field, text);
      trace.append("[").append(text).append("]");
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(Validate(builder), S_OK);
    EXPECT_EQ(RuleLines(log_), c.Lines);
    ExpectEveryLineAnError();
  }
}

TEST_F(STLFileValidatorTest, BlockCountsAgainstSubtitlesAndFileSize) {
  struct Case {
    const char* Name;
    const char* TNB;  // nullptr: the blocks written
    const char* TNS;  // nullptr: the blocks written
    int Blocks;
    int ExtraBytes;
    TLines Lines;
  };
  const Case cases[] = {
      {"TNS above TNB", "00100", "00101", 100, 0,
       {{412, "GSI - TNS must be less or equal to TNB. TNB = 00100. TNS = 00101"}}},
      {"TNS below TNB", nullptr, "00001", 2, 0, {}},
      {"TNB not a count", "ABCDE", "00000", 1, 0,
       {{410, "Invalid GSI - Total Number of TTI Blocks = ABCDE"},
        {423, "Invalid STL file size. File size is bigger than the announced Text And Timing Information records "
              "count"}}},
      {"negative TNB", "-0001", nullptr, 1, 0,
       {{410, "Invalid GSI - Total Number of TTI Blocks = -0001"},
        {412, "GSI - TNS must be less or equal to TNB. TNB = -0001. TNS = 00001"},
        {423, "Invalid STL file size. File size is bigger than the announced Text And Timing Information records "
              "count"}}},
      {"blank TNB", "     ", "00000", 0, 0, {{410, "Invalid GSI - Total Number of TTI Blocks = "}}},
      {"one byte more", nullptr, nullptr, 2, 1,
       {{423, "Invalid STL file size. File size is bigger than the announced Text And Timing Information records "
              "count"}}},
      {"last block cut mid-way", nullptr, nullptr, 3, -64,
       {{422, "Invalid STL file size. File size is smaller than the announced Text And Timing Information records "
              "count"},
        {424, "TTI # 2 - Unable to retrieve TTI blocks to the end of the file"}}},
      {"largest count over two blocks", "99999", nullptr, 2, 0,
       {{422, "Invalid STL file size. File size is smaller than the announced Text And Timing Information records "
              "count"},
        {424, "TTI # 2 - Unable to retrieve TTI blocks to the end of the file"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSTLFileBuilder builder;
    builder.AddSubtitles(c.Blocks);
    if (c.TNB) builder.Set(GSIField::TNB, c.TNB);
    if (c.TNS) builder.Set(GSIField::TNS, c.TNS);
    std::vector<uint8_t> bytes = builder.Bytes();
    bytes.resize(static_cast<size_t>(static_cast<int>(bytes.size()) + c.ExtraBytes), 0x8F);
    EXPECT_EQ(Validate(bytes), S_OK);
    EXPECT_EQ(RuleLines(log_), c.Lines);
    ExpectEveryLineAnError();
  }
}

TEST_F(STLFileValidatorTest, TTIBlockChecks) {
  struct Case {
    const char* Name;
    const char* DFC;
    std::vector<TFixtureTTI> Blocks;
    TLines Lines;
  };
  auto numbered = [](std::vector<uint16_t> numbers) {
    std::vector<TFixtureTTI> blocks;
    for (const uint16_t number : numbers) {
      TFixtureTTI block;
      block.SN = number;
      blocks.push_back(block);
    }
    return blocks;
  };
  auto timed = [](TFixtureTimeCode in, TFixtureTimeCode out) { return std::vector<TFixtureTTI>{MakeTTI(1, in, out)}; };
  auto with = [](auto change) {
    TFixtureTTI block;
    change(block);
    return std::vector<TFixtureTTI>{block};
  };
  const Case cases[] = {
      {"equal numbers pass, a repeat is a duplicate", "STL25.01", numbered({1, 2, 2, 3}),
       {{425, "TTI # 2 - Dublicate Subtitle Number = 2"}}},
      {"gap in the numbers", "STL25.01", numbered({1, 3}),
       {{426, "TTI # 1 - Not equal or subsequent Subtitle Number = 3"}}},
      {"number going back", "STL25.01", numbered({5, 4}),
       {{426, "TTI # 1 - Not equal or subsequent Subtitle Number = 4"}}},
      {"previous number 0 is not compared", "STL25.01", numbered({0, 5}), {}},
      {"extension blocks repeat their number", "STL25.01", numbered({1, 1, 1}),
       {{425, "TTI # 1 - Dublicate Subtitle Number = 1"}, {425, "TTI # 2 - Dublicate Subtitle Number = 1"}}},
      {"highest number", "STL25.01", numbered({65535, 65535}), {{425, "TTI # 1 - Dublicate Subtitle Number = 65535"}}},
      {"two-byte numbers", "STL25.01", numbered({300, 301, 300}),
       {{425, "TTI # 2 - Dublicate Subtitle Number = 300"},
        {426, "TTI # 2 - Not equal or subsequent Subtitle Number = 300"}}},
      {"cumulative status 3", "STL25.01", with([](TFixtureTTI& b) { b.CS = 3; }), {}},
      {"cumulative status 4", "STL25.01", with([](TFixtureTTI& b) { b.CS = 4; }),
       {{427, "TTI # 0 - Invalid Cumulative Status = 4"}}},
      {"hours", "STL25.01", timed({24, 0, 0, 0}, {25, 0, 0, 0}),
       {{428, "TTI # 0 - Invalid Time Code In - Hours = 24"}, {432, "TTI # 0 - Invalid Time Code Out - Hours = 25"}}},
      {"minutes", "STL25.01", timed({10, 60, 0, 0}, {10, 61, 0, 0}),
       {{429, "TTI # 0 - Invalid Time Code In - Minutes = 60"},
        {433, "TTI # 0 - Invalid Time Code Out - Minutes = 61"}}},
      {"seconds", "STL25.01", timed({10, 0, 60, 0}, {10, 0, 61, 0}),
       {{430, "TTI # 0 - Invalid Time Code In - Seconds = 60"},
        {434, "TTI # 0 - Invalid Time Code Out - Seconds = 61"}}},
      {"frame 24 at 25", "STL25.01", timed({10, 0, 0, 24}, {10, 0, 1, 24}), {}},
      {"frames 25 and 26 at 25", "STL25.01", timed({10, 0, 0, 25}, {10, 0, 5, 26}),
       {{431, "TTI # 0 - Invalid Time Code In - Frames = 25"}, {435, "TTI # 0 - Invalid Time Code Out - Frames = 26"}}},
      {"frame 29 at 30", "STL30.01", timed({10, 0, 0, 29}, {10, 0, 1, 29}), {}},
      {"frame 30 at 30", "STL30.01", timed({10, 0, 0, 30}, {10, 0, 2, 0}),
       {{431, "TTI # 0 - Invalid Time Code In - Frames = 30"}}},
      {"time code in equals out", "STL25.01", timed({0, 0, 10, 0}, {0, 0, 10, 0}),
       {{436, "TTI # 0 - Time Code In value is equal to the Time Code Out value"}}},
      {"out one frame before in", "STL25.01", timed({0, 0, 10, 1}, {0, 0, 10, 0}),
       {{437, "TTI # 0 - Time Code In value is greater than the Time Code Out value"}}},
      {"out one frame before in at 30", "STL30.01", timed({0, 0, 10, 0}, {0, 0, 9, 29}),
       {{437, "TTI # 0 - Time Code In value is greater than the Time Code Out value"}}},
      {"out-of-range frames compared as they are", "STL25.01", timed({0, 0, 0, 30}, {0, 0, 1, 5}),
       {{431, "TTI # 0 - Invalid Time Code In - Frames = 30"},
        {436, "TTI # 0 - Time Code In value is equal to the Time Code Out value"}}},
      {"vertical position 99", "STL25.01", with([](TFixtureTTI& b) { b.VP = 99; }), {}},
      {"vertical position 100", "STL25.01", with([](TFixtureTTI& b) { b.VP = 100; }),
       {{438, "TTI # 0 - Invalid Vertical Position value = 100"}}},
      {"justification code 4", "STL25.01", with([](TFixtureTTI& b) { b.JC = 4; }),
       {{439, "TTI # 0 - Invalid Justification Code value = 4"}}},
      {"comment flags 2 and 3", "STL25.01", with([](TFixtureTTI& b) { b.CF = 2; }), {}},
      {"comment flag 3", "STL25.01", with([](TFixtureTTI& b) { b.CF = 3; }), {}},
      {"comment flag 4", "STL25.01", with([](TFixtureTTI& b) { b.CF = 4; }),
       {{440, "TTI # 0 - Invalid Comment Flag value = 4"}}},
      {"every byte at 255, in order", "STL25.01",
       with([](TFixtureTTI& b) { b = {1, 255, {255, 255, 255, 255}, {255, 255, 255, 255}, 255, 255, 255, 0xFF}; }),
       {{427, "TTI # 0 - Invalid Cumulative Status = 255"},
        {428, "TTI # 0 - Invalid Time Code In - Hours = 255"},
        {429, "TTI # 0 - Invalid Time Code In - Minutes = 255"},
        {430, "TTI # 0 - Invalid Time Code In - Seconds = 255"},
        {431, "TTI # 0 - Invalid Time Code In - Frames = 255"},
        {432, "TTI # 0 - Invalid Time Code Out - Hours = 255"},
        {433, "TTI # 0 - Invalid Time Code Out - Minutes = 255"},
        {434, "TTI # 0 - Invalid Time Code Out - Seconds = 255"},
        {435, "TTI # 0 - Invalid Time Code Out - Frames = 255"},
        {436, "TTI # 0 - Time Code In value is equal to the Time Code Out value"},
        {438, "TTI # 0 - Invalid Vertical Position value = 255"},
        {439, "TTI # 0 - Invalid Justification Code value = 255"},
        {440, "TTI # 0 - Invalid Comment Flag value = 255"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSTLFileBuilder builder;
    builder.Set(GSIField::DFC, c.DFC);
    for (const TFixtureTTI& block : c.Blocks) builder.Add(block);
    EXPECT_EQ(Validate(builder), S_OK);
    EXPECT_EQ(RuleLines(log_), c.Lines);
    ExpectEveryLineAnError();
  }
}

TEST_F(STLFileValidatorTest, SecondRunReportsTheSameFindings) {
  TFixtureTTI repeated;
  repeated.SN = 7;
  const TSTLFileBuilder builder = TSTLFileBuilder().Add(repeated).Add(repeated);
  ASSERT_EQ(Validate(builder), S_OK);
  const TLines first = RuleLines(log_);
  ASSERT_EQ(first, (TLines{{425, "TTI # 1 - Dublicate Subtitle Number = 7"}}));
  log_.Clear();
  EXPECT_EQ(validator_.ValidateSTL(reader_), S_OK);
  EXPECT_EQ(RuleLines(log_), first);
}

TEST_F(STLFileValidatorTest, ReaderWithoutOpenFileEndsTheRunAfterTheGSIChecks) {
  DebugLines debug;
  // The reader's open fails on the disk format code and closes the file.
  EXPECT_EQ(Validate(TSTLFileBuilder().Set(GSIField::DFC, "STL24.01").AddSubtitles(1)), E_FAIL);
  EXPECT_EQ(RuleLines(log_), (TLines{{403, "Invalid GSI - Data Format Code = STL24.01"}}));
  const std::vector<std::string>& lines = debug.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "rqx: Error in TSTLFileValidator.ValidateSTL call..."), lines.end());
}

TEST_F(STLFileValidatorTest, WithoutReportFunctionTheChecksStillRun) {
  TSTLFileValidator validator;
  EXPECT_EQ(validator.Report(midSubrex, rtError, 402, "text"), E_FAIL);
  reader_.OpenFile(TSTLFileBuilder().Set(GSIField::CPN, "ABC").Write(folder_ + "file.stl"), 0);
  EXPECT_EQ(validator.ValidateSTL(reader_), S_OK);
}

}  // namespace
