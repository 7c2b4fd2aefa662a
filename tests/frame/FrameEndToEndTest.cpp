// End to end: the real manager loads the frame's test module from its folder
// and runs a batch of scripted job files through it into a report file; the
// report file, loaded again, holds each file's lines as the module's rules
// (with the operator's settings from the registry) let them through.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/ManagerTestSupport.h"
#include "engine/VantorixManager.h"
#include "engine/VantorixReport.h"
#include "platform/Registry.h"

namespace {

constexpr int32_t kModuleID = midTrevanne;  // the test module's
constexpr const char* kRuleKey = "Software\\Korbelt\\Korbelt\\Modules\\Testrex\\ValidationSettings\\";

// The operator's settings, stored before the manager loads the module: 201
// (on as built) is switched off, 202 (off as built) is switched on with
// another type, and the type stored for 203, which is not editable, is
// ignored.
const std::pair<const char*, int32_t> kStoredRuleValues[] = {
    {"201_Enabled", 0},
    {"202_Enabled", 1},
    {"202_Type", rtError},
    {"203_Type", rtInfo},
};

// A report line as "moduleID/reportType text".
std::string Line(int32_t moduleID, int32_t reportType, const std::string& text) {
  return std::to_string(moduleID) + "/" + std::to_string(reportType) + " " + text;
}
std::string ModuleLine(int32_t reportType, const std::string& text) { return Line(kModuleID, reportType, text); }

// The date and time a line ends with, as "<date>": the start line carries the
// moment of the load.
std::string WithoutDate(const std::string& text) {
  static const std::regex date(R"(\d{2}:\d{2}:\d{2}  \d{2}\.\d{2}\.\d{4}$)");
  return std::regex_replace(text, date, "<date>");
}

struct TJobFile {
  const char* Name;
  const char* Script;
  int64_t Duration;                   // as the script's load gives it
  std::vector<std::string> JobLines;  // what the report holds of the job's own lines
};

const TJobFile kJobFiles[] = {
    {"first.job",
     "load duration 1000\n"
     "check report 201 3 switched off\n"
     "check report 202 1 switched on with its stored type\n"
     "check report 299 2 an unknown rule keeps the caller's type\n",
     1000,
     {ModuleLine(rtError, "[202] switched on with its stored type"),
      ModuleLine(rtWarning, "[299] an unknown rule keeps the caller's type")}},
    {"second.job",
     "load duration 2000\n"
     "check report 203 2 a fixed rule keeps its built-in type\n"
     "check report 42 1 a short rule number is padded\n"
     "check report 201 1 still switched off\n"
     "check report 202 2 again with its stored type\n",
     2000,
     {ModuleLine(rtError, "[203] a fixed rule keeps its built-in type"),
      ModuleLine(rtInfo, "[042] a short rule number is padded"),
      ModuleLine(rtError, "[202] again with its stored type")}},
};

// The job's lines inside the frame's own: the start and the file's name at
// the load, the unload at the end.
std::vector<std::string> FramedLines(const std::string& path, const std::vector<std::string>& jobLines) {
  std::vector<std::string> lines = {ModuleLine(rtInfo, "[101] Start validation at <date>"),
                                    ModuleLine(rtInfo, "[102] Loading File: " + path)};
  lines.insert(lines.end(), jobLines.begin(), jobLines.end());
  lines.push_back(ModuleLine(rtInfo, "[103] Unloading File."));
  return lines;
}

class FrameEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    TRegistryStore::SetDatabasePath(folder_ + "registry.db");
    for (const auto& [name, value] : kStoredRuleValues) {
      ASSERT_TRUE(TRegistryStore::CurrentUser().WriteInteger(kRuleKey, name, value)) << name;
    }
    manager_ = std::make_unique<TVantorixManager>(FRAME_MODULES_DIR, FastTiming());
    // The main window's part: it takes the windows handed out (the frame has none) and empties its panels.
    manager_->SetConstructPreviewWindowsFunction([](int32_t count, IVideoWindow** windows) {
      for (int32_t i = 0; i < count; ++i) windows[i]->Release();
      return S_OK;
    });
  }

  // The module writes its settings back as the manager unloads it.
  void TearDown() override {
    manager_.reset();
    TRegistryStore::SetDatabasePath("");
  }

  std::string AddJob(const TJobFile& job) {
    const std::string path = folder_ + job.Name;
    WriteTextFile(path, job.Script);
    EXPECT_EQ(manager_->AddFile(path, mcsPending, 0), S_OK);
    return path;
  }

  bool AllDone() {
    for (const TMediaClip& item : BatchItems(*manager_)) {
      if (item.Status != mcsDone) return false;
    }
    return true;
  }

  // Every line of one file's section, the date of the start line cut out.
  static std::vector<std::string> StoredLines(IVXReportQueries& report, int32_t fileIndex) {
    int32_t count = 0;
    EXPECT_EQ(report.GetValidationFileReportsCount(fileIndex, count), S_OK);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < count; ++i) {
      int32_t moduleID = 0;
      int32_t reportType = 0;
      std::string msg;
      EXPECT_EQ(report.GetValidationFileReport(fileIndex, i, moduleID, reportType, msg), S_OK);
      lines.push_back(Line(moduleID, reportType, WithoutDate(msg)));
    }
    return lines;
  }

  const std::string folder_ = TestFolder();
  std::unique_ptr<TVantorixManager> manager_;
};

TEST_F(FrameEndToEndTest, ManagerRunsTwoJobsAndTheReportFileHoldsTheFilteredNumberedLines) {
  ASSERT_EQ(manager_->GetModulesCount(), 1);
  std::string moduleName;
  ASSERT_EQ(manager_->GetModuleName(0, moduleName), S_OK);
  ASSERT_EQ(moduleName, "Testrex");

  const std::string reportFile = folder_ + "run.vxr";
  ASSERT_EQ(manager_->SetLogFile(reportFile), S_OK);
  std::vector<std::string> paths;
  for (const TJobFile& job : kJobFiles) paths.push_back(AddJob(job));

  TLineCapture debug;
  manager_->SetEnabled(-1);
  ASSERT_TRUE(WaitUntil([this] { return AllDone() && !manager_->GetEnabled(); }));
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{});
  const std::vector<TMediaClip> items = BatchItems(*manager_);
  ASSERT_EQ(items.size(), std::size(kJobFiles));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].Duration, kJobFiles[i].Duration) << items[i].FileName;
  ASSERT_EQ(manager_->EjectLogFile(), S_OK);

  ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
  ASSERT_EQ(report->LoadLogFile(reportFile), S_OK);
  int32_t files = 0;
  ASSERT_EQ(report->Queries().GetValidatedFilesCount(files), S_OK);
  ASSERT_EQ(files, static_cast<int32_t>(std::size(kJobFiles)));
  for (int32_t i = 0; i < files; ++i) {
    SCOPED_TRACE(kJobFiles[i].Name);
    std::string name;
    int32_t id = -1;
    EXPECT_EQ(report->Queries().GetValidationFileName(i, name), S_OK);
    EXPECT_EQ(name, paths[i]);
    EXPECT_EQ(report->Queries().GetValidationFileID(i, id), S_OK);
    EXPECT_EQ(id, i);
    EXPECT_EQ(StoredLines(report->Queries(), i), FramedLines(paths[i], kJobFiles[i].JobLines));
  }
}

}  // namespace
