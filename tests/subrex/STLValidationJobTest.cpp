#include "modules/subrex/STLValidationJob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuleLine.h"
#include "STLFileBuilder.h"
#include "TestSupport.h"
#include "engine/VantorixControlInterface.h"
#include "modules/subrex/SubrexModule.h"

namespace {

std::vector<int32_t> InformationRules() {
  std::vector<int32_t> rules;
  for (int32_t rule = 301; rule <= 329; ++rule) rules.push_back(rule);
  return rules;
}

bool NoStop() { return false; }

class STLValidationJobTest : public testing::Test {
 protected:
  std::string folder_ = TestFolder();
  TJobReportRecorder log_;
  std::unique_ptr<TValidationJob> job_ = kSubrexParameters.CreateJob(TJobReportRecorder::Record, &log_);
};

TEST_F(STLValidationJobTest, LoadReportsTheGSIAndTheCheckTheFindings) {
  TFixtureTTI last = MakeTTI(2, {10, 29, 0, 0}, {10, 30, 0, 0});
  last.VP = 100;
  const std::string path =
      TSTLFileBuilder().Add(MakeTTI(1, {10, 0, 0, 0}, {10, 0, 4, 0})).Add(last).Write(folder_ + "file.stl");

  ASSERT_TRUE(job_->Load(path));
  EXPECT_EQ(RuleIDs(log_), InformationRules());
  EXPECT_EQ(job_->GetDuration(), 18'000'000'000);

  log_.Clear();
  job_->Check(NoStop);
  EXPECT_EQ(RuleLines(log_), (std::vector<TRuleLine>{{438, "TTI # 1 - Invalid Vertical Position value = 100"}}));
  EXPECT_EQ(log_.Lines().at(0).ModuleID, midSubrex);
}

TEST_F(STLValidationJobTest, FileTheSnifferRejectsIsNotReported) {
  const std::string path = TSTLFileBuilder().Set(GSIField::DFC, "STL24.01").AddSubtitles(1).Write(folder_ + "f.stl");
  EXPECT_FALSE(job_->Load(path));
  EXPECT_FALSE(job_->Load(folder_ + "missing.stl"));
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(job_->GetDuration(), 0);
  // Nothing was loaded, so there is nothing to check.
  job_->Check(NoStop);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(STLValidationJobTest, NextLoadReplacesTheFileBefore) {
  const std::string first = TSTLFileBuilder().AddSubtitles(3).Write(folder_ + "first.stl");
  TFixtureTTI block;
  block.CF = 9;
  const std::string second = TSTLFileBuilder().Add(block).Write(folder_ + "second.stl");
  ASSERT_TRUE(job_->Load(first));
  ASSERT_TRUE(job_->Load(second));
  EXPECT_EQ(job_->GetDuration(), 20'000'000);
  log_.Clear();
  job_->Check(NoStop);
  EXPECT_EQ(RuleLines(log_), (std::vector<TRuleLine>{{440, "TTI # 0 - Invalid Comment Flag value = 9"}}));

  // A load that fails leaves nothing of the file before.
  EXPECT_FALSE(job_->Load(folder_ + "missing.stl"));
  EXPECT_EQ(job_->GetDuration(), 0);
  log_.Clear();
  job_->Check(NoStop);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(STLValidationJobTest, CheckRunsToItsEndWhenAStopIsPending) {
  TFixtureTTI first;
  first.CS = 9;
  TFixtureTTI last;
  last.SN = 2;
  last.JC = 9;
  ASSERT_TRUE(job_->Load(TSTLFileBuilder().Add(first).Add(last).Write(folder_ + "file.stl")));
  log_.Clear();
  job_->Check([] { return true; });
  const std::vector<TRuleLine> expected = {{427, "TTI # 0 - Invalid Cumulative Status = 9"},
                                           {439, "TTI # 1 - Invalid Justification Code value = 9"}};
  EXPECT_EQ(RuleLines(log_), expected);
}

TEST(SubrexParametersTest, NamesKeyIDAndRules) {
  EXPECT_STREQ(kSubrexParameters.ControlClassName, "TSubrex");
  EXPECT_STREQ(kSubrexParameters.WorkerClassName, "TSTLValidationThread");
  EXPECT_STREQ(kSubrexParameters.ModuleName, "Subrex");
  EXPECT_STREQ(kSubrexParameters.SetupCaption, "Subrex Setup");
  EXPECT_STREQ(kSubrexParameters.RegistryKey, "Software\\Korbelt\\Korbelt\\Modules\\Subrex\\");
  EXPECT_EQ(kSubrexParameters.ModuleID, 7);
  EXPECT_EQ(kSubrexParameters.ModuleRules.data(), kSubrexRules.data());
  EXPECT_EQ(kSubrexParameters.ModuleRules.size(), 72u);
}

TEST(SubrexParametersTest, SnifferChecksTheSize) {
  const std::string folder = TestFolder();
  EXPECT_TRUE(kSubrexParameters.IsModuleFile(TSTLFileBuilder().AddSubtitles(2).Write(folder + "good.stl")));
  EXPECT_FALSE(kSubrexParameters.IsModuleFile(
      TSTLFileBuilder().AddSubtitles(2).Set(GSIField::TNB, "00003").Write(folder + "short.stl")));
  EXPECT_FALSE(kSubrexParameters.IsModuleFile(folder + "missing.stl"));
}

}  // namespace
