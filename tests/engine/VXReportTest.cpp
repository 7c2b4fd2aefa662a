#include "engine/VXReport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ReportTestSupport.h"
#include "TestSupport.h"
#include "engine/VantorixReport.h"

namespace {

const std::string kLong258(258, 'a');
const std::string kE = "\xC3\xA9";  // a two-byte character

// ---------------------------------------------------------------------------
// Record layout

TEST(ReportRecordTest, CutsTextsAtTheFieldOnACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    std::string cut;
  };
  const Case cases[] = {
      {"short", "abc", "abc"},
      {"exactly 259 bytes", std::string(259, 'b'), std::string(259, 'b')},
      {"260 bytes", std::string(260, 'b'), std::string(259, 'b')},
      {"two-byte character across the cut", kLong258 + kE, kLong258},
      {"two-byte character ending at the cut", std::string(257, 'a') + kE + "z", std::string(257, 'a') + kE},
      {"three-byte character across the cut", std::string(257, 'a') + euro, std::string(257, 'a')},
      {"four-byte character across the cut", std::string(256, 'a') + emoji, std::string(256, 'a')},
      {"stray continuation bytes at the cut", std::string(255, 'a') + std::string(10, '\x80'),
       std::string(255, 'a') + std::string(4, '\x80')},
      {"a NUL byte ends the text", std::string("ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(CutReportText(c.text)), c.cut) << c.name;
}

TEST(ReportRecordTest, ReadsFieldsBytewiseAndNeverPastTheTextField) {
  // 260 text bytes without a NUL: a corrupt record.
  const std::string bytes = RecordBytes(-2, 0x01020304, std::string(260, 'x'));
  const TVXReportRecord record = DecodeReportRecord(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), 268));
  EXPECT_EQ(record.Kind, -2);
  EXPECT_EQ(record.Value, 0x01020304);
  EXPECT_EQ(record.Text, std::string(259, 'x'));

  // A short record: the missing bytes read as 0.
  const TVXReportRecord shortRecord =
      DecodeReportRecord(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), 10));
  EXPECT_EQ(shortRecord.Kind, -2);
  EXPECT_EQ(shortRecord.Value, 0x01020304);
  EXPECT_EQ(shortRecord.Text, "xx");
}

// ---------------------------------------------------------------------------
// Writing: the bytes of the file

class ReportFileTest : public testing::Test {
 protected:
  void SetUp() override {
    for (auto* file : {&report_, &other_}) {
      file->AddModuleName(6, "Movrex");
      file->AddModuleName(99, "Vantorix");
      file->AddModuleName(6, "second name for 6, never used");
    }
  }
  std::string Path(const std::string& name) const { return folder_ + name; }

  std::string folder_ = TestFolder();
  DebugLines debug_;
  TVXReportFile report_;
  TVXReportFile other_;
};

TEST_F(ReportFileTest, EachSequenceOfEventsGivesItsRecords) {
  using Script = std::function<void(TVXReportFile&)>;
  const std::string a = "/media/a.mov";
  const std::string b = "/media/b.ts";
  struct Case {
    const char* name;
    Script events;
    std::vector<TRecordBytes> records;
  };
  const Case cases[] = {
      {"a new report", [](TVXReportFile&) {}, {}},
      {"a media file without lines",
       [&](TVXReportFile& r) {
         r.FileValidationStart(a, 7, true);
         r.FileValidationEnd(true);
       },
       {{-1, 0, a}, {-3, 7, ""}}},
      {"modules 6, 6, 99, 6",
       [&](TVXReportFile& r) {
         r.FileValidationStart(a, 7, true);
         r.Report(6, 1, "one", true);
         r.Report(6, 2, "two", true);
         r.Report(99, 3, "three", true);
         r.Report(6, 1, "four", true);
         r.FileValidationEnd(true);
       },
       {{-1, 4, a}, {-3, 7, ""}, {-2, 2, "Movrex"}, {6, 1, "one"}, {6, 2, "two"}, {-2, 1, "Vantorix"},
        {99, 3, "three"}, {-2, 1, "Movrex"}, {6, 1, "four"}}},
      {"the next media file's start ends the previous one; ejecting ends the last",
       [&](TVXReportFile& r) {
         r.FileValidationStart(a, 0, true);
         r.Report(6, 1, "a1", true);
         r.Report(6, 1, "a2", true);
         r.FileValidationStart(b, 1, true);
         r.Report(99, 3, "b1", true);
       },
       {{-1, 2, a}, {-3, 0, ""}, {-2, 2, "Movrex"}, {6, 1, "a1"}, {6, 1, "a2"}, {-1, 1, b}, {-3, 1, ""},
        {-2, 1, "Vantorix"}, {99, 3, "b1"}}},
      {"a line after the end opens a group of its own; a second end patches again",
       [&](TVXReportFile& r) {
         r.FileValidationStart(a, 3, true);
         r.Report(6, 1, "one", true);
         r.FileValidationEnd(true);
         r.Report(6, 2, "late", true);
         r.FileValidationEnd(true);
       },
       {{-1, 2, a}, {-3, 3, ""}, {-2, 1, "Movrex"}, {6, 1, "one"}, {-2, 1, "Movrex"}, {6, 2, "late"}}},
      {"a module without a registered name, and lines before any media file",
       [&](TVXReportFile& r) {
         EXPECT_EQ(r.Report(6, 1, "dropped", true), S_OK);
         r.FileValidationStart(a, 0, true);
         r.Report(5, 2, "unnamed", true);
       },
       {{-1, 1, a}, {-3, 0, ""}, {-2, 1, ""}, {5, 2, "unnamed"}}},
      {"negative module IDs are refused and write nothing",
       [&](TVXReportFile& r) {
         r.FileValidationStart(a, 0, true);
         for (const int32_t moduleID : {-1, -2, -3, -100}) EXPECT_EQ(r.Report(moduleID, 1, "x", true), E_INVALIDARG);
         r.Report(0, 0, "zero", true);
       },
       {{-1, 1, a}, {-3, 0, ""}, {-2, 1, ""}, {0, 0, "zero"}}},
      {"long texts are cut on a character boundary",
       [&](TVXReportFile& r) {
         r.FileValidationStart(std::string(300, 'p'), 0, true);
         r.Report(6, 1, kLong258 + kE, true);
       },
       {{-1, 1, std::string(259, 'p')}, {-3, 0, ""}, {-2, 1, "Movrex"}, {6, 1, kLong258}}},
  };
  for (const Case& c : cases) {
    const std::string path = Path("case.vxr");
    ASSERT_EQ(report_.SetLogFile(path), S_OK) << c.name;
    c.events(report_);
    ASSERT_EQ(report_.EjectLogFile(), S_OK) << c.name;

    const std::string expected = ReportBytes(c.records);
    const std::string actual = ReadFileBytes(path);
    EXPECT_EQ(DescribeRecords(actual), DescribeRecords(expected)) << c.name;
    EXPECT_EQ(actual, expected) << c.name;
  }
}

TEST_F(ReportFileTest, ReadsBackWhatItWroteAlikeFromCacheAndFile) {
  ASSERT_EQ(report_.SetLogFile(Path("r.vxr")), S_OK);
  report_.FileValidationStart("/media/a.mov", 1, true);
  report_.Report(6, 2, kLong258 + kE, true);
  report_.Report(99, 3, "plain", true);
  const std::vector<TReportFileSnapshot> written = SnapshotReport(report_);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].Lines, (std::vector<std::string>{"6 2 " + kLong258, "99 3 plain"}));
  ASSERT_EQ(report_.EjectLogFile(), S_OK);

  TVXReportFile fromFile(0);  // no cache: every line comes from the file
  ASSERT_EQ(fromFile.LoadLogFile(Path("r.vxr")), S_OK);
  EXPECT_EQ(SnapshotReport(fromFile), written);
}

TEST_F(ReportFileTest, OutOfRangeLinesAreRefused) {
  ASSERT_EQ(report_.SetLogFile(Path("r.vxr")), S_OK);
  report_.FileValidationStart("/media/a.mov", 1, true);
  report_.Report(6, 1, "one", true);
  int32_t moduleID = 0;
  int32_t reportType = 0;
  std::string msg;
  for (const auto& [file, line] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
    EXPECT_EQ(report_.GetValidationFileReport(file, line, moduleID, reportType, msg), E_FAIL) << file << "/" << line;
  }
}

// ---------------------------------------------------------------------------
// Starting, replacing and loading report files

TEST_F(ReportFileTest, SetLogFileReplacesAFileNobodyHolds) {
  WriteFileBytes(Path("old.vxr"), "an older report");
  ASSERT_EQ(report_.SetLogFile(Path("old.vxr")), S_OK);
  EXPECT_EQ(ReadFileBytes(Path("old.vxr")), NewHeaderBytes());
}

TEST_F(ReportFileTest, SetLogFileRefusesToDeleteAReportThatIsOpenAndKeepsItsState) {
  const std::string path = Path("open.vxr");
  ASSERT_EQ(report_.SetLogFile(path), S_OK);
  report_.FileValidationStart("/media/a.mov", 0, true);
  report_.Report(6, 1, "before", true);

  EXPECT_EQ(report_.SetLogFile(path), E_FAIL);  // its own open file
  ASSERT_EQ(other_.LoadLogFile(Path("missing.vxr")), E_FAIL);
  EXPECT_EQ(other_.SetLogFile(path), E_FAIL);  // another object's open file
  EXPECT_EQ(debug_.Lines(), (std::vector<std::string>{
                                "rqx: Error in TVXReportFile.SetLogFile - cannot delete existing log file.",
                                "rqx: Error in TVXReportFile.LoadLogFile - cannot load log file.",
                                "rqx: Error in TVXReportFile.SetLogFile - cannot delete existing log file.",
                            }));

  report_.Report(6, 1, "after", true);
  ASSERT_EQ(report_.EjectLogFile(), S_OK);
  EXPECT_EQ(ReadFileBytes(path),
            ReportBytes({{-1, 2, "/media/a.mov"}, {-3, 0, ""}, {-2, 2, "Movrex"}, {6, 1, "before"}, {6, 1, "after"}}));

  // A loaded report is held too.
  ASSERT_EQ(report_.LoadLogFile(path), S_OK);
  EXPECT_EQ(other_.SetLogFile(path), E_FAIL);
}

TEST_F(ReportFileTest, LoadsAStoredReportReadOnlyAndSharedAndNeverWritesIt) {
  const std::string path = Path("stored.vxr");
  ASSERT_EQ(report_.SetLogFile(path), S_OK);
  report_.FileValidationStart("/media/a.mov", 4, true);
  report_.Report(6, 1, "one", true);
  report_.FileValidationEnd(true);
  // The report just written loads elsewhere while this object still holds it.
  ASSERT_EQ(other_.LoadLogFile(path), S_OK);
  int32_t lines = 0;
  EXPECT_EQ(other_.GetValidationFileReportsCount(0, lines), S_OK);
  EXPECT_EQ(lines, 1);
  ASSERT_EQ(other_.EjectLogFile(), S_OK);
  ASSERT_EQ(report_.EjectLogFile(), S_OK);
  const std::string stored = ReadFileBytes(path);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);

  ASSERT_EQ(report_.LoadLogFile(path), S_OK);
  ASSERT_EQ(other_.LoadLogFile(path), S_OK) << "two readers share a stored report";
  // A loaded report takes lines into its index only.
  report_.Report(99, 3, "not written", true);
  report_.FileValidationEnd(true);
  ASSERT_EQ(report_.EjectLogFile(), S_OK);
  EXPECT_EQ(ReadFileBytes(path), stored);
}

TEST_F(ReportFileTest, LoadIgnoresAPartialLastRecord) {
  const std::string path = Path("partial.vxr");
  ASSERT_EQ(report_.SetLogFile(path), S_OK);
  report_.FileValidationStart("/media/a.mov", 4, true);
  report_.Report(6, 1, "one", true);
  ASSERT_EQ(report_.EjectLogFile(), S_OK);
  WriteFileBytes(path, ReadFileBytes(path) + RecordBytes(6, 3, "cut short").substr(0, 267));

  ASSERT_EQ(report_.LoadLogFile(path), S_OK);
  const std::vector<TReportFileSnapshot> loaded = SnapshotReport(report_);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].Lines, std::vector<std::string>{"6 1 one"});
}

// Corrupt files: texts without their NUL byte, and a kind below the record
// kinds, which loading takes as a line.
TEST_F(ReportFileTest, LoadReadsCorruptRecordsWithinTheirBounds) {
  const std::string path = Path("corrupt.vxr");
  WriteFileBytes(path, NewHeaderBytes() + RecordBytes(-1, 99, std::string(260, 'n')) +
                           RecordBytes(-3, 5, std::string(260, 'i')) +
                           RecordBytes(-2, 0, std::string(260, 'g')) + RecordBytes(7, 2, std::string(260, 'y')));
  for (const int32_t capacity : {TVXReportFile::kCacheCapacity, 0}) {
    TVXReportFile loaded(capacity);
    ASSERT_EQ(loaded.LoadLogFile(path), S_OK);
    const std::vector<TReportFileSnapshot> files = SnapshotReport(loaded);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Name, std::string(259, 'n'));
    EXPECT_EQ(files[0].ID, 5);
    EXPECT_EQ(files[0].Lines, std::vector<std::string>{"7 2 " + std::string(259, 'y')}) << capacity;
  }

  // A kind below the record kinds is a line, as the XML conversion takes it.
  WriteFileBytes(path, ReadFileBytes(path) + RecordBytes(-4, 1, "no such kind"));
  ASSERT_EQ(report_.LoadLogFile(path), S_OK);
  const std::vector<TReportFileSnapshot> files = SnapshotReport(report_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Lines, (std::vector<std::string>{"7 2 " + std::string(259, 'y'), "-4 1 no such kind"}));
}

// A group that opened after the end of its media file (a late line of the
// same module) is a group of its own after loading too, and every later
// line is read at its own record.
TEST_F(ReportFileTest, LoadStartsAGroupAtEveryModuleHeader) {
  const std::string path = Path("late.vxr");
  ASSERT_EQ(report_.SetLogFile(path), S_OK);
  report_.FileValidationStart("/media/a.mov", 0, true);
  report_.Report(6, 1, "a1", true);
  report_.Report(6, 1, "a2", true);
  report_.FileValidationEnd(true);
  report_.Report(6, 2, "late1", true);
  report_.Report(6, 2, "late2", true);
  report_.FileValidationStart("/media/b.mov", 1, true);
  report_.Report(99, 3, "b1", true);
  const std::vector<TReportFileSnapshot> written = SnapshotReport(report_);
  ASSERT_EQ(report_.EjectLogFile(), S_OK);

  TVXReportFile fromFile(0);
  ASSERT_EQ(fromFile.LoadLogFile(path), S_OK);
  const std::vector<TReportFileSnapshot> loaded = SnapshotReport(fromFile);
  EXPECT_EQ(loaded, written);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].Groups, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(loaded[1].Lines, std::vector<std::string>{"99 3 b1"});
}

// ---------------------------------------------------------------------------
// Write failures

// Records reach the file in batches; a batch that cannot be written whole
// is cut off the file and taken back from the index.
// No timed flush: only the full batch and the end of the media file write,
// however slowly the lines arrive.
TEST_F(ReportFileTest, AFailedWriteIsCutOffAndLeavesTheFileAndTheIndexInStep) {
  TVXReportFile report(TVXReportFile::kCacheCapacity, std::chrono::hours(1));
  report.AddModuleName(6, "Movrex");
  report.AddModuleName(99, "Vantorix");
  const std::string path = Path("full.vxr");
  ASSERT_EQ(report.SetLogFile(path), S_OK);
  report.FileValidationStart("/media/a.mov", 0, true);
  report.Report(6, 1, "one", true);
  ASSERT_EQ(report.FileValidationEnd(true), S_OK);  // the end of a media file writes its records
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  ASSERT_EQ(size, 48 + 4 * 268);
  const auto validatedFiles = [&] {
    int32_t count = 0;
    EXPECT_EQ(report.GetValidatedFilesCount(count), S_OK);
    return count;
  };
  {
    TFileSizeLimit full(size + 300);  // room for one record and a part of the next
    HRESULT result = S_OK;
    for (int line = 0; line < 2 * TVXReportFile::kTailRecords && SUCCEEDED(result); ++line) {
      result = report.Report(6, 2, "late line " + std::to_string(line), true);
    }
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), size);
    int32_t count = 0;
    EXPECT_EQ(report.GetValidationFileReportsCount(0, count), S_OK);
    EXPECT_EQ(count, 1);

    EXPECT_EQ(report.FileValidationStart("/media/b.mov", 1, true), S_OK);
    EXPECT_EQ(report.Report(99, 3, "b1", true), S_OK);
    EXPECT_EQ(validatedFiles(), 2);
    EXPECT_EQ(report.FileValidationEnd(true), E_FAIL);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), size);
    EXPECT_EQ(validatedFiles(), 1);
  }
  EXPECT_EQ(debug_.Lines(), (std::vector<std::string>{"rqx: Error in TVXReportFile.Report call...",
                                                      "rqx: Error in TVXReportFile.FileValidationEnd call..."}));

  report.FileValidationStart("/media/c.mov", 2, true);
  report.Report(99, 3, "c1", true);
  const std::vector<TReportFileSnapshot> written = SnapshotReport(report);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].Lines, std::vector<std::string>{"6 1 one"});
  ASSERT_EQ(report.EjectLogFile(), S_OK);
  EXPECT_EQ(ReadFileBytes(path), ReportBytes({{-1, 1, "/media/a.mov"}, {-3, 0, ""}, {-2, 1, "Movrex"},
                                              {6, 1, "one"}, {-1, 1, "/media/c.mov"}, {-3, 2, ""},
                                              {-2, 1, "Vantorix"}, {99, 3, "c1"}}));
  TVXReportFile fromFile(0);
  ASSERT_EQ(fromFile.LoadLogFile(path), S_OK);
  EXPECT_EQ(SnapshotReport(fromFile), written);
}

// ---------------------------------------------------------------------------
// Crash safety

// A process killed in the middle of a long media file leaves every line in
// the file that arrived more than the flush delay before the kill.
TEST(ReportFileCrashTest, KilledWriterLeavesEveryLineOlderThanTheFlushDelayInTheFile) {
  constexpr int kLines = 166;
  const std::string path = TestFolder() + "killed.vxr";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    TVXReportFile report;
    report.SetLogFile(path);
    report.FileValidationStart("/media/long.ts", 0, true);
    for (int line = 0; line < kLines; ++line) report.Report(5, 1, "line " + std::to_string(line), true);
    const char done = 1;
    if (::write(ready[1], &done, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  std::this_thread::sleep_for(10 * TVXReportFile::kFlushDelay);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  // The file header and ID records, the module header, the lines.
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), 48 + (3 + kLines) * 268);
  TVXReportFile loaded;
  ASSERT_EQ(loaded.LoadLogFile(path), S_OK);
  int32_t count = 0;
  ASSERT_EQ(loaded.GetValidationFileReportsCount(0, count), S_OK);
  EXPECT_EQ(count, kLines);
}

// ---------------------------------------------------------------------------
// Old lines read back while the file changes

std::string LineText(int32_t line) { return "line " + std::to_string(line); }

void ReportLines(TVXReportFile& report, int32_t from, int32_t to) {
  for (int32_t line = from; line < to; ++line) ASSERT_EQ(report.Report(6, 1, LineText(line), true), S_OK);
}

// "module type text" of a line as the report answers it.
std::string ReadLine(TVXReportFile& report, int32_t line) {
  int32_t moduleID = 0;
  int32_t reportType = 0;
  std::string msg;
  const HRESULT result = report.GetValidationFileReport(0, line, moduleID, reportType, msg);
  if (result != S_OK) return "failed: " + std::to_string(result);
  return std::to_string(moduleID) + " " + std::to_string(reportType) + " " + msg;
}

// A stored report that another process cuts while it is loaded: every line
// answers with what the file still holds of its record, the bytes that are
// gone reading as 0, exactly as a read from the file gives them; the program
// goes on.
TEST_F(ReportFileTest, OldLinesOfALoadedReportCutByAnotherProcessAnswerWithWhatIsLeft) {
  constexpr int32_t kLines = 40;  // records over three pages
  constexpr int64_t kFirstLine = 48 + 3 * 268;
  const std::string path = Path("cut.vxr");
  ASSERT_EQ(report_.SetLogFile(path), S_OK);
  report_.FileValidationStart("/media/a.mov", 0, true);
  ReportLines(report_, 0, kLines);
  ASSERT_EQ(report_.EjectLogFile(), S_OK);
  const std::string stored = ReadFileBytes(path);

  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const struct {
    const char* name;
    int64_t cut;
  } cases[] = {
      {"inside the text of line 20", kFirstLine + 20 * 268 + 8 + 3},
      {"at a page boundary", 2 * page},
      {"after the header", 48},
      {"to nothing", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path, stored);
    TVXReportFile loaded(0);  // no cache: every line comes from the file
    ASSERT_EQ(loaded.LoadLogFile(path), S_OK);
    ASSERT_EQ(::truncate(path.c_str(), c.cut), 0);
    for (int32_t line = 0; line < kLines; ++line) {
      const int64_t recordOffset = kFirstLine + line * 268;
      std::string left = NewHeaderBytes() + stored.substr(static_cast<size_t>(recordOffset), 268);
      left.resize(static_cast<size_t>(48 + std::clamp<int64_t>(c.cut - recordOffset, 0, 268)));
      left.resize(48 + 268, '\0');
      EXPECT_EQ(ReadLine(loaded, line), DescribeRecords(left).at(0)) << line;
    }
  }
}

// Reads of old lines between batches that take the file past its mapping
// more than once.
TEST_F(ReportFileTest, OldLinesReadRightWhileTheFileGrowsByManyBatches) {
  TVXReportFile report(0);
  ASSERT_EQ(report.SetLogFile(Path("growing.vxr")), S_OK);
  report.FileValidationStart("/media/a.mov", 0, true);
  constexpr auto kBatch = static_cast<int32_t>(TVXReportFile::kTailRecords);
  int32_t written = 0;
  for (const int32_t lines : {1, 20, kBatch, kBatch + 7, 3 * kBatch}) {
    ReportLines(report, written, written + lines);
    written += lines;
    for (const int32_t line : {0, written / 2, written - 1}) EXPECT_EQ(ReadLine(report, line), "6 1 " + LineText(line));
  }
}

// One thread writes lines while another reads random old ones back from the
// file (the thread sanitizer's stage runs this too).
TEST_F(ReportFileTest, OldLinesReadRightWhileAnotherThreadWrites) {
  TVXReportFile report(0);
  ASSERT_EQ(report.SetLogFile(Path("shared.vxr")), S_OK);
  report.FileValidationStart("/media/a.mov", 0, true);
  constexpr auto kLines = static_cast<int32_t>(3 * TVXReportFile::kTailRecords);
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    ReportLines(report, 0, kLines);
    writing = false;
  });
  std::mt19937 random(5);
  int reads = 0;
  for (int32_t count = 0; writing || reads == 0; ++reads) {
    ASSERT_EQ(report.GetValidationFileReportsCount(0, count), S_OK);
    if (count == 0) continue;
    const auto line = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
    ASSERT_EQ(ReadLine(report, line), "6 1 " + LineText(line));
  }
  writer.join();
  EXPECT_EQ(ReadLine(report, kLines - 1), "6 1 " + LineText(kLines - 1));
}

// ---------------------------------------------------------------------------
// Replay equivalence: whatever the order of events, every query answers the
// same while writing, after loading, and from the file alone.

struct TScriptedReport {
  std::vector<std::vector<std::string>> Lines;  // per media file: "module type text" as stored
  std::vector<TReportFileSnapshot> Written;
};

std::string RandomText(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return "Media Duration: 00:0" + std::to_string(random() % 10) + ":01.50";
    case 1: return std::string(200 + random() % 100, 'L') + kE + kE;  // often cut, sometimes inside a character
    default: return "line " + std::to_string(random() % 1000);
  }
}

TScriptedReport WriteRandomReport(TVXReportFile& report, const std::string& path, uint32_t seed) {
  std::mt19937 random(seed);
  const int32_t modules[] = {1, 4, 6, 7, 99, -1};
  TScriptedReport script;
  int32_t module = 6;
  EXPECT_EQ(report.SetLogFile(path), S_OK);
  for (int event = 0; event < 3000; ++event) {
    const uint32_t roll = random() % 100;
    if (roll < 4) {
      report.FileValidationStart("/media/file" + std::to_string(event) + ".mov", static_cast<int32_t>(event), true);
      script.Lines.emplace_back();
    } else if (roll < 7) {
      report.FileValidationEnd(true);
    } else {
      // Runs of one module, as a module reports them, and now and then another.
      if (random() % 5 == 0) module = modules[random() % std::size(modules)];
      const auto type = static_cast<int32_t>(random() % 4);
      const std::string text = RandomText(random);
      report.Report(module, type, text, true);
      if (module >= 0 && !script.Lines.empty()) {
        script.Lines.back().push_back(std::to_string(module) + " " + std::to_string(type) + " " +
                                      std::string(CutReportText(text)));
      }
    }
  }
  script.Written = SnapshotReport(report);
  EXPECT_EQ(report.EjectLogFile(), S_OK);
  return script;
}

TEST_F(ReportFileTest, EveryQueryAnswersTheSameWhileWritingAfterLoadingAndFromTheFile) {
  for (const int32_t writerCache : {TVXReportFile::kCacheCapacity, 7}) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("cache " + std::to_string(writerCache) + ", seed " + std::to_string(seed));
      const std::string path = Path("random" + std::to_string(writerCache) + "-" + std::to_string(seed) + ".vxr");
      TVXReportFile writer(writerCache);
      writer.AddModuleName(6, "Movrex");
      const TScriptedReport script = WriteRandomReport(writer, path, seed);

      ASSERT_EQ(script.Written.size(), script.Lines.size());
      for (size_t i = 0; i < script.Lines.size(); ++i) EXPECT_EQ(script.Written[i].Lines, script.Lines[i]) << i;

      ComPtr<TVantorixReport> loaded = MakeComObject<TVantorixReport>();
      ASSERT_EQ(loaded->LoadLogFile(path), S_OK);
      EXPECT_EQ(SnapshotReport(loaded->Queries()), script.Written);

      TVXReportFile fromFile(0);
      ASSERT_EQ(fromFile.LoadLogFile(path), S_OK);
      EXPECT_EQ(SnapshotReport(fromFile), script.Written);
    }
  }
}

}  // namespace
