// The leaf boxes of fragmented files and the sample-flags decoder.

#include "modules/movrex/MP4FragmentBoxes.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "movrex/AtomTestSupport.h"

using namespace boxes;

namespace {

// Each class is tried at its smallest size. The lengths follow from the fixed fields: mfhd has an
// 8-byte header, 4 bytes of version and flags and one word, 16 in all, while tfra adds three more
// words after version and flags and needs 24. A new box class needs a row here with its own
// message.
TEST(MP4FragmentBoxesTest, MinimumLengths) {
  const MinimumCase cases[] = {
      {"mfhd", 16, 0, "Incomplete mfhd box. Box path: ", Creates<TMP4mfhdBox>()},
      {"tfhd", 16, 0, "Incomplete tfhd box. Box path: ", Creates<TMP4tfhdBox>()},
      {"trun", 16, 0, "Incomplete trun box. Box path: ", Creates<TMP4trunBox>()},
      {"sdtp", 12, 0, "Incomplete sdtp box. Box path: ", Creates<TMP4sdtpBox>()},
      {"tfra", 24, 0, "Incomplete tfra box. Box path: ", Creates<TMP4tfraBox>()},
      {"mfro", 16, 0, "Incomplete mfro box. Box path: ", Creates<TMP4mfroBox>()},
      {"mehd", 16, 0, "Incomplete mehd box. Box path: ", Creates<TMP4mehdBox>()},
      {"trex", 32, 0, "Incomplete trex box. Box path: ", Creates<TMP4trexBox>()},
  };
  for (const MinimumCase& c : cases) ExpectMinimum(c);
}

TEST(MP4FragmentBoxesTest, DecodeSampleFlags) {
  // The fields sit at bits 24, 22, 20, 17 and 16, with the low 16 bits as the last one, so the
  // word is 0x02450003. Neighbouring fields get different values where possible, so a shift that
  // is off by one field changes the result.
  const uint32_t word = 2u << 24 | 1u << 22 | 0u << 20 | 2u << 17 | 1u << 16 | 3u;
  const TSampleFlags expected{0, 2, 1, 0, 2, 1, 3};
  // The top six bits must not leak into the decoded values: with 0xFC000000 added, the first
  // member still comes out as 0 and the second as 2.
  for (const uint32_t high : {0u, 0xFC000000u}) {
    // 9 is not among the expected values, so a member the decoder leaves unwritten fails the
    // comparison.
    TSampleFlags flags{9, 9, 9, 9, 9, 9, 9};
    DecodeSampleFlags(word | high, flags);
    EXPECT_EQ(flags, expected);
  }
}

TEST(MP4FragmentBoxesTest, FixedFields) {
  // The argument of P8, P24 and P32 is the byte offset in the box: the version is at 8, the flags
  // take 9 to 11 and the first field of the box starts at 12.
  const auto mfhd = LoadAtom<TMP4mfhdBox>(PatternAtom("mfhd", 16));
  EXPECT_EQ(mfhd->Version, P8(8));
  EXPECT_EQ(mfhd->Flags, P24(9));
  EXPECT_EQ(mfhd->SequenceNumber, P32(12));

  const auto mfro = LoadAtom<TMP4mfroBox>(PatternAtom("mfro", 16));
  EXPECT_EQ(mfro->MfraSize, P32(12));

  const auto trex = LoadAtom<TMP4trexBox>(PatternAtom("trex", 32));
  EXPECT_EQ(trex->TrackID, P32(12));
  EXPECT_EQ(trex->DefaultSampleDescriptionIndex, P32(16));
  EXPECT_EQ(trex->DefaultSampleDuration, P32(20));
  EXPECT_EQ(trex->DefaultSampleSize, P32(24));
  EXPECT_EQ(trex->DefaultSampleFlags, P32(28));
  // The decoded copy is compared with a separate decoding of the same word at offset 28. This
  // checks that the load fills both forms; the meaning of the bits is covered by
  // DecodeSampleFlags.
  TSampleFlags decoded;
  DecodeSampleFlags(P32(28), decoded);
  EXPECT_EQ(trex->DefaultSampleFlagsDecoded, decoded);
}

TEST(MP4FragmentBoxesTest, TrackFragmentHeaderOptionalFields) {
  // Flags 0x3B are 0x01, 0x02, 0x08, 0x10 and 0x20, one for each optional field. The base data
  // offset takes 8 bytes and the other four take 4 each, which makes the 24 pattern bytes 0x40 to
  // 0x57. Consecutive bytes make a swapped or shifted field visible.
  const Bytes fields = pattern(24, 0x40);
  const auto all = LoadAtom<TMP4tfhdBox>(box("tfhd", {fullbox(0, 0x3B), u32(7), fields}));
  ASSERT_EQ(all.result, S_OK);
  EXPECT_EQ(all->TrackID, 7u);
  EXPECT_EQ(all->BaseDataOffset, 0x4041424344454647ull);
  EXPECT_EQ(all->SampleDescriptionIndex, 0x48494A4Bu);
  EXPECT_EQ(all->DefaultSampleDuration, 0x4C4D4E4Fu);
  EXPECT_EQ(all->DefaultSampleSize, 0x50515253u);
  EXPECT_EQ(all->DefaultSampleFlags, 0x54555657u);
  EXPECT_TRUE(all->BaseDataOffsetPresent && all->SampleDescriptionIndexPresent && all->DefaultSampleDurationPresent &&
              all->DefaultSampleSizePresent && all->DefaultSampleFlagsPresent);

  // An absent field takes no room, so with 0x20 alone the word right after the track ID is the
  // default flags. Bits 24 and 25 of 0x02010003 give the 2 expected in SampleDependsOn.
  const auto flagsOnly = LoadAtom<TMP4tfhdBox>(box("tfhd", {fullbox(0, 0x20), u32(1), u32(0x02010003)}));
  EXPECT_EQ(flagsOnly.result, S_OK);
  EXPECT_EQ(flagsOnly->DefaultSampleFlags, 0x02010003u);
  EXPECT_EQ(flagsOnly->DefaultSampleFlagsDecoded.SampleDependsOn, 2u);
  EXPECT_FALSE(flagsOnly->BaseDataOffsetPresent);

  // This box has 20 bytes and passes the minimum of 16, but flag 0x01 promises 8 bytes where only
  // 4 follow. The failure therefore comes from the optional field.
  const auto cut = LoadAtom<TMP4tfhdBox>(box("tfhd", {fullbox(0, 0x01), u32(1), u32(0)}));
  EXPECT_EQ(cut.result, E_FAIL);
  EXPECT_EQ(cut.lines(), Lines{ErrorLine(0, "Incomplete tfhd box. Box path: tfhd")});

  // Flags 0x0A ask for two words and one is there. What was read before the failure stays, and a
  // field's Present member is true only once its value has been read, so callers can't take the
  // duration as given.
  const auto partly = LoadAtom<TMP4tfhdBox>(box("tfhd", {fullbox(0, 0x0A), u32(1), u32(5)}));
  EXPECT_EQ(partly.result, E_FAIL);
  EXPECT_TRUE(partly->SampleDescriptionIndexPresent);
  EXPECT_EQ(partly->SampleDescriptionIndex, 5u);
  EXPECT_FALSE(partly->DefaultSampleDurationPresent);
}

TEST(MP4FragmentBoxesTest, TrackRunEntries) {
  // Flags 0x301 stand for the data offset (0x001), the sample duration (0x100) and the sample size
  // (0x200). Each sample then takes 8 bytes, and the box has 20 + 2 * 8 = 36.
  const Bytes head301 = cat({fullbox(0, 0x000301), u32(2), u32(0x100)});
  const Bytes samples = cat({u32(40), u32(1000), u32(41), u32(1001)});
  const Bytes trun = box("trun", {head301, samples});
  ASSERT_EQ(trun.size(), 36u);
  // One byte is missing from the second sample. The first is complete, yet no entry is kept: the
  // whole table must fit before entries are made.
  const auto cut = LoadAtom<TMP4trunBox>(trun, 35);
  EXPECT_EQ(cut.result, E_FAIL);
  EXPECT_EQ(cut.lines(), Lines{ErrorLine(0, "Incomplete trun box. Box path: trun")});
  EXPECT_TRUE(cut->Entries.empty());

  const auto run = LoadAtom<TMP4trunBox>(trun);
  ASSERT_EQ(run.result, S_OK);
  EXPECT_EQ(run->DataOffset, 0x100u);
  EXPECT_TRUE(run->DataOffsetPresent);
  EXPECT_FALSE(run->FirstSampleFlagsPresent);
  ASSERT_EQ(run->Entries.size(), 2u);
  EXPECT_EQ(run->GetSampleEntry(1)->SampleDuration, 41u);
  EXPECT_EQ(run->GetSampleEntry(1)->SampleSize, 1001u);
  // Per-sample fields that the flags leave out read as 0. Only the Present members tell such a 0
  // from a stored one.
  EXPECT_EQ(run->GetSampleEntry(1)->SampleFlags, 0u);
  EXPECT_EQ(run->GetSampleEntry(1)->SampleCompositionTimeOffset, 0u);
  EXPECT_TRUE(run->SampleDurationPresent && run->SampleSizePresent);
  EXPECT_FALSE(run->SampleFlagsPresent || run->SampleCompositionTimeOffsetPresent);
  // An index equal to the count is already out of range and gives null.
  EXPECT_EQ(run->GetSampleEntry(2), nullptr);

  // 0xF05 sets all six optional fields. In the pattern, the sample takes its duration from 0x40,
  // its size from 0x44, its flags from 0x48 and its composition offset from 0x4C. The first-sample
  // flags stay apart and do not replace the flags of entry 0.
  const auto all = LoadAtom<TMP4trunBox>(box("trun", {fullbox(0, 0xF05), u32(1), u32(8), u32(0x2000000), pattern(16, 0x40)}));
  ASSERT_EQ(all->Entries.size(), 1u);
  EXPECT_EQ(all->FirstSampleFlags, 0x2000000u);
  EXPECT_EQ(all->Entries[0].SampleFlags, 0x48494A4Bu);
  EXPECT_EQ(all->Entries[0].SampleCompositionTimeOffset, 0x4C4D4E4Fu);

  EXPECT_TRUE(LoadAtom<TMP4trunBox>(box("trun", {fullbox(0, 0x300), u32(0)})).lines().empty());
  // No per-sample field: the count stays, no entries are made for it.
  const auto huge = LoadAtom<TMP4trunBox>(box("trun", {fullbox(0, 0), u32(0xFFFFFFFF)}));
  EXPECT_EQ(huge.result, S_OK);
  EXPECT_EQ(huge->SampleCount, 0xFFFFFFFFu);
  EXPECT_TRUE(huge->Entries.empty());
  // One field per sample makes 0x40000001 * 4 = 0x100000004 bytes, more than 32 bits can hold, and
  // none follow the count.
  EXPECT_EQ(LoadAtom<TMP4trunBox>(box("trun", {fullbox(0, 0x100), u32(0x40000001)})).result, E_FAIL);
  // The optional header words are required even with no samples: 0x005 asks for two and only one
  // is there.
  EXPECT_EQ(LoadAtom<TMP4trunBox>(box("trun", {fullbox(0, 0x005), u32(0), u32(1)})).result, E_FAIL);
}

// The sample count comes from the size field, but never beyond the bytes
// handed: a size field larger than the box read past it.
TEST(MP4FragmentBoxesTest, SampleDependencyEntries) {
  const Bytes sdtp = box("sdtp", {fullbox(0, 0), u8(0b10'01'11'00), u8(0x55), u8(0xFF)});
  // A length of -1 hands over all the bytes. The box has 12 + 3 = 15 bytes, so a length of 13
  // leaves room for one entry. The size field may also be too small: 8 is below the 12 fixed bytes
  // and the 64-bit size of 15 is below its own 16-byte header, and both must give no entries
  // instead of a negative count.
  const struct {
    Bytes bytes;
    int64_t length;
    size_t entries;
  } cases[] = {
      {sdtp, -1, 3}, {sdtp, 13, 1}, {resized(sdtp, 0xFFFFFFF0u), -1, 3}, {resized(sdtp, 8), -1, 0},
      {cat({u32(1), text("sdtp"), u64(15)}), -1, 0},
  };
  for (const auto& c : cases) {
    const auto box = LoadAtom<TMP4sdtpBox>(c.bytes, c.length);
    EXPECT_EQ(box->Entries.size(), c.entries);
  }
  const auto box = LoadAtom<TMP4sdtpBox>(sdtp);
  // The first byte is split into pairs from the high end: 10, 01, 11, 00 become 2, 1, 3, 0.
  const TsdtpSampleEntry* first = box->GetSampleEntry(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->IsLeading, 2u);
  EXPECT_EQ(first->SampleDependsOn, 1u);
  EXPECT_EQ(first->SampleIsDependedOn, 3u);
  EXPECT_EQ(first->SampleHasRedundancy, 0u);
}

TEST(MP4FragmentBoxesTest, RandomAccessEntries) {
  // Version 1, all length sizes 0: 16 + 3 bytes per entry.
  const Bytes v1 = box("tfra", {fullbox(1, 0), u32(1), u32(0), u32(2), u64(90000), u64(0x1000), u8(1), u8(2), u8(3),
                                u64(180000), u64(0x2000), u8(4), u8(5), u8(6)});
  ASSERT_EQ(v1.size(), 62u);
  // 24 fixed bytes and 2 * 19 for the entries make 62, so 61 cuts off the last sample number.
  EXPECT_EQ(LoadAtom<TMP4tfraBox>(v1, 61).lines(), Lines{ErrorLine(0, "Incomplete tfra box. Box path: tfra")});
  const auto tfra = LoadAtom<TMP4tfraBox>(v1);
  ASSERT_EQ(tfra->Entries.size(), 2u);
  EXPECT_EQ(tfra->Entries[1].Time, 180000u);
  EXPECT_EQ(tfra->Entries[1].MoofOffset, 0x2000u);
  EXPECT_EQ(tfra->Entries[1].SampleNumber, 6u);

  // Version 0 with length sizes 1, 2 and 3 (2, 3 and 4 bytes).
  const Bytes v0 = box("tfra", {fullbox(0, 0), u32(1), u32(0xFFFFFFC0u | 0x1B), u32(1), u32(25), u32(0x3000), u16(0x0102),
                                u24(0x030405), u32(0x06070809)});
  // 0x1B is 01 10 11 in bits: the lowest six bits hold the three length sizes, with traf highest,
  // and each number takes its length size plus one bytes. The 26 bits above them are all set and
  // come back as Reserved, 0x3FFFFFF.
  const auto sized = LoadAtom<TMP4tfraBox>(v0);
  ASSERT_EQ(sized.result, S_OK);
  EXPECT_EQ(sized->Reserved, 0x3FFFFFFu);
  EXPECT_EQ(sized->LengthSizeOfTrafNum, 1u);
  EXPECT_EQ(sized->LengthSizeOfTrunNum, 2u);
  EXPECT_EQ(sized->LengthSizeOfSampleNum, 3u);
  EXPECT_EQ(sized->Entries[0].TrafNumber, 0x0102u);
  EXPECT_EQ(sized->Entries[0].TrunNumber, 0x030405u);
  EXPECT_EQ(sized->Entries[0].SampleNumber, 0x06070809u);

  // With 0x3F each number takes 4 bytes, so an entry needs 16 + 12 = 28. The 40 bytes would hold
  // one entry, but the count is refused as a whole.
  const auto huge = LoadAtom<TMP4tfraBox>(box("tfra", {fullbox(1, 0), u32(1), u32(0x3F), u32(0xFFFFFFFF), zeros(40)}));
  EXPECT_EQ(huge.result, E_FAIL);
  EXPECT_TRUE(huge->Entries.empty());
}

TEST(MP4FragmentBoxesTest, MovieExtendsHeaderVersions) {
  EXPECT_EQ(LoadAtom<TMP4mehdBox>(box("mehd", {fullbox(0, 0), u32(0x12345678)}))->FragmentDuration, 0x12345678u);
  EXPECT_EQ(LoadAtom<TMP4mehdBox>(box("mehd", {fullbox(1, 0), u64(0x123456789Aull)}))->FragmentDuration, 0x123456789Aull);
  // Version and flags are read before either fault and stay.
  const auto shortBox = LoadAtom<TMP4mehdBox>(box("mehd", {fullbox(1, 0xA0B0C), u32(1)}));
  EXPECT_EQ(shortBox.lines(), Lines{ErrorLine(0, "Incomplete mehd box. Box path: mehd")});
  EXPECT_EQ(shortBox->Version, 1);
  EXPECT_EQ(shortBox->Flags, 0xA0B0Cu);
  EXPECT_EQ(shortBox->FragmentDuration, 0u);
  // Eight bytes of duration are present, so the length can't be the reason for the failure.
  const auto unknown = LoadAtom<TMP4mehdBox>(box("mehd", {fullbox(2, 0x123), u64(1)}));
  EXPECT_EQ(unknown.result, E_FAIL);
  EXPECT_EQ(unknown.lines(), Lines{ErrorLine(0, "Unknown mehd box Version value. Box path: mehd")});
  EXPECT_EQ(unknown->Version, 2);
  EXPECT_EQ(unknown->Flags, 0x123u);
  EXPECT_EQ(unknown->FragmentDuration, 0u);
}

// Save writes back what load read and refuses a block that does not hold
// the whole box with its entries.
TEST(MP4FragmentBoxesTest, SaveRoundTripsAndChecksTheWholeSize) {
  // The optional fields and the variable-width numbers are all used, so a field that is written in
  // the wrong place or left out breaks the byte comparison. The refusal text differs by class:
  // those with entry tables report insufficient memory, the others an invalid block size.
  const struct {
    Bytes bytes;
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
    std::string reason;
  } cases[] = {
      {PatternAtom("mfhd", 16), Creates<TMP4mfhdBox>(), "invalid memory block size."},
      {box("tfhd", {fullbox(0, 0x3B), u32(7), pattern(24, 0x40)}), Creates<TMP4tfhdBox>(), "invalid memory block size."},
      {box("trun", {fullbox(0, 0xF05), u32(2), u32(8), u32(9), pattern(32, 0x40)}), Creates<TMP4trunBox>(), "insufficient memory."},
      {box("sdtp", {fullbox(0, 0), u8(1), u8(2), u8(3)}), Creates<TMP4sdtpBox>(), "insufficient memory."},
      {box("tfra", {fullbox(0, 0), u32(1), u32(0x1B), u32(1), u32(25), u32(0x3000), u16(0x0102), u24(0x030405), u32(6)}),
       Creates<TMP4tfraBox>(), "insufficient memory."},
      {PatternAtom("mfro", 16), Creates<TMP4mfroBox>(), "invalid memory block size."},
      {box("mehd", {fullbox(1, 0), u64(0x123456789Aull)}), Creates<TMP4mehdBox>(), "invalid memory block size."},
      {PatternAtom("trex", 32), Creates<TMP4trexBox>(), "invalid memory block size."},
  };
  for (const auto& c : cases) ExpectSaveRoundTrip(c.bytes, c.create, c.reason);
}

}  // namespace
