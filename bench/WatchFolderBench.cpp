// What an armed watch folder costs while nothing happens in it: 3,000 files
// handed on already, then a second of quiet per iteration; the CPU time is
// the whole process's, that is the watch thread's. With the kernel's events
// an idle poll is one read that finds nothing and a look at the folder's
// name; a folder without them (a network folder, or one past the kernel's
// limit of watches) is listed at every poll and its files looked at again
// once a second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ScratchFolder.h"
#include "engine/WatchFolderUtils.h"

namespace {

constexpr int kFiles = 3000;

void BM_IdleArmedWatchFolder(benchmark::State& state) {
  const TScratchFolder folder("vantorix-bench");
  for (int i = 0; i < kFiles; ++i) std::ofstream(folder.Path() + std::to_string(i) + ".ts") << "data";
  TWatchFolderTiming timing;
  timing.SettleTime = std::chrono::milliseconds(0);
  timing.KernelEvents = state.range(0) != 0;
  std::atomic<int> handedOn{0};
  TWatchFolderThread thread(folder.Path(), [&](const std::string&) { ++handedOn; }, timing);
  thread.Activate();
  while (handedOn < kFiles) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
}
BENCHMARK(BM_IdleArmedWatchFolder)
    ->ArgName("events")
    ->Arg(1)
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
