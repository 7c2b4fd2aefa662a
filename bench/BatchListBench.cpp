// Adding to the batch list: each new entry takes the smallest free ID, and a
// watch folder or a large folder feeds thousands of files into one list, one
// by one under the batch lock. An add costs the same whatever the list holds.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "ScratchFolder.h"
#include "engine/BatchList.h"

namespace {

void BM_BatchListAdd(benchmark::State& state) {
  TBatchList list;
  for (int64_t i = 0; i < state.range(0); ++i) list.Add("/watch/file");
  for (auto _ : state) {
    list.Add("/watch/new");
    state.PauseTiming();
    list.Remove(static_cast<uint32_t>(list.Count() - 1));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BatchListAdd)->Range(8, 8 << 10);

// A folder of 100,000 empty media files added to an empty list, as the
// operator's "add folder" does: the listing, the look at each entry and the
// adds together.
void BM_BatchListAddFolder(benchmark::State& state) {
  const TScratchFolder folder("vantorix-bench");
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string path = folder.Path() + "clip" + std::to_string(i) + ".mov";
    ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  for (auto _ : state) {
    TBatchList list;
    list.AddFolder(folder.Path(), false, [](const std::string&) { return true; });
    if (list.Count() != static_cast<size_t>(state.range(0))) state.SkipWithError("files missing from the list");
    state.PauseTiming();
    list.Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BatchListAddFolder)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
