#include "engine/VantorixClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

const std::string kHostModules = HOST_MODULES_DIR;
const std::string kManyModules = MANY_MODULES_DIR;
constexpr uint32_t kAlpha = 0;
constexpr uint32_t kBeta = 1;

// A second handle on a test module library: keeps it mapped after the host
// unloads it, so its counters can still be read.
class ModuleProbe {
 public:
  explicit ModuleProbe(const std::string& path) {
    EXPECT_TRUE(library_.Load(path)) << library_.LastError();
  }
  int LiveObjects() const { return library_.Bind<int()>("TestModuleLiveObjects")(); }
  std::string LastCall() const { return library_.Bind<const char*()>("TestModuleLastCall")(); }

 private:
  DynamicLibrary library_;
};

class TRecordingReport : public TComObject<IVantorixReport> {
 public:
  HRESULT Report(int32_t moduleID, int32_t reportType, const char* msg) override {
    lines.push_back(std::to_string(moduleID) + "/" + std::to_string(reportType) + " " + msg);
    return S_OK;
  }
  std::vector<std::string> lines;
};

class VantorixHostTest : public testing::Test {
 protected:
  DebugLines debug_;
  ModuleProbe alpha_{kHostModules + "/alpha.vxl"};
  TVantorix host_;
};

TEST_F(VantorixHostTest, LoadsTheGoodModulesInNameOrderAndSkipsTheOthersSilently) {
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);

  ASSERT_EQ(host_.GetModulesCount(), 2);
  std::string name;
  int32_t enabled = 0;
  EXPECT_EQ(host_.GetModuleName(kAlpha, name), S_OK);
  EXPECT_EQ(name, "Alpha");
  // Beta's GetModuleName fails after setting the name: the name still counts.
  EXPECT_EQ(host_.GetModuleName(kBeta, name), S_OK);
  EXPECT_EQ(name, "Beta");
  EXPECT_EQ(host_.GetModuleEnabled(kBeta, enabled), S_OK);
  EXPECT_EQ(enabled, -1);
  EXPECT_EQ(host_.ModulesFolder(), kHostModules + "/");
  EXPECT_TRUE(debug_.Lines().empty());
  // The entry that returned -1 handed out an object: it was released.
  ModuleProbe entryFails(kHostModules + "/entryfails.vxl");
  EXPECT_EQ(entryFails.LiveObjects(), 0);
}

TEST_F(VantorixHostTest, ForwardsEachCallToItsMethodAndPassesTheResultBackUnchanged) {
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  REFERENCE_TIME time = 0;
  double progress = 0;
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
    HRESULT result;
  };
  const Case cases[] = {
      {"LoadFile /media/a.mov", [&] { return host_.LoadFile(kAlpha, "/media/a.mov"); }, 11},
      {"UnloadFile", [&] { return host_.UnloadFile(kAlpha); }, 12},
      {"Play", [&] { return host_.Play(kAlpha); }, S_FALSE},
      {"Stop", [&] { return host_.Stop(kAlpha); }, 14},
      {"Configure", [&] { return host_.Configure(kAlpha, nullptr); }, 15},
      {"GetMediaDuration", [&] { return host_.GetMediaDuration(kAlpha, time); }, S_OK},
      {"GetMediaPosition", [&] { return host_.GetMediaPosition(kAlpha, time); }, S_OK},
      {"GetProgress", [&] { return host_.GetProgress(kAlpha, progress); }, S_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.result) << c.call;
    EXPECT_EQ(alpha_.LastCall(), c.call);
  }
  ASSERT_EQ(host_.GetMediaDuration(kAlpha, time), S_OK);
  EXPECT_EQ(time, 123456789);
  ASSERT_EQ(host_.GetProgress(kAlpha, progress), S_OK);
  EXPECT_EQ(progress, 42.5);
}

TEST_F(VantorixHostTest, IndexNotBelowTheCountIsRefusedByEveryOperation) {
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  for (const uint32_t index : {2u, static_cast<uint32_t>(-1)}) {
    std::string name;
    int32_t value = 0;
    REFERENCE_TIME time = 0;
    double progress = 0;
    ComPtr<IVideoWindow> window;
    const std::function<HRESULT()> operations[] = {
        [&] { return host_.GetModuleName(index, name); },
        [&] { return host_.GetModuleEnabled(index, value); },
        [&] { return host_.SetModuleEnabled(index, 0); },
        [&] { return host_.LoadFile(index, "x"); },
        [&] { return host_.UnloadFile(index); },
        [&] { return host_.GetMediaDuration(index, time); },
        [&] { return host_.GetMediaPosition(index, time); },
        [&] { return host_.Play(index); },
        [&] { return host_.Stop(index); },
        [&] { return host_.GetProgress(index, progress); },
        [&] { return host_.Configure(index, nullptr); },
        [&] { return host_.GetVideoWindowsCount(index, value); },
        [&] { return host_.GetVideoWindow(index, 0, window); },
    };
    for (size_t i = 0; i < std::size(operations); ++i) EXPECT_EQ(operations[i](), E_INVALIDARG) << i;
  }
  EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(VantorixHostTest, CallsBeforeInitializeFailWithTheirNotInitializedLine) {
  std::string name;
  int32_t value = 0;
  REFERENCE_TIME time = 0;
  double progress = 0;
  ComPtr<IVideoWindow> window;
  const std::pair<const char*, std::function<HRESULT()>> operations[] = {
      {"GetModuleName", [&] { return host_.GetModuleName(0, name); }},
      {"GetModuleEnabled", [&] { return host_.GetModuleEnabled(0, value); }},
      {"SetModuleEnabled", [&] { return host_.SetModuleEnabled(0, 0); }},
      {"LoadFile", [&] { return host_.LoadFile(0, "x"); }},
      {"UnloadFile", [&] { return host_.UnloadFile(0); }},
      {"GetMediaDuration", [&] { return host_.GetMediaDuration(0, time); }},
      {"GetMediaPosition", [&] { return host_.GetMediaPosition(0, time); }},
      {"Play", [&] { return host_.Play(0); }},
      {"Stop", [&] { return host_.Stop(0); }},
      {"GetProgress", [&] { return host_.GetProgress(0, progress); }},
      {"Configure", [&] { return host_.Configure(0, nullptr); }},
      {"GetVideoWindowsCount", [&] { return host_.GetVideoWindowsCount(0, value); }},
      {"GetVideoWindow", [&] { return host_.GetVideoWindow(0, 0, window); }},
  };
  std::vector<std::string> expected;
  for (const auto& [operation, run] : operations) {
    EXPECT_EQ(run(), E_FAIL) << operation;
    expected.push_back(std::string("rqx: Error in TVantorix.") + operation + " - not initialized.");
  }
  EXPECT_EQ(host_.GetModulesCount(), 0);
  expected.push_back("rqx: Error in TVantorix.GetModulesCount - not initialized.");
  EXPECT_EQ(debug_.Lines(), expected);
}

TEST_F(VantorixHostTest, FolderWithoutModulesGivesAnEmptyTable) {
  const std::string empty = TestFolder();
  EXPECT_EQ(host_.Initialize(empty), S_OK);
  EXPECT_EQ(host_.GetModulesCount(), 0);
  EXPECT_EQ(host_.Play(0), E_INVALIDARG);
  EXPECT_EQ(host_.Initialize(empty + "missing"), S_OK);
  EXPECT_EQ(host_.GetModulesCount(), 0);
}

TEST_F(VantorixHostTest, VideoWindowsComeFromModulesThatHaveTheInterface) {
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  int32_t count = -5;
  ComPtr<IVideoWindow> window;

  ASSERT_EQ(host_.GetVideoWindowsCount(kAlpha, count), S_OK);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(host_.GetVideoWindow(kAlpha, 1, window), S_OK);
  ASSERT_TRUE(window);
  EXPECT_EQ(alpha_.LiveObjects(), 2);  // the control object and the window
  window.Reset();
  EXPECT_EQ(alpha_.LiveObjects(), 1);

  EXPECT_EQ(host_.GetVideoWindowsCount(kBeta, count), E_NOTIMPL);
  ASSERT_EQ(host_.GetVideoWindow(kAlpha, 0, window), S_OK);
  EXPECT_EQ(host_.GetVideoWindow(kBeta, 0, window), E_NOTIMPL);
  EXPECT_FALSE(window);  // cleared even though the call was refused
  EXPECT_EQ(alpha_.LiveObjects(), 1);
}

TEST_F(VantorixHostTest, ReportInterfaceReachesEveryModuleThatTakesOne) {
  const auto report = MakeComObject<TRecordingReport>();
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  EXPECT_EQ(host_.SetVantorixReport(report.Get()), S_OK);
  EXPECT_EQ(report->lines, std::vector<std::string>{"0/1 Alpha got the report"});

  // Alpha holds a reference until it is released; then only ours is left.
  host_.Uninitialize();
  EXPECT_EQ(report->AddRef(), 2u);
  report->Release();
}

TEST_F(VantorixHostTest, EnabledFlagIsStoredAsGiven) {
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  int32_t enabled = 0;
  for (const int32_t flag : {0, 5, -1}) {
    EXPECT_EQ(host_.SetModuleEnabled(kBeta, flag), S_OK);
    EXPECT_EQ(host_.GetModuleEnabled(kBeta, enabled), S_OK);
    EXPECT_EQ(enabled, flag);
  }
}

TEST_F(VantorixHostTest, UninitializeReleasesEveryObjectAndLaterCallsAreRefused) {
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  EXPECT_EQ(alpha_.LiveObjects(), 1);
  EXPECT_EQ(host_.Uninitialize(), S_OK);
  EXPECT_EQ(alpha_.LiveObjects(), 0);
  EXPECT_EQ(host_.Play(kAlpha), E_FAIL);
  // A second free finds nothing left to release.
  EXPECT_EQ(host_.Uninitialize(), S_OK);
  EXPECT_EQ(alpha_.LiveObjects(), 0);
}

TEST_F(VantorixHostTest, InitializeAgainEmptiesTheTableFirst) {
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  ASSERT_EQ(host_.Initialize(kHostModules), S_OK);
  EXPECT_EQ(host_.GetModulesCount(), 2);
  EXPECT_EQ(alpha_.LiveObjects(), 1);
}

TEST_F(VantorixHostTest, DestroyingTheHostReleasesEveryObject) {
  {
    TVantorix host;
    ASSERT_EQ(host.Initialize(kHostModules), S_OK);
    EXPECT_EQ(alpha_.LiveObjects(), 1);
  }
  EXPECT_EQ(alpha_.LiveObjects(), 0);
}

TEST(VantorixHostLimitTest, SeventeenthModuleIsNotLoadedAndSaysSo) {
  DebugLines debug;
  TVantorix host;
  ASSERT_EQ(host.Initialize(kManyModules), S_OK);
  EXPECT_EQ(host.GetModulesCount(), 16);
  std::string name;
  EXPECT_EQ(host.GetModuleName(15, name), S_OK);
  EXPECT_EQ(name, "Alpha");
  ASSERT_EQ(debug.Lines().size(), 1u);
  EXPECT_EQ(debug.Lines()[0],
            "rqx: Error in TVantorix.LoadModules - the module table is full; module17.vxl and the libraries after "
            "it are not loaded.");
}

}  // namespace
