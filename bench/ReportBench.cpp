// The report store at the size of a long watch-folder run: one million
// report lines written as modules report them, lines read back at random as
// the report view and the per-file export read them, and a stored report of
// one million lines converted to XML. Beside them, the limits they are
// measured against in the same run: the same bytes written in blocks of
// 1 MB, as dd writes them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/ReportToXML.h"
#include "engine/VantorixReport.h"

namespace {

constexpr int32_t kMediaFiles = 10;
constexpr int32_t kLinesPerMediaFile = 100'000;
constexpr int64_t kLines = int64_t{kMediaFiles} * kLinesPerMediaFile;
constexpr int32_t kLinesPerGroup = 20;

// A folder of this process's own, removed when the program ends.
class TBenchFolder {
 public:
  TBenchFolder()
      : path_((std::filesystem::temp_directory_path() / ("vantorix-report-bench-" + std::to_string(getpid())))
                  .string() +
              "/") {
    std::filesystem::create_directories(path_);
  }
  ~TBenchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

const TBenchFolder& Folder() {
  static const TBenchFolder folder;
  return folder;
}

// Texts of the length module lines have, with a rule number in front.
const std::array<std::string, 4> kTexts = {
    "[204] Sample table: chunk offset 1048576 points beyond the end of the file.",
    "[105] Loading File: /srv/ingest/2024/week-17/programme-0815_master_v3.mov",
    "[311] PES packet of PID 0x0100 without a presentation time stamp",
    "[402] Subtitle 17: time code out 00:01:02:03 lies before time code in",
};

// One million lines in media files of 100,000 lines, the module changing
// every 20 lines, through the interface the modules use.
void WriteReport(TVantorixReport& report, const std::string& path) {
  report.SetLogFile(path);
  IVantorixReport& contract = report;
  for (int32_t file = 0; file < kMediaFiles; ++file) {
    report.FileValidationStart("/srv/ingest/clip" + std::to_string(file) + ".mov", file);
    for (int32_t line = 0; line < kLinesPerMediaFile; ++line) {
      const int32_t moduleID = (line / kLinesPerGroup) % 2 ? 99 : 6;
      contract.Report(moduleID, 1 + line % 3, kTexts[static_cast<size_t>(line) % kTexts.size()].c_str());
    }
    report.FileValidationEnd();
  }
}

const std::string& StoredReport() {
  static const std::string path = [] {
    const std::string name = Folder().File("stored.vxr");
    ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
    WriteReport(*report.Get(), name);
    report->EjectLogFile();
    return name;
  }();
  return path;
}

void BM_ReportWriteMillionLines(benchmark::State& state) {
  const std::string path = Folder().File("written.vxr");
  for (auto _ : state) {
    ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
    report->AddModuleName(6, "Movrex");
    report->AddModuleName(99, "Vantorix");
    WriteReport(*report.Get(), path);
    report->EjectLogFile();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReportWriteMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReportReadRandomLine(benchmark::State& state) {
  ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
  report->LoadLogFile(StoredReport());
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> files(0, kMediaFiles - 1);
  std::uniform_int_distribution<int32_t> lines(0, kLinesPerMediaFile - 1);
  int32_t moduleID = 0;
  int32_t reportType = 0;
  std::string msg;
  for (auto _ : state) {
    report->Queries().GetValidationFileReport(files(random), lines(random), moduleID, reportType, msg);
    benchmark::DoNotOptimize(msg.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportReadRandomLine);

// Lines among the latest thousand of a report being written, as the live
// report view reads them: answered from the cache.
void BM_ReportReadCachedLine(benchmark::State& state) {
  ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
  report->SetLogFile(Folder().File("cached.vxr"));
  report->FileValidationStart("/srv/ingest/live.mov", 0);
  IVantorixReport& contract = *report.Get();
  constexpr int32_t kWritten = 5000;
  for (int32_t line = 0; line < kWritten; ++line) contract.Report(6, 1, kTexts[static_cast<size_t>(line) % 4].c_str());
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> lines(kWritten - TVXReportFile::kCacheCapacity, kWritten - 1);
  int32_t moduleID = 0;
  int32_t reportType = 0;
  std::string msg;
  for (auto _ : state) {
    report->Queries().GetValidationFileReport(0, lines(random), moduleID, reportType, msg);
    benchmark::DoNotOptimize(msg.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportReadCachedLine);

void BM_ReportFileToXMLMillionLines(benchmark::State& state) {
  const std::string& report = StoredReport();
  const std::string xml = Folder().File("stored.xml");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(xml);
    state.ResumeTiming();
    if (FAILED(ReportFileToXML(report, xml))) state.SkipWithError("ReportFileToXML failed");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReportFileToXMLMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::string& StoredXml() {
  static const std::string path = [] {
    const std::string name = Folder().File("limit.xml");
    ReportFileToXML(StoredReport(), name);
    return name;
  }();
  return path;
}

// `size` bytes written in blocks of 1 MB to a new file.
void WriteInMegabyteBlocks(const std::string& path, int64_t size) {
  static const std::vector<char> block(1 << 20, 'x');
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (int64_t left = size; fd >= 0 && left > 0;) {
    const ssize_t written = ::write(fd, block.data(), static_cast<size_t>(std::min<int64_t>(left, 1 << 20)));
    if (written <= 0) break;
    left -= written;
  }
  if (fd >= 0) ::close(fd);
}

void BM_LimitWriteReportBytes(benchmark::State& state) {
  const auto size = static_cast<int64_t>(std::filesystem::file_size(StoredReport()));
  for (auto _ : state) WriteInMegabyteBlocks(Folder().File("limit.vxr"), size);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LimitWriteReportBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LimitWriteXmlBytes(benchmark::State& state) {
  const auto size = static_cast<int64_t>(std::filesystem::file_size(StoredXml()));
  for (auto _ : state) WriteInMegabyteBlocks(Folder().File("limit-copy.xml"), size);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LimitWriteXmlBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A random old line read with one read call of the record's bytes, as a
// line not in the cache was read before the report file was mapped.
void BM_LimitReadRandomRecord(benchmark::State& state) {
  const int fd = ::open(StoredReport().c_str(), O_RDONLY | O_CLOEXEC);
  std::mt19937 random(17);
  std::uniform_int_distribution<int64_t> records(0, kLines - 1);
  std::array<char, 268> record{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(::pread(fd, record.data(), record.size(), 48 + records(random) * 268));
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LimitReadRandomRecord);

}  // namespace
