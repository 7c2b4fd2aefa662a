/*
 * Drives one report object through its concrete type and through the `IVantorixReport` interface
 * that `As` hands out on the same object. The usual path is `SetLogFile`, `FileValidationStart`,
 * then `Report` for each line. Results are read back through `Queries()`, or by comparing the
 * bytes of the file on disk. The later tests share the object between threads, where its lifetime
 * and the wholeness of its lines are at stake.
 */
#include "engine/VantorixReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ReportTestSupport.h"
#include "TestSupport.h"

namespace {

class VantorixReportTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_ + name; }

  std::string folder_ = TestFolder();
  // Declared before `report_`, so it is destroyed after it.
  DebugLines debug_;
  ComPtr<TVantorixReport> report_ = MakeComObject<TVantorixReport>();
};

TEST_F(VantorixReportTest, ModulesReportThroughTheContractInterface) {
  ASSERT_EQ(report_->AddModuleName(6, "Movrex"), S_OK);
  ASSERT_EQ(report_->SetLogFile(Path("r.vxr")), S_OK);
  ASSERT_EQ(report_->FileValidationStart("/media/a.mov", 5), S_OK);

  ComPtr<IVantorixReport> contract;
  ASSERT_EQ(report_.As(contract), S_OK);
  EXPECT_EQ(contract->Report(6, 2, "a warning"), S_OK);
  // A null message is accepted and stored as an empty text, which is why the second line expected
  // below ends in a space.
  EXPECT_EQ(contract->Report(6, 1, nullptr), S_OK);
  EXPECT_EQ(contract->Report(-1, 1, "a record kind, not a module"), E_INVALIDARG);
  ASSERT_EQ(report_->FileValidationEnd(), S_OK);

  const std::vector<TReportFileSnapshot> files = SnapshotReport(report_->Queries());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "/media/a.mov");
  EXPECT_EQ(files[0].ID, 5);
  // Only the line of type 2 counts as a warning; the one of type 1 does not.
  EXPECT_EQ(files[0].Warnings, 1);
  EXPECT_EQ(files[0].Lines, (std::vector<std::string>{"6 2 a warning", "6 1 "}));
}

TEST_F(VantorixReportTest, PassesTheReportFilesFailuresOn) {
  int32_t count = 0;
  // Filled beforehand, so that the empty name checked below proves that the failing call cleared
  // it.
  std::string name = "left over";
  EXPECT_EQ(report_->LoadLogFile(Path("missing.vxr")), E_FAIL);
  EXPECT_EQ(report_->Queries().GetValidationFileReportsCount(0, count), E_FAIL);
  EXPECT_EQ(report_->Queries().GetValidationFileName(0, name), E_FAIL);
  EXPECT_EQ(name, "");
  EXPECT_EQ(debug_.Lines(), (std::vector<std::string>{
                                "rqx: Error in TVXReportFile.LoadLogFile - cannot load log file.",
                                "rqx: Error in TVXReportListMap.GetValidationFileReportsCount - invalid file index.",
                                "rqx: Error in TVXReportListMap.GetValidationFileName - invalid file index.",
                            }));
}

TEST_F(VantorixReportTest, WithoutAReportFileLinesAreDropped) {
  EXPECT_EQ(report_->Report(6, 1, "nowhere to go"), S_OK);
  ASSERT_EQ(report_->SetLogFile(Path("r.vxr")), S_OK);
  ASSERT_EQ(report_->EjectLogFile(), S_OK);
  EXPECT_EQ(report_->Report(6, 1, "nowhere to go"), S_OK);
  // Starts at -1, so that a 0 can only come from the call.
  int32_t count = -1;
  EXPECT_EQ(report_->Queries().GetValidatedFilesCount(count), S_OK);
  EXPECT_EQ(count, 0);
  // The file holds its header alone: the line reported after `EjectLogFile` did not reach it.
  EXPECT_EQ(ReadFileBytes(Path("r.vxr")), NewHeaderBytes());
}

// A module's worker may hold the last reference and drop it on its own
// thread, with a media file still open.
TEST_F(VantorixReportTest, TheLastReleaseOnAnyThreadLeavesACompleteFile) {
  ASSERT_EQ(report_->SetLogFile(Path("r.vxr")), S_OK);
  ASSERT_EQ(report_->FileValidationStart("/media/a.mov", 0), S_OK);
  ComPtr<IVantorixReport> workerReference;
  ASSERT_EQ(report_.As(workerReference), S_OK);
  // Leaves `workerReference` as the only reference. If the fixture kept its own, the release on
  // the worker would not be the last one.
  report_ = nullptr;

  // The reference is moved in, since a copy would keep the object alive on this thread; `mutable`
  // lets the lambda clear it.
  std::thread worker([reference = std::move(workerReference)]() mutable {
    reference->Report(4, 3, "last words");
    reference = nullptr;
  });
  // The bytes may be read only after the join, when the worker has dropped the object.
  worker.join();
  EXPECT_EQ(ReadFileBytes(Path("r.vxr")),
            ReportBytes({{-1, 1, "/media/a.mov"}, {-3, 0, ""}, {-2, 1, ""}, {4, 3, "last words"}}));
}

// Module workers report while the window reads the lines back: every line
// is read back whole, and every line is there at the end.
TEST_F(VantorixReportTest, LinesReportedWhileOthersAreReadComeBackWhole) {
  constexpr int kWriters = 4;
  constexpr int kLinesPerWriter = 1500;
  const auto lineText = [](int writer, int line) {
    return "writer " + std::to_string(writer) + " line " + std::to_string(line) + " " +
           std::string(static_cast<size_t>(20 + (line * 37) % 200), static_cast<char>('a' + line % 26));
  };
  ASSERT_EQ(report_->SetLogFile(Path("r.vxr")), S_OK);
  ASSERT_EQ(report_->FileValidationStart("/media/a.mov", 0), S_OK);
  ComPtr<IVantorixReport> contract;
  ASSERT_EQ(report_.As(contract), S_OK);

  std::atomic<int> writersLeft{kWriters};
  std::atomic<int> tornLines{0};
  std::atomic<int> linesRead{0};
  std::thread reader([&] {
    // Reads while the writers write, and at least once however the threads
    // are scheduled.
    while (writersLeft > 0 || linesRead == 0) {
      int32_t count = 0;
      report_->Queries().GetValidationFileReportsCount(0, count);
      // The newest lines, as the live view reads them, and the oldest, which
      // have left the cache.
      for (const int32_t line : {count - 1, count - 2, count / 3}) {
        int32_t moduleID = 0;
        int32_t reportType = 0;
        std::string msg;
        // With no line stored yet the candidates are -1, -2 and 0; the negative ones are skipped
        // here and a failed read is not counted as torn.
        if (line < 0 || FAILED(report_->Queries().GetValidationFileReport(0, line, moduleID, reportType, msg))) continue;
        int writer = -1;
        int number = -1;
        // The two numbers in the text say which line it claims to be; the module ID and the whole
        // text must then agree, so a mix of two lines shows.
        if (std::sscanf(msg.c_str(), "writer %d line %d", &writer, &number) != 2 || moduleID != writer ||
            msg != lineText(writer, number)) {
          ++tornLines;
        }
        ++linesRead;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    // `writer` is captured by value because the loop goes on changing it; the rest may go by
    // reference, as the threads are joined before those locals end.
    writers.emplace_back([&, writer] {
      for (int line = 0; line < kLinesPerWriter; ++line) contract->Report(writer, 1, lineText(writer, line).c_str());
      // Counted down after the last line, so the reader keeps going for as long as lines arrive.
      --writersLeft;
    });
  }
  for (std::thread& writer : writers) writer.join();
  reader.join();

  EXPECT_EQ(tornLines, 0);
  EXPECT_GT(linesRead, 0);
  const std::vector<TReportFileSnapshot> files = SnapshotReport(report_->Queries());
  ASSERT_EQ(files.size(), 1u);
  const std::set<std::string> stored(files[0].Lines.begin(), files[0].Lines.end());
  // With exactly 6000 lines stored and 6000 different texts found below, each was stored once:
  // none lost, none doubled.
  ASSERT_EQ(files[0].Lines.size(), static_cast<size_t>(kWriters * kLinesPerWriter));
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int line = 0; line < kLinesPerWriter; ++line) {
      ASSERT_TRUE(stored.count(std::to_string(writer) + " 1 " + lineText(writer, line))) << writer << "/" << line;
    }
  }
}

}  // namespace
