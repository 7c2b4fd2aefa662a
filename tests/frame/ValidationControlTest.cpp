// The control object and its worker, through the entry function of a module
// library built on the frame (the test module, whose jobs are scripted by
// the files they are given).

#include <gtest/gtest.h>

#include <QSpinBox>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DialogTestSupport.h"
#include "FrameTestSupport.h"
#include "TestSupport.h"
#include "engine/VantorixControlInterface.h"
#include "modules/frame/ValidationControl.h"
#include "platform/DynamicLibrary.h"
#include "platform/Registry.h"

namespace {

constexpr int32_t kModuleID = midTrevanne;  // the test module's
constexpr const char* kTimeoutKey = "Software\\Korbelt\\Korbelt\\Modules\\Testrex\\";
constexpr const char* kRuleKey = "Software\\Korbelt\\Korbelt\\Modules\\Testrex\\ValidationSettings\\";
// Long enough for any command that must succeed; a command that must time out waits for a job that is held.
constexpr int32_t kShortTimeout = 100;

TReportLine Line(int32_t type, const std::string& text) { return {kModuleID, type, text}; }

class FrameModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestFolder();
    TRegistryStore::SetDatabasePath(folder_ + "registry.db");
    ASSERT_TRUE(library_.Load(FRAME_TEST_MODULE)) << library_.LastError();
    entry_ = library_.Bind<TGetVantorixControl>(kGetVantorixControlName);
    ASSERT_NE(entry_, nullptr);
  }

  void TearDown() override {
    // A job still held would hold the control object's destruction.
    for (const std::string& job : jobs_) Release(job);
    control_ = nullptr;
    library_.Unload();
  }

  // Creates the control object and hands it the recording report.
  void Create(bool withReport = true) {
    ASSERT_EQ(entry_(control_.ReleaseAndGetAddressOf()), 0);
    ASSERT_TRUE(control_);
    if (withReport) {
      ComPtr<IVantorixReportSet> reportSet;
      ASSERT_EQ(control_.As(reportSet), S_OK);
      ASSERT_EQ(reportSet->SetVantorixReport(host_.Get()), S_OK);
    }
  }

  static void SetTimeout(const char* name, int32_t milliseconds) {
    ASSERT_TRUE(TRegistryStore::CurrentUser().WriteInteger(kTimeoutKey, name, milliseconds));
  }
  static std::optional<int32_t> StoredInteger(const std::string& key, const std::string& name) {
    int32_t value = 0;
    if (TRegistryStore::CurrentUser().ReadInteger(key, name, value) != TRegistryRead::Ok) return std::nullopt;
    return value;
  }

  // A job file with `script` as its lines.
  std::string Job(const std::string& name, const std::string& script) {
    const std::string path = folder_ + name + ".job";
    std::ofstream(path) << script;
    jobs_.push_back(path);
    return path;
  }
  static void Release(const std::string& job) { std::ofstream(job + ".release") << "go\n"; }
  static bool Checked(const std::string& job) { return std::filesystem::exists(job + ".checked"); }

  double Progress() {
    double progress = -1;
    EXPECT_EQ(control_->GetProgress(&progress), S_OK);
    return progress;
  }
  REFERENCE_TIME Duration() {
    REFERENCE_TIME duration = -1;
    EXPECT_EQ(control_->GetMediaDuration(&duration), S_OK);
    return duration;
  }
  bool ProgressReaches100() {
    return Eventually([this] { return Progress() == 100.0; });
  }

  // The lines after the two that every load begins with ([101] with the time, [102] with the file name).
  std::vector<TReportLine> LinesAfterLoad(const std::string& job) {
    std::vector<TReportLine> lines = host_->Lines();
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return {};
    EXPECT_TRUE(lines[0].Text.starts_with("[101] Start validation at ")) << lines[0];
    EXPECT_EQ(lines[0].ReportType, rtInfo);
    EXPECT_EQ(lines[1], Line(rtInfo, "[102] Loading File: " + job));
    return {lines.begin() + 2, lines.end()};
  }

  // Configure as the operator would: "Advanced", type item `typeItem` for `rule` in the rule editor, which closes
  // with `editorButton`, and then the setup dialog closes with `setupButton`.
  HRESULT ConfigureRuleType(int32_t rule, int typeItem, const char* editorButton, const char* setupButton) {
    WhenModal([=](QDialog& setup) {
      WhenModal([=](QDialog& editor) {
        ChangeRuleType(editor, rule, typeItem);
        Click(editor, editorButton);
      });
      Click(setup, "btnAdvanced");
      Click(setup, setupButton);
    });
    return control_->Configure(nullptr);
  }

  std::string folder_;
  DynamicLibrary library_;
  TGetVantorixControl* entry_ = nullptr;
  ComPtr<IVantorixControl> control_;
  ComPtr<TRecordingReport> host_ = MakeComObject<TRecordingReport>();
  std::vector<std::string> jobs_;
};

TEST_F(FrameModuleTest, EntryHandsOutOneReferenceToANewObject) {
  EXPECT_EQ(entry_(nullptr), -1);
  IVantorixControl* first = nullptr;
  ASSERT_EQ(entry_(&first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  ComPtr<IVantorixControl> owned;
  owned.Attach(first);
  Create(false);
  EXPECT_NE(control_.Get(), owned.Get());

  const char* name = nullptr;
  EXPECT_EQ(control_->GetModuleName(&name), S_OK);
  EXPECT_STREQ(name, "Testrex");
}

TEST_F(FrameModuleTest, VideoControlHasNoWindows) {
  Create();
  ComPtr<IVantorixVideoControl> video;
  ASSERT_EQ(control_.As(video), S_OK);
  int32_t count = 7;
  EXPECT_EQ(video->GetVideoWindowsCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 0);
  auto* window = reinterpret_cast<IVideoWindow*>(&count);
  EXPECT_EQ(video->GetVideoWindow(0, &window), E_NOTIMPL);
  EXPECT_EQ(window, nullptr);
}

TEST_F(FrameModuleTest, CallsThatNeedALoadedFileFailWithoutOne) {
  Create();
  REFERENCE_TIME time = 0;
  double progress = 0;
  EXPECT_EQ(control_->UnloadFile(), E_FAIL);
  EXPECT_EQ(control_->Play(), E_FAIL);
  EXPECT_EQ(control_->Stop(), E_FAIL);
  EXPECT_EQ(control_->GetMediaDuration(&time), E_FAIL);
  EXPECT_EQ(control_->GetMediaPosition(&time), E_FAIL);
  EXPECT_EQ(control_->GetProgress(&progress), E_FAIL);
  EXPECT_EQ(host_->Count(), 0u);
}

TEST_F(FrameModuleTest, OneFileRunsThroughLoadPlayStopAndUnload) {
  const std::string job = Job("plain",
                              "load duration 1234567\n"
                              "check report 201 3 known rule takes its own type\n"
                              "check report 202 1 disabled rule is dropped\n"
                              "check report 299 2 unknown rule keeps the caller's type\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  EXPECT_EQ(Duration(), 1234567);
  EXPECT_EQ(Progress(), 0.0);
  ASSERT_EQ(control_->Play(), S_OK);
  EXPECT_TRUE(ProgressReaches100());
  REFERENCE_TIME position = -1;
  EXPECT_EQ(control_->GetMediaPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->UnloadFile(), S_OK);
  EXPECT_EQ(control_->GetMediaPosition(&position), E_FAIL);

  EXPECT_EQ(LinesAfterLoad(job), (std::vector<TReportLine>{
                                     Line(rtInfo, "[201] known rule takes its own type"),
                                     Line(rtWarning, "[299] unknown rule keeps the caller's type"),
                                     Line(rtInfo, "[103] Unloading File."),
                                 }));
}

TEST_F(FrameModuleTest, FileTheSnifferRejectsIsDeclinedWithoutALine) {
  Create();
  const std::string job = Job("kept", "load duration 42\n");
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  const size_t lines = host_->Count();
  const std::string other = folder_ + "other.txt";
  std::ofstream(other) << "load duration 7\n";

  EXPECT_EQ(control_->LoadFile(other.c_str()), E_FAIL);
  EXPECT_EQ(control_->LoadFile(nullptr), E_FAIL);

  EXPECT_EQ(host_->Count(), lines);
  EXPECT_EQ(Duration(), 42);
}

TEST_F(FrameModuleTest, FailedLoadKeepsItsWorkerUntilUnload) {
  const std::string job = Job("fails", "load duration 99\nload fail\n");
  Create();
  EXPECT_EQ(control_->LoadFile(job.c_str()), E_FAIL);
  EXPECT_EQ(Duration(), 0);
  // A play after a failed load has no job to check: it fails, and the file is done.
  EXPECT_EQ(control_->Play(), E_FAIL);
  EXPECT_EQ(Progress(), 100.0);
  EXPECT_EQ(control_->UnloadFile(), S_OK);
  EXPECT_EQ(LinesAfterLoad(job), std::vector<TReportLine>{Line(rtInfo, "[103] Unloading File.")});
}

TEST_F(FrameModuleTest, WithoutReportCommandsWorkAndNothingIsReported) {
  const std::string job = Job("quiet", "check report 201 1 nobody hears this\n");
  Create(false);
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  EXPECT_TRUE(ProgressReaches100());
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->UnloadFile(), S_OK);
  EXPECT_TRUE(Checked(job));
}

TEST_F(FrameModuleTest, NullReportKeepsTheEarlierOne) {
  const std::string job = Job("reports", "check report 201 1 still reported\n");
  Create();
  ComPtr<IVantorixReportSet> reportSet;
  ASSERT_EQ(control_.As(reportSet), S_OK);
  DebugLines debug;
  EXPECT_EQ(reportSet->SetVantorixReport(nullptr), E_INVALIDARG);
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TTestrex.SetVantorixReport call..."});
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  EXPECT_TRUE(ProgressReaches100());
  EXPECT_EQ(LinesAfterLoad(job), std::vector<TReportLine>{Line(rtInfo, "[201] still reported")});
}

// A load that never answers: every command times out, also those that only wait to be posted behind it.
TEST_F(FrameModuleTest, EachCommandTimesOutWithItsLine) {
  SetTimeout("LOAD_FILE_TIMEOUT_MS", kShortTimeout);
  SetTimeout("UNLOAD_FILE_TIMEOUT_MS", kShortTimeout);
  SetTimeout("PLAY_TIMEOUT_MS", kShortTimeout);
  SetTimeout("STOP_TIMEOUT_MS", kShortTimeout);
  const std::string job = Job("held", "load block\n");
  Create();
  DebugLines debug;

  EXPECT_EQ(control_->LoadFile(job.c_str()), E_FAIL);
  EXPECT_EQ(control_->Play(), E_FAIL);
  EXPECT_EQ(control_->Stop(), E_FAIL);
  EXPECT_EQ(control_->UnloadFile(), E_FAIL);

  EXPECT_EQ(LinesAfterLoad(job), (std::vector<TReportLine>{
                                     Line(rtError, "[104] Loading timeout."),
                                     Line(rtError, "[106] Play timeout."),
                                     Line(rtError, "[107] Stop timeout."),
                                     Line(rtInfo, "[103] Unloading File."),
                                     Line(rtError, "[105] Unloading timeout."),
                                 }));
  EXPECT_EQ(debug.Lines(), (std::vector<std::string>{
                               "rqx: Error in TTestrex.LoadFile - timeout.",
                               "rqx: Error in TTestrex.Play - timeout.",
                               "rqx: Error in TTestrex.Stop - timeout.",
                               "rqx: Error in TTestrex.UnloadFile - timeout.",
                           }));

  // The worker was kept: once its load ends, it takes commands again.
  Release(job);
  EXPECT_TRUE(Eventually([&] { return control_->Play() == S_OK; }));
}

TEST_F(FrameModuleTest, StopIsTakenOnlyAfterACheckThatDoesNotLookForIt) {
  SetTimeout("STOP_TIMEOUT_MS", kShortTimeout);
  const std::string job = Job("slow", "check block\ncheck report 201 1 check ended\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  // Play returns as soon as the check has started.
  ASSERT_EQ(control_->Play(), S_OK);
  EXPECT_EQ(Progress(), 0.0);
  REFERENCE_TIME position = -1;
  EXPECT_EQ(control_->GetMediaPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(control_->Stop(), E_FAIL);

  Release(job);
  // The unload waits to be posted until the worker has taken the stop after the check.
  EXPECT_EQ(control_->UnloadFile(), S_OK);
  EXPECT_EQ(LinesAfterLoad(job), (std::vector<TReportLine>{
                                     Line(rtError, "[107] Stop timeout."),
                                     Line(rtInfo, "[201] check ended"),
                                     Line(rtInfo, "[103] Unloading File."),
                                 }));
}

TEST_F(FrameModuleTest, CheckInStepsTakesAStopAtOnce) {
  const std::string job = Job("steps", "check wait-stop\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_TRUE(ProgressReaches100());
  EXPECT_EQ(control_->UnloadFile(), S_OK);
  EXPECT_TRUE(Checked(job));
  EXPECT_FALSE(std::filesystem::exists(job + ".release"));
}

// The next load waits for the previous worker only as long as its own time-out allows.
TEST_F(FrameModuleTest, LoadAfterAHeldCheckTimesOutInsteadOfHanging) {
  SetTimeout("LOAD_FILE_TIMEOUT_MS", 1000);
  const std::string held = Job("held", "check block\n");
  const std::string next = Job("next", "load duration 5\n");
  Create();
  ASSERT_EQ(control_->LoadFile(held.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  DebugLines debug;
  EXPECT_EQ(control_->LoadFile(next.c_str()), E_FAIL);
  EXPECT_EQ(host_->Lines().back(), Line(rtError, "[104] Loading timeout."));
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TTestrex.LoadFile - timeout."});

  Release(held);
  ASSERT_TRUE(ProgressReaches100());
  EXPECT_EQ(control_->LoadFile(next.c_str()), S_OK);
  EXPECT_EQ(Duration(), 5);
}

TEST_F(FrameModuleTest, LoadThatThrowsFailsAndTheWorkerGoesOn) {
  const std::string job = Job("throws", "load throw\n");
  Create();
  DebugLines debug;
  EXPECT_EQ(control_->LoadFile(job.c_str()), E_FAIL);
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TTestrexValidationThread.Execute call..."});
  EXPECT_EQ(control_->Play(), E_FAIL);
  EXPECT_EQ(Progress(), 100.0);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->UnloadFile(), S_OK);
  // A failure, not a time-out.
  EXPECT_EQ(LinesAfterLoad(job), std::vector<TReportLine>{Line(rtInfo, "[103] Unloading File.")});
}

TEST_F(FrameModuleTest, CheckThatThrowsEndsTheFileAndTheWorkerGoesOn) {
  const std::string job = Job("throws", "check block\ncheck throw\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  DebugLines debug;
  Release(job);
  EXPECT_TRUE(ProgressReaches100());
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TTestrexValidationThread.Execute call..."});
  EXPECT_FALSE(Checked(job));
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->UnloadFile(), S_OK);
}

// Within the stop wait, the release waits for a check that ends.
TEST_F(FrameModuleTest, ReleaseWaitsForARunningCheck) {
  const std::string job = Job("held", "check block\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Release(job);
  });
  control_ = nullptr;
  EXPECT_TRUE(Checked(job));
  releaser.join();
}

TEST_F(FrameModuleTest, ReleaseEndsACheckInStepsEarly) {
  const std::string job = Job("steps", "check wait-stop\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  control_ = nullptr;
  EXPECT_TRUE(Checked(job));
  EXPECT_FALSE(std::filesystem::exists(job + ".release"));
}

// A load its caller has given up on (its time-out) is asked to give up: it
// ends, and the worker takes the next command at once.
TEST_F(FrameModuleTest, LoadThatTimesOutIsGivenUpAndLeavesNothingRunning) {
  SetTimeout("LOAD_FILE_TIMEOUT_MS", kShortTimeout);
  const std::string job = Job("endless", "load wait-give-up\n");
  Create();
  EXPECT_EQ(control_->LoadFile(job.c_str()), E_FAIL);
  // Without the request the load would still run and the unload would wait for it until its own time-out.
  EXPECT_EQ(control_->UnloadFile(), S_OK);
  EXPECT_EQ(LinesAfterLoad(job), (std::vector<TReportLine>{
                                     Line(rtError, "[104] Loading timeout."),
                                     Line(rtInfo, "[103] Unloading File."),
                                 }));
}

// The control object's LoadFile runs the sniffer; the worker's load step
// leaves it to the job and does not run it again.
TEST_F(FrameModuleTest, SnifferRunsOncePerLoad) {
  const std::string job = Job("sniffed", "load duration 1\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  std::ifstream sniffed(job + ".sniffed");
  int runs = 0;
  for (std::string line; std::getline(sniffed, line);) ++runs;
  EXPECT_EQ(runs, 1);
}

// A check that looks for the request to give up ends when the host releases
// the module (a stop does not end it: it runs in one piece as far as the
// stop is concerned).
TEST_F(FrameModuleTest, ReleaseEndsACheckThatLooksForTheRequest) {
  SetTimeout("STOP_TIMEOUT_MS", kShortTimeout);
  const std::string job = Job("giving-up", "check wait-give-up\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  EXPECT_EQ(control_->Stop(), E_FAIL);
  EXPECT_FALSE(Checked(job));
  control_ = nullptr;
  // Within the short stop wait, or let go and ending on its own on a loaded machine.
  EXPECT_TRUE(Eventually([&] { return Checked(job); }));
  EXPECT_FALSE(std::filesystem::exists(job + ".release"));
}

// A check that never looks for the request does not hold the host's release
// beyond the stop wait: the worker is let go, ends on its own once its check
// returns, drops its lines (the rule list has gone) and releases the host's
// report object.
TEST_F(FrameModuleTest, ReleaseWaitsNoLongerThanTheStopWait) {
  SetTimeout("STOP_TIMEOUT_MS", kShortTimeout);
  const std::string job = Job("held", "check block\ncheck report 201 1 after the release\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  control_ = nullptr;
  EXPECT_FALSE(Checked(job)) << "the release returned while the check still ran";
  Release(job);
  EXPECT_TRUE(Eventually([&] { return Checked(job); }));
  // The worker's reference goes when it frees itself: only the test's own is left.
  EXPECT_TRUE(Eventually([&] {
    host_->AddRef();
    return host_->Release() == 1u;
  }));
  EXPECT_EQ(LinesAfterLoad(job), std::vector<TReportLine>{});
}

TEST_F(FrameModuleTest, TimeoutsAndRulesComeFromTheRegistryAndGoBackAtRelease) {
  SetTimeout("LOAD_FILE_TIMEOUT_MS", 1234);
  ASSERT_TRUE(TRegistryStore::CurrentUser().WriteString(kTimeoutKey, "PLAY_TIMEOUT_MS", "fast"));
  ASSERT_TRUE(TRegistryStore::CurrentUser().WriteInteger(kRuleKey, "201_Type", rtError));
  ASSERT_TRUE(TRegistryStore::CurrentUser().WriteInteger(kRuleKey, "203_Type", rtInfo));
  Create();

  const std::pair<const char*, int32_t> timeouts[] = {{"LOAD_FILE_TIMEOUT_MS", 1234},
                                                      {"UNLOAD_FILE_TIMEOUT_MS", 15000},
                                                      {"PLAY_TIMEOUT_MS", 5000},
                                                      {"STOP_TIMEOUT_MS", 5000}};
  for (const auto& [name, value] : timeouts) EXPECT_EQ(StoredInteger(kTimeoutKey, name), value) << name;
  // The frame's rules come first; only the editable values are written at creation.
  EXPECT_EQ(StoredInteger(kRuleKey, "101_Enabled"), 1);
  EXPECT_EQ(StoredInteger(kRuleKey, "101_Type"), std::nullopt);
  EXPECT_EQ(StoredInteger(kRuleKey, "104_Type"), rtError);
  EXPECT_EQ(StoredInteger(kRuleKey, "202_Enabled"), 0);
  EXPECT_EQ(StoredInteger(kRuleKey, "203_Enabled"), std::nullopt);

  // The stored type of 201 applies; that of 203, which is not editable, does not.
  const std::string job = Job("types", "check report 201 1 as stored\ncheck report 203 1 as built in\n");
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  ASSERT_TRUE(ProgressReaches100());
  EXPECT_EQ(LinesAfterLoad(job),
            (std::vector<TReportLine>{Line(rtError, "[201] as stored"), Line(rtError, "[203] as built in")}));

  control_ = nullptr;
  EXPECT_EQ(StoredInteger(kRuleKey, "101_Type"), rtInfo);
  EXPECT_EQ(StoredInteger(kRuleKey, "203_Type"), rtError);
  EXPECT_EQ(StoredInteger(kRuleKey, "203_Enabled"), 1);
}

TEST(ClampProgressTest, KeepsProgressBetween0And100) {
  const std::pair<double, double> cases[] = {{0.0, 0.0},  {42.5, 42.5},        {100.0, 100.0},    {150.0, 100.0},
                                             {-3.0, 0.0}, {std::nan(""), 0.0}, {INFINITY, 100.0}, {-INFINITY, 0.0}};
  for (const auto& [value, clamped] : cases) EXPECT_EQ(ClampProgress(value), clamped) << value;
}

// --- Configure: the setup dialog and the rule editor, driven as the operator would ---

TEST_F(FrameModuleTest, ConfigureTakesTheTimeoutsOnlyOnOk) {
  SetTimeout("LOAD_FILE_TIMEOUT_MS", 50);
  SetTimeout("UNLOAD_FILE_TIMEOUT_MS", 700000);
  QWidget mainWindow;
  struct Case {
    const char* button;
    int32_t load, unload;  // stored after the release
  };
  // Out of range values show as the nearer limit, and OK stores what is shown.
  const Case cases[] = {{"btnCancel", 50, 700000}, {"btnOK", 100, 600000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Create();
    int shownLoad = 0;
    WhenModal([&](QDialog& setup) {
      EXPECT_EQ(setup.windowTitle(), "Testrex Setup");
      EXPECT_EQ(setup.parentWidget(), &mainWindow);
      shownLoad = setup.findChild<QSpinBox*>("seLoadTimeout")->value();
      Click(setup, c.button);
    });
    EXPECT_EQ(control_->Configure(HwndOfWindowId(mainWindow.winId())), S_OK);
    EXPECT_EQ(shownLoad, 100);
    control_ = nullptr;
    EXPECT_EQ(StoredInteger(kTimeoutKey, "LOAD_FILE_TIMEOUT_MS"), c.load);
    EXPECT_EQ(StoredInteger(kTimeoutKey, "UNLOAD_FILE_TIMEOUT_MS"), c.unload);
    EXPECT_EQ(StoredInteger(kTimeoutKey, "PLAY_TIMEOUT_MS"), 5000);
  }
}

// Dialogs can only be shown on the application's own thread.
TEST_F(FrameModuleTest, ConfigureOffTheUserInterfaceThreadFails) {
  Create();
  DebugLines debug;
  HRESULT result = S_OK;
  std::thread([&] { result = control_->Configure(nullptr); }).join();
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TTestrex.Configure call..."});
}

// Rule edits confirmed in the rule editor stay, whichever way the setup dialog closes; cancelled ones are dropped.
TEST_F(FrameModuleTest, ConfigureChangesRulesOnlyThroughTheEditorsOk) {
  struct Case {
    const char* editorButton;
    const char* setupButton;
    int typeItem;
    int32_t type;  // of rule 201 afterwards
  };
  const Case cases[] = {{"btnOK", "btnCancel", 1, rtWarning}, {"btnCancel", "btnOK", 2, rtInfo}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editorButton);
    TRegistryStore::SetDatabasePath(TestFolder(c.editorButton) + "registry.db");
    Create();
    EXPECT_EQ(ConfigureRuleType(201, c.typeItem, c.editorButton, c.setupButton), S_OK);

    const std::string job = Job(c.editorButton, "check report 201 1 line\n");
    ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
    ASSERT_EQ(control_->Play(), S_OK);
    ASSERT_TRUE(ProgressReaches100());
    EXPECT_EQ(host_->Lines().back(), Line(c.type, "[201] line"));
    control_ = nullptr;
    EXPECT_EQ(StoredInteger(kRuleKey, "201_Type"), c.type);
  }
}

// The rule editor's OK replaces the rules while a check that the host gave up on still reports through them.
TEST_F(FrameModuleTest, RuleEditorOkWhileACheckReports) {
  const std::string job = Job("flood", "check flood 201 1 line\n");
  Create();
  ASSERT_EQ(control_->LoadFile(job.c_str()), S_OK);
  ASSERT_EQ(control_->Play(), S_OK);
  ASSERT_TRUE(Eventually([&] { return host_->Count() > 2; }));

  EXPECT_EQ(ConfigureRuleType(201, 2, "btnOK", "btnOK"), S_OK);
  EXPECT_TRUE(Eventually([&] { return host_->Lines().back().ReportType == rtError; }));
  Release(job);
  ASSERT_TRUE(ProgressReaches100());

  const std::vector<TReportLine> lines = LinesAfterLoad(job);
  for (const TReportLine& line : lines) {
    EXPECT_EQ(line.Text, "[201] line");
    EXPECT_TRUE(line.ReportType == rtInfo || line.ReportType == rtError) << line;
  }
}

}  // namespace
