// The module library movrex.vxl driven through its entry function, as the
// host drives it: report lines of the encoder-written files against their
// golden files, the rule list's types, and declined files.
//
// MOVREX_UPDATE_GOLDEN=1 rewrites the golden files from what the module
// reports (review the difference before committing it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "frame/FrameTestSupport.h"
#include "frame/ModuleLibraryFixture.h"
#include "movrex/MovieBuilder.h"
#include "movrex/MovrexTestSupport.h"
#include "platform/Registry.h"

using namespace movies;

namespace {

const std::string kDataDir = MOVREX_DATA_DIR;
const std::string kGoldenDir = MOVREX_GOLDEN_DIR;
const std::string kRuleKey = "Software\\Korbelt\\Korbelt\\Modules\\Movrex\\ValidationSettings\\";

class MovrexModuleTest : public TModuleLibraryTest {
 protected:
  MovrexModuleTest() : TModuleLibraryTest(MOVREX_MODULE_PATH) {}

  // Loads, plays, stops and unloads the file; its lines after the start line.
  TLines RunFile(const std::string& path) {
    EXPECT_EQ(control_->LoadFile(path.c_str()), S_OK) << path;
    PlayToTheEnd();
    EXPECT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(control_->UnloadFile(), S_OK);
    const std::vector<TReportLine> lines = report_->Lines();
    TLines texts;
    for (const TReportLine& line : lines) {
      EXPECT_EQ(line.ModuleID, midMovrex) << line.Text;
      texts.push_back(std::string(ReportTypeToText(line.ReportType)) + " " + line.Text);
    }
    EXPECT_FALSE(texts.empty());
    if (!texts.empty()) {
      EXPECT_EQ(texts.front().rfind("Info [101] Start validation at ", 0), 0u) << texts.front();
      texts.erase(texts.begin());
    }
    return texts;
  }

  // A new control object, which reads the rule overrides stored so far
  // (the old one writes its own when it goes, so `store` runs after that).
  void RecreateControl(const std::function<void()>& store = [] {}) {
    control_.Reset();
    store();
    ASSERT_EQ(getControl_(control_.ReleaseAndGetAddressOf()), 0);
    ComPtr<IVantorixReportSet> reportSet;
    ASSERT_EQ(control_.As(reportSet), S_OK);
    ASSERT_EQ(reportSet->SetVantorixReport(report_.Get()), S_OK);
  }
};

TEST_F(MovrexModuleTest, EntryFunctionAndName) { ExpectEntryFunctionAndName("Movrex"); }

TLines ReadLines(const std::string& path) {
  TLines lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every encoder-written file gives exactly the lines of its golden file
// (the data folder's path written as "<data>/").
TEST_F(MovrexModuleTest, EncoderWrittenFilesGiveTheirGoldenLines) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kDataDir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".mp4" || ext == ".mov" || ext == ".ismv") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 11u);
  const bool update = std::getenv("MOVREX_UPDATE_GOLDEN") != nullptr;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TLines lines = RunFile(file.string());
    for (std::string& line : lines) {
      const size_t at = line.find(kDataDir);
      if (at != std::string::npos) line.replace(at, kDataDir.size(), "<data>/");
    }
    const std::string golden = kGoldenDir + file.filename().string() + ".txt";
    if (update) {
      std::ofstream out(golden);
      for (const std::string& line : lines) out << line << "\n";
    }
    EXPECT_EQ(lines, ReadLines(golden));
    // The next file starts a fresh report.
    control_.Reset();
    report_ = MakeComObject<TRecordingReport>();
    RecreateControl();
  }
}

TEST_F(MovrexModuleTest, PublishesTheMovieDuration) {
  const std::string path = kDataDir + "golden-faststart.mp4";
  ASSERT_EQ(control_->LoadFile(path.c_str()), S_OK);
  REFERENCE_TIME duration = 0;
  EXPECT_EQ(control_->GetMediaDuration(&duration), S_OK);
  EXPECT_EQ(duration, 10'000'000);
  EXPECT_EQ(control_->UnloadFile(), S_OK);
}

// The rule list gives every line its rule's type; 724 has no row and keeps
// its Error, 730 can be neither disabled nor retyped.
TEST_F(MovrexModuleTest, OperatorSettingsChangeTypesButNotTheFixedRules) {
  RecreateControl([] {
    TRegistryStore& registry = TRegistryStore::CurrentUser();
    for (int32_t rule : {702, 724, 730}) {
      registry.WriteInteger(kRuleKey, std::to_string(rule) + "_Type", rtInfo);
      registry.WriteInteger(kRuleKey, std::to_string(rule) + "_Enabled", 0);
    }
    registry.WriteInteger(kRuleKey, "608_Type", rtWarning);
  });
  const std::string path = folder_ + "findings.mov";
  WriteBytes(path, cat({mdat(), box("moov", {mvhd({.NextTrackID = 9}), box("trak", {stsz(0, {})}),
                                             box("trak", {box("mdia", {box("minf", {box("stbl", {stsz(0, {})})})})}),
                                             u32(0), text("free")})}));
  const TLines lines = RunFile(path);
  const TLines loadLines{
      "Info [102] Loading File: " + path,
      "Info [502] QT mdat atom order index = 0",
      "Error [730] Atom with zero length found at 0x0000000C .",
      "Info [501] QT moov atom order index = 1",
  };
  const TLines checkLines{
      "Warning [608] tkhd atom not found. Atom path:moov-trak[0] (Offset: 0x0000000000000080)",
      "Error [609] mdia atom not found. Atom path:moov-trak[0] (Offset: 0x0000000000000080)",
      "Error [612] Media Header Atom not found. Atom path:moov-trak[0]-mdia-minf (Offset: 0x00000000000000AC)",
      "Warning [607] hdlr atom not found. Atom path:moov-trak[0]-mdia-minf (Offset: 0x00000000000000AC)",
      "Error [724] stsz atom has no default Sample Size entry and Sample Size table. Atom "
      "path:moov-trak[0]-mdia-minf-stbl-stsz (Offset: 0x00000000000000BC)",
      "Warning [608] tkhd atom not found. Atom path:moov-trak[0] (Offset: 0x000000000000009C)",
      "Info [103] Unloading File.",
  };
  EXPECT_EQ(lines, Concat(Concat(loadLines, DefaultMovieHeaderLines(8)), checkLines));
}

TEST_F(MovrexModuleTest, DeclinesOtherFilesWithoutALine) {
  const std::string path = folder_ + "subtitles.stl";
  WriteBytes(path, text(std::string(2048, 'x')));
  EXPECT_EQ(control_->LoadFile(path.c_str()), E_FAIL);
  EXPECT_TRUE(report_->Lines().empty());
  REFERENCE_TIME duration = 0;
  EXPECT_EQ(control_->GetMediaDuration(&duration), E_FAIL) << "no worker";
}

}  // namespace
