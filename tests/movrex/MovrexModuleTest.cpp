// The module library movrex.vxl driven through its entry function, as the
// host drives it: report lines of the encoder-written files against their
// golden files, the rule list's types, and declined files.
//
// MOVREX_UPDATE_GOLDEN=1 rewrites the golden files from what the module
// reports (review the difference before committing it).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "frame/FrameTestSupport.h"
#include "frame/ModuleLibraryFixture.h"
#include "movrex/MovieBuilder.h"
#include "movrex/MovrexTestSupport.h"
#include "platform/Registry.h"
#include "platform/WaitUntil.h"

using namespace movies;

namespace {

const std::string kDataDir = MOVREX_DATA_DIR;
const std::string kGoldenDir = MOVREX_GOLDEN_DIR;
const std::string kTimeoutKey = "Software\\Korbelt\\Korbelt\\Modules\\Movrex\\";
const std::string kRuleKey = kTimeoutKey + "ValidationSettings\\";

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

// ---- Large, legal structures ----

// The host's limit for these files: every command of the module and the
// whole check must be done within it.
constexpr auto kPlayLimit = std::chrono::seconds(10);

// The sanitizer build runs every test and is many times slower: there the
// structures are a tenth of their size.
#ifdef __SANITIZE_ADDRESS__
constexpr uint32_t kScaleDown = 10;
#else
constexpr uint32_t kScaleDown = 1;
#endif
constexpr uint32_t kFragments = 100'000 / kScaleDown;
constexpr uint32_t kTracks = 500'000 / kScaleDown;
constexpr uint32_t kTableEntries = 1'000'000 / kScaleDown;

// The host's report object for floods of lines: counts the lines of each
// rule, and checks that the entry numbers of each rule's entry lines
// ("entry #<n>") come in order from 0.
class TCountingReport : public TComObject<IVantorixReport> {
 public:
  HRESULT Report(int32_t, int32_t, const char* msg) override {
    std::lock_guard lock(mutex_);
    const std::string text = msg;  // "[725] stsz atom Sample Size entry #12 has zero value. ..."
    const int32_t rule = std::atoi(text.c_str() + 1);
    int64_t& count = counts_[rule];
    const size_t entry = text.find("entry #");
    if (entry != std::string::npos && std::strtoll(text.c_str() + entry + 7, nullptr, 10) != count) ++outOfOrder_;
    ++count;
    return S_OK;
  }

  int64_t Count(int32_t rule) const {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(rule);
    return found == counts_.end() ? 0 : found->second;
  }
  std::map<int32_t, int64_t> Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  int64_t OutOfOrder() const {
    std::lock_guard lock(mutex_);
    return outOfOrder_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, int64_t> counts_;
  int64_t outOfOrder_ = 0;
};

class MovrexAtScaleTest : public MovrexModuleTest {
 protected:
  void SetUp() override {
    MovrexModuleTest::SetUp();
    // The host's limit as the module's own waits, and a report object that counts.
    TRegistryStore& registry = TRegistryStore::CurrentUser();
    for (const char* name : {"LOAD_FILE_TIMEOUT_MS", "UNLOAD_FILE_TIMEOUT_MS", "PLAY_TIMEOUT_MS", "STOP_TIMEOUT_MS"}) {
      ASSERT_TRUE(registry.WriteInteger(kTimeoutKey, name, static_cast<int32_t>(kPlayLimit.count() * 1000)));
    }
    control_.Reset();
    ASSERT_EQ(getControl_(control_.ReleaseAndGetAddressOf()), 0);
    ComPtr<IVantorixReportSet> reportSet;
    ASSERT_EQ(control_.As(reportSet), S_OK);
    ASSERT_EQ(reportSet->SetVantorixReport(counting_.Get()), S_OK);
  }

  // Runs the file that `write` writes to the scratch folder as the host does,
  // and removes it: every call answers within its wait and the check ends
  // within the play limit.
  void RunLargeFile(const std::string& name, const std::function<void(std::ostream&)>& write) {
    const std::string path = folder_ + name;
    {
      std::ofstream out(path, std::ios::binary);
      write(out);
      ASSERT_TRUE(out.good()) << path;
    }
    EXPECT_EQ(control_->LoadFile(path.c_str()), S_OK);
    EXPECT_EQ(control_->Play(), S_OK);
    double progress = 0.0;
    EXPECT_TRUE(WaitUntil([&] { return control_->GetProgress(&progress) == S_OK && progress == 100.0; }, kPlayLimit));
    EXPECT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(control_->UnloadFile(), S_OK);
    std::filesystem::remove(path);
    EXPECT_EQ(counting_->Count(104), 0) << "loading timeout";
    EXPECT_EQ(counting_->OutOfOrder(), 0);
  }

  static void Put(std::ostream& out, const Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  ComPtr<TCountingReport> counting_ = MakeComObject<TCountingReport>();
};

// A fragmented recording of one-second fragments, a day and more of them:
// the movie, then a movie fragment and its media data per second.
TEST_F(MovrexAtScaleTest, HundredThousandFragmentsLoadAndFinish) {
  const Bytes movie = cat({ftyp(), box("moov", {mvhd(), videoTrack(1), box("mvex", {box("trex", {fullbox(0, 0), u32(1), u32(1),
                                                                                                u32(600), u32(0), u32(0)})})})});
  const Bytes fragment = cat({box("moof", {box("mfhd", {fullbox(0, 0), u32(1)}),
                                           box("traf", {box("tfhd", {fullbox(0, 0), u32(1)}),
                                                        box("trun", {fullbox(0, 0x301), u32(1), u32(8), u32(600), u32(4)})})}),
                              mdat()});
  RunLargeFile("fragments.mp4", [&](std::ostream& out) {
    Put(out, movie);
    for (uint32_t i = 0; i < kFragments; ++i) Put(out, fragment);
  });
  EXPECT_EQ(counting_->Count(502), kFragments) << "one order index line per media data atom";
  EXPECT_EQ(counting_->Count(501), 1);
}

// A movie of half a million tracks, each with its own track ID: the track-ID
// check meets every track once; only the missing media atoms are reported.
TEST_F(MovrexAtScaleTest, MovieOfHalfAMillionTracksLoadsAndFinishes) {
  const Bytes header = mvhd({.NextTrackID = kTracks + 1});
  Bytes track = box("trak", {tkhd(0)});
  // The track ID: after the track's header, the track header's header, its
  // version and flags and its two times.
  constexpr size_t kTrackIDAt = 8 + 8 + 4 + 4 + 4;
  RunLargeFile("tracks.mov", [&](std::ostream& out) {
    Put(out, cat({ftyp(), mdat(), u32(8 + header.size() + track.size() * kTracks), text("moov"), header}));
    for (uint32_t id = 1; id <= kTracks; ++id) {
      const Bytes field = u32(id);
      std::copy(field.begin(), field.end(), track.begin() + kTrackIDAt);
      Put(out, track);
    }
  });
  EXPECT_EQ(counting_->Count(609), kTracks);
  EXPECT_EQ(counting_->Count(729), 0);
  EXPECT_EQ(counting_->Count(702), 0);
}

// A sample-size table of a million entries, each 0: one line per entry, all
// of them reported, in order.
TEST_F(MovrexAtScaleTest, MillionEntryTableWithAFaultInEachReportsEveryLine) {
  const Bytes sizes = box("stsz", {fullbox(0, 0), u32(0), u32(kTableEntries), zeros(size_t{kTableEntries} * 4)});
  const Bytes tables = cat({stts(), stsc({1}), sizes, stco({48})});
  const Bytes file =
      cat({ftyp(), mdat(), box("moov", {mvhd(), track(1, "vide", vmhd(), stsd(1, {videoEntry("avc1", 64, 48)}), tables)})});
  RunLargeFile("table.mov", [&](std::ostream& out) { Put(out, file); });
  EXPECT_EQ(counting_->Count(725), kTableEntries);
  std::map<int32_t, int64_t> others = counting_->Counts();
  others.erase(725);
  for (const int32_t information : {101, 102, 103, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 514,
                                    515, 516, 517, 518}) {
    others.erase(information);
  }
  EXPECT_TRUE(others.empty()) << "only the entries' faults besides the information lines";
}

}  // namespace
