// The module library subrex.vxl driven through its entry function, as the
// host drives it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "STLFileBuilder.h"
#include "engine/VantorixControlInterface.h"
#include "frame/FrameTestSupport.h"
#include "frame/ModuleLibraryFixture.h"

namespace {

class SubrexModuleTest : public TModuleLibraryTest {
 protected:
  SubrexModuleTest() : TModuleLibraryTest(SUBREX_MODULE_PATH) {}
};

TEST_F(SubrexModuleTest, EntryFunctionAndName) { ExpectEntryFunctionAndName("Subrex"); }

TEST_F(SubrexModuleTest, ValidFileReportsFrameAndGSILinesAndNoError) {
  const std::string path = TSTLFileBuilder()
                               .Add(MakeTTI(1, {10, 0, 0, 0}, {10, 0, 3, 0}))
                               .Add(MakeTTI(2, {10, 29, 50, 0}, {10, 30, 0, 0}))
                               .Write(folder_ + "valid.stl");

  ASSERT_EQ(control_->LoadFile(path.c_str()), S_OK);
  REFERENCE_TIME duration = 0;
  EXPECT_EQ(control_->GetMediaDuration(&duration), S_OK);
  EXPECT_EQ(duration, 18'000'000'000);
  PlayToTheEnd();
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->UnloadFile(), S_OK);

  const std::vector<TReportLine> lines = report_->Lines();
  ASSERT_EQ(lines.size(), 2u + 29u + 1u);
  EXPECT_EQ(lines[0].Text.rfind("[101] Start validation at ", 0), 0u) << lines[0].Text;
  EXPECT_EQ(lines[1].Text, "[102] Loading File: " + path);
  EXPECT_EQ(lines[2].Text, "[301] GSI - Code Page Number : 850");
  EXPECT_EQ(lines[14].Text, "[313] GSI - Creation Date : 31:01:24");
  EXPECT_EQ(lines[17].Text, "[316] GSI - Total Number Of TTI blocks : 00002");
  EXPECT_EQ(lines[30].Text, "[329] GSI - Editor's Contact Details : editor@example.org");
  for (size_t i = 2; i < 31; ++i) EXPECT_EQ(lines[i].Text.substr(0, 6), "[" + std::to_string(299 + i) + "] ");
  EXPECT_EQ(lines[31].Text, "[103] Unloading File.");
  for (const TReportLine& line : lines) {
    EXPECT_EQ(line.ModuleID, midSubrex) << line.Text;
    EXPECT_EQ(line.ReportType, rtInfo) << line.Text;
  }
}

TEST_F(SubrexModuleTest, FindingsReachTheHostAsErrors) {
  TFixtureTTI block;
  block.VP = 100;
  const std::string path = TSTLFileBuilder().Set(GSIField::TCS, "7").Add(block).Write(folder_ + "findings.stl");
  ASSERT_EQ(control_->LoadFile(path.c_str()), S_OK);
  const size_t loadLines = report_->Count();
  PlayToTheEnd();
  const std::vector<TReportLine> lines = report_->Lines();
  const std::vector<TReportLine> expected = {
      {midSubrex, rtError, "[416] Invalid GSI - Time Code Status = 7"},
      {midSubrex, rtError, "[438] TTI # 0 - Invalid Vertical Position value = 100"},
  };
  EXPECT_EQ(std::vector<TReportLine>(lines.begin() + static_cast<long>(loadLines), lines.end()), expected);
}

TEST_F(SubrexModuleTest, FileOfAnotherFrameRateIsDeclinedWithoutALine) {
  const std::string path =
      TSTLFileBuilder().Set(GSIField::DFC, "STL24.01").AddSubtitles(1).Write(folder_ + "24fps.stl");
  EXPECT_EQ(control_->LoadFile(path.c_str()), E_FAIL);
  const std::string shortFile = TSTLFileBuilder().AddSubtitles(1).Set(GSIField::TNB, "00002").Write(folder_ + "s.stl");
  EXPECT_EQ(control_->LoadFile(shortFile.c_str()), E_FAIL);
  EXPECT_TRUE(report_->Lines().empty());
  REFERENCE_TIME duration = 0;
  EXPECT_EQ(control_->GetMediaDuration(&duration), E_FAIL) << "no worker";
}

}  // namespace
