// The manager's run loop, driven through three real module libraries
// (First, Second, Third, in that module order) and the real report store.
// Each media file is a small script that tells the modules what to do with
// it (see modules/ManagerTestModule.cpp).

#include "engine/VantorixManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "engine/ReportToXML.h"
#include "platform/DynamicLibrary.h"
#include "ReportTestSupport.h"

namespace {

const std::string kManagerModules = std::string(MANAGER_MODULES_DIR) + "/";
// Module indices as the manager takes them. They also index kModuleNames and the fixture's
// probes_, so the three must stay in the same order.
constexpr uint32_t kFirst = 0;
constexpr uint32_t kSecond = 1;
constexpr uint32_t kThird = 2;
constexpr const char* kModuleNames[] = {"First", "Second", "Third"};

// Keeps a module library mapped after the host unloads it, to ask it whether
// every object it handed out was released.
class TModuleProbe {
 public:
  // A constructor cannot use the ASSERT macros, so a failed load is only recorded here and the
  // test goes on.
  explicit TModuleProbe(const std::string& path) { EXPECT_TRUE(library_.Load(path)) << library_.LastError(); }
  int LiveObjects() const { return library_.Bind<int()>("ManagerTestModuleLiveObjects")(); }

 private:
  DynamicLibrary library_;
};

// Holds the manager thread inside the preview callback at its Nth call
// until the test opens it.
class TPreviewGate {
 public:
  // Calls count from 1. With holdAt_ left at 0 the gate never holds, because Pass increments
  // before it compares.
  void HoldAtCall(int call) {
    std::lock_guard guard(mutex_);
    holdAt_ = call;
  }
  // On the manager thread.
  void Pass() {
    std::unique_lock lock(mutex_);
    // Only the exact call is held. Later calls have counted past holdAt_ and go straight through,
    // even if the gate was never opened for them.
    if (++calls_ != holdAt_) return;
    held_ = true;
    changed_.notify_all();
    // The wait gives up the mutex, which lets WaitHeld read held_ and Open set open_. The
    // predicate keeps an Open that came first from being lost. There is no time limit, so a test
    // that arms the gate has to open it.
    changed_.wait(lock, [this] { return open_; });
  }
  bool WaitHeld() {
    return WaitUntil([this] {
      std::lock_guard guard(mutex_);
      return held_;
    });
  }
  void Open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  int holdAt_ = 0;
  bool held_ = false;
  bool open_ = false;
};

// The calls one module gets for one file it finishes at its first poll.
std::vector<std::string> FileCalls(const std::string& module, const std::string& file) {
  std::vector<std::string> calls;
  // Only "LoadFile " ends in a space and gets the file name, for example "First LoadFile a.mov",
  // while the next entry is plain "First GetMediaDuration". No GetVideoWindow call is listed, so
  // the result fits only files whose script asks for no windows.
  for (const char* call : {"LoadFile ", "GetMediaDuration", "GetVideoWindowsCount", "Play", "GetMediaPosition",
                           "GetProgress", "Stop", "UnloadFile"}) {
    calls.push_back(module + " " + call + (call == std::string("LoadFile ") ? file : ""));
  }
  return calls;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Repeated polls (position, then progress) of a file that took several
// rounds, folded into one.
std::vector<std::string> WithoutRepeatedPolls(const std::vector<std::string>& calls) {
  std::vector<std::string> folded;
  for (size_t i = 0; i < calls.size(); ++i) {
    const size_t n = folded.size();
    // A pair is dropped only if it equals the last two entries kept, module name included. From
    // position, progress, position, progress, Stop the first pair is kept, the second matches it
    // at i = 2 and is skipped, and Stop follows. Polls by another module differ in their text and
    // stay. The check on i + 1 keeps a position call at the very end from reading past the list.
    const bool repeatsPoll = i + 1 < calls.size() && n >= 2 && calls[i].ends_with(" GetMediaPosition") &&
                             folded[n - 2] == calls[i] && folded[n - 1] == calls[i + 1];
    if (repeatsPoll) {
      ++i;
    } else {
      folded.push_back(calls[i]);
    }
  }
  return folded;
}

size_t CountFiles(const std::string& folder, const std::string& extension) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == extension) ++count;
  }
  return count;
}

std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == extension) files.push_back(entry.path().string());
  }
  // Directory iteration has no defined order, so the paths are sorted to let tests address them by
  // index.
  std::sort(files.begin(), files.end());
  return files;
}

class VantorixManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<TVantorixManager>(kManagerModules, FastTiming());
    // Report files the run creates by itself, for repeat passes or as separate XML, land here too,
    // where tests count them by extension.
    manager_->ReportOutputFolder = folder_;
    ASSERT_EQ(manager_->SetLogFile(folder_ + "run.vxr"), S_OK);
    manager_->SetConstructPreviewWindowsFunction(
        [this](int32_t count, IVideoWindow** windows) { return OnPreview(count, windows); });
  }

  // Whatever a test did, every object a module handed out is released once
  // the manager is gone.
  void TearDown() override {
    manager_.reset();
    // The manager must be gone first, since it holds a control object for each module until then.
    // A count above 0 here means that the manager or the preview callback kept a reference.
    for (size_t i = 0; i < std::size(probes_); ++i) EXPECT_EQ(probes_[i].LiveObjects(), 0) << kModuleNames[i];
  }

  // Runs on the manager thread and owns the windows it is given, so it has to release each one.
  // put_Visible leaves a line in the module log, which lets a test see which windows arrived and
  // when.
  HRESULT OnPreview(int32_t count, IVideoWindow** windows) {
    for (int32_t i = 0; i < count; ++i) {
      windows[i]->put_Visible(-1);
      windows[i]->Release();
    }
    {
      // The lock ends before the gate. A held gate would otherwise keep previewMutex_ locked, and
      // PreviewCounts would block the test thread.
      std::lock_guard guard(previewMutex_);
      previewCounts_.push_back(count);
    }
    gate_.Pass();
    return S_OK;
  }
  std::vector<int32_t> PreviewCounts() {
    std::lock_guard guard(previewMutex_);
    return previewCounts_;
  }

  // A media file with the given script, added to the batch list with a
  // status that the run replaces.
  std::string AddMedia(const std::string& name, const std::string& script) {
    const std::string path = folder_ + name;
    WriteTextFile(path, script);
    EXPECT_EQ(manager_->AddFile(path, mcsCannotProcess, 0), S_OK);
    return path;
  }

  std::vector<int32_t> Statuses() {
    std::vector<int32_t> statuses;
    for (const TMediaClip& item : BatchItems(*manager_)) statuses.push_back(item.Status);
    return statuses;
  }
  std::vector<std::string> ListedFiles() { return ::ListedFiles(*manager_); }
  bool AllFinished() {
    // True for an empty list as well, so callers make sure that the list has entries. An aborted
    // file does not count as finished.
    const std::vector<int32_t> statuses = Statuses();
    return std::all_of(statuses.begin(), statuses.end(),
                       [](int32_t status) { return status == mcsDone || status == mcsCannotProcess; });
  }

  // Starts a run over a non-empty list and waits until it ended by itself.
  void RunToEnd() {
    ASSERT_GT(manager_->GetBatchListCount(), 0);
    // AddMedia leaves entries at mcsCannotProcess, which AllFinished accepts, and the start is
    // only a request to the manager thread. Without the reset, the wait below could succeed before
    // the run has begun.
    ASSERT_EQ(manager_->ResetList(), S_OK);
    manager_->SetEnabled(-1);
    ASSERT_TRUE(WaitUntil([this] { return AllFinished() && !manager_->GetEnabled(); }));
  }
  void StartAndWaitFor(const std::string& moduleCall) {
    manager_->SetEnabled(-1);
    // Returns as soon as the call is in the log, while the run goes on. Tests that need the module
    // to stay at that point give it a hold file.
    ASSERT_TRUE(lines_.WaitFor("module: " + moduleCall));
  }
  // Arms `watch` as the only watch folder and starts a run in watch mode.
  void StartWatching(const std::string& watch) {
    std::filesystem::create_directory(watch);
    ASSERT_EQ(manager_->AddWatchFolder(watch), S_OK);
    ASSERT_EQ(manager_->ActivateWatchFolders(), S_OK);
    // With 0 the run stays enabled when the list is finished and waits for new files. This and
    // AddWatchFolder are refused during a run, so both come before SetEnabled.
    ASSERT_EQ(manager_->SetDisableValidationOnEnd(0), S_OK);
    manager_->SetEnabled(-1);
    // Waits for the start to take effect. Otherwise a later StopAndWait could see the run as off
    // before it was ever on. A failed ASSERT leaves only this helper, which is why callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WaitUntil([this] { return manager_->GetEnabled() != 0; }));
  }
  void StopAndWait() {
    manager_->SetEnabled(0);
    // The stop is carried out by the manager thread, which still has to stop and unload the
    // current file. Results are final only after this wait.
    ASSERT_TRUE(WaitUntil([this] { return !manager_->GetEnabled(); }));
  }

  std::vector<std::string> ModuleCalls() { return lines_.LinesStartingWith("module: "); }
  // Everything captured that is not a module call, which in these tests means the manager's error
  // lines. An empty result therefore shows a run without errors.
  std::vector<std::string> ManagerLines() {
    std::vector<std::string> found;
    for (const std::string& line : lines_.Lines()) {
      if (!line.starts_with("module: ")) found.push_back(line);
    }
    return found;
  }

  // "moduleID/reportType text" for every line of one file's report section.
  std::vector<std::string> ReportLines(int32_t fileIndex) {
    int32_t count = 0;
    EXPECT_EQ(manager_->GetValidationFileReportsCount(fileIndex, count), S_OK);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < count; ++i) {
      int32_t moduleID = 0;
      int32_t reportType = 0;
      std::string msg;
      EXPECT_EQ(manager_->GetValidationFileReport(fileIndex, i, moduleID, reportType, msg), S_OK);
      lines.push_back(std::to_string(moduleID) + "/" + std::to_string(reportType) + " " + msg);
    }
    return lines;
  }
  int32_t ValidatedFiles() {
    // Starts at -1 so that a query that writes nothing cannot pass for a report with no files.
    int32_t count = -1;
    EXPECT_EQ(manager_->GetValidatedFilesCount(count), S_OK);
    return count;
  }

  const std::string folder_ = TestFolder();
  TLineCapture lines_;
  // Loaded before SetUp creates the manager and unloaded after it is gone, so the libraries stay
  // mapped for the whole test and can still be asked in TearDown.
  TModuleProbe probes_[3] = {TModuleProbe(kManagerModules + "m1.vxl"), TModuleProbe(kManagerModules + "m2.vxl"),
                             TModuleProbe(kManagerModules + "m3.vxl")};
  TPreviewGate gate_;
  std::mutex previewMutex_;
  std::vector<int32_t> previewCounts_;
  // Declared last, so it is destroyed before the gate, the mutex and the counts that its preview
  // callback uses.
  std::unique_ptr<TVantorixManager> manager_;
};

TEST_F(VantorixManagerTest, ModulesAreLoadedInNameOrderAndAnsweredThroughTheHost) {
  ASSERT_EQ(manager_->GetModulesCount(), 3);
  for (uint32_t i = 0; i < 3; ++i) {
    std::string name;
    ASSERT_EQ(manager_->GetModuleName(i, name), S_OK);
    EXPECT_EQ(name, kModuleNames[i]);
  }
  ASSERT_EQ(manager_->SetModuleEnabled(kSecond, 0), S_OK);
  EXPECT_EQ(manager_->GetEnabledModulesCount(), 2);
  // A value the manager would not return, so the 0 checked below must have been written by the
  // call.
  int32_t enabled = -5;
  ASSERT_EQ(manager_->GetModuleEnabled(kSecond, enabled), S_OK);
  EXPECT_EQ(enabled, 0);
  // The module's own result does not pass through.
  EXPECT_EQ(manager_->ConfigureModule(kThird, nullptr), S_OK);
  EXPECT_EQ(ModuleCalls(), std::vector<std::string>{"Third Configure"});
}

TEST_F(VantorixManagerTest, NextModuleIsTheNextEnabledOneWithItsPlaceAmongTheEnabled) {
  struct Case {
    std::vector<int32_t> enabled;
    int32_t from;
    int32_t index;
    int32_t ordinal;
  };
  // index goes in as the place to search from, with -1 for the start, and comes out as the module
  // found. The ordinal counts enabled modules only: with {-1, 0, -1} and from 0, Second is skipped
  // and Third is found at index 2 with ordinal 1. Any value other than 0 enables a module, as the
  // 7 shows. When none is left, both come back as -1.
  const Case cases[] = {
      {{-1, -1, -1}, -1, 0, 0}, {{-1, -1, -1}, 0, 1, 1}, {{-1, -1, -1}, 2, -1, -1}, {{-1, 0, -1}, 0, 2, 1},
      {{0, 0, 7}, -1, 2, 0},    {{0, 0, 0}, -1, -1, -1},
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(manager_->SetModuleEnabled(i, c.enabled[i]), S_OK);
    int32_t index = c.from;
    int32_t ordinal = 99;
    EXPECT_EQ(manager_->GetNextModuleIndex(index, ordinal), S_OK);
    EXPECT_EQ(index, c.index) << "from " << c.from;
    EXPECT_EQ(ordinal, c.ordinal) << "from " << c.from;
  }
}

TEST_F(VantorixManagerTest, TwoFilesGoThroughThreeModulesInOrderWithOneReportSectionEach) {
  // A script line without a module name applies to all three modules. With a prefix, as in
  // "First.decline", it applies to that module alone.
  const std::string a = AddMedia("a.mov", "duration=1000\nreports=1\n");
  const std::string b = AddMedia("b.mov", "duration=2000\nreports=1\n");
  RunToEnd();

  EXPECT_EQ(ModuleCalls(), Concat({FileCalls("First", "a.mov"), FileCalls("Second", "a.mov"),
                                   FileCalls("Third", "a.mov"), FileCalls("First", "b.mov"),
                                   FileCalls("Second", "b.mov"), FileCalls("Third", "b.mov")}));
  ASSERT_EQ(ValidatedFiles(), 2);
  const std::vector<std::string> expectedLines = {"6/2 First line 0", "4/2 Second line 0", "7/2 Third line 0"};
  for (int32_t file = 0; file < 2; ++file) {
    std::string name;
    int32_t id = -1;
    ASSERT_EQ(manager_->GetValidationFileName(file, name), S_OK);
    ASSERT_EQ(manager_->GetValidationFileID(file, id), S_OK);
    EXPECT_EQ(name, file == 0 ? a : b);
    EXPECT_EQ(id, file);
    EXPECT_EQ(ReportLines(file), expectedLines);
  }
  // Every module that finished a file added its duration once.
  EXPECT_EQ(manager_->GetListPosition(), 3 * (1000 + 2000));
  EXPECT_EQ(manager_->GetMediaPosition(), 0);
  std::string name;
  int64_t duration = 0;
  int32_t status = 0;
  int32_t ordinal = 0;
  ASSERT_EQ(manager_->GetBatchItem(1, name, duration, status, ordinal), S_OK);
  EXPECT_EQ(duration, 2000);
  EXPECT_EQ(status, mcsDone);
  EXPECT_EQ(ordinal, -1);
  // (0, null) after each of the six loads, which brought no window, and at the end.
  EXPECT_EQ(PreviewCounts(), std::vector<int32_t>(7, 0));
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{});
}

TEST_F(VantorixManagerTest, RunOnAnEmptyListEndsWithoutLoadingAnything) {
  manager_->SetEnabled(-1);
  // GetEnabled is also 0 before the manager thread has picked up the start. The single preview
  // call made at the end of the list proves that the run took place.
  ASSERT_TRUE(WaitUntil([this] { return PreviewCounts().size() == 1 && !manager_->GetEnabled(); }));
  EXPECT_EQ(ModuleCalls(), std::vector<std::string>{});
  EXPECT_EQ(ValidatedFiles(), 0);
  EXPECT_EQ(manager_->GetCurrentItem(), -1);
}

TEST_F(VantorixManagerTest, RepeatPassesGoIntoNewReportFilesUntilTheCountIsUsedUp) {
  const std::string a = AddMedia("a.mov", "duration=1000\n");
  const std::string b = AddMedia("b.mov", "duration=2000\n");
  // The count gives the repeats after the first pass, so 2 makes three passes, each with its own
  // report file. The list position reaches 3 passes * 3 modules * 3000 = 27000.
  ASSERT_EQ(manager_->SetRepeatBatchListValidationCount(2), S_OK);
  RunToEnd();
  EXPECT_EQ(CountFiles(folder_, ".vxr"), 3u);
  EXPECT_EQ(manager_->GetListPosition(), 3 * 3 * (1000 + 2000));  // adds up over the passes

  // The count is used up: the next run makes a single pass, in the file it is given.
  ASSERT_EQ(manager_->SetLogFile(folder_ + "again.vxr"), S_OK);
  RunToEnd();
  EXPECT_EQ(CountFiles(folder_, ".vxr"), 4u);

  for (const std::string& report : FilesWithExtension(folder_, ".vxr")) {
    // Loading replaces the batch list with the files stored in that report. Finding a and b once
    // in each shows that no pass was split over two files or written twice into one.
    ASSERT_EQ(manager_->LoadLogFile(report), S_OK) << report;
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{a, b})) << report;
  }
}

TEST_F(VantorixManagerTest, RepeatWithoutEndKeepsStartingPasses) {
  AddMedia("a.mov", "duration=10\n");
  ASSERT_EQ(manager_->SetRepeatBatchListValidationCount(TVantorixManager::kRepeatWithoutEnd), S_OK);
  manager_->SetEnabled(-1);
  // Six files mean at least five repeats beyond the first pass, and the run must still be enabled
  // at that point.
  ASSERT_TRUE(WaitUntil([this] { return CountFiles(folder_, ".vxr") >= 6; }));
  EXPECT_TRUE(manager_->GetEnabled());
  StopAndWait();
}

TEST_F(VantorixManagerTest, MissingFileGetsOneLineUnderTheHostAndSkipsTheOtherModules) {
  const std::string gone = AddMedia("gone.mov", "duration=1000\nreports=1\n");
  AddMedia("b.mov", "duration=2000\n");
  // Removed after it was added, so the loss is noticed only when First tries to load it. One
  // failed try settles it for all modules, and nothing is added to the list position.
  std::filesystem::remove(gone);
  RunToEnd();

  EXPECT_EQ(ModuleCalls(), Concat({{"First LoadFile gone.mov"}, FileCalls("First", "b.mov"),
                                   FileCalls("Second", "b.mov"), FileCalls("Third", "b.mov")}));
  ASSERT_EQ(ValidatedFiles(), 2);
  EXPECT_EQ(ReportLines(0), std::vector<std::string>{"99/3 File not found."});
  EXPECT_EQ(ReportLines(1), std::vector<std::string>{});
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{mcsCannotProcess, mcsDone}));
  EXPECT_EQ(manager_->GetListPosition(), 3 * 2000);
}

TEST_F(VantorixManagerTest, DeclinedFileGoesToTheNextModuleInTheSameReportSection) {
  // First declines only a.mov and all three decline b.mov. Second and Third each add 100 for
  // a.mov, which gives the 200 expected below.
  AddMedia("a.mov", "First.decline\nduration=100\nreports=1\n");
  AddMedia("b.mov", "decline\n");
  RunToEnd();

  EXPECT_EQ(ModuleCalls(), Concat({{"First LoadFile a.mov"}, FileCalls("Second", "a.mov"), FileCalls("Third", "a.mov"),
                                   {"First LoadFile b.mov", "Second LoadFile b.mov", "Third LoadFile b.mov"}}));
  ASSERT_EQ(ValidatedFiles(), 2);
  EXPECT_EQ(ReportLines(0), (std::vector<std::string>{"4/2 Second line 0", "7/2 Third line 0"}));
  EXPECT_EQ(manager_->GetListPosition(), 2 * 100);
  // Every module declined b.mov: it cannot pass for a clean file.
  EXPECT_EQ(ReportLines(1), std::vector<std::string>{"99/3 No enabled module could process the file."});
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{mcsDone, mcsCannotProcess}));
}

TEST_F(VantorixManagerTest, FileTakenByALaterModuleOnlyIsDoneAndOneTakenByNoneCannotBeProcessedAsTheLastOfTheList) {
  // First is disabled and Second declines, so Third alone makes a.mov count as done. b.mov comes
  // last on purpose: no later file follows whose start could settle its status.
  AddMedia("a.mov", "First.decline\nSecond.decline\n");
  AddMedia("b.mov", "decline\n");
  ASSERT_EQ(manager_->SetModuleEnabled(kFirst, 0), S_OK);
  RunToEnd();
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{mcsDone, mcsCannotProcess}));
  EXPECT_EQ(ReportLines(0), std::vector<std::string>{});
  EXPECT_EQ(ReportLines(1), std::vector<std::string>{"99/3 No enabled module could process the file."});
}

// The list time adds media times the modules hand in; whatever they are, the
// sum wraps around rather than overflowing.
TEST_F(VantorixManagerTest, ListPositionWrapsAroundLikeTheListTime) {
  AddMedia("a.mov", "duration=9223372036854775807\nSecond.decline\nThird.decline\n");
  const std::string b = AddMedia("b.mov", "duration=100\nFirst.hold\n");
  // While a file named after the media file plus ".hold" exists, a module told to hold does not
  // report the file as finished. The test thus decides how long the module stays on it, without
  // relying on timing.
  WriteTextFile(b + ".hold", "");
  manager_->SetEnabled(-1);
  // First adds INT64_MAX for a.mov, and the two others decline it. The held b.mov then contributes
  // a media position of 50. INT64_MAX + 1 wraps to the minimum, so + 50 ends at the minimum + 49.
  const int64_t wrapped = std::numeric_limits<int64_t>::min() + 49;  // INT64_MAX + 50
  EXPECT_TRUE(WaitUntil([this, wrapped] { return manager_->GetListPosition() == wrapped; }));
  StopAndWait();
}

TEST_F(VantorixManagerTest, PlayThatDoesNotSucceedEndsTheFileForThatModule) {
  // Second and Third never reach 100 % while the hold file exists: only the
  // result of Play ends the file for them.
  const std::string a = AddMedia("a.mov", "duration=100\nSecond.hold\nThird.hold\nSecond.play=fail\nThird.play=false\n");
  WriteTextFile(a + ".hold", "");
  RunToEnd();

  EXPECT_EQ(ModuleCalls(),
            Concat({FileCalls("First", "a.mov"), FileCalls("Second", "a.mov"), FileCalls("Third", "a.mov")}));
  // Only Second's failing Play is written as an error. Third's Play returns false, which ends the
  // file quietly. Both modules still add their 100 to the list position.
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{"rqx: Error in TVantorixManager.Execute - cannot play."});
  EXPECT_EQ(manager_->GetListPosition(), 3 * 100);
}

TEST_F(VantorixManagerTest, FailedModuleCallsAreWrittenAndTakenAsZero) {
  // Second's progress never reads: only its Play result ends the file there.
  AddMedia("a.mov",
           "duration=100\nFirst.fail=GetMediaDuration\nFirst.fail=GetMediaPosition\nFirst.fail=Stop\n"
           "First.fail=UnloadFile\nSecond.fail=GetProgress\nSecond.play=false\n");
  RunToEnd();

  const std::string prefix = "rqx: Error in TVantorixManager.Execute - ";
  EXPECT_EQ(ManagerLines(), (std::vector<std::string>{
                                prefix + "cannot get media duration.",
                                prefix + "cannot GetMediaPosition.",
                                prefix + "cannot Stop.",
                                prefix + "cannot unload file.",
                                prefix + "cannot GetProgress.",
                            }));
  // First's duration counted as 0.
  EXPECT_EQ(manager_->GetListPosition(), 2 * 100);
  EXPECT_EQ(Statuses(), std::vector<int32_t>{mcsDone});
}

TEST_F(VantorixManagerTest, PreviewGetsOnlyTheWindowsThatCameWithSuccessInIndexOrder) {
  AddMedia("a.mov", "First.windows=4\nFirst.window1=fail\nFirst.window2=null\n");
  RunToEnd();

  // Windows 1 and 2 are left out and the remaining two, 0 and 3, move together into a gapless
  // array, so the count is 2. The zeros come from the loads in Second and Third and from the end
  // of the list.
  EXPECT_EQ(PreviewCounts(), (std::vector<int32_t>{2, 0, 0, 0}));
  const std::vector<std::string> calls = ModuleCalls();
  // Ten calls: three up to the window count, four window requests, two put_Visible calls from the
  // callback and Play. The preview is therefore built before playing starts.
  const std::vector<std::string> firstLoad(calls.begin(), calls.begin() + 10);
  EXPECT_EQ(firstLoad, (std::vector<std::string>{
                           "First LoadFile a.mov", "First GetMediaDuration", "First GetVideoWindowsCount",
                           "First GetVideoWindow 0", "First GetVideoWindow 1", "First GetVideoWindow 2",
                           "First GetVideoWindow 3", "First window0 put_Visible", "First window3 put_Visible",
                           "First Play"}));
}

TEST_F(VantorixManagerTest, PreviewGetsNoMoreWindowsThanItsArrayHolds) {
  AddMedia("a.mov", "First.windows=1100\n");
  RunToEnd();
  ASSERT_FALSE(PreviewCounts().empty());
  EXPECT_EQ(PreviewCounts()[0], TVantorixManager::kMaxPreviewWindows);
  // Indices run from 0, so a limit of 1024 ends at 1023. Windows beyond it are not even requested,
  // which leaves none to be released.
  EXPECT_TRUE(lines_.Contains("module: First GetVideoWindow 1023"));
  EXPECT_FALSE(lines_.Contains("module: First GetVideoWindow 1024"));
}

TEST_F(VantorixManagerTest, WindowsNobodyTakesAreReleased) {
  // With no callback there is nobody to take over the windows, so the manager has to release them
  // itself.
  ASSERT_EQ(manager_->SetConstructPreviewWindowsFunction(nullptr), S_OK);
  AddMedia("a.mov", "First.windows=2\n");
  RunToEnd();
  EXPECT_TRUE(lines_.Contains("rqx: Error in TVantorixManager.Execute - cannot construct preview windows."));
  // Asked while the manager still lives, because its destruction could hide windows that were
  // released too late.
  EXPECT_EQ(probes_[kFirst].LiveObjects(), 1);  // the control object alone
}

TEST_F(VantorixManagerTest, ModuleDisabledDuringARunIsSkippedFromTheNextSearchOn) {
  const std::string a = AddMedia("a.mov", "duration=100\nFirst.hold\n");
  AddMedia("b.mov", "duration=1000\n");
  WriteTextFile(a + ".hold", "");
  StartAndWaitFor("First Play");
  // First is in the middle of a.mov at this point, held by the hold file. The change must not pull
  // the file away from it, but the search for the next module, made for b.mov, has to skip First.
  ASSERT_EQ(manager_->SetModuleEnabled(kFirst, 0), S_OK);
  std::filesystem::remove(a + ".hold");
  ASSERT_TRUE(WaitUntil([this] { return AllFinished() && !manager_->GetEnabled(); }));

  // The file First was checking finishes there normally.
  EXPECT_EQ(WithoutRepeatedPolls(ModuleCalls()),
            Concat({FileCalls("First", "a.mov"), FileCalls("Second", "a.mov"), FileCalls("Third", "a.mov"),
                    FileCalls("Second", "b.mov"), FileCalls("Third", "b.mov")}));
  EXPECT_EQ(manager_->GetListPosition(), 3 * 100 + 2 * 1000);
}

TEST_F(VantorixManagerTest, StopDuringARunAbortsTheFileInProcessing) {
  const std::string a = AddMedia("a.mov", "First.hold\nFirst.reports=2\n");
  AddMedia("b.mov", "");
  WriteTextFile(a + ".hold", "");
  StartAndWaitFor("First Play");
  StopAndWait();

  // b.mov was never reached and stays pending. Only the file being processed becomes aborted, and
  // the lines it already received are kept.
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{mcsAborted, mcsPending}));
  EXPECT_EQ(manager_->GetCurrentItem(), -1);
  EXPECT_EQ(ReportLines(0), (std::vector<std::string>{"6/2 First line 0", "6/2 First line 1"}));
  const std::vector<std::string> calls = ModuleCalls();
  // Guards the end() - 2 below, which would be invalid with fewer than two calls.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"First Stop", "First UnloadFile"}));
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{});
}

// At Stop the interrupted file's section is closed with the lines it got:
// the report file on disk holds them with their counts, right away.
TEST_F(VantorixManagerTest, StopClosesTheInterruptedFilesSectionInTheReportFile) {
  const std::string a = AddMedia("a.mov", "First.hold\nFirst.reports=3\n");
  WriteTextFile(a + ".hold", "");
  StartAndWaitFor("First Play");
  StopAndWait();

  // The manager is still alive here, so the section must have reached the disk at the stop and not
  // only when the manager is destroyed.
  ASSERT_EQ(ReportFileToXML(folder_ + "run.vxr", folder_ + "run.xml"), S_OK);
  const std::string xml = ReadFileBytes(folder_ + "run.xml");
  // File name and count are searched as one text, with the line break and indentation between
  // them, so the 3 is known to belong to this file.
  EXPECT_NE(xml.find("<FILE_NAME>" + a + "</FILE_NAME>\r\n      <REPORTS_COUNT>3</REPORTS_COUNT>"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("First line 2"), std::string::npos) << xml;
  EXPECT_EQ(Statuses(), std::vector<int32_t>{mcsAborted});
}

// The run's state is what was asked for last: a stop and a start within
// one round leave the run going.
TEST_F(VantorixManagerTest, StopAndStartWithinOneRoundKeepTheRunGoing) {
  AddMedia("a.mov", "");
  AddMedia("b.mov", "");
  gate_.HoldAtCall(1);  // after the first load
  manager_->SetEnabled(-1);
  ASSERT_TRUE(gate_.WaitHeld());
  // The manager thread sits in the callback and sees neither request on its own. When it goes on,
  // it finds only the latest state, which is enabled.
  manager_->SetEnabled(0);
  manager_->SetEnabled(-1);
  gate_.Open();
  ASSERT_TRUE(WaitUntil([this] { return AllFinished() && !manager_->GetEnabled(); }));
  EXPECT_EQ(ValidatedFiles(), 2);
}

// A stop that arrives while the run ends by itself must not start the list
// over.
TEST_F(VantorixManagerTest, StopAsTheListEndsDoesNotStartTheRunAgain) {
  AddMedia("a.mov", "");
  gate_.HoldAtCall(4);  // after the three loads, the end of the list
  manager_->SetEnabled(-1);
  ASSERT_TRUE(gate_.WaitHeld());
  // The request arrives when the run has no file left and is about to switch itself off. Served as
  // a toggle, it would turn the run on again.
  manager_->SetEnabled(0);
  gate_.Open();
  ASSERT_TRUE(WaitUntil([this] { return !manager_->GetEnabled(); }));
  // A wrongly served request would restart within the next rounds.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(manager_->GetEnabled());
  EXPECT_EQ(Statuses(), std::vector<int32_t>{mcsDone});
  // A restarted run would have had to process a.mov again, so the status and the single section
  // back up the enabled check.
  EXPECT_EQ(ValidatedFiles(), 1);
}

TEST_F(VantorixManagerTest, DestroyingTheManagerDuringARunStopsItAndClosesTheReport) {
  const std::string a = AddMedia("a.mov", "First.hold\nreports=2\n");
  WriteTextFile(a + ".hold", "");
  StartAndWaitFor("First Play");
  // The destructor has to wait for the manager thread to finish. After it returns, the captured
  // calls are complete, and UnloadFile can be expected as the last of them.
  manager_.reset();

  const std::vector<std::string> calls = ModuleCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "First Stop"), calls.end());
  EXPECT_EQ(calls.back(), "First UnloadFile");
  EXPECT_EQ(ManagerLines(), std::vector<std::string>{});

  // The report file was closed whole: it loads again with its lines.
  TVantorixManager reader(folder_ + "no-modules", FastTiming());
  ASSERT_EQ(reader.LoadLogFile(folder_ + "run.vxr"), S_OK);
  int32_t count = 0;
  ASSERT_EQ(reader.GetValidationFileReportsCount(0, count), S_OK);
  // Both lines are First's. Second and Third never got the file, although the script gives them
  // reports as well.
  EXPECT_EQ(count, 2);
}

TEST_F(VantorixManagerTest, ChangesAreRefusedWhileRunningAndQueriesStillAnswer) {
  const std::string a = AddMedia("a.mov", "duration=100\nFirst.hold\n");
  WriteTextFile(a + ".hold", "");
  std::filesystem::create_directory(folder_ + "watch");
  ASSERT_EQ(manager_->AddWatchFolder(folder_ + "watch"), S_OK);
  StartAndWaitFor("First Play");

  struct Case {
    const char* operation;
    std::function<HRESULT()> call;
    const char* what;
  };
  // operation and what are put into the message checked below. The texts are compared letter by
  // letter, so they have to match the manager's messages exactly as they stand.
  const Case cases[] = {
      {"AddFile", [&] { return manager_->AddFile(a, mcsPending, 0); }, "add file"},
      {"AddBatchMediaFolder", [&] { return manager_->AddBatchMediaFolder(folder_, -1); }, "add batch media folder"},
      {"RemoveFile", [&] { return manager_->RemoveFile(0); }, "remove file"},
      {"ClearList", [&] { return manager_->ClearList(); }, "clear list"},
      {"ResetList", [&] { return manager_->ResetList(); }, "reset list"},
      {"AbortList", [&] { return manager_->AbortList(); }, "abort list"},
      {"LoadLogFile", [&] { return manager_->LoadLogFile(folder_ + "run.vxr"); }, "loag log file"},
      {"SetLogFile", [&] { return manager_->SetLogFile(folder_ + "other.vxr"); }, "set log file"},
      {"EjectLogFile", [&] { return manager_->EjectLogFile(); }, "eject log file"},
      {"SetDisableValidationOnEnd", [&] { return manager_->SetDisableValidationOnEnd(0); },
       "set DisableValidationOnEnd"},
      {"SetRepeatBatchListValidationCount", [&] { return manager_->SetRepeatBatchListValidationCount(3); },
       "set RepeatBatchListValidationCount"},
      {"SetSeparateReportForEveryFile", [&] { return manager_->SetSeparateReportForEveryFile(-1); },
       "set SeparateReportForEveryFile"},
      {"SetIncludeExtensionsEnabled", [&] { return manager_->SetIncludeExtensionsEnabled(-1); },
       "enable/disable include extension"},
      {"SetExcludeExtensionsEnabled", [&] { return manager_->SetExcludeExtensionsEnabled(-1); },
       "enable/disable exclude extension"},
      {"AddIncludeExtensionListItem", [&] { return manager_->AddIncludeExtensionListItem(".x"); },
       "add include extension"},
      {"AddExcludeExtensionListItem", [&] { return manager_->AddExcludeExtensionListItem(".mov"); },
       "add exclude extension"},
      {"ClearIncludeExtensionListItems", [&] { return manager_->ClearIncludeExtensionListItems(); },
       "clear include extension"},
      {"ClearExcludeExtensionListItems", [&] { return manager_->ClearExcludeExtensionListItems(); },
       "clear exclude extension"},
      {"AddWatchFolder", [&] { return manager_->AddWatchFolder(folder_ + "other"); }, "add watch folder"},
      {"RemoveWatchFolder", [&] { return manager_->RemoveWatchFolder(0); }, "remove watch folder"},
      {"ClearWatchFolderList", [&] { return manager_->ClearWatchFolderList(); }, "clear watch folder list"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), E_FAIL) << c.operation;
    expected.push_back(std::string("rqx: Error in TVantorixManager.") + c.operation + " - cannot " + c.what +
                       " while the validation is enabled.");
  }
  // Compares all lines at once, in table order. A refusal that wrote nothing, wrote twice or
  // caused another error would shift the list and fail.
  EXPECT_EQ(ManagerLines(), expected);

  // What may change during a run, and every query, still answers.
  EXPECT_EQ(manager_->SetModuleEnabled(kThird, -1), S_OK);
  EXPECT_EQ(manager_->ConfigureModule(kSecond, nullptr), S_OK);
  EXPECT_TRUE(lines_.Contains("module: Second Configure"));
  // The module is still held on a.mov, so the run is certain to be on and the values below belong
  // to the first entry.
  EXPECT_EQ(manager_->GetEnabled(), -1);
  EXPECT_EQ(manager_->GetCurrentItem(), 0);
  EXPECT_EQ(manager_->GetMediaDuration(), 100);
  EXPECT_EQ(ValidatedFiles(), 1);
  EXPECT_EQ(ListedFiles(), std::vector<std::string>{a});
  EXPECT_EQ(manager_->GetWatchFoldersCount(), 1);
  EXPECT_EQ(manager_->ActivateWatchFolders(), S_OK);
  EXPECT_EQ(manager_->DeactivateWatchFolders(), S_OK);
  EXPECT_EQ(manager_->ResetWatchFolders(), S_OK);

  // The run ends by itself after one pass: the settings stayed as they were.
  std::filesystem::remove(a + ".hold");
  ASSERT_TRUE(WaitUntil([this] { return AllFinished() && !manager_->GetEnabled(); }));
  // Each check stands for settings refused above: one report file means no repeats were set, no
  // XML means no separate reports, and both names passing the filter means that neither extension
  // list took effect.
  EXPECT_EQ(CountFiles(folder_, ".vxr"), 1u);
  EXPECT_EQ(CountFiles(folder_, ".xml"), 0u);
  EXPECT_TRUE(manager_->CheckIncludeExcludeList("a.mov"));
  EXPECT_TRUE(manager_->CheckIncludeExcludeList("a.x"));
}

TEST_F(VantorixManagerTest, StoredReportFillsTheListOneEntryPerStoredFile) {
  const std::string a = AddMedia("a.mov", "First.durationline=00:00:10.00\n");
  const std::string b = AddMedia("b.mov", "First.durationline=00:00:20.00\n");
  const std::string c = AddMedia("c.mov", "First.durationline=(1)00:00:30.00\n");
  RunToEnd();
  // The entry for b.mov has to come from the report alone, since the file no longer exists.
  std::filesystem::remove(b);
  // Entries come whatever the filters say.
  ASSERT_EQ(manager_->AddIncludeExtensionListItem(".none"), S_OK);
  ASSERT_EQ(manager_->SetIncludeExtensionsEnabled(-1), S_OK);

  ASSERT_EQ(manager_->LoadLogFile(folder_ + "run.vxr"), S_OK);
  const std::vector<TMediaClip> items = BatchItems(*manager_);
  // Durations are in units of 100 ns, so 10 seconds are 100'000'000. The "(1)" before the third
  // time stands for one day, 86400 seconds or 864'000'000'000 units, to which its 30 seconds are
  // added. The leading 0 in each row is not compared.
  const TMediaClip expected[] = {{0, a, 100'000'000, mcsDone},
                                 {0, b, 200'000'000, mcsDone},
                                 {0, c, 864'000'000'000 + 300'000'000, mcsDone}};
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].FileName, expected[i].FileName);
    EXPECT_EQ(items[i].Duration, expected[i].Duration) << items[i].FileName;
    EXPECT_EQ(items[i].Status, expected[i].Status) << items[i].FileName;
  }
}

TEST_F(VantorixManagerTest, MissingStoredReportFailsWithItsLine) {
  AddMedia("a.mov", "");
  EXPECT_EQ(manager_->LoadLogFile(folder_ + "missing.vxr"), E_FAIL);
  EXPECT_TRUE(lines_.Contains("rqx: Error in TVantorixManager.LoadLogFile - cannot load log file."));
  // The entry added above is gone: the list is emptied even when the report cannot be loaded.
  EXPECT_EQ(manager_->GetBatchListCount(), 0);
}

TEST_F(VantorixManagerTest, SeparateXmlReportIsWrittenForEveryFile) {
  const std::string a = AddMedia("a.mov", "reports=1\n");
  const std::string b = AddMedia("b.mov", "reports=1\n");
  ASSERT_EQ(manager_->SetSeparateReportForEveryFile(-1), S_OK);
  RunToEnd();

  const std::vector<std::string> xmlFiles = FilesWithExtension(folder_, ".xml");
  ASSERT_EQ(xmlFiles.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    std::ifstream file(xmlFiles[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The sorted names of the XML files follow the order in which the media files were processed,
    // so index i fits both.
    EXPECT_NE(text.find("<FILE_NAME>" + (i == 0 ? a : b) + "</FILE_NAME>"), std::string::npos) << xmlFiles[i];
    // Each XML file holds a single media file but keeps its ID from the whole run, so the second
    // one says 1 and not 0.
    EXPECT_NE(text.find("<FILE_ID>" + std::to_string(i) + "</FILE_ID>"), std::string::npos) << xmlFiles[i];
  }
}

TEST_F(VantorixManagerTest, WatchModeValidatesAFileThatArrivesLaterOnceItsWriterClosedIt) {
  const std::string watch = folder_ + "watch/";
  ASSERT_NO_FATAL_FAILURE(StartWatching(watch));

  auto writer = std::make_unique<std::ofstream>(watch + "a.mov", std::ios::binary);
  *writer << "duration=10\n";
  // Puts the script on disk while the stream stays open. What holds a.mov back is then the open
  // writer and not missing content.
  writer->flush();
  WriteTextFile(watch + "b.mov", "duration=20\n");  // after a.mov in the listing
  // The count is checked first because AllFinished is true for an empty list. b.mov arrived later
  // but is listed first, so a file still being written does not block the ones after it.
  ASSERT_TRUE(WaitUntil([this] { return manager_->GetBatchListCount() >= 1 && AllFinished(); }));
  EXPECT_EQ(ListedFiles(), std::vector<std::string>{watch + "b.mov"});
  EXPECT_TRUE(manager_->GetEnabled());  // waiting for more

  // Destroying the stream closes the file, and from then on the watch may hand it over.
  writer.reset();
  ASSERT_TRUE(WaitUntil([this] { return manager_->GetBatchListCount() == 2 && AllFinished(); }));
  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{watch + "b.mov", watch + "a.mov"}));
  EXPECT_TRUE(lines_.Contains("module: Third UnloadFile"));
  const std::vector<std::string> calls = ModuleCalls();
  // Exactly one load shows that the file was not tried while it was still open.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "First LoadFile a.mov"), 1);

  ASSERT_EQ(manager_->DeactivateWatchFolders(), S_OK);
  ASSERT_EQ(manager_->ResetWatchFolders(), S_OK);
  StopAndWait();
  EXPECT_EQ(ValidatedFiles(), 2);
}

// A file handed on before its writer finished (as a writer on another
// machine that paused past the settle time leaves it) gets a second row
// with the whole file's result once it is written again; reading a file,
// as the modules do, changes nothing.
TEST_F(VantorixManagerTest, WatchModeValidatesAFileAgainWhenItIsWrittenAgainButNotWhenItIsRead) {
  const std::string watch = folder_ + "watch/";
  ASSERT_NO_FATAL_FAILURE(StartWatching(watch));

  // A file is finished once its last module let it go.
  const auto filesFinished = [this](size_t count) {
    return WaitUntil([&] {
      const std::vector<std::string> calls = ModuleCalls();
      // Third is the last module for each file, so its unload calls count finished validations.
      // The comparison is for equality: one validation too many makes the wait fail instead of
      // passing unnoticed.
      return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
               return call.starts_with("Third UnloadFile");
             })) == count;
    });
  };
  WriteTextFile(watch + "a.mov", "duration=10\n");
  ASSERT_TRUE(filesFinished(1));
  // The temporary stream closes at the end of the statement, so the change is complete at once.
  // The second validation reads the whole script, now with two reports per module, while the first
  // row keeps its result.
  std::ofstream(watch + "a.mov", std::ios::binary | std::ios::app) << "reports=2\n";
  ASSERT_TRUE(filesFinished(2));
  ReadWholeFile(watch + "a.mov");
  // b.mov serves as a marker. It has to be the third file finished, and a validation caused by
  // reading a.mov would appear as an extra row in the list below.
  WriteTextFile(watch + "b.mov", "duration=20\n");
  ASSERT_TRUE(filesFinished(3));
  ASSERT_EQ(manager_->DeactivateWatchFolders(), S_OK);
  ASSERT_EQ(manager_->ResetWatchFolders(), S_OK);
  StopAndWait();

  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{watch + "a.mov", watch + "a.mov", watch + "b.mov"}));
  const int32_t kWarnings[] = {0, 3 * 2, 0};  // two lines from each of the three modules
  for (int32_t row = 0; row < 3; ++row) {
    int32_t warnings = -1;
    EXPECT_EQ(manager_->GetValidationFileReportWarningsCount(row, warnings), S_OK);
    EXPECT_EQ(warnings, kWarnings[row]) << row;
  }
}

}  // namespace
