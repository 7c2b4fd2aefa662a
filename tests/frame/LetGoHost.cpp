// A host program that exits while a module worker it let go still runs. It
// runs one media file through the modules of a folder into a report file, as
// the operator's program does, frees the manager once the run is over (the
// modules are released: a worker still busy is let go), makes sure that the
// report file is closed then, and returns from main at once, so that the
// program's static objects are destroyed while that worker runs.
//
//   frame_letgo_host MODULES_FOLDER SETTINGS_FILE MEDIA_FILE REPORT_FILE [EXIT_MARK]
//
// With EXIT_MARK, the program makes that file late in its exit, when its
// static objects are being destroyed, and lingers there a little: a test can
// end a worker's stall at that moment.
//
// Exit status 0 when all went so; 2 for wrong arguments, 3 when the run
// could not be set up or did not end, 4 when the report file was still open
// after the manager had gone.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "engine/VantorixManager.h"
#include "platform/BinaryFile.h"
#include "platform/Registry.h"
#include "platform/WaitUntil.h"

namespace {

bool RunOneFile(const std::string& modulesFolder, const std::string& mediaFile, const std::string& reportFile) {
  TVantorixManagerTiming timing;
  timing.LoadSpacing = std::chrono::milliseconds(0);
  timing.LoadPause = std::chrono::milliseconds(0);
  TVantorixManager manager(modulesFolder, timing);
  // The main window's part: it takes the windows handed out (the modules have none).
  manager.SetConstructPreviewWindowsFunction([](int32_t count, IVideoWindow** windows) {
    for (int32_t i = 0; i < count; ++i) windows[i]->Release();
    return S_OK;
  });
  if (manager.GetModulesCount() < 1 || manager.SetLogFile(reportFile) != S_OK ||
      manager.AddFile(mediaFile, mcsPending, 0) != S_OK) {
    return false;
  }
  manager.SetEnabled(-1);
  const auto runOver = [&] {
    std::string name;
    int64_t duration = 0;
    int32_t status = mcsPending;
    int32_t ordinal = 0;
    return manager.GetBatchItem(0, name, duration, status, ordinal) == S_OK && status != mcsPending &&
           status != mcsProcessing && !manager.GetEnabled();
  };
  return WaitUntil(runOver, std::chrono::seconds(60));
}

// Made before anything else, so destroyed after what the modules registered
// for the exit.
class TExitMark {
 public:
  explicit TExitMark(std::string path) : path_(std::move(path)) {}
  ~TExitMark() {
    if (path_.empty()) return;
    std::ofstream(path_) << "exiting\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s MODULES_FOLDER SETTINGS_FILE MEDIA_FILE REPORT_FILE [EXIT_MARK]\n", argv[0]);
    return 2;
  }
  static const TExitMark exitMark(argc == 6 ? argv[5] : "");
  TRegistryStore::SetDatabasePath(argv[2]);
  if (!RunOneFile(argv[1], argv[3], argv[4])) return 3;
  // Nobody holds the report file any more: the host closed it.
  TBinaryFile report;
  return report.Open(argv[4], TFileMode::OpenRead, TFileLock::Exclusive) ? 0 : 4;
}
