// The module library tsrex.vxl driven through its entry function, as the
// host drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "frame/FrameTestSupport.h"
#include "frame/JobReportRecorder.h"
#include "frame/ModuleLibraryFixture.h"
#include "modules/tsrex/MPEG2TSValidationJob.h"
#include "tsrex/ExpectedLines.h"

namespace {

// Plays a file through the host-facing control and compares what the report collected with a
// direct run of the job on the same file, so the job's wording need not be repeated here. A second
// case loads a file that the module turns down and expects no report lines and no progress.
const std::string kGarbageFile = std::string(TSREX_DATA_DIR) + "garbage.ts";

class TsrexModuleTest : public TModuleLibraryTest {
 protected:
  TsrexModuleTest() : TModuleLibraryTest(TSREX_MODULE_PATH) {}
};

TEST_F(TsrexModuleTest, EntryFunctionAndName) { ExpectEntryFunctionAndName("Tsrex"); }

TEST_F(TsrexModuleTest, ChecksAStreamFromLoadToUnload) {
  ASSERT_EQ(control_->LoadFile(kGarbageFile.c_str()), S_OK);
  // Starts at -1 so that the expected 0 proves the call wrote it.
  REFERENCE_TIME duration = -1;
  EXPECT_EQ(control_->GetMediaDuration(&duration), S_OK);
  EXPECT_EQ(duration, 0);
  // A fatal failure inside a helper leaves only that helper; the macro ends the test too.
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd());
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->UnloadFile(), S_OK);

  // The job's lines as the job alone gives them, each with its rule number.
  TJobReportRecorder recorder;
  TMPEG2TSValidationJob job(TJobReportRecorder::Record, &recorder);
  ASSERT_TRUE(job.Load(kGarbageFile));
  job.Check([] { return false; });
  const TLines jobLines = PrefixedLines(recorder);

  const std::vector<TReportLine> lines = report_->Lines();
  // Two lines precede the job's and one follows: three job lines would make six, at indices 2 to
  // 4. Fatal, because the indexing below relies on this size.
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
  const std::string path = folder_ + "picture.ts";
  // The temporary stream closes at the end of this statement, so the bytes are written before
  // LoadFile. No 'x' (0x78) equals the sync byte 0x47.
  std::ofstream(path) << std::string(4000, 'x');
  EXPECT_EQ(control_->LoadFile(path.c_str()), E_FAIL);
  EXPECT_TRUE(report_->Lines().empty());
  double progress = 0.0;
  EXPECT_EQ(control_->GetProgress(&progress), E_FAIL) << "no worker";
}

}  // namespace
