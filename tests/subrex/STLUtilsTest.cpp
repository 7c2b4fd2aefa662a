#include "modules/subrex/STLUtils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(STLTextToStringTest, CutsAtTheFirstNulByte) {
  const std::vector<uint8_t> text{'a', 'b', 0, 'c'};
  EXPECT_EQ(STLTextToString(text), "ab");
  const std::vector<uint8_t> leadingNul{0, 'T', 'i', 't', 'l', 'e'};
  EXPECT_EQ(STLTextToString(leadingNul), "");
  const std::vector<uint8_t> noNul{'x', ' ', 0x8F};
  EXPECT_EQ(STLTextToString(noNul), "x \x8F");
}

TEST(TrimSTLTextTest, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Title  ", "Title"},
      {"\x01\x1F Title\t\r\n", "Title"},
      {"two  words", "two  words"},
      {"   ", ""},
      {"", ""},
      // Bytes of 0x80 and above are letters of the code page, not blanks.
      {"\x84t\xE9 ", "\x84t\xE9"},
      {"\xA0\xFF", "\xA0\xFF"},
      {" \x80 ", "\x80"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimSTLText(text), trimmed) << text;
}

TEST(UpperCaseSTLTextTest, OnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseSTLText("stl25.01"), "STL25.01");
  EXPECT_EQ(UpperCaseSTLText("z\xE9\xFF"), "Z\xE9\xFF");
}

TEST(STLDateDisplayTextTest, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"240131", "31:01:24"},
      {"991231", "31:12:99"},
      // Shorter dates are shown as they stand.
      {"", ""},
      {"2401", "2401"},
      {"24013", "24013"},
  };
  for (const auto& [date, shown] : cases) EXPECT_EQ(STLDateDisplayText(date), shown) << date;
}

TEST(ParseIntegerTextTest, Cases) {
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"0", 0},
      {"00010", 10},
      {"+5", 5},
      {"-0001", -1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"ABCDE", std::nullopt},
      {"12A", std::nullopt},
      {"$10", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseIntegerText(text), value) << text;
}

TEST(ParseHexTextTest, Cases) {
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"0F", 15},          {"7f", 127},         {"80", 128},          {"001", 1},
      {"7FFFFFFF", 0x7FFFFFFF},                 {"80000000", std::nullopt},
      {"", std::nullopt},  {"ZZ", std::nullopt}, {"0x1", std::nullopt}, {"-1", std::nullopt},
      {"1 ", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseHexText(text), value) << text;
}

TEST(ParseTTICountTest, NegativeCountsAreNotCounts) {
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"00000", 0u},     {"00010", 10u},          {"99999", 99999u},       {"10", 10u},
      {"", std::nullopt}, {"ABCDE", std::nullopt}, {"-0001", std::nullopt}, {"-1", std::nullopt},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(ParseTTICount(text), count) << text;
}

TEST(FrameRateFromDiskFormatCodeTest, Cases) {
  EXPECT_EQ(FrameRateFromDiskFormatCode("STL25.01"), 25);
  EXPECT_EQ(FrameRateFromDiskFormatCode("STL30.01"), 30);
  EXPECT_EQ(FrameRateFromDiskFormatCode("STL24.01"), 0);
  EXPECT_EQ(FrameRateFromDiskFormatCode("STL50.01"), 0);
  EXPECT_EQ(FrameRateFromDiskFormatCode(""), 0);
}

TEST(DecodeTTIBlockTest, ReadsTheBytesOfEachField) {
  TTTIBlock block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  const TTTIFields fields = DecodeTTIBlock(block);
  EXPECT_EQ(fields.SN, 0x0201);  // little-endian
  EXPECT_EQ(fields.CS, 4);
  EXPECT_EQ(fields.TCI.Hours, 5);
  EXPECT_EQ(fields.TCI.Minutes, 6);
  EXPECT_EQ(fields.TCI.Seconds, 7);
  EXPECT_EQ(fields.TCI.Frames, 8);
  EXPECT_EQ(fields.TCO.Hours, 9);
  EXPECT_EQ(fields.TCO.Minutes, 10);
  EXPECT_EQ(fields.TCO.Seconds, 11);
  EXPECT_EQ(fields.TCO.Frames, 12);
  EXPECT_EQ(fields.VP, 13);
  EXPECT_EQ(fields.JC, 14);
  EXPECT_EQ(fields.CF, 15);
}

TEST(TimeCodeSpanUnitsTest, Cases) {
  struct Case {
    TTimeCode In;
    TTimeCode Out;
    int32_t FrameRate;
    int64_t Units;
  };
  const Case cases[] = {
      {{10, 0, 0, 0}, {10, 0, 2, 0}, 25, 20'000'000},
      {{10, 0, 0, 0}, {10, 0, 2, 15}, 30, 25'000'000},       // 15 frames at 30 are half a second
      {{10, 0, 0, 0}, {10, 30, 0, 0}, 25, 18'000'000'000},
      {{0, 0, 0, 0}, {0, 0, 0, 1}, 30, 333'333},             // truncated, not rounded
      {{0, 0, 0, 0}, {0, 0, 0, 2}, 30, 666'666},
      {{0, 0, 0, 2}, {0, 0, 1, 0}, 30, 9'333'333},           // exact over the whole span
      {{0, 0, 0, 3}, {0, 0, 0, 0}, 25, -1'200'000},
      {{0, 0, 0, 1}, {0, 0, 0, 0}, 30, -333'333},            // truncated towards zero
      {{0, 0, 0, 30}, {0, 0, 1, 5}, 25, 0},                  // bytes out of range are taken as they are
      {{0, 0, 0, 0}, {255, 255, 255, 0}, 25, (255LL * 3600 + 255 * 60 + 255) * 10'000'000},
      // Without a frame rate the frames are left out.
      {{0, 0, 1, 15}, {0, 0, 3, 20}, 0, 20'000'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeCodeSpanUnits(c.In, c.Out, c.FrameRate), c.Units)
        << int(c.In.Seconds) << ":" << int(c.In.Frames) << " to " << int(c.Out.Seconds) << ":" << int(c.Out.Frames)
        << " at " << c.FrameRate;
  }
}

TEST(FormatReportTextTest, FormatsLikePrintf) {
  EXPECT_EQ(FormatReportText("TTI # %d - Value = %d", 3, 255), "TTI # 3 - Value = 255");
  EXPECT_EQ(FormatReportText("GSI - %s : %s", "Title", "100%"), "GSI - Title : 100%");
  EXPECT_EQ(FormatReportText("%s", ""), "");
}

}  // namespace
