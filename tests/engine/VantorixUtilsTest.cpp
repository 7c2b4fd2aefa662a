/*
 * Checks free functions that turn times into text, name temporary report files and split a line at
 * its semicolons. Tables of cases cover the pure functions, while those that read the clock are
 * checked for shape only. The file-name tests depend on what already lies in the folder, so there
 * the order of calls matters.
 */
#include "engine/VantorixUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "common/ValidationUtils.h"

namespace {

TEST(FormatRefTimeTextTest, Cases) {
  // 10000000 units make a second and 864000000000 a day, shown in brackets in front. Valid times
  // run from 0 up to, but not including, 359 days (310176000000000); others give dashes.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "00:00:00.00"},
      {10000000, "00:00:01.00"},
      {864000000000, "(1)00:00:00.00"},
      {864000000000 + 2 * 36000000000 + 3 * 600000000 + 4 * 10000000 + 5 * 100000, "(1)02:03:04.05"},
      {310176000000000 - 1, "(358)23:59:59.99"},
      {-1, "--:--:--:--"},
      {310176000000000, "--:--:--:--"},
      {50000, "00:00:00.00"},    // half a hundredth: tie to even
      {150000, "00:00:00.02"},   // one and a half: tie to even
      {250000, "00:00:00.02"},
      {149999, "00:00:00.01"},
      {9950000, "00:00:00.99"},  // would round to 100: held at 99
      {9999999, "00:00:00.99"},
      {36000000000 * 25, "(1)01:00:00.00"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(FormatRefTimeText(time), text) << time;
}

TEST(FormatSecondsTextTest, Cases) {
  // Hundredths are cut here, not rounded: 0.29 * 100 is just under 29 in a double, so .28 is
  // expected. The upper limit is again 359 days, 31017600 seconds.
  const std::pair<double, const char*> cases[] = {
      {0.0, "00:00:00.00"},           {0.29, "00:00:00.28"},       {3661.5, "01:01:01.50"},
      {86400.0, "(1)00:00:00.00"},    {-0.5, "--:--:--:--"},       {31017600.0, "--:--:--:--"},
      {std::nan(""), "--:--:--:--"},  {31017599.0, "(358)23:59:59.00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatSecondsText(seconds), text) << seconds;
}

TEST(DateTimeNowTextTest, TimeTwoSpacesThenDayMonthYear) {
  const std::string text = DateTimeNowText();
  // Stops the test on a wrong length, since the fixed positions below would otherwise lie outside
  // the text.
  ASSERT_EQ(text.size(), std::string("hh:mm:ss  dd.mm.yyyy").size()) << text;
  EXPECT_EQ(text.substr(8, 2), "  ");
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[5], ':');
  EXPECT_EQ(text[12], '.');
  EXPECT_EQ(text[15], '.');
}

TEST(GetTmpPathTest, EndsInSlashAndExists) {
  const std::string path = GetTmpPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

class GenerateTempReportFileNameTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestFolder();
    // `tm_year` counts from 1900 and `tm_mon` from 0, so month 11 appears as 12 in the names.
    now_.tm_year = 2026 - 1900;
    now_.tm_mon = 11;
    now_.tm_mday = 14;
    now_.tm_hour = 9;
    now_.tm_min = 5;
    now_.tm_sec = 7;
  }
  std::string Create() {
    const std::string name = GenerateTempReportFileName(folder_, ".vxr", now_);
    // Puts a file under the name, so that the next call finds it taken; without it each call would
    // return the same name.
    std::ofstream(name).put('x');
    return name;
  }

  std::string folder_;
  std::tm now_{};
};

TEST_F(GenerateTempReportFileNameTest, StampFirstThenFourDigitCounters) {
  EXPECT_EQ(Create(), folder_ + "2026-12-14-09-05-07.vxr");
  // The counter follows the seconds with no separator: "07" and "0000" give "070000".
  EXPECT_EQ(Create(), folder_ + "2026-12-14-09-05-070000.vxr");
  EXPECT_EQ(Create(), folder_ + "2026-12-14-09-05-070001.vxr");
  // Another extension is another name space.
  EXPECT_EQ(GenerateTempReportFileName(folder_, ".xml", now_), folder_ + "2026-12-14-09-05-07.xml");
}

TEST_F(GenerateTempReportFileNameTest, CurrentClockNameIsInTheFolderAndFree) {
  const std::string name = GenerateTempReportFileName(folder_, ".xml");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(name.rfind(folder_, 0), 0u);
  EXPECT_EQ(name.size(), folder_.size() + std::string("yyyy-mm-dd-hh-mm-ss.xml").size());
  // The function only picks a name; making the file is left to the caller.
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(TakeFirstFieldTest, Cases) {
  struct Case {
    const char* line;
    const char* field;
    const char* rest;
  };
  const Case cases[] = {
      {"a;b;c", "a", "b;c"}, {"abc", "abc", ""}, {";x", "", "x"}, {"", "", ""}, {"/m/f.ts;", "/m/f.ts", ""},
  };
  for (const Case& c : cases) {
    // A copy of its own, because `TakeFirstField` removes the field and its semicolon from the
    // string it is given: "a;b;c" returns "a" and leaves "b;c". Without a semicolon the whole line
    // is taken and nothing is left.
    std::string line = c.line;
    EXPECT_EQ(TakeFirstField(line), c.field) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

}  // namespace
