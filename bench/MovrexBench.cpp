// Speed of the QuickTime/MP4 module: a movie whose sample tables hold one
// million entries each (stts, ctts, stss, stsz, stco), parsed and validated;
// and the whole module job on a large file named by MOVREX_BENCH_FILE, to be
// run side by side with another tool on the same file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "modules/movrex/MovrexClass.h"
#include "modules/movrex/QuickTimeParser.h"
#include "modules/movrex/QuickTimeValidationJob.h"
#include "tests/movrex/MovieBuilder.h"

namespace {

using namespace movies;

constexpr uint32_t kSamples = 1'000'000;

// `count` entries of `words` big-endian 32-bit words; word w of entry i is
// value(i, w).
template <class Value>
Bytes Entries(uint32_t count, int words, Value value) {
  Bytes out;
  out.reserve(size_t{count} * 4 * static_cast<size_t>(words));
  for (uint32_t i = 0; i < count; ++i) {
    for (int w = 0; w < words; ++w) {
      const uint32_t v = value(i, w);
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  return out;
}

// ftyp, an mdat, and a movie with one video track of a million samples, one
// chunk each, every tenth a sync sample: about 24 MB of tables.
Bytes MillionSampleMovie() {
  const Bytes tables = cat({
      box("stts", {fullbox(0, 0), u32(kSamples), Entries(kSamples, 2, [](uint32_t, int w) { return w == 0 ? 1u : 512u; })}),
      box("ctts", {fullbox(0, 0), u32(kSamples),
                   Entries(kSamples, 2, [](uint32_t i, int w) { return w == 0 ? 1u : (i % 3) * 512u; })}),
      box("stss", {fullbox(0, 0), u32(kSamples), Entries(kSamples, 1, [](uint32_t i, int) { return i + 1; })}),
      stsc({1}),
      box("stsz", {fullbox(0, 0), u32(0), u32(kSamples), Entries(kSamples, 1, [](uint32_t i, int) { return 1000 + i % 500; })}),
      box("stco", {fullbox(0, 0), u32(kSamples), Entries(kSamples, 1, [](uint32_t i, int) { return 48 + i; })}),
  });
  return cat({ftyp(), mdat(), box("moov", {mvhd(), track(1, "vide", vmhd(), stsd(1, {videoEntry("avc1", 64, 48)}), tables)})});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

HRESULT CountLine(void* context, int32_t, int32_t, const char*, int32_t) {
  ++*static_cast<int64_t*>(context);
  return S_OK;
}

// Parse and validate, as the job's load step and check do it.
void BM_MillionSampleMovie(benchmark::State& state) {
  const std::string file = std::filesystem::temp_directory_path() / "movrex-bench-million.mov";
  const Bytes movie = MillionSampleMovie();
  WriteBytes(file, movie);
  int64_t lines = 0;
  for (auto _ : state) {
    TQuickTimeParser parser;
    parser.SetReportFunction(CountLine, &lines);
    parser.LoadFile(file);
    TQuickTimeFileValidator validator;
    validator.SetReportFunction(CountLine, &lines);
    validator.ValidateMainQTAtom(parser.GetRootAtom());
  }
  state.counters["file_MB"] = static_cast<double>(movie.size()) / 1e6;
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
  std::filesystem::remove(file);
}
BENCHMARK(BM_MillionSampleMovie)->Unit(benchmark::kMillisecond);

// The whole job (sniffer, load step, check) on MOVREX_BENCH_FILE.
void BM_JobOnFile(benchmark::State& state) {
  const char* file = std::getenv("MOVREX_BENCH_FILE");
  if (file == nullptr) {
    state.SkipWithError("MOVREX_BENCH_FILE names no file");
    return;
  }
  int64_t lines = 0;
  for (auto _ : state) {
    TQuickTimeValidationJob job(CountLine, &lines);
    if (!job.Load(file)) state.SkipWithError("the job declined the file");
    job.Check([] { return false; });
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_JobOnFile)->Unit(benchmark::kMillisecond);

}  // namespace
