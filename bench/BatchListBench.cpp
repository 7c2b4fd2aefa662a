// Adding to the batch list sorts every ID to find the next free one; a watch
// folder can feed thousands of files into one list.

#include <benchmark/benchmark.h>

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

}  // namespace
