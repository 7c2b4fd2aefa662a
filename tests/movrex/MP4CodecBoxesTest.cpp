// Codec-configuration, picture, protection and hint boxes.

#include "modules/movrex/MP4CodecBoxes.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "movrex/AtomTestSupport.h"

using namespace boxes;

namespace {

// Feeds codec-configuration, picture, protection and hint boxes built in code to their classes and
// checks the decoded fields, the report lines and the result codes. The boxes are loaded without a
// parent, through LoadAtom or the shared Expect helpers, so the path in an error line is the bare
// type. Where a body is the byte pattern, a field's expected value follows from its offset alone;
// the variable-length boxes are written out byte by byte, along with cut and wrongly sized forms.
// The last test turns the direction round and saves what was loaded.
TEST(MP4CodecBoxesTest, MinimumLengths) {
  // The minimum counts the 8 header bytes. For avcC, 14 is the header, five configuration bytes
  // and the count of sequence parameter sets; the all-zero body names no sets, and the box loads
  // although no picture set count follows.
  const MinimumCase cases[] = {
      {"avcC", 14, 0, "Incomplete avcC box. Box path: ", Creates<TMP4avcCBox>()},
      {"esds", 18, 0, "Incomplete esds box. Box path: ", Creates<TMP4esdsBox>()},
      {"colr", 18, 0, "Incomplete colr box. Box path: ", Creates<TMP4colrBox>()},
      {"fiel", 10, 0, "Incomplete fiel box. Box path: ", Creates<TMP4fielBox>()},
      {"pasp", 16, 0, "Incomplete pasp box. Box path: ", Creates<TMP4paspBox>()},
      {"clap", 40, 0, "Incomplete clap box. Box path: ", Creates<TMP4clapBox>()},
      {"btrt", 20, 0, "Incomplete btrt box. Box path: ", Creates<TMP4btrtBox>()},
      {"uuid", 24, 0, "Incomplete uuid atom/box. Atom/Box path: ", Creates<TMP4uuidBox>()},
      {"frma", 12, 0, "Incomplete frma box. Box path: ", Creates<TMP4frmaBox>()},
      {"schm", 20, 0, "Incomplete schm atom/box. Atom/Box path: ", Creates<TMP4schmBox>()},
      {"rtp ", 24, 0, "Incomplete rtp atom/box. Atom/Box path: ", Creates<TMP4rtp_Box>()},
      {"tims", 12, 0, "Incomplete tims atom/box. Atom/Box path: ", Creates<TMP4timsBox>()},
      {"tsro", 12, 0, "Incomplete tsro atom/box. Atom/Box path: ", Creates<TMP4tsroBox>()},
      {"snro", 12, 0, "Incomplete snro atom/box. Atom/Box path: ", Creates<TMP4snroBox>()},
  };
  for (const MinimumCase& c : cases) ExpectMinimum(c);
}

TEST(MP4CodecBoxesTest, FixedFields) {
  // The pattern starts with 0x11 at offset 8, so P32(8) is 0x11121314 and P16(12) is 0x1516. A
  // field read one byte off gives another value.
  const auto colr = LoadAtom<TMP4colrBox>(PatternAtom("colr", 18));
  EXPECT_EQ(colr->ColorParameterType, P32(8));
  EXPECT_EQ(colr->PrimariesIndex, P16(12));
  EXPECT_EQ(colr->TransferFunctionIndex, P16(14));
  EXPECT_EQ(colr->MatrixIndex, P16(16));
  // Only 16 of the 18 bytes are handed while the size field still says 18, so the bytes present
  // must decide. MatrixIndex, at 16 and 17, is the field cut away.
  EXPECT_EQ(LoadAtom<TMP4colrBox>(PatternAtom("colr", 18), 16).lines(), Lines{ErrorLine(0, "Incomplete colr box. Box path: colr")});

  const auto fiel = LoadAtom<TMP4fielBox>(PatternAtom("fiel", 10));
  EXPECT_EQ(fiel->FieldCount, P8(8));
  EXPECT_EQ(fiel->FieldOrdering, P8(9));

  const auto pasp = LoadAtom<TMP4paspBox>(PatternAtom("pasp", 16));
  EXPECT_EQ(pasp->HorizontalSpacing, P32(8));
  EXPECT_EQ(pasp->VerticalSpacing, P32(12));

  // Four numerator and denominator pairs of 4 bytes each make 32, with the header 40.
  const auto clap = LoadAtom<TMP4clapBox>(PatternAtom("clap", 40));
  EXPECT_EQ(clap->CleanApertureWidthN, P32(8));
  EXPECT_EQ(clap->CleanApertureWidthD, P32(12));
  EXPECT_EQ(clap->CleanApertureHeightN, P32(16));
  EXPECT_EQ(clap->CleanApertureHeightD, P32(20));
  EXPECT_EQ(clap->HorizOffN, P32(24));
  EXPECT_EQ(clap->HorizOffD, P32(28));
  EXPECT_EQ(clap->VertOffN, P32(32));
  EXPECT_EQ(clap->VertOffD, P32(36));

  const auto btrt = LoadAtom<TMP4btrtBox>(PatternAtom("btrt", 20));
  EXPECT_EQ(btrt->BufferSizeDB, P32(8));
  EXPECT_EQ(btrt->MaxBitrate, P32(12));
  EXPECT_EQ(btrt->AvgBitrate, P32(16));

  // The class holds the 16 bytes in a std::array; AsVector turns them into the vector type that
  // PBytes returns, so that the two compare.
  EXPECT_EQ(AsVector(LoadAtom<TMP4uuidBox>(PatternAtom("uuid", 24))->ExtendedType), PBytes(8, 16));
  EXPECT_EQ(LoadAtom<TMP4frmaBox>(PatternAtom("frma", 12))->UnprotectedDataFormat, P32(8));
  EXPECT_EQ(LoadAtom<TMP4timsBox>(PatternAtom("tims", 12))->TimeScale, P32(8));
  EXPECT_EQ(LoadAtom<TMP4tsroBox>(PatternAtom("tsro", 12))->TimeStampOffset, P32(8));
  EXPECT_EQ(LoadAtom<TMP4snroBox>(PatternAtom("snro", 12))->SequenceNumberOffset, P32(8));
}

TEST(MP4CodecBoxesTest, AvcConfiguration) {
  const Bytes avcC = box("avcC", {u8(1), u8(0x64), u8(0x40), u8(0x1F), u8(0xFD), u8(0xE1), u16(4), text("SPS!"), u8(1), u16(2),
                                  text("PP")});
  // The box is 25 bytes long: the first set's length is at 14, its data at 16 to 19, the picture
  // set count at 20, that set's length at 21 and its data at 23 and 24.
  const auto loaded = LoadAtom<TMP4avcCBox>(avcC);
  ASSERT_EQ(loaded.result, S_OK);
  EXPECT_EQ(loaded->ConfigurationVersion, 1u);
  EXPECT_EQ(loaded->AVCProfileIndication, 0x64u);
  EXPECT_EQ(loaded->ProfileCompatibility, 0x40u);
  EXPECT_EQ(loaded->AVCLevelIndication, 0x1Fu);
  // 0xFD is 111111 01 in bits: six reserved ones, then the length size 1. Likewise 0xE1 is 111
  // 00001: three reserved ones, then the count 1.
  EXPECT_EQ(loaded->Reserved1, 0x3Fu);
  EXPECT_EQ(loaded->LengthSizeMinusOne, 1u);
  EXPECT_EQ(loaded->Reserved2, 7u);
  EXPECT_EQ(loaded->NumOfSequenceParameterSets, 1u);
  EXPECT_EQ(loaded->NumOfPictureParameterSets, 1u);
  ASSERT_EQ(loaded->SequenceParameters.size(), 1u);
  EXPECT_EQ(loaded->SequenceParameters[0].Length, 4);
  EXPECT_EQ(loaded->SequenceParameters[0].Data, text("SPS!"));
  ASSERT_EQ(loaded->PictureParameters.size(), 1u);
  EXPECT_EQ(loaded->PictureParameters[0].Data, text("PP"));

  // A parameter set running past the box: reported, nothing read beyond it.
  for (const size_t length : {size_t{17}, avcC.size() - 1}) {
    // At 17 bytes one of the four sequence set bytes is left; at 24 the picture set lacks its last
    // byte.
    const auto cut = LoadAtom<TMP4avcCBox>(avcC, static_cast<int64_t>(length));
    EXPECT_EQ(cut.result, E_FAIL);
    EXPECT_EQ(cut.lines(), Lines{ErrorLine(0, "Incomplete avcC box. Box path: avcC")});
  }
  // The low five bits of 0xFF announce 31 sets, and the first claims 65535 bytes with none
  // following. The list must stay empty, so a set is not to be added before its length has been
  // checked.
  const auto many = LoadAtom<TMP4avcCBox>(box("avcC", {u8(1), u8(0), u8(0), u8(0), u8(0xFF), u8(0xFF), u16(0xFFFF)}));
  EXPECT_EQ(many.result, E_FAIL);
  EXPECT_TRUE(many->SequenceParameters.empty());
}

TEST(MP4CodecBoxesTest, ElementaryStreamDescriptor) {
  const struct {
    std::string name;
    Bytes descriptor;
    HRESULT result;
    uint16_t esID;
  } cases[] = {
      {"one-byte size", cat({u8(3), u8(25), u16(1), u8(0), u8(4)}), S_OK, 1},
      {"four-byte size", cat({u8(3), u8(0x80), u8(0x80), u8(0x80), u8(25), u16(1), u8(0)}), S_OK, 1},
      // The ES ID and flags after a long size form must fit too.
      {"ES ID cut", cat({u8(3), u8(0x80), u8(0x80), u8(0x80), u8(25), u8(0)}), E_FAIL, 0},
      {"size never ends", cat({u8(3), u8(0x80), u8(0x80), u8(0x80)}), E_FAIL, 0},
      {"URL too long", cat({u8(3), u8(25), u16(2), u8(0x40), u8(20), text("http")}), E_FAIL, 2},
      {"depends-on cut", cat({u8(3), u8(25), u16(3), u8(0x80), u8(0)}), E_FAIL, 3},
  };
  // Size bytes with the top bit set are continued in the next byte, so 0x80 0x80 0x80 25 still
  // means 25. The cut ES ID case is 18 bytes long, just the class's minimum, and therefore has to
  // fail in the later check, not the length check.
  for (const auto& c : cases) {
    const auto esds = LoadAtom<TMP4esdsBox>(box("esds", {fullbox(0, 0), c.descriptor}));
    EXPECT_EQ(esds.result, c.result) << c.name;
    // Fields read before the failure keep their values: the cases with a bad URL length or a cut
    // depends-on ID fail, yet report ES ID 2 and 3.
    EXPECT_EQ(esds->ES_ID, c.esID) << c.name;
    EXPECT_EQ(esds.lines(), c.result == S_OK ? Lines{} : Lines{ErrorLine(0, "Incomplete esds box. Box path: esds")}) << c.name;
  }
  // The flag byte 0xE5 is 111 00101 in bits: all three optional parts are present and the priority
  // is 5. The parts follow in fixed order: depends-on ID 4, URL length 3 with its text, then OCR
  // ID 7.
  const auto all = LoadAtom<TMP4esdsBox>(box("esds", {fullbox(0, 0), u8(3), u8(30), u16(9), u8(0xE5), u16(4), u8(3),
                                                       text("a:b"), u16(7)}));
  ASSERT_EQ(all.result, S_OK);
  EXPECT_EQ(all->DescriptorTag, 3);
  EXPECT_EQ(all->StreamDependenceFlag, 1u);
  EXPECT_EQ(all->URLFlag, 1u);
  EXPECT_EQ(all->OCRStreamFlag, 1u);
  EXPECT_EQ(all->StreamPriority, 5u);
  EXPECT_EQ(all->DependsOn_ES_ID, 4);
  EXPECT_EQ(all->URL, "a:b");
  EXPECT_EQ(all->OCR_ES_ID, 7);
}

// The URI runs to the end of the box as its size field says, within the
// bytes handed; a size field below 20 used to wrap to a huge copy.
TEST(MP4CodecBoxesTest, SchemeTypeURI) {
  // The fixed part ends at offset 20, so the ten URI characters make a box of 30 bytes. Flag bit 0
  // says that a URI is there; with flags 0 the text after the version is not taken.
  const Bytes withURI = box("schm", {fullbox(0, 1), text("cenc"), u32(0x10000), text("0123456789")});
  const struct {
    Bytes bytes;
    std::string uri;
  } cases[] = {
      {withURI, "0123456789"},
      {box("schm", {fullbox(0, 0), text("cenc"), u32(0x10000), text("ignored")}), ""},
      {resized(withURI, 8), ""},
      {resized(withURI, 0xFFFFFFFFu), "0123456789"},
      {box("schm", {fullbox(0, 1), text("cbcs"), u32(1), text(std::string(1500, 'u'))}), std::string(1024, 'u')},
  };
  // Size 8 ends before offset 20 and gives no URI; size 0xFFFFFFFF is limited to the ten
  // characters present; 1500 characters are cut to 1024.
  for (const auto& c : cases) EXPECT_EQ(LoadAtom<TMP4schmBox>(c.bytes)->SchemeURI, c.uri);
  const auto schm = LoadAtom<TMP4schmBox>(withURI);
  EXPECT_EQ(schm->SchemeType, FourCC("cenc"));
  EXPECT_EQ(schm->SchemeVersion, 0x10000u);
}

// The hint entry's boxes: a size of 0 used to keep the walk in place for ever.
TEST(MP4CodecBoxesTest, HintEntryChildren) {
  // These 16 bytes and the 8-byte header put the first child at offset 24.
  const Bytes fixed = cat({zeros(6), u16(1), u16(1), u16(1), u32(1450)});
  const struct {
    std::string name;
    Bytes children;
    std::vector<std::string> types;
  } cases[] = {
      {"tims", box("tims", {u32(90000)}), {"tims"}},
      {"all and an unknown one", cat({box("tims", {u32(1)}), box("tsro", {u32(2)}), box("snro", {u32(3)}), box("xtra", {})}),
       {"tims", "tsro", "snro", "xtra"}},
      {"size 0", cat({box("tims", {u32(1)}), u32(0), text("tsro"), u32(5)}), {"tims"}},
      {"size 4", cat({u32(4), text("tsro"), u32(5)}), {}},
      {"past the end", resized(box("tsro", {u32(5)}), 40), {"tsro"}},
  };
  // A child size below 8 ends the walk: size 0 leaves just the tims before it, size 4 leaves
  // nothing. A child claiming 40 bytes where 12 remain is still listed, as is one of an unknown
  // type.
  for (const auto& c : cases) {
    const auto rtp = LoadAtom<TMP4rtp_Box>(box("rtp ", {fixed, c.children}));
    std::vector<std::string> types;
    for (const TQTChildAtom& child : rtp->Children) types.push_back(child.TypeText);
    EXPECT_EQ(types, c.types) << c.name;
  }
  const auto rtp = LoadAtom<TMP4rtp_Box>(box("rtp ", {fixed, box("tims", {u32(90000)})}));
  // 24 fixed bytes and a 12-byte tims.
  EXPECT_EQ(rtp->EntrySize, 36u);
  EXPECT_EQ(rtp->EntryType, FourCC("rtp "));
  EXPECT_EQ(rtp->DataReferenceIndex, 1);
  EXPECT_EQ(rtp->HintTrackVersion, 1);
  EXPECT_EQ(rtp->HighestCompatibleVersion, 1);
  EXPECT_EQ(rtp->MaxPacketSize, 1450u);
  EXPECT_EQ(rtp->Children[0].Atom->Offset, 24);
  EXPECT_EQ(rtp->Children[0].Atom->GetAtomPathString(), "rtp -tims (Offset: 0x0000000000000018)");
}

TEST(MP4CodecBoxesTest, SaveRoundTripsAndRefusesShortBlocks) {
  // A class added here must derive from TQTLeafAtom, because ExpectSaveRoundTrip casts to it by
  // reference and would throw otherwise.
  const struct {
    Bytes bytes;
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
  } cases[] = {
      {PatternAtom("colr", 18), Creates<TMP4colrBox>()}, {PatternAtom("fiel", 10), Creates<TMP4fielBox>()},
      {PatternAtom("pasp", 16), Creates<TMP4paspBox>()}, {PatternAtom("clap", 40), Creates<TMP4clapBox>()},
      {PatternAtom("btrt", 20), Creates<TMP4btrtBox>()},
  };
  // The pattern bytes within a box all differ, so two fields swapped on saving would show. The
  // text is just the ending of the debug line; the helper puts the class name before it.
  for (const auto& c : cases) ExpectSaveRoundTrip(c.bytes, c.create, "invalid memory block size.");
}

}  // namespace
