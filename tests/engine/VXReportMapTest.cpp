/*
 * Tests the two in-memory helpers of the report store without giving either a file name.
 * TVXReportListMap works out where each record lies in a report file and counts lines by media
 * file and group, while TVXReportCash keeps the texts of the latest lines in a ring. Both are
 * driven in the same order, SetLogFile, then FileValidationStart for each media file, then Report
 * for each line, and both number media files and lines from 0 in the order of those calls.
 */
#include "engine/VXReportMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "engine/VXReportCash.h"

namespace {

// One second in units of 100 nanoseconds; a hundredth of a second is 100'000 of them.
constexpr int64_t kSecond = 10'000'000;

// ---------------------------------------------------------------------------
// Index

TEST(ReportIndexTest, ComputesEachLinesOffsetFromTheGroups) {
  TVXReportListMap index;
  index.SetLogFile();
  index.FileValidationStart("/media/a.mov", 3);
  index.Report(6, 1, "one");
  index.Report(6, 1, "two");
  index.Report(99, 3, "three");
  // The header takes 48 bytes and the start of a media file two records of 268. The other five
  // records are three lines and one record ahead of each of the two module groups, so the next
  // write goes to 1924.
  EXPECT_EQ(index.GetWriteOffset(), 48 + 536 + 5 * 268);

  int64_t offset = 0;
  const std::pair<int32_t, int64_t> lines[] = {{0, 852}, {1, 1120}, {2, 1656}};
  for (const auto& [line, expected] : lines) {
    EXPECT_EQ(index.GetValidationFileReportOffset(0, line, offset), S_OK);
    EXPECT_EQ(offset, expected) << line;
  }

  // The next media file starts where the records end; a line after the end
  // of a media file opens a new group even for the same module.
  index.FileValidationStart("/media/b.mov", 4);
  index.Report(6, 1, "b1");
  index.FileValidationEnd();
  index.Report(6, 2, "late");
  EXPECT_EQ(index.GetValidationFileReportOffset(1, 0, offset), S_OK);
  EXPECT_EQ(offset, 1924 + 536 + 268);
  EXPECT_EQ(index.GetValidationFileReportOffset(1, 1, offset), S_OK);
  // The three records before "late" are the group of "b1", "b1" itself and the new group. Without
  // the new group the line would be at 1924 + 536 + 2 * 268.
  EXPECT_EQ(offset, 1924 + 536 + 3 * 268);
  int32_t count = 0;
  EXPECT_EQ(index.GetValidationFileModuleReportsCount(1, 1, count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST(ReportIndexTest, RefusesIndexesOutOfRange) {
  DebugLines debug;
  TVXReportListMap index;
  index.SetLogFile();
  EXPECT_EQ(index.Report(6, 1, "before any media file"), E_FAIL);
  // The refused line must not move the write offset, or every later offset would be one record too
  // far.
  EXPECT_EQ(index.GetWriteOffset(), 48);
  index.FileValidationStart("/media/a.mov", 3);

  int64_t offset = 0;
  int32_t count = 0;
  std::string name;
  EXPECT_EQ(index.GetValidationFileReportOffset(0, 0, offset), E_FAIL);  // a media file without lines
  EXPECT_EQ(index.GetValidationFileModuleReportsCount(0, 0, count), E_FAIL);
  // With one media file, 1 is the first index past the end and -1 the last one before the start. A
  // bad file index is refused by the list, a bad line or group index by the entry of the media
  // file, as the class names in the messages show.
  EXPECT_EQ(index.GetValidationFileName(1, name), E_FAIL);
  EXPECT_EQ(index.GetValidationFileID(-1, count), E_FAIL);
  EXPECT_EQ(debug.Lines(), (std::vector<std::string>{
                               "rqx: Error in TVXReportListMap.Report call...",
                               "rqx: Error in TVXReportFileMap.GetReportOffset - invalid report index.",
                               "rqx: Error in TVXReportFileMap.GetModuleReportsCount - invalid group index.",
                               "rqx: Error in TVXReportListMap.GetValidationFileName - invalid file index.",
                               "rqx: Error in TVXReportListMap.GetValidationFileID - invalid file index.",
                           }));
}

TEST(ReportIndexTest, CountsWarningsErrorsAndTheFirstReportedDuration) {
  TVXReportListMap index;
  index.SetLogFile();
  index.FileValidationStart("/media/a.mov", 3);
  index.Report(6, 1, "Media Duration: 00:00:20.00");  // not the module that reports durations
  // Its duration is passed over, but the line still counts as the one warning expected below.
  index.Report(1, 2, "Media Duration: 00:00:30.00");  // not an Info line
  index.Report(1, 1, "Media Duration: 00:00:10.00");
  index.Report(1, 1, "Media Duration: 00:00:40.00");  // only the first counts
  index.Report(1, 3, "error");
  index.Report(1, 3, "error");

  int32_t count = 0;
  int64_t duration = 0;
  EXPECT_EQ(index.GetValidationFileReportWarningsCount(0, count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(index.GetValidationFileReportErrorsCount(0, count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(index.GetValidationFileReportedMediaDuration(0, duration), S_OK);
  EXPECT_EQ(duration, 10 * kSecond);
}

TEST(ReportIndexTest, ReadsTheDurationAtTheEndOfATextWithItsDayCount) {
  DebugLines debug;
  // The time is the last 11 characters of the text, HH:MM:SS.hh, and a number in brackets before
  // it counts days. For "(2)01:02:03.45" that is 2 * 86400 + 3723 seconds plus 45 hundredths.
  // Shorter texts give 0.
  const std::pair<const char*, int64_t> cases[] = {
      {"Media Duration: 00:00:10.00", 10 * kSecond},
      {"Media Duration: 01:02:03.45", 3723 * kSecond + 45 * 100'000},
      {"Media Duration: (2)01:02:03.45", (2 * 86400 + 3723) * kSecond + 45 * 100'000},
      {"Media Duration: (3)00:00:00.00", 3 * 86400 * kSecond},
      {"(1) 0:  : 5. 7", (86400 + 5) * kSecond + 7 * 100'000},  // blanks skipped, no digits read as 0
      {"Media Duration: 00:00:1x.0y", 1 * kSecond},            // a field ends at its first other character
      {")(2)00:00:01.00", 1 * kSecond},                          // ")" before "(": no day count
      {"0123456789", 0},                                         // 10 characters
      {"", 0},
      {"(99999999999999999999)00:00:01.00", 0},  // a day count beyond any duration
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(TVXReportFileMap::ReadReportedMediaDuration(text), expected) << text;
  }
  // Just the day count that overflows is reported; texts that are too short or hold odd characters
  // are read without a message.
  EXPECT_EQ(debug.Lines(),
            std::vector<std::string>{"rqx: Error in TVXReportFileMap.ReadReportedMediaDuration call..."});
}

// ---------------------------------------------------------------------------
// Cache

struct TCachedLine {
  // S_OK for a line in the cache, S_FALSE for one that is not; Line is filled for S_OK alone.
  HRESULT Result;
  std::string Line;
};

// Joins module, type and text into one string, so that a single comparison in a test catches a
// wrong value in any of the three.
TCachedLine Lookup(TVXReportCash& cache, int32_t file, int32_t line) {
  int32_t moduleID = 0;
  int32_t reportType = 0;
  std::string msg;
  const HRESULT result = cache.GetValidationFileReport(file, line, moduleID, reportType, msg);
  return {result, result == S_OK ? std::to_string(moduleID) + " " + std::to_string(reportType) + " " + msg : ""};
}

TEST(ReportCacheTest, KeepsTheLatestLinesAndForgetsTheOldest) {
  TVXReportCash cache(1024);
  cache.SetLogFile();
  cache.FileValidationStart();
  for (int32_t line = 0; line < 1025; ++line) cache.Report(6, 1, "line " + std::to_string(line));

  EXPECT_EQ(Lookup(cache, 0, 0).Result, S_FALSE);
  EXPECT_EQ(Lookup(cache, 0, 1).Line, "6 1 line 1");
  EXPECT_EQ(Lookup(cache, 0, 1024).Line, "6 1 line 1024");
  EXPECT_EQ(Lookup(cache, 0, 1025).Result, S_FALSE);
}

TEST(ReportCacheTest, KeysLinesByMediaFileAndLine) {
  TVXReportCash cache(1024);
  cache.SetLogFile();
  // The 20 lines fit well within the ring, so a miss or a wrong text here comes from the key and
  // not from a line being pushed out. The module number differs by file to tell equal line numbers
  // apart.
  for (int32_t file = 0; file < 2; ++file) {
    cache.FileValidationStart();
    for (int32_t line = 0; line < 10; ++line) {
      cache.Report(6 + file, 1, "file " + std::to_string(file) + " line " + std::to_string(line));
    }
  }
  EXPECT_EQ(Lookup(cache, 1, 3).Line, "7 1 file 1 line 3");
  EXPECT_EQ(Lookup(cache, 0, 3).Line, "6 1 file 0 line 3");
  EXPECT_EQ(Lookup(cache, 2, 0).Result, S_FALSE);

  cache.SetLogFile();  // a new report file forgets every line
  EXPECT_EQ(Lookup(cache, 0, 3).Result, S_FALSE);
}

TEST(ReportCacheTest, CutsTextsToItsFieldAndCachesNothingWithoutEntries) {
  TVXReportCash cache(4);
  cache.SetLogFile();
  cache.FileValidationStart();
  cache.Report(6, 1, std::string(300, 'x'));
  // 259 characters and a closing NUL fill the 260 bytes of a record's text field, so a cached text
  // is cut to what the report file can hold.
  EXPECT_EQ(Lookup(cache, 0, 0).Line, "6 1 " + std::string(259, 'x'));

  // A capacity of 0 is allowed: the calls go through as usual and each lookup misses.
  TVXReportCash none(0);
  none.SetLogFile();
  none.FileValidationStart();
  none.Report(6, 1, "text");
  EXPECT_EQ(Lookup(none, 0, 0).Result, S_FALSE);
}

// Whatever the pattern of media files (some without lines, some with more
// lines than the ring holds), exactly the latest `capacity` lines hit, each
// with its own text.
TEST(ReportCacheTest, HitsExactlyTheLatestLinesAcrossFilesOfEveryLength) {
  constexpr int32_t kCapacity = 7;
  TVXReportCash cache(kCapacity);
  cache.SetLogFile();
  std::vector<std::pair<int32_t, int32_t>> stored;  // (file, line) in order
  // The files without lines still take a number, and those with 9 and 12 lines go right round the
  // ring of 7, overwriting their own first lines.
  const int32_t linesPerFile[] = {3, 0, 0, 9, 1, 0, 2, 4, 0, 12, 1, 1, 1};
  for (int32_t file = 0; file < static_cast<int32_t>(std::size(linesPerFile)); ++file) {
    cache.FileValidationStart();
    for (int32_t line = 0; line < linesPerFile[file]; ++line) {
      cache.Report(file, 2, std::to_string(file) + "/" + std::to_string(line));
      stored.emplace_back(file, line);
    }
    for (int32_t f = 0; f <= file; ++f) {
      // Starts one before the first line and ends one past the last, so both neighbours of the
      // valid range must miss.
      for (int32_t line = -1; line <= linesPerFile[f]; ++line) {
        const auto at = std::find(stored.begin(), stored.end(), std::make_pair(f, line));
        const bool cached = at != stored.end() && stored.end() - at <= kCapacity;
        const TCachedLine found = Lookup(cache, f, line);
        EXPECT_EQ(found.Result, cached ? S_OK : S_FALSE) << "after file " << file << ": " << f << "/" << line;
        if (cached) EXPECT_EQ(found.Line, std::to_string(f) + " 2 " + std::to_string(f) + "/" + std::to_string(line));
      }
    }
  }
}

// Taking lines back forgets every cached line; the file's next lines go on
// with its numbering and are found again.
TEST(ReportCacheTest, AfterARollBackTheNextLinesAreFoundUnderTheirNumbers) {
  TVXReportCash cache(16);
  cache.SetLogFile();
  cache.FileValidationStart();
  cache.Report(6, 1, "kept 0");
  cache.Report(6, 1, "kept 1");
  // Taken after two lines, so the numbering goes back to 2 and not to 0. The ring of 16 never
  // fills in this test, which leaves RollBack as the one cause of the misses below.
  const TVXReportCash::TMark mark = cache.Mark();
  cache.Report(6, 1, "taken back");
  cache.RollBack(mark);
  EXPECT_EQ(Lookup(cache, 0, 1).Result, S_FALSE);
  EXPECT_EQ(Lookup(cache, 0, 2).Result, S_FALSE);
  cache.Report(6, 3, "again 2");
  EXPECT_EQ(Lookup(cache, 0, 2).Line, "6 3 again 2");
  cache.FileValidationStart();
  cache.Report(7, 1, "next file");
  EXPECT_EQ(Lookup(cache, 1, 0).Line, "7 1 next file");
  // Starting the next media file must not disturb the lines cached since the roll-back.
  EXPECT_EQ(Lookup(cache, 0, 2).Line, "6 3 again 2");
}

}  // namespace
