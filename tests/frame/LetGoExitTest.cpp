// A host program that exits while a module worker it let go is stalled in a
// read: the Movrex module on a media file that stops answering, as a network
// file does. The load times out, the host frees its manager (the module is
// released and lets its worker go) and returns from main with the worker
// still waiting in the kernel. The program exits cleanly - status 0, and in
// the sanitizer builds without a report - and its report file is closed with
// every count written, by the host itself.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"
#include "engine/ReportTestSupport.h"
#include "engine/VantorixControlInterface.h"
#include "frame/ReadStall.h"
#include "platform/Registry.h"
#include "platform/WaitUntil.h"

namespace {

constexpr const char* kMovrexTimeoutKey = "Software\\Korbelt\\Korbelt\\Modules\\Movrex\\";
constexpr int32_t kShortTimeout = 300;  // ms: each wait of the host on the stalled worker

// The report's records as "kind value text", the moment in the start line
// cut out.
std::vector<std::string> RecordsWithoutDate(const std::string& reportFile) {
  static const std::regex date(R"(Start validation at .*$)");
  std::vector<std::string> records = DescribeRecords(ReadFileBytes(reportFile));
  for (std::string& record : records) record = std::regex_replace(record, date, "Start validation at <date>");
  return records;
}

// Movrex's waits shortened, in the settings store the host will read.
void StoreShortTimeouts(const std::string& settingsFile) {
  TRegistryStore::SetDatabasePath(settingsFile);
  for (const char* name : {"LOAD_FILE_TIMEOUT_MS", "UNLOAD_FILE_TIMEOUT_MS", "PLAY_TIMEOUT_MS", "STOP_TIMEOUT_MS"}) {
    EXPECT_TRUE(TRegistryStore::CurrentUser().WriteInteger(kMovrexTimeoutKey, name, kShortTimeout)) << name;
  }
  TRegistryStore::SetDatabasePath("");
}

// The address sanitizer's settings of this process, the leak check left out.
std::string NoLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0";
}

// Whether the child `pid` has ended (it is not reaped here).
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct TExitCase {
  const char* name;
  // The stall ends while the host's static objects are being destroyed (the
  // worker comes back to the frame then), or outlasts the host.
  bool stallEndsDuringTheExit;

  friend void PrintTo(const TExitCase& c, std::ostream* out) { *out << c.name; }
};

class LetGoExitTest : public testing::TestWithParam<TExitCase> {};

TEST_P(LetGoExitTest, HostExitsCleanlyWithItsReportClosedWhileAWorkerIsStalledInARead) {
  const std::string folder = TestFolder();
  const std::string modules = folder + "modules";
  std::filesystem::create_directory(modules);
  std::filesystem::create_symlink(MOVREX_MODULE_PATH, modules + "/movrex.vxl");
  const std::string media = folder + "stalled.mp4";
  std::filesystem::copy_file(std::string(MOVREX_DATA_DIR) + "golden-faststart.mp4", media);
  const std::string settings = folder + "registry.db";
  StoreShortTimeouts(settings);
  const std::string report = folder + "run.vxr";
  const std::string exitMark = folder + "exiting";

  TReadStall stall(media);
  if (!stall.Error().empty()) GTEST_SKIP() << "a read cannot be made to stall here: " << stall.Error();
  std::vector<std::string> arguments{modules, settings, media, report};
  if (GetParam().stallEndsDuringTheExit) arguments.push_back(exitMark);
  // The leak check at the end of a sanitizer build stops every thread first,
  // and a thread waiting in the kernel for a file that never answers cannot
  // be stopped: with the stall outlasting the host, that check would wait for
  // the file. It is made when the stall ends during the exit.
  std::vector<std::string> environment;
  if (!GetParam().stallEndsDuringTheExit) environment.push_back(NoLeakCheck());
  int heldAtTheExit = 0;
  const auto endTheStallAtTheExit = [&](pid_t host) {
    if (!GetParam().stallEndsDuringTheExit) return;
    WaitUntil([&] { return std::filesystem::exists(exitMark) || Ended(host); }, std::chrono::seconds(100));
    heldAtTheExit = stall.HeldReads();
    stall.End();
  };
  const ProgramRun run =
      RunProgram(FRAME_LETGO_HOST, arguments, std::chrono::seconds(120), endTheStallAtTheExit, environment);
  if (!GetParam().stallEndsDuringTheExit) heldAtTheExit = stall.HeldReads();
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
  EXPECT_GE(heldAtTheExit, 1) << "the worker never read the file: nothing was let go while stalled";

  // The load's time-out ends the file; every enabled module declined it.
  const std::string movrex = std::to_string(midMovrex) + " ";
  EXPECT_EQ(RecordsWithoutDate(report), (std::vector<std::string>{
                                            "-1 4 " + media,
                                            "-3 0 ",
                                            "-2 3 Movrex",
                                            movrex + "1 [101] Start validation at <date>",
                                            movrex + "1 [102] Loading File: " + media,
                                            movrex + "3 [104] Loading timeout.",
                                            "-2 1 Vantorix",
                                            "99 3 No enabled module could process the file.",
                                        }));
}

INSTANTIATE_TEST_SUITE_P(Stall, LetGoExitTest,
                         testing::Values(TExitCase{"OutlastsTheHost", false},
                                         TExitCase{"EndsDuringTheExit", true}),
                         CaseName());

}  // namespace
