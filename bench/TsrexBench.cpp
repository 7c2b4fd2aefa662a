// Speed of the transport-stream module on a generated stream of 1 GB: the
// analyser fed 1 MB chunks from memory, and the whole job on a cached file.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "modules/tsrex/MP2TSA.h"
#include "modules/tsrex/MPEG2TSValidationJob.h"
#include "tests/tsrex/TsPacketBuilder.h"

namespace {

constexpr size_t kStreamSize = size_t{1} << 30;
constexpr size_t kChunkSize = 1024 * 1024;

// Packet `i` of a program's cycle: video with a PCR in every tenth packet's
// adaptation field, audio, a few null packets.
TBytes CyclePacket(uint32_t i) {
  if (i % 10 == 0) {
    return BuildPacket({.PID = 0x100, .AdaptationFieldControl = 3, .ContinuityCounter = i,
                        .AdaptationField = {0x10, 0x00, 0x12, 0x34, 0x56, 0x7E, 0x00}, .Payload = TBytes(176, 0x5A)});
  }
  if (i % 7 == 0) return DataPacket(0x101, i);
  if (i % 31 == 0) return DataPacket(8191);
  return DataPacket(0x100, i);
}

// One program as a muxer writes it: PAT and PMT, then 400 packets.
TBytes ProgramCycle() {
  TBytes cycle = Concat({SectionPacket(0, PATSection(1, {{1, 0x1000}})),
                         SectionPacket(0x1000, PMTSection(1, 0x100, {}, {{0x1B, 0x100, {}}, {0x0F, 0x101, {}}}))});
  for (uint32_t i = 0; i < 400; ++i) {
    const TBytes packet = CyclePacket(i);
    cycle.insert(cycle.end(), packet.begin(), packet.end());
  }
  return cycle;
}

// The stream, made once: whole cycles up to 1 GB.
const TBytes& LargeStream() {
  static const TBytes stream = [] {
    const TBytes cycle = ProgramCycle();
    return Repeat(cycle, kStreamSize / cycle.size());
  }();
  return stream;
}

HRESULT CountLine(void* context, int32_t, int32_t, const char*, int32_t) {
  ++*static_cast<int64_t*>(context);
  return S_OK;
}

void BM_AnalyserAddData(benchmark::State& state) {
  const TBytes& stream = LargeStream();
  int64_t lines = 0;
  for (auto _ : state) {
    TMP2TSA analyser;
    analyser.SetReportFunction(CountLine, &lines);
    for (size_t at = 0; at < stream.size(); at += kChunkSize) {
      analyser.AddData(stream.data() + at, static_cast<int64_t>(std::min(kChunkSize, stream.size() - at)));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AnalyserAddData)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The stream as a file in the temporary folder, read once so that it is
// cached; removed when the program ends.
class TCachedStreamFile {
 public:
  TCachedStreamFile()
      : path_((std::filesystem::temp_directory_path() / ("tsrex-bench-" + std::to_string(getpid()) + ".ts")).string()) {
    const TBytes& stream = LargeStream();
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    std::ifstream in(path_, std::ios::binary);
    std::string chunk(kChunkSize, '\0');
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
  }
  ~TCachedStreamFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void BM_JobOnCachedFile(benchmark::State& state) {
  static const TCachedStreamFile file;
  int64_t lines = 0;
  for (auto _ : state) {
    TMPEG2TSValidationJob job(CountLine, &lines);
    if (!job.Load(file.Path())) {
      state.SkipWithError("the stream file does not load");
      return;
    }
    job.Check([] { return false; });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LargeStream().size()));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_JobOnCachedFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
