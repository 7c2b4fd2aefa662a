// The preference lists: codes of the table, the 32-entry bound, repeats,
// deletion order and the refusals of unknown codes.

#include <gtest/gtest.h>

#include "ExternalPlugins/DSVantorixOP/VXFilterListManager.h"
#include "TestSupport.h"
#include "platform/dshow/CodecTable.h"
#include "platform/dshow/MediaType.h"

namespace {

GUID Numbered(uint32_t n) { return GUID{n, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}; }

std::vector<GUID> Entries(const CVXFilterListManager& lists, uint32_t code) {
  uint32_t count = 0;
  EXPECT_EQ(lists.FLGetFiltersCount(code, &count), S_OK);
  std::vector<GUID> entries(count);
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(lists.FLGetFilterGUID(code, i, &entries[i]), S_OK);
  return entries;
}

TEST(FilterLists, EveryCodeOfTheTableHasItsOwnEmptyList) {
  CVXFilterListManager lists;
  ASSERT_EQ(FilterTypeTable().size(), CVXFilterListManager::kListCount);
  for (const FilterTypeRow& row : FilterTypeTable()) EXPECT_TRUE(Entries(lists, row.code).empty()) << row.code;
  for (const FilterTypeRow& row : FilterTypeTable()) ASSERT_EQ(lists.FLAddFilter(row.code, Numbered(row.code)), S_OK);
  for (const FilterTypeRow& row : FilterTypeTable()) EXPECT_EQ(Entries(lists, row.code), std::vector{Numbered(row.code)});
}

TEST(FilterLists, HoldThirtyTwoEntriesWithRepeatsAndRefuseTheThirtyThird) {
  CVXFilterListManager lists;
  for (uint32_t i = 0; i < 31; ++i) ASSERT_EQ(lists.FLAddFilter(109, Numbered(i)), S_OK);
  EXPECT_EQ(lists.FLAddFilter(109, Numbered(0)), S_OK) << "the 32nd, a repeat";
  DebugLines lines;
  EXPECT_EQ(lists.FLAddFilter(109, Numbered(99)), E_FAIL);
  EXPECT_TRUE(lines.Lines().empty());
  const std::vector<GUID> entries = Entries(lists, 109);
  ASSERT_EQ(entries.size(), 32u);
  EXPECT_EQ(entries.front(), entries.back());
  GUID guid{};
  EXPECT_EQ(lists.FLGetFilterGUID(109, 32, &guid), E_FAIL);
}

TEST(FilterLists, DeletingKeepsTheOrderOfTheRest) {
  CVXFilterListManager lists;
  for (uint32_t i = 1; i <= 3; ++i) lists.FLAddFilter(301, Numbered(i));
  EXPECT_EQ(lists.FLDeleteFilter(301, 3), E_FAIL);
  EXPECT_EQ(lists.FLDeleteFilter(301, 0), S_OK);
  EXPECT_EQ(Entries(lists, 301), (std::vector{Numbered(2), Numbered(3)}));
}

class UnknownCode : public testing::TestWithParam<uint32_t> {};

TEST_P(UnknownCode, FailsEveryOperationWithItsLine) {
  CVXFilterListManager lists;
  const uint32_t code = GetParam();
  DebugLines lines;
  uint32_t count = 0;
  GUID guid{};
  EXPECT_EQ(lists.FLGetFiltersCount(code, &count), E_FAIL);
  EXPECT_EQ(lists.FLGetFilterGUID(code, 0, &guid), E_FAIL);
  EXPECT_EQ(lists.FLAddFilter(code, guid), E_FAIL);
  EXPECT_EQ(lists.FLDeleteFilter(code, 0), E_FAIL);
  const CVXFilterListManager::FilterList* list = nullptr;
  EXPECT_EQ(lists.GetList(code, &list), E_FAIL);
  const std::vector<std::string> expected{
      "rqx: Error in CVXFilterListManager::FLGetFiltersCount - unknown filter type.",
      "rqx: Error in CVXFilterListManager::FLGetFilterGUID - unknown filter type.",
      "rqx: Error in CVXFilterListManager::FLAddFilter - unknown filter type.",
      "rqx: Error in CVXFilterListManager::FLDeleteFilter - unknown filter type."};
  EXPECT_EQ(lines.Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, UnknownCode, testing::Values(0u, 9u, 100u, 114u, 200u, 207u, 300u, 302u, 402u));

struct RowCase {
  GUID subtype;
  FilterListKind kind;
  uint32_t code;  // 0: no row
  bool raw;
};

class DecoderRows : public testing::TestWithParam<RowCase> {};

TEST_P(DecoderRows, ChooseTheListAndTheRawRoad) {
  const FilterTypeRow* row = FindDecoderRow(GetParam().kind, GetParam().subtype);
  const GUID major = GetParam().kind == FilterListKind::VideoDecoder ? MEDIATYPE_Video : MEDIATYPE_Audio;
  EXPECT_EQ(IsUncompressed(major, GetParam().subtype), GetParam().raw);
  if (GetParam().code == 0) {
    EXPECT_EQ(row, nullptr);
    return;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->code, GetParam().code);
}

using enum FilterListKind;
INSTANTIATE_TEST_SUITE_P(
    Rows, DecoderRows,
    testing::Values(RowCase{MEDIASUBTYPE_YUY2, VideoDecoder, 101, true},
                    RowCase{MEDIASUBTYPE_RGB32, VideoDecoder, 101, true},
                    RowCase{FourCCSubtype("DVSD"), VideoDecoder, 102, false},
                    RowCase{FourCCSubtype("dvh1"), VideoDecoder, 105, false},
                    RowCase{MEDIASUBTYPE_MPEG2_VIDEO, VideoDecoder, 107, false},
                    RowCase{MEDIASUBTYPE_AVC1, VideoDecoder, 109, false},
                    RowCase{FourCCSubtype("WMV2"), VideoDecoder, 112, false},
                    // Uncompressed all the same: no list names it, and no decoder is wanted.
                    RowCase{MEDIASUBTYPE_I420, VideoDecoder, 0, true},
                    RowCase{MEDIASUBTYPE_IEEE_FLOAT, AudioDecoder, 0, true},
                    RowCase{MEDIASUBTYPE_PCM, AudioDecoder, 201, true},
                    RowCase{MEDIASUBTYPE_WAVE, AudioDecoder, 201, true},
                    RowCase{FourCCSubtype(0x0050), AudioDecoder, 202, false},
                    RowCase{FourCCSubtype(0x00FF), AudioDecoder, 203, false},
                    RowCase{FourCCSubtype(0x0162), AudioDecoder, 205, false},
                    RowCase{MEDIASUBTYPE_DOLBY_AC3, AudioDecoder, 206, false},
                    RowCase{MEDIASUBTYPE_PCM, VideoDecoder, 0, false},
                    RowCase{MEDIASUBTYPE_YUY2, AudioDecoder, 0, false}));

}  // namespace
