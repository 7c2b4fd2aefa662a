// The program's start as the operator sees it: the main window, shown with
// the real modules of the program's folder, is ready (its first showing has
// run to its end) once the splash window has made its own pauses. Measured
// beside the splash window alone, so that the difference is what the start
// adds to the splash's pauses: loading the modules, the manager, the
// settings. Both for a new user (an empty settings store, whose defaults the
// start writes) and for a user whose settings are all stored.
//
// Runs offscreen; the settings store is a database in the temporary folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "app/SplashUnit.h"
#include "app/Unit1.h"
#include "platform/Registry.h"

namespace {

const std::string& Folder() {
  static const std::string folder =
      (std::filesystem::temp_directory_path() / ("vantorix-startup-bench-" + std::to_string(getpid()))).string() + "/";
  return folder;
}

// A new store for each start: the first start of a new user.
void UseNewStore(int64_t run) {
  const std::string path = Folder() + "new-" + std::to_string(run) + "/registry.db";
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  TRegistryStore::SetDatabasePath(path);
}

// Shows a new main window (its first showing starts the program up); the
// window is closed and freed, outside the time taken, when the next one
// comes or the benchmark ends.
void ShowMainWindow(benchmark::State& state, std::unique_ptr<TVantorixForm>& form) {
  state.PauseTiming();
  form.reset();
  state.ResumeTiming();
  form = std::make_unique<TVantorixForm>(PROGRAM_DIR);
  form->show();
  QApplication::processEvents();
}

void BM_SplashWindowAlone(benchmark::State& state) {
  for (auto _ : state) {
    ShowSplash();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SplashWindowAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MainWindowFirstStartOfANewUser(benchmark::State& state) {
  std::unique_ptr<TVantorixForm> form;
  int64_t run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form.reset();  // writes the settings to the store of the run before
    UseNewStore(run++);
    state.ResumeTiming();
    ShowMainWindow(state, form);
  }
  form.reset();
}
BENCHMARK(BM_MainWindowFirstStartOfANewUser)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MainWindowStartWithStoredSettings(benchmark::State& state) {
  TRegistryStore::SetDatabasePath(Folder() + "stored/registry.db");
  std::unique_ptr<TVantorixForm> form = std::make_unique<TVantorixForm>(PROGRAM_DIR);
  form->show();  // stores every setting
  for (auto _ : state) ShowMainWindow(state, form);
  form.reset();
}
BENCHMARK(BM_MainWindowStartWithStoredSettings)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TRegistryStore::SetDatabasePath("");
  std::filesystem::remove_all(Folder());
  return 0;
}
