// Preview, progressive download, keys, data references, user-data text,
// aperture, load, track reference, edit list, hint/null media headers and
// colour table.

#include "modules/movrex/QTMetadataAtoms.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "movrex/AtomTestSupport.h"

using namespace boxes;

namespace {

// Each row gives an atom type, its smallest length in bytes, the rule number and message start of
// its report line, and a factory for its class. The lengths count the 8-byte header of size and
// type, so nmhd at 12 is the header plus version and flags. Of these atoms only elst reports under
// a rule number other than 0.
TEST(QTMetadataAtomsTest, MinimumLengths) {
  const MinimumCase cases[] = {
      {"pnot", 20, 0, "Incomplete pnot atom/box. Atom/Box path: ", Creates<TQTpnotAtom>()},
      {"pdin", 12, 0, "Incomplete pdin box. Box path: ", Creates<TMP4pdinBox>()},
      {"keys", 16, 0, "Incomplete keys atom. Atom path: ", Creates<TQTkeysAtom>()},
      {"dref", 16, 0, "Incomplete dref atom/box. Atom/Box path: ", Creates<TQTdrefAtom>()},
      {"\xA9nam", 12, 0, "Incomplete udta text atom/box. Atom/Box path: ", Creates<TQTudtatextAtom>()},
      {"clef", 20, 0, "Incomplete clef box. Box path: ", Creates<TMP4clefBox>()},
      {"prof", 20, 0, "Incomplete prof box. Box path: ", Creates<TMP4profBox>()},
      {"enof", 20, 0, "Incomplete enof box. Box path: ", Creates<TMP4enofBox>()},
      {"load", 24, 0, "Incomplete load atom/box. Atom/Box path: ", Creates<TQTloadAtom>()},
      {"tref", 16, 0, "Incomplete tref box. Box path: ", Creates<TMP4trefBox>()},
      {"elst", 16, 222, "Incomplete elst atom. Atom path: ", Creates<TQTelstAtom>()},
      {"hmhd", 28, 0, "Incomplete hmhd atom/box. Atom/Box path: ", Creates<TMP4hmhdBox>()},
      {"nmhd", 12, 0, "Incomplete nmhd box. Box path: ", Creates<TMP4nmhdBox>()},
  };
  for (const MinimumCase& c : cases) ExpectMinimum(c);
  // The colour table holds one entry more than its size field says, so 16
  // zero bytes are short of the one entry.
  EXPECT_EQ(LoadAtom<TQTctabAtom>(box("ctab", {zeros(7)})).lines(), Lines{ErrorLine(0, "Incomplete ctab atom. Atom path: ctab")});
}

TEST(QTMetadataAtomsTest, FixedFields) {
  // The offsets given to P16, P32 and the like count from the start of the atom, header included.
  // The pnot fields follow each other without gaps: 4 bytes at 8, 2 at 12, 4 at 14 and 2 at 18,
  // which ends at the full 20.
  const auto pnot = LoadAtom<TQTpnotAtom>(PatternAtom("pnot", 20));
  EXPECT_EQ(pnot->ModificationDate, P32(8));
  EXPECT_EQ(pnot->VersionNumber, P16(12));
  EXPECT_EQ(pnot->PreviewAtomType, P32(14));
  EXPECT_EQ(pnot->AtomIndex, P16(18));

  // clef keeps version and flags together as one 32-bit value from offset 8, whereas hmhd and nmhd
  // have the 24-bit flags on their own at offset 9.
  const auto clef = LoadAtom<TMP4clefBox>(PatternAtom("clef", 20));
  EXPECT_EQ(clef->VersionFlags, P32(8));
  EXPECT_EQ(clef->Width, P32(12));
  EXPECT_EQ(clef->Height, P32(16));
  EXPECT_EQ(LoadAtom<TMP4enofBox>(PatternAtom("enof", 20))->Height, P32(16));

  const auto load = LoadAtom<TQTloadAtom>(PatternAtom("load", 24));
  EXPECT_EQ(load->PreloadStartTime, P32(8));
  EXPECT_EQ(load->PreloadDuration, P32(12));
  EXPECT_EQ(load->PreloadFlags, P32(16));
  EXPECT_EQ(load->DefaultHints, P32(20));

  // Two 16-bit sizes at 12 and 14 come before the 32-bit fields, which therefore begin at 16; the
  // last one ends at 28, the atom's minimum.
  const auto hmhd = LoadAtom<TMP4hmhdBox>(PatternAtom("hmhd", 28));
  EXPECT_EQ(hmhd->Flags, P24(9));
  EXPECT_EQ(hmhd->MaxPDUSize, P16(12));
  EXPECT_EQ(hmhd->AvgPDUSize, P16(14));
  EXPECT_EQ(hmhd->MaxBitRate, P32(16));
  EXPECT_EQ(hmhd->AvgBitRate, P32(20));
  EXPECT_EQ(hmhd->Reserved, P32(24));

  const auto nmhd = LoadAtom<TMP4nmhdBox>(PatternAtom("nmhd", 12));
  EXPECT_EQ(nmhd->Version, P8(8));
  EXPECT_EQ(nmhd->Flags, P24(9));
}

// Whole entries counted by the size field and present in the block; a size
// field below the head counts none (it used to wrap to a huge count).
TEST(QTMetadataAtomsTest, ProgressiveDownloadEntries) {
  // This box is 32 bytes long: 12 bytes of head, two entries of 8 bytes, and 4 bytes that are too
  // few for a third entry.
  const Bytes pdin = box("pdin", {fullbox(0, 0), u32(1000), u32(2), u32(2000), u32(1), u32(7)});
  // The size field and the length handed over each limit the entries, and the smaller one decides.
  // Size 24 gives (24 - 12) / 8 = 1. Size 0xFFFFFFFF leaves the 32 bytes present to decide, so (32
  // - 12) / 8 = 2. An intact size with only 20 bytes handed over gives 1. A length of -1 stands
  // for the whole vector.
  const struct {
    Bytes bytes;
    int64_t length;
    size_t entries;
  } cases[] = {
      {head(resized(pdin, 28), 28), -1, 2}, {head(resized(pdin, 24), 24), -1, 1}, {pdin, -1, 2},
      {resized(pdin, 0xFFFFFFFFu), -1, 2},  {resized(pdin, 4), -1, 0},              {pdin, 20, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAtom<TMP4pdinBox>(c.bytes, c.length)->Entries.size(), c.entries);
  const auto loaded = LoadAtom<TMP4pdinBox>(pdin);
  // The rate comes before the delay in an entry, so entry 1, which starts at offset 20, is the
  // pair 2000 and 1.
  EXPECT_EQ(loaded->GetSampleEntry(1)->Rate, 2000u);
  EXPECT_EQ(loaded->GetSampleEntry(1)->InitialDelay, 1u);
}

// Keys of size 0 used to re-read one entry once per count.
TEST(QTMetadataAtomsTest, MetadataKeys) {
  // A key has the layout of a box, so box() can build it: size, namespace in the place of the
  // type, then the value. The size includes those first 8 bytes, which makes it 8 + 11 = 19 for
  // "com.x.title".
  const Bytes keys = cat({box("mdta", {text("com.x.title")}), box("udta", {text("A")})});
  const auto loaded = LoadAtom<TQTkeysAtom>(box("keys", {fullbox(0, 0), u32(2), keys}));
  ASSERT_EQ(loaded->Entries.size(), 2u);
  EXPECT_EQ(loaded->GetSampleEntry(0)->KeySize, 19u);
  EXPECT_EQ(loaded->GetSampleEntry(0)->KeyNamespace, FourCC("mdta"));
  EXPECT_EQ(loaded->GetSampleEntry(0)->KeyValue, "com.x.title");
  EXPECT_EQ(loaded->GetSampleEntry(1)->KeyValue, "A");
  // The list ends at the first key whose size cannot be right, whatever the count says: 0 and 4
  // are below the 8 bytes of size and namespace, and 100 runs past the atom. Keys read before that
  // point stay.
  const struct {
    Bytes list;
    uint32_t count;
    size_t entries;
  } cases[] = {
      {cat({u32(0), text("mdta")}), 0xFFFFFFFF, 0},
      {cat({box("mdta", {text("x")}), u32(4), text("mdta")}), 0xFFFFFFFF, 1},
      {cat({box("mdta", {text("x")}), resized(box("mdta", {text("y")}), 100)}), 2, 1},
      {box("mdta", {text(std::string(2000, 'k'))}), 1, 1},
  };
  for (const auto& c : cases) {
    const auto atom = LoadAtom<TQTkeysAtom>(box("keys", {fullbox(0, 0), u32(c.count), c.list}));
    // Fewer good keys than the count claims do not fail the load, unlike a dref with too few
    // references.
    EXPECT_EQ(atom.result, S_OK);
    EXPECT_EQ(atom->Entries.size(), c.entries);
  }
  // A value of 2000 characters is cut to 1024, and its key still counts as an entry.
  EXPECT_EQ(LoadAtom<TQTkeysAtom>(box("keys", {fullbox(0, 0), u32(1), box("mdta", {text(std::string(2000, 'k'))})}))
                ->Entries[0].KeyValue.size(),
            1024u);
}

TEST(QTMetadataAtomsTest, DataReferences) {
  // A reference of 12 bytes, header plus version and flags. Nothing follows them, so Data stays
  // empty.
  const Bytes url = box("url ", {fullbox(0, 1)});
  const auto two = LoadAtom<TQTdrefAtom>(box("dref", {fullbox(0, 0), u32(2), url, url}));
  EXPECT_EQ(two.result, S_OK);
  ASSERT_EQ(two->Entries.size(), 2u);
  EXPECT_EQ(two->Entries[1].Type, FourCC("url "));
  EXPECT_EQ(two->Entries[1].Flags, 1u);
  EXPECT_TRUE(two->Entries[1].Data.empty());

  // The count must be met in full. The two references that could be read stay in Entries although
  // the result is E_FAIL, so a filled list is no sign of a successful load.
  const auto three = LoadAtom<TQTdrefAtom>(box("dref", {fullbox(0, 0), u32(3), url, url}));
  EXPECT_EQ(three.result, E_FAIL);
  EXPECT_EQ(three.lines(), Lines{ErrorLine(0, "Incomplete dref atom/box. Atom/Box path: dref")});
  EXPECT_EQ(three->Entries.size(), 2u);

  // The first reference takes 12 + 8 = 20 bytes, so the second one is found only if the walk steps
  // by the size field and not by a fixed 12.
  const auto data = LoadAtom<TQTdrefAtom>(box("dref", {fullbox(0, 0), u32(2), box("alis", {fullbox(0, 0), pattern(8)}), url}));
  ASSERT_EQ(data->Entries.size(), 2u);
  EXPECT_EQ(data->Entries[0].Data, pattern(8));
  EXPECT_EQ(data->Entries[1].Type, FourCC("url "));

  // A size of 13 claims one byte more than the 12 present, which is reported in the same way as a
  // missing reference.
  const auto past = LoadAtom<TQTdrefAtom>(box("dref", {fullbox(0, 0), u32(1), resized(url, 13)}));
  EXPECT_EQ(past.lines(), Lines{ErrorLine(0, "Incomplete dref atom/box. Atom/Box path: dref")});

  // The debug catcher must exist before the load that writes to it. A size of 0 cannot cover the
  // reference's own 12 bytes: that fails with a single debug line and no report line, even with
  // the highest 32-bit count.
  DebugLines debug;
  const auto small = LoadAtom<TQTdrefAtom>(box("dref", {fullbox(0, 0), u32(0xFFFFFFFF), resized(url, 0)}));
  EXPECT_EQ(small.result, E_FAIL);
  EXPECT_TRUE(small.lines().empty());
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TQTdrefAtom.LoadFromMemory call..."});
}

TEST(QTMetadataAtomsTest, UserDataTextItem) {
  // The item is 8 + 2 + 2 + 10 = 22 bytes, with text size and language code ahead of the text. The
  // 17 bytes handed over below pass the 12-byte minimum but hold only 5 of the 10 characters.
  const Bytes item = box("\xA9nam", {u16(10), u16(0x55C4), text("0123456789")});
  EXPECT_EQ(LoadAtom<TQTudtatextAtom>(item, 17).lines(),
            Lines{ErrorLine(0, "Incomplete udta text atom/box. Atom/Box path: \xA9nam")});
  const auto loaded = LoadAtom<TQTudtatextAtom>(item);
  EXPECT_EQ(loaded->TextSize, 10);
  EXPECT_EQ(loaded->LanguageCode, 0x55C4);
  EXPECT_EQ(loaded->Text, "0123456789");
  // The literal is split because a hex escape takes in all hex digits after it, and the "da" of
  // "day" would join \xA9; the "n" of "nam" is no hex digit. The text comes out at the limit of
  // 1024 although the size field in front of it says 2.
  EXPECT_EQ(LoadAtom<TQTudtatextAtom>(box("\xA9"
                                          "day",
                                          {u16(2), u16(0), text(std::string(1500, 'd'))}))
                ->Text.size(),
            1024u);
}

// The track IDs run to the end of the tref as its size field says, within
// the bytes handed; a size field below 16 used to wrap to a huge count.
TEST(QTMetadataAtomsTest, TrackReferences) {
  // The inner box is 8 + 4 + 4 = 16 bytes and the outer one 24, so the IDs start at offset 16,
  // after both headers.
  const Bytes tref = box("tref", {box("tmcd", {u32(2), u32(3)})});
  const auto loaded = LoadAtom<TMP4trefBox>(tref);
  ASSERT_EQ(loaded->ReferenceTypeBoxCount(), 1);
  EXPECT_EQ(loaded->GetSampleEntry(0)->ReferenceType, FourCC("tmcd"));
  EXPECT_EQ(loaded->GetSampleEntry(0)->Size, 16u);
  EXPECT_EQ(loaded->GetSampleEntry(0)->TrackIDs, (std::vector<uint32_t>{2, 3}));

  // Just the first reference type box is recognised as one. The IDs run on through the second,
  // whose size 12, type and ID 5 turn up as three more IDs: (32 - 16) / 4 = 4.
  const auto two = LoadAtom<TMP4trefBox>(box("tref", {box("hint", {u32(1)}), box("chap", {u32(5)})}));
  ASSERT_EQ(two->ReferenceTypeBoxCount(), 1);
  EXPECT_EQ(two->GetSampleEntry(0)->TrackIDs, (std::vector<uint32_t>{1, 12, FourCC("chap"), 5}));

  const struct {
    Bytes bytes;
    size_t ids;
  } cases[] = {
      {resized(tref, 8), 0},
      {resized(tref, 0xFFFFFFFFu), 2},
      {box("tref", {box("hint", {zeros(4 * 300)})}), 256},
  };
  // Entry 0 is there even when it holds no ID. The oversized tref is limited by its 24 bytes to
  // (24 - 16) / 4 = 2 IDs, and a list of 300 stops at 256.
  for (const auto& c : cases) EXPECT_EQ(LoadAtom<TMP4trefBox>(c.bytes)->GetSampleEntry(0)->TrackIDs.size(), c.ids);
}

TEST(QTMetadataAtomsTest, EditList) {
  const Bytes elst = box("elst", {fullbox(0, 0), u32(2), u32(1000), u32(0xFFFFFFFF), u16(1), u16(0x8000), u32(500),
                                  u32(24), u16(0xFFFF), u16(0)});
  ASSERT_EQ(elst.size(), 40u);
  EXPECT_EQ(LoadAtom<TQTelstAtom>(elst, 39).lines(), Lines{ErrorLine(222, "Incomplete elst atom. Atom path: elst")});
  const auto loaded = LoadAtom<TQTelstAtom>(elst);
  ASSERT_EQ(loaded->Entries.size(), 2u);
  EXPECT_EQ(loaded->GetSampleEntry(0)->TrackDuration, 1000u);
  EXPECT_EQ(loaded->GetSampleEntry(0)->MediaTime, 0xFFFFFFFFu);
  EXPECT_EQ(loaded->GetSampleEntry(0)->MediaRate.IntegerPart, 1);
  EXPECT_EQ(loaded->GetSampleEntry(0)->MediaRate.FractionPart, 0x8000);
  // The integer part of the rate is signed, so the stored 0xFFFF reads back as -1.
  EXPECT_EQ(loaded->GetSampleEntry(1)->MediaRate.IntegerPart, -1);
  // 0x15555556 entries of 12 bytes need 0x100000008 bytes. Cut to 32 bits that is 8, which would
  // seem to fit in the 24 bytes present, so the check has to use the full product.
  EXPECT_EQ(LoadAtom<TQTelstAtom>(box("elst", {fullbox(0, 0), u32(0x15555556), zeros(24)})).result, E_FAIL);
}

TEST(QTMetadataAtomsTest, ColourTable) {
  // The size field holds the number of entries less one, so the 0 after the flags means one entry
  // of four 16-bit values, and 16 + 8 gives 24 bytes. Red is the second of the four values and
  // blue the last.
  const Bytes ctab = box("ctab", {u32(7), u16(0x8000), u16(0), u16(0), u16(0xFFFF), u16(0x8000), u16(0x1234)});
  ASSERT_EQ(ctab.size(), 24u);
  EXPECT_EQ(LoadAtom<TQTctabAtom>(ctab, 23).lines(), Lines{ErrorLine(0, "Incomplete ctab atom. Atom path: ctab")});
  const auto loaded = LoadAtom<TQTctabAtom>(ctab);
  EXPECT_EQ(loaded->ColorTableSeed, 7u);
  EXPECT_EQ(loaded->ColorTableFlags, 0x8000);
  ASSERT_EQ(loaded->Entries.size(), 1u);
  EXPECT_EQ(loaded->GetSampleEntry(0)->Red, 0xFFFF);
  EXPECT_EQ(loaded->GetSampleEntry(0)->Blue, 0x1234);
  // Size 0xFFFF: 65536 entries; the count must not wrap to 0.
  const auto full = LoadAtom<TQTctabAtom>(box("ctab", {u32(0), u16(0), u16(0xFFFF), zeros(8)}));
  // 65536 entries of 8 bytes need 524288 bytes, and 8 are present, so the load has to fail instead
  // of returning an empty table as good.
  EXPECT_EQ(full.result, E_FAIL);
  EXPECT_TRUE(full->Entries.empty());
}

TEST(QTMetadataAtomsTest, SaveRoundTripsAndChecksTheWholeSize) {
  // The expected refusal depends on the layout: atoms of fixed length give "invalid memory block
  // size.", those whose length depends on their contents give "insufficient memory.". The lists
  // hold whole entries only; pdin, for example, is 12 + 2 * 8 = 28 bytes.
  const struct {
    Bytes bytes;
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
    std::string reason;
  } cases[] = {
      {PatternAtom("pnot", 20), Creates<TQTpnotAtom>(), "invalid memory block size."},
      {box("pdin", {fullbox(0, 0), u32(1000), u32(2), u32(2000), u32(1)}), Creates<TMP4pdinBox>(), "insufficient memory."},
      {box("keys", {fullbox(0, 0), u32(2), box("mdta", {text("title")}), box("mdta", {text("artist")})}), Creates<TQTkeysAtom>(),
       "insufficient memory."},
      {PatternAtom("clef", 20), Creates<TMP4clefBox>(), "invalid memory block size."},
      {PatternAtom("prof", 20), Creates<TMP4profBox>(), "invalid memory block size."},
      {PatternAtom("enof", 20), Creates<TMP4enofBox>(), "invalid memory block size."},
      {PatternAtom("load", 24), Creates<TQTloadAtom>(), "invalid memory block size."},
      {box("tref", {box("tmcd", {u32(2), u32(3)})}), Creates<TMP4trefBox>(), "insufficient memory."},
      {box("nmhd", {fullbox(0, 0)}), Creates<TMP4nmhdBox>(), "invalid memory block size."},
      {box("ctab", {u32(7), u16(0x8000), u16(1), pattern(16)}), Creates<TQTctabAtom>(), "insufficient memory."},
  };
  for (const auto& c : cases) ExpectSaveRoundTrip(c.bytes, c.create, c.reason);
}

}  // namespace
