// Speed of the QuickTime/MP4 module: a movie whose sample tables hold one
// million entries each (stts, ctts, stss, stsz, stco), parsed and validated;
// the load of a movie of 10,000 to 1,000,000 sibling boxes, which must grow
// linearly; the check of a table with a warning in each of its million
// entries, its lines written through the rule list into the report store,
// beside the store's own write rate for the same lines; and the whole module
// job on a large file named by MOVREX_BENCH_FILE, to be run side by side with
// another tool on the same file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/VantorixReport.h"
#include "modules/frame/ValidationControl.h"
#include "modules/movrex/MovrexClass.h"
#include "modules/movrex/MovrexModule.h"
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

// A file in the temporary folder that goes with the benchmark.
class TBenchFile {
 public:
  TBenchFile(const std::string& name, const Bytes& bytes)
      : path_(std::filesystem::temp_directory_path() / ("movrex-bench-" + name)) {
    WriteBytes(path_, bytes);
  }
  ~TBenchFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

HRESULT CountLine(void* context, int32_t, int32_t, const char*, int32_t) {
  ++*static_cast<int64_t*>(context);
  return S_OK;
}

// Parse and validate, as the job's load step and check do it.
void BM_MillionSampleMovie(benchmark::State& state) {
  const Bytes movie = MillionSampleMovie();
  const TBenchFile file("million.mov", movie);
  int64_t lines = 0;
  for (auto _ : state) {
    TQuickTimeParser parser;
    parser.SetReportFunction(CountLine, &lines);
    parser.LoadFile(file.Path());
    TQuickTimeFileValidator validator;
    validator.SetReportFunction(CountLine, &lines);
    validator.ValidateMainQTAtom(parser.GetRootAtom());
  }
  state.counters["file_MB"] = static_cast<double>(movie.size()) / 1e6;
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MillionSampleMovie)->Unit(benchmark::kMillisecond);

// A movie whose only children are `count` empty tracks: every sibling is an
// object of its own, placed after all the ones before it.
void BM_LoadSiblingBoxes(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const Bytes track = box("trak", {});
  Bytes tracks;
  tracks.reserve(track.size() * count);
  for (uint32_t i = 0; i < count; ++i) tracks.insert(tracks.end(), track.begin(), track.end());
  const TBenchFile file("siblings.mov", cat({ftyp(), mdat(), box("moov", {tracks})}));
  int64_t lines = 0;
  for (auto _ : state) {
    TQuickTimeParser parser;
    parser.SetReportFunction(CountLine, &lines);
    parser.LoadFile(file.Path());
    benchmark::DoNotOptimize(parser.GetRootAtom());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadSiblingBoxes)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The report store with the module's rule list in front of it, writing to a
// report file of its own.
class TReportStore {
 public:
  explicit TReportStore(const std::string& path) : path_(path) {
    report_->AddModuleName(kMovrexModuleID, "Movrex");
    report_->SetLogFile(path_);
    report_->FileValidationStart("/srv/ingest/flood.mov", 0);
    for (const TValidationSetting& rule : FrameValidationSettings()) rules_.AddItem(rule);
    for (const TValidationSetting& rule : kMovrexRules) rules_.AddItem(rule);
    rules_.SetVantorixReport(report_.Get());
  }
  ~TReportStore() {
    report_->FileValidationEnd();
    report_->EjectLogFile();
    std::filesystem::remove(path_);
  }
  // The report callback of the module's job objects, into the rule list.
  static HRESULT Report(void* context, int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
    return static_cast<TReportStore*>(context)->rules_.Report(moduleID, reportType, msg, ruleID);
  }
  IVantorixReport& Store() { return *report_.Get(); }

 private:
  std::string path_;
  ComPtr<TVantorixReport> report_ = MakeComObject<TVantorixReport>();
  TValidationSettingList rules_;
};

// A time-to-sample table of a million entries whose sample durations are all
// 0: a warning line (728) per entry, each written to the report store.
void BM_CheckWarningFlood(benchmark::State& state) {
  const Bytes stts = box("stts", {fullbox(0, 0), u32(kSamples), Entries(kSamples, 2, [](uint32_t, int w) { return w == 0 ? 1u : 0u; })});
  const TBenchFile file("flood.mov", cat({ftyp(), mdat(), box("moov", {mvhd(), track(1, "vide", vmhd(), stsd(1, {videoEntry("avc1", 64, 48)}), cat({stts, stsc({1}), stsz(0, {100}), stco({48})}))})}));
  TQuickTimeParser parser;
  parser.LoadFile(file.Path());
  const std::string reportPath = std::filesystem::temp_directory_path() / "movrex-bench-flood.vxr";
  for (auto _ : state) {
    TReportStore store(reportPath);
    TQuickTimeFileValidator validator;
    validator.SetReportFunction(&TReportStore::Report, &store);
    validator.ValidateMainQTAtom(parser.GetRootAtom());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_CheckWarningFlood)->Unit(benchmark::kMillisecond)->Iterations(3);

// The store's own rate for lines of the same length, written straight into
// it as the host's report object receives them (argument 0), and through the
// module's rule list as the check hands them over (argument 1).
void BM_ReportStoreWriteRate(benchmark::State& state) {
  const bool throughRuleList = state.range(0) != 0;
  const std::string text =
      "stts atom has zero sample duration entry #500000. Atom path:moov-trak[1]-mdia-minf-stbl-stts (Offset: "
      "0x00000000000001A4)";
  const std::string line = "[728] " + text;
  const std::string reportPath = std::filesystem::temp_directory_path() / "movrex-bench-store.vxr";
  for (auto _ : state) {
    TReportStore store(reportPath);
    for (uint32_t i = 0; i < kSamples; ++i) {
      if (throughRuleList) {
        TReportStore::Report(&store, kMovrexModuleID, rtWarning, text.c_str(), 728);
      } else {
        store.Store().Report(kMovrexModuleID, rtWarning, line.c_str());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ReportStoreWriteRate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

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
