// The sample table atoms: time-to-sample, composition offsets, sync samples,
// sample-to-chunk, sample sizes, chunk offsets and composition shift.

#include "modules/movrex/QTSampleTableAtoms.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "movrex/AtomTestSupport.h"

using namespace boxes;

namespace {

// The 16 bytes are the header, version and flags, and the entry count. stsz needs 4 more for the
// sample size in front of its count, and cslg has no count but five 32-bit fields. stts and stss
// share rule number 215.
TEST(QTSampleTableAtomsTest, MinimumLengths) {
  const MinimumCase cases[] = {
      {"stts", 16, 215, "Incomplete stts atom. Atom path: ", Creates<TQTsttsAtom>()},
      {"ctts", 16, 224, "Incomplete ctts atom. Atom path: ", Creates<TQTcttsAtom>()},
      {"stss", 16, 215, "Incomplete stss atom. Atom path: ", Creates<TQTstssAtom>()},
      {"stsc", 16, 213, "Incomplete stsc atom. Atom path: ", Creates<TQTstscAtom>()},
      {"stsz", 20, 216, "Incomplete stsz atom. Atom path: ", Creates<TQTstszAtom>()},
      {"stco", 16, 212, "Incomplete stco atom. Atom path: ", Creates<TQTstcoAtom>()},
      {"co64", 16, 202, "Incomplete co64 atom. Atom path: ", Creates<TQTco64Atom>()},
      {"cslg", 32, 0, "Incomplete cslg atom/box. Atom/Box path: ", Creates<TQTcslgAtom>()},
  };
  for (const MinimumCase& c : cases) ExpectMinimum(c);
}

// A count that claims more entries than the atom holds reads none and gives
// one line; a count whose product with the entry size would wrap in 32 bits
// is refused, not taken as a small table.
TEST(QTSampleTableAtomsTest, CountsBeyondTheBytesPresentReadNothing) {
  // Each count is followed by 16 bytes of entries. Three stts entries need 24. The larger counts
  // test the product: 1u << 29 entries of 8 bytes, or 0x40000000 of 4, come to exactly 2^32, which
  // is 0 in 32 bits, and 0x15555556 of 12 come to 8. Such small results would seem to fit.
  const struct {
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
    std::string type;
    int32_t rule;
    uint32_t count;
  } cases[] = {
      {Creates<TQTsttsAtom>(), "stts", 215, 3},          {Creates<TQTsttsAtom>(), "stts", 215, 1u << 29},
      {Creates<TQTcttsAtom>(), "ctts", 224, 1u << 29},   {Creates<TQTstssAtom>(), "stss", 215, 0x40000000},
      {Creates<TQTstscAtom>(), "stsc", 213, 0x15555556}, {Creates<TQTstcoAtom>(), "stco", 212, 0xFFFFFFFF},
      {Creates<TQTco64Atom>(), "co64", 202, 1u << 29},
  };
  for (const auto& c : cases) {
    const Bytes bytes = box(c.type, {fullbox(0, 0), u32(c.count), pattern(16)});
    // The recorder is declared before the atom that gets its address, so it is also destroyed
    // after it.
    TJobReportRecorder recorder;
    std::unique_ptr<TQTBaseAtom> atom = c.create();
    // This has to precede the load, since the lines are reported while loading.
    atom->SetReportFunction(&TJobReportRecorder::Record, &recorder);
    DebugLines debug;
    EXPECT_EQ(atom->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size())), E_FAIL);
    EXPECT_EQ(recorder.Lines(), Lines{ErrorLine(c.rule, "Incomplete " + c.type + " atom. Atom path: " + c.type)});
    EXPECT_EQ(debug.Lines().size(), 1u);
  }
  // EntryCount keeps the number stored in the atom even when the table is refused, so it must not
  // serve as a bound for Entries. The accessor returns nullptr here.
  const auto stts = LoadAtom<TQTsttsAtom>(box("stts", {fullbox(0, 0), u32(3), pattern(16)}));
  EXPECT_EQ(stts->EntryCount, 3u);
  EXPECT_TRUE(stts->Entries.empty());
  EXPECT_EQ(stts->GetTimeToSampleEntry(0), nullptr);
}

TEST(QTSampleTableAtomsTest, EntriesOfEveryTable) {
  // The bytes run from 0x40 to 0x57, so a value shows where it was read: entry 2 of stts starts 16
  // bytes in, at 0x50.
  const Bytes entries = pattern(24, 0x40);  // 0x40 0x41 ... so that each field differs
  const auto stts = LoadAtom<TQTsttsAtom>(box("stts", {fullbox(1, 0x020304), u32(3), entries}));
  ASSERT_EQ(stts.result, S_OK);
  EXPECT_EQ(stts->Version, 1);
  EXPECT_EQ(stts->Flags, 0x020304u);
  ASSERT_EQ(stts->Entries.size(), 3u);
  EXPECT_EQ(stts->GetTimeToSampleEntry(2)->SampleCount, 0x50515253u);
  EXPECT_EQ(stts->GetTimeToSampleEntry(2)->SampleDuration, 0x54555657u);
  EXPECT_EQ(stts->GetTimeToSampleEntry(3), nullptr);

  // A count lower than the bytes could hold is accepted. The offset is the second 32-bit value of
  // the entry, bytes 0x44 to 0x47.
  const auto ctts = LoadAtom<TQTcttsAtom>(box("ctts", {fullbox(0, 0), u32(1), entries}));
  EXPECT_EQ(ctts->GetCompositionTimeToSampleEntry(0)->SampleOffset, 0x44454647u);

  const auto stss = LoadAtom<TQTstssAtom>(box("stss", {fullbox(0, 0), u32(6), entries}));
  EXPECT_EQ(stss->GetSyncSampleEntry(5)->SampleNumber, 0x54555657u);

  // Entries of 12 bytes put entry 1 at 0x40 + 12 = 0x4C.
  const auto stsc = LoadAtom<TQTstscAtom>(box("stsc", {fullbox(0, 0), u32(2), entries}));
  const TSampleToChunkEntry* second = stsc->GetSampleToChunkEntry(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->FirstChunk, 0x4C4D4E4Fu);
  EXPECT_EQ(second->SamplesPerChunk, 0x50515253u);
  EXPECT_EQ(second->SampleDescriptionID, 0x54555657u);

  const auto stco = LoadAtom<TQTstcoAtom>(box("stco", {fullbox(0, 0), u32(6), entries}));
  EXPECT_EQ(stco->GetChunkOffset32Entry(1)->ChunkOffset, 0x44454647u);

  // Offsets are 8 bytes wide here, so entry 1 covers 0x48 to 0x4F, high byte first.
  const auto co64 = LoadAtom<TQTco64Atom>(box("co64", {fullbox(0, 0), u32(3), entries}));
  EXPECT_EQ(co64->GetChunkOffset64Entry(1)->ChunkOffset64, 0x48494A4B4C4D4E4Full);
  // The index is signed, and a negative one gets nullptr just like one past the end.
  EXPECT_EQ(co64->GetChunkOffset64Entry(-1), nullptr);
}

TEST(QTSampleTableAtomsTest, SampleSizesSharedOrInATable) {
  // A sample size other than 0 holds for all 1000 samples, so no table follows and 20 bytes are
  // complete.
  const auto shared = LoadAtom<TQTstszAtom>(box("stsz", {fullbox(0, 0), u32(512), u32(1000)}));
  ASSERT_EQ(shared.result, S_OK);
  EXPECT_TRUE(shared->Entries.empty());
  ASSERT_NE(shared->GetSampleSizeEntry(999), nullptr);
  EXPECT_EQ(shared->GetSampleSizeEntry(999)->EntrySampleSize, 512u);
  // One entry object answers for both indexes, so a change made through one pointer would show for
  // the other sample too.
  EXPECT_EQ(shared->GetSampleSizeEntry(0), shared->GetSampleSizeEntry(999));
  EXPECT_EQ(shared->GetSampleSizeEntry(1000), nullptr);

  // A sample size of 0 means that a table follows, here 20 + 2 * 4 = 28 bytes in all.
  const auto table = LoadAtom<TQTstszAtom>(box("stsz", {fullbox(0, 0), u32(0), u32(2), u32(700), u32(0x12345678)}));
  ASSERT_EQ(table.result, S_OK);
  EXPECT_EQ(table->GetSampleSizeEntry(1)->EntrySampleSize, 0x12345678u);
  EXPECT_EQ(table->GetSampleSizeEntry(2), nullptr);

  // Three sizes need 12 bytes and 8 are present. None is kept, not even the 700 that could be
  // read, while SampleCount still says 3.
  const auto cut = LoadAtom<TQTstszAtom>(box("stsz", {fullbox(0, 0), u32(0), u32(3), u32(700), u32(1)}));
  EXPECT_EQ(cut.result, E_FAIL);
  EXPECT_EQ(cut.lines(), Lines{ErrorLine(216, "Incomplete stsz atom. Atom path: stsz")});
  EXPECT_EQ(cut->SampleCount, 3u);
  EXPECT_EQ(cut->GetSampleSizeEntry(0), nullptr);
}

TEST(QTSampleTableAtomsTest, CompositionShiftFields) {
  // Five 32-bit fields from offset 12 on fill the atom: 12 + 5 * 4 = 32.
  const auto cslg = LoadAtom<TQTcslgAtom>(PatternAtom("cslg", 32));
  ASSERT_EQ(cslg.result, S_OK);
  EXPECT_EQ(cslg->Flags, P24(9));
  EXPECT_EQ(cslg->CompositionToDTSShift, P32(12));
  EXPECT_EQ(cslg->LeastDecodeToDisplayDelta, P32(16));
  EXPECT_EQ(cslg->GreatestDecodeToDisplayDelta, P32(20));
  EXPECT_EQ(cslg->CompositionStartTime, P32(24));
  EXPECT_EQ(cslg->CompositionEndTime, P32(28));
}

// Save writes the whole table back and refuses a block that does not hold
// all of it (a check against the minimum alone overflowed the block).
TEST(QTSampleTableAtomsTest, SaveRoundTripsAndChecksTheWholeSize) {
  // The stco here takes 16 + 12 = 28 bytes and the co64 16 + 16 = 32. Both are well above the
  // 16-byte minimum, so a block between the two lengths shows whether the entries are counted in
  // the check.
  const struct {
    Bytes bytes;
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
    std::string reason;
  } cases[] = {
      {box("stco", {fullbox(0, 0), u32(3), pattern(12)}), Creates<TQTstcoAtom>(),
       "insufficient memory."},
      {box("co64", {fullbox(0, 0), u32(2), pattern(16)}), Creates<TQTco64Atom>(),
       "insufficient memory."},
      {PatternAtom("cslg", 32), Creates<TQTcslgAtom>(), "invalid memory block size."},
  };
  for (const auto& c : cases) ExpectSaveRoundTrip(c.bytes, c.create, c.reason);
}

}  // namespace
