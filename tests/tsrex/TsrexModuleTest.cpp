// The module library tsrex.vxl driven through its entry function, as the
// host drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/VantorixControlInterface.h"
#include "frame/FrameTestSupport.h"
#include "modules/tsrex/MPEG2TSValidationJob.h"
#include "platform/DynamicLibrary.h"
#include "platform/Registry.h"
#include "tsrex/ReportRecorder.h"

namespace {

const std::string kGarbageFile = std::string(TSREX_DATA_DIR) + "garbage.ts";

class TsrexModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    // The module keeps its settings in the current user's registry: a store of this test's own.
    TRegistryStore::SetDatabasePath(TestFolder() + "registry.db");
    ASSERT_TRUE(library_.Load(TSREX_MODULE_PATH)) << library_.LastError();
    getControl_ = library_.Bind<TGetVantorixControl>(kGetVantorixControlName);
    ASSERT_NE(getControl_, nullptr);
    ASSERT_EQ(getControl_(control_.ReleaseAndGetAddressOf()), 0);
    ComPtr<IVantorixReportSet> reportSet;
    ASSERT_EQ(control_.As(reportSet), S_OK);
    ASSERT_EQ(reportSet->SetVantorixReport(report_.Get()), S_OK);
  }

  void TearDown() override {
    control_.Reset();
    TRegistryStore::SetDatabasePath("");
  }

  DynamicLibrary library_;
  TGetVantorixControl* getControl_ = nullptr;
  ComPtr<IVantorixControl> control_;
  ComPtr<TRecordingReport> report_ = MakeComObject<TRecordingReport>();
};

TEST_F(TsrexModuleTest, EntryFunctionAndName) {
  EXPECT_EQ(getControl_(nullptr), -1);
  const char* name = nullptr;
  EXPECT_EQ(control_->GetModuleName(&name), S_OK);
  EXPECT_STREQ(name, "Tsrex");
}

TEST_F(TsrexModuleTest, ChecksAStreamFromLoadToUnload) {
  ASSERT_EQ(control_->LoadFile(kGarbageFile.c_str()), S_OK);
  REFERENCE_TIME duration = -1;
  EXPECT_EQ(control_->GetMediaDuration(&duration), S_OK);
  EXPECT_EQ(duration, 0);
  ASSERT_EQ(control_->Play(), S_OK);
  double progress = 0.0;
  EXPECT_TRUE(Eventually([&] { return control_->GetProgress(&progress) == S_OK && progress == 100.0; }));
  REFERENCE_TIME position = -1;
  EXPECT_EQ(control_->GetMediaPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->UnloadFile(), S_OK);

  // The job's lines as the job alone gives them, each with its rule number.
  TReportRecorder recorder;
  TMPEG2TSValidationJob job(TReportRecorder::Record, &recorder);
  ASSERT_TRUE(job.Load(kGarbageFile));
  job.Check([] { return false; });
  const std::vector<std::string> jobLines = recorder.Lines();

  const std::vector<TReportLine> lines = report_->Lines();
  ASSERT_EQ(lines.size(), 2 + jobLines.size() + 1);
  EXPECT_EQ(lines[0].Text.rfind("[101] Start validation at ", 0), 0u) << lines[0].Text;
  EXPECT_EQ(lines[1].Text, "[102] Loading File: " + kGarbageFile);
  for (size_t i = 0; i < jobLines.size(); ++i) EXPECT_EQ(lines[2 + i].Text, jobLines[i]);
  EXPECT_EQ(lines.back().Text, "[103] Unloading File.");
  // The rule list gives every line its rule's type: 302 and 303 come as
  // warnings although the analyser passes errors.
  for (const TReportLine& line : lines) {
    EXPECT_EQ(line.ModuleID, midTsrex) << line.Text;
    const bool isCheck = line.Text.rfind("[3", 0) == 0;
    EXPECT_EQ(line.ReportType, isCheck ? rtWarning : rtInfo) << line.Text;
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const TReportLine& l) { return l.Text.rfind("[30", 0) == 0; }),
            3);
}

TEST_F(TsrexModuleTest, DeclinesOtherFilesWithoutALine) {
  const std::string path = TestFolder("other") + "picture.ts";
  std::ofstream(path) << std::string(4000, 'x');
  EXPECT_EQ(control_->LoadFile(path.c_str()), E_FAIL);
  EXPECT_TRUE(report_->Lines().empty());
  double progress = 0.0;
  EXPECT_EQ(control_->GetProgress(&progress), E_FAIL) << "no worker";
}

}  // namespace
