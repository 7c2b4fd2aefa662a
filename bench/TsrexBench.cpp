// Speed of the transport-stream module on a generated stream of 1 GB: the
// analyser fed 1 MB chunks from memory (also on an encoder's stream), and
// the whole job on a cached file
// beside the limit it is measured against, a bare read() of the same file
// that looks at every packet's sync byte. The file lives in the temporary
// folder while the program runs.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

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

// An encoder's stream: the small H.264 and AAC fixture made by ffmpeg, whose
// packets carry PES headers, PCRs and stuffing, repeated to 256 MB.
const TBytes& EncoderStream() {
  static const TBytes stream = [] {
    std::ifstream in(TSREX_DATA_DIR "h264_aac_188.ts", std::ios::binary);
    const TBytes fixture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return fixture.empty() ? fixture : Repeat(fixture, (kStreamSize / 4) / fixture.size());
  }();
  return stream;
}

// The analyser fed `stream` in chunks of 1 MB from memory.
void AnalyseFromMemory(benchmark::State& state, const TBytes& stream) {
  if (stream.empty()) {
    state.SkipWithError("no stream");
    return;
  }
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

void BM_AnalyserAddData(benchmark::State& state) { AnalyseFromMemory(state, LargeStream()); }
BENCHMARK(BM_AnalyserAddData)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_AnalyserAddDataEncoderStream(benchmark::State& state) { AnalyseFromMemory(state, EncoderStream()); }
BENCHMARK(BM_AnalyserAddDataEncoderStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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

const TCachedStreamFile& CachedFile() {
  static const TCachedStreamFile file;
  return file;
}

// The limit: read() of 1 MB chunks and a look at every packet's sync byte,
// nothing else. Returns the bytes that are not where a sync byte belongs.
int64_t BareSyncScan(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  static std::vector<uint8_t> buffer(kChunkSize);
  int64_t misses = 0;
  size_t next = 0;  // offset of the next sync byte in the coming chunk
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    const auto size = static_cast<size_t>(got);
    for (; next < size; next += kPacketLength) misses += buffer[next] != kSync;
    next -= size;
  }
  close(fd);
  return misses;
}

// The module's whole job on the file: load, then the check to its end.
int64_t RunJob(const std::string& path, int64_t& lines) {
  TMPEG2TSValidationJob job(CountLine, &lines);
  if (!job.Load(path)) return -1;
  job.Check([] { return false; });
  return 0;
}

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BareSyncScanOnCachedFile(benchmark::State& state) {
  const std::string& path = CachedFile().Path();
  for (auto _ : state) benchmark::DoNotOptimize(BareSyncScan(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LargeStream().size()));
}
BENCHMARK(BM_BareSyncScanOnCachedFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_JobOnCachedFile(benchmark::State& state) {
  const std::string& path = CachedFile().Path();
  int64_t lines = 0;
  for (auto _ : state) {
    if (RunJob(path, lines) != 0) {
      state.SkipWithError("the stream file does not load");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LargeStream().size()));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_JobOnCachedFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The job and the bare scan back to back in every iteration, so that both
// meet the same load on a shared machine. The iteration's time is the job's;
// "of_bare_speed" is the bare scan's time over the job's (1.0: as fast as
// the bare scan), taken from the sums over all iterations.
void BM_JobBesideBareSyncScan(benchmark::State& state) {
  const std::string& path = CachedFile().Path();
  int64_t lines = 0;
  double bareSeconds = 0;
  double jobSeconds = 0;
  for (auto _ : state) {
    bareSeconds += SecondsOf([&] { benchmark::DoNotOptimize(BareSyncScan(path)); });
    const double job = SecondsOf([&] { RunJob(path, lines); });
    jobSeconds += job;
    state.SetIterationTime(job);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LargeStream().size()));
  state.counters["bare_ms"] = benchmark::Counter(1000 * bareSeconds / static_cast<double>(state.iterations()));
  state.counters["of_bare_speed"] = benchmark::Counter(bareSeconds / jobSeconds);
}
BENCHMARK(BM_JobBesideBareSyncScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
