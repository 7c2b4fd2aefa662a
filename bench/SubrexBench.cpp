// Speed of the STL module on a valid file of 65,535 subtitle blocks (8 MB),
// the most an STL file can number: the module's whole job on the cached
// file (load with its three opens and the duration, then the check of every
// block), beside a bare read of the same file in 1 MB chunks. "reads_per_MB"
// counts the job's read calls per megabyte of file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/subrex/STLValidationJob.h"
#include "tests/subrex/ReadCalls.h"
#include "tests/subrex/STLFileBuilder.h"

namespace {

constexpr int kBlocks = 65535;

// Valid blocks numbered from 1, each shown for a second within the day.
std::vector<uint8_t> LargeSTLFile() {
  TSTLFileBuilder builder;
  for (int i = 0; i < kBlocks; ++i) {
    const auto second = static_cast<uint8_t>(i % 58);
    const auto minute = static_cast<uint8_t>(i / 58 % 60);
    const auto hour = static_cast<uint8_t>(i / 3480 % 24);
    builder.Add(MakeTTI(static_cast<uint16_t>(i + 1), {hour, minute, second, 0}, {hour, minute, second, 20}));
  }
  return builder.Bytes();
}

// The file in the temporary folder while the program runs.
class TSTLBenchFile {
 public:
  TSTLBenchFile()
      : path_((std::filesystem::temp_directory_path() / ("subrex-bench-" + std::to_string(getpid()) + ".stl")).string()),
        size_(static_cast<int64_t>(LargeSTLFile().size())) {
    WriteFixtureFile(path_, LargeSTLFile());
  }
  ~TSTLBenchFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }
  int64_t Size() const { return size_; }

 private:
  std::string path_;
  int64_t size_;
};

const TSTLBenchFile& BenchFile() {
  static const TSTLBenchFile file;
  return file;
}

HRESULT CountLine(void* context, int32_t, int32_t, const char*, int32_t) {
  ++*static_cast<int64_t*>(context);
  return S_OK;
}

void BM_SubrexJobValid65535Blocks(benchmark::State& state) {
  const TSTLBenchFile& file = BenchFile();
  int64_t lines = 0;
  int64_t duration = 0;
  const int64_t readsBefore = ReadCallsSoFar();
  for (auto _ : state) {
    TSTLValidationJob job(CountLine, &lines);
    if (!job.Load(file.Path())) {
      state.SkipWithError("the file does not load");
      return;
    }
    duration = job.GetDuration();
    job.Check([] { return false; });
  }
  const double megabytes = static_cast<double>(file.Size()) / (1 << 20);
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.Size());
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines) / iterations);
  state.counters["duration_s"] = benchmark::Counter(static_cast<double>(duration) / 1e7);
  state.counters["reads_per_MB"] =
      benchmark::Counter(static_cast<double>(ReadCallsSoFar() - readsBefore) / iterations / megabytes);
}
BENCHMARK(BM_SubrexJobValid65535Blocks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareReadOfTheSameFile(benchmark::State& state) {
  const TSTLBenchFile& file = BenchFile();
  std::vector<uint8_t> chunk(1 << 20);
  for (auto _ : state) {
    const int fd = open(file.Path().c_str(), O_RDONLY | O_CLOEXEC);
    while (read(fd, chunk.data(), chunk.size()) > 0) benchmark::DoNotOptimize(chunk.data());
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.Size());
}
BENCHMARK(BM_BareReadOfTheSameFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
