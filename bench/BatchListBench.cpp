// Adding to the batch list sorts every ID to find the next free one; a watch
// folder can feed thousands of files into one list.

#include <benchmark/benchmark.h>

#include "engine/MediaClip.h"

namespace {

void BM_BatchListAdd(benchmark::State& state) {
  TBatchList list;
  for (int64_t i = 0; i < state.range(0); ++i) list.Add("/watch/file");
  for (auto _ : state) {
    list.Add("/watch/new");
    state.PauseTiming();
    list.Clips.pop_back();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BatchListAdd)->Range(8, 8 << 10);

}  // namespace
