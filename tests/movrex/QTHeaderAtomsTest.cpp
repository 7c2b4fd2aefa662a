// Movie, track and media headers, handler, media information headers,
// timecode media information and timecode sample entry; the file-type box.

#include "modules/movrex/QTHeaderAtoms.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "modules/movrex/QTftypAtom.h"
#include "movrex/AtomTestSupport.h"

using namespace boxes;

namespace {

// Lengths include the 8-byte header. For mvhd, tkhd and mdhd they are those of version 0; version
// 1 needs 12 bytes more and is checked in the tests of its fields.
TEST(QTHeaderAtomsTest, MinimumLengths) {
  const MinimumCase cases[] = {
      {"ftyp", 16, 0, "Incomplete ftyp atom. Atom path: ", Creates<TQTftypAtom>()},
      {"mvhd", 108, 209, "Incomplete mvhd atom. Atom path: ", Creates<TQTmvhdAtom>()},
      {"tkhd", 92, 218, "Incomplete tkhd atom. Atom path: ", Creates<TQTtkhdAtom>()},
      {"mdhd", 32, 205, "Incomplete mdhd atom. Atom path: ", Creates<TQTmdhdAtom>()},
      {"hdlr", 32, 204, "Incomplete hdlr atom. Atom path: ", Creates<TQThdlrAtom>()},
      {"vmhd", 20, 220, "Incomplete vmhd atom. Atom path: ", Creates<TQTvmhdAtom>()},
      {"smhd", 16, 210, "Incomplete smhd atom. Atom path: ", Creates<TQTsmhdAtom>()},
      {"gmin", 24, 0, "Incomplete gmin atom/box. Atom/Box path: ", Creates<TQTgminAtom>()},
      {"tcmi", 30, 0, "Incomplete tcmi text atom/box. Atom/Box path: ", Creates<TQTtcmiAtom>()},
  };
  for (const MinimumCase& c : cases) ExpectMinimum(c);
}

// The expected class comes from create and not from the type in the block, so one made-up type
// serves for all. Its 12 bytes are below the lowest minimum in the table above, 16, and an empty
// list means that the class writes no debug line.
TEST(QTHeaderAtomsTest, ShortAtomsWriteTheirDebugLine) {
  struct Case {
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
    std::vector<std::string> debug;
  } cases[] = {
      {Creates<TQTftypAtom>(), {"rqx: Error in TQTftypAtom.LoadFromMemory - invalid atom."}},
      {Creates<TQTmvhdAtom>(), {}},
      {Creates<TQTtkhdAtom>(), {"rqx: Error in TQTtkhdAtom.LoadFromMemory - invalid atom."}},
      {Creates<TQTmdhdAtom>(), {"rqx: Error in TQTmdhdAtom.LoadFromMemory - invalid atom."}},
      {Creates<TQThdlrAtom>(), {"rqx: Error in TQThdlrAtom.LoadFromMemory - invalid atom."}},
      {Creates<TQTvmhdAtom>(), {"rqx: Error in TQTvmhdAtom.LoadFromMemory - invalid atom."}},
      {Creates<TQTsmhdAtom>(), {"rqx: Error in TQTsmhdAtom.LoadFromMemory - invalid atom."}},
      {Creates<TQTgminAtom>(), {}},
      {Creates<TQTtcmiAtom>(), {}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = box("abcd", {zeros(4)});
    DebugLines debug;
    // The atom is a temporary and is gone by the end of this statement; only the captured lines
    // are looked at afterwards.
    c.create()->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(debug.Lines(), c.debug);
  }
}

// One byte short of the 108 is enough: the length is checked before fields are stored, so nothing
// is half filled, not even the version.
TEST(QTHeaderAtomsTest, ShortMovieHeaderKeepsItsFieldsZero) {
  const auto mvhd = LoadAtom<TQTmvhdAtom>(PatternAtom("mvhd", 108), 107);
  EXPECT_EQ(mvhd->TimeScale, 0u);
  EXPECT_EQ(mvhd->NextTrackID, 0u);
  EXPECT_EQ(mvhd->Version, 0);
}

TEST(QTHeaderAtomsTest, MovieHeaderVersion0Fields) {
  Bytes bytes = PatternAtom("mvhd", 108);
  // The pattern fills the version byte as well, and the version selects the layout, so it has to
  // be set by hand. Pattern offsets count from the start of the atom, size field included.
  bytes[8] = 0;  // version 0
  const auto mvhd = LoadAtom<TQTmvhdAtom>(bytes);
  ASSERT_EQ(mvhd.result, S_OK);
  EXPECT_EQ(mvhd->Flags, P24(9));
  EXPECT_EQ(mvhd->CreationTime, P32(12));
  EXPECT_EQ(mvhd->ModificationTime, P32(16));
  EXPECT_EQ(mvhd->TimeScale, P32(20));
  EXPECT_EQ(mvhd->Duration, P32(24));
  // Cast to unsigned so that the 16 bits are compared as they stand, whatever the sign of the
  // field.
  EXPECT_EQ(static_cast<uint16_t>(mvhd->PreferredRate.IntegerPart), P16(28));
  EXPECT_EQ(mvhd->PreferredRate.FractionPart, P16(30));
  EXPECT_EQ(mvhd->PreferredVolume, P16(32));
  EXPECT_EQ(AsVector(mvhd->Reserved), PBytes(34, 10));
  EXPECT_EQ(AsVector(mvhd->Matrix), PBytes(44, 36));
  EXPECT_EQ(mvhd->PreviewTime, P32(80));
  EXPECT_EQ(mvhd->PreviewDuration, P32(84));
  EXPECT_EQ(mvhd->PosterTime, P32(88));
  EXPECT_EQ(mvhd->SelectionTime, P32(92));
  EXPECT_EQ(mvhd->SelectionDuration, P32(96));
  EXPECT_EQ(mvhd->CurrentTime, P32(100));
  EXPECT_EQ(mvhd->NextTrackID, P32(104));
}

// Version 1 widens the times and the duration; a reader of the version-0
// offsets took the time scale from inside the creation time.
TEST(QTHeaderAtomsTest, MovieHeaderVersion1Fields) {
  // The creation time, the modification time and the duration each grow by 4 bytes, so the atom
  // grows from 108 to 120. The time scale, behind two of them, moves by 8 from 20 to 28;
  // everything after the duration moves by 12, such as the next track ID from 104 to 116.
  Bytes bytes = PatternAtom("mvhd", 120);
  bytes[8] = 1;
  const auto mvhd = LoadAtom<TQTmvhdAtom>(bytes);
  ASSERT_EQ(mvhd.result, S_OK);
  EXPECT_EQ(mvhd->Version, 1);
  EXPECT_EQ(mvhd->CreationTime, P64(12));
  EXPECT_EQ(mvhd->ModificationTime, P64(20));
  EXPECT_EQ(mvhd->TimeScale, P32(28));
  EXPECT_EQ(mvhd->Duration, P64(32));
  EXPECT_EQ(mvhd->PreferredVolume, P16(44));
  EXPECT_EQ(AsVector(mvhd->Matrix), PBytes(56, 36));
  EXPECT_EQ(mvhd->NextTrackID, P32(116));
  // The longer layout must be there in full.
  const auto cut = LoadAtom<TQTmvhdAtom>(bytes, 119);
  EXPECT_EQ(cut.result, E_FAIL);
  EXPECT_EQ(cut.lines(), Lines{ErrorLine(209, "Incomplete mvhd atom. Atom path: mvhd")});
}

// Version 1 adds the same 12 bytes as in the movie header, 92 to 104. The track ID lies between
// the times and the duration and moves by 8, from 20 to 28, while the layer lies behind all three
// and moves by 12, from 40 to 52.
TEST(QTHeaderAtomsTest, TrackHeaderFieldsOfBothVersions) {
  Bytes v0 = PatternAtom("tkhd", 92);
  v0[8] = 0;
  const auto tkhd = LoadAtom<TQTtkhdAtom>(v0);
  ASSERT_EQ(tkhd.result, S_OK);
  EXPECT_EQ(tkhd->Flags, P24(9));
  EXPECT_EQ(tkhd->CreationTime, P32(12));
  EXPECT_EQ(tkhd->ModificationTime, P32(16));
  EXPECT_EQ(tkhd->TrackID, P32(20));
  EXPECT_EQ(tkhd->Reserved, P32(24));
  EXPECT_EQ(tkhd->Duration, P32(28));
  EXPECT_EQ(AsVector(tkhd->Reserved2), PBytes(32, 8));
  EXPECT_EQ(tkhd->Layer, P16(40));
  EXPECT_EQ(tkhd->AlternateGroup, P16(42));
  EXPECT_EQ(tkhd->Volume, P16(44));
  EXPECT_EQ(tkhd->Reserved3, P16(46));
  EXPECT_EQ(AsVector(tkhd->Matrix), PBytes(48, 36));
  EXPECT_EQ(tkhd->TrackWidth.IntegerPart, P16(84));
  EXPECT_EQ(tkhd->TrackWidth.FractionPart, P16(86));
  EXPECT_EQ(tkhd->TrackHeight.IntegerPart, P16(88));
  EXPECT_EQ(tkhd->TrackHeight.FractionPart, P16(90));

  Bytes v1 = PatternAtom("tkhd", 104);
  v1[8] = 1;
  const auto wide = LoadAtom<TQTtkhdAtom>(v1);
  ASSERT_EQ(wide.result, S_OK);
  EXPECT_EQ(wide->CreationTime, P64(12));
  EXPECT_EQ(wide->ModificationTime, P64(20));
  EXPECT_EQ(wide->TrackID, P32(28));
  EXPECT_EQ(wide->Duration, P64(36));
  EXPECT_EQ(wide->Layer, P16(52));
  EXPECT_EQ(wide->TrackHeight.FractionPart, P16(102));
  // One byte below the version-1 length, though above the 92 bytes that satisfy version 0.
  EXPECT_EQ(LoadAtom<TQTtkhdAtom>(v1, 103).lines(), Lines{ErrorLine(218, "Incomplete tkhd atom. Atom path: tkhd")});
}

TEST(QTHeaderAtomsTest, MediaHeaderFieldsOfBothVersions) {
  Bytes v0 = PatternAtom("mdhd", 32);
  v0[8] = 0;
  const auto mdhd = LoadAtom<TQTmdhdAtom>(v0);
  EXPECT_EQ(mdhd->Flags, P24(9));
  EXPECT_EQ(mdhd->CreationTime, P32(12));
  EXPECT_EQ(mdhd->ModificationTime, P32(16));
  EXPECT_EQ(mdhd->TimeScale, P32(20));
  EXPECT_EQ(mdhd->Duration, P32(24));
  EXPECT_EQ(mdhd->Language, P16(28));
  EXPECT_EQ(mdhd->Quality, P16(30));

  // Here too three fields widen by 4 bytes each, 32 to 44, which takes the language from byte 28
  // to 40 and the quality from 30 to 42.
  Bytes v1 = PatternAtom("mdhd", 44);
  v1[8] = 1;
  const auto wide = LoadAtom<TQTmdhdAtom>(v1);
  EXPECT_EQ(wide->CreationTime, P64(12));
  EXPECT_EQ(wide->ModificationTime, P64(20));
  EXPECT_EQ(wide->TimeScale, P32(28));
  EXPECT_EQ(wide->Duration, P64(32));
  EXPECT_EQ(wide->Language, P16(40));
  EXPECT_EQ(wide->Quality, P16(42));
  EXPECT_EQ(LoadAtom<TQTmdhdAtom>(v1, 43).lines(), Lines{ErrorLine(205, "Incomplete mdhd atom. Atom path: mdhd")});
}

TEST(QTHeaderAtomsTest, HandlerFieldsAndName) {
  const auto hdlr = LoadAtom<TQThdlrAtom>(PatternAtom("hdlr", 32));
  EXPECT_EQ(hdlr->Version, P8(8));
  EXPECT_EQ(hdlr->Flags, P24(9));
  EXPECT_EQ(hdlr->ComponentType, P32(12));
  EXPECT_EQ(hdlr->ComponentSubtype, P32(16));
  EXPECT_EQ(hdlr->ComponentManufacturer, P32(20));
  EXPECT_EQ(hdlr->ComponentFlags, P32(24));
  EXPECT_EQ(hdlr->ComponentFlagsMask, P16(28));  // the first two bytes of the mask only
  // The 32 bytes end where the name would begin, and a missing name is an empty string and no
  // error.
  EXPECT_EQ(hdlr->ComponentName, "");

  // Both a counted name and a zero-ended one must come out clean. The third case shows that the
  // first byte is not used as a count: taken as 1 it would give A, but AB is expected, with the
  // control bytes 0x01 and 0x7F dropped. The literal is split because a hex escape would otherwise
  // swallow the A or B after it.
  const struct {
    Bytes name;
    std::string expected;
  } names[] = {
      {cat({u8(12), text("VideoHandler")}), "VideoHandler"},
      {cat({text("SoundHandler"), u8(0), text("junk")}), "SoundHandler"},
      {text("\x01" "A\x7F" "B"), "AB"},
  };
  for (const auto& n : names) {
    // The fixed fields take 8 + 4 + 8 + 12 = 32 bytes, so each name starts right at byte 32.
    const auto named = LoadAtom<TQThdlrAtom>(box("hdlr", {fullbox(0, 0), text("mhlrvide"), zeros(12), n.name}));
    EXPECT_EQ(named->ComponentName, n.expected);
  }
}

TEST(QTHeaderAtomsTest, MediaInformationHeaderFields) {
  const auto vmhd = LoadAtom<TQTvmhdAtom>(PatternAtom("vmhd", 20));
  EXPECT_EQ(vmhd->Flags, P24(9));
  EXPECT_EQ(vmhd->GraphicsMode, P16(12));
  EXPECT_EQ(vmhd->OpColorRed, P16(14));
  EXPECT_EQ(vmhd->OpColorGreen, P16(16));
  EXPECT_EQ(vmhd->OpColorBlue, P16(18));

  const auto smhd = LoadAtom<TQTsmhdAtom>(PatternAtom("smhd", 16));
  EXPECT_EQ(smhd->Balance, P16(12));
  EXPECT_EQ(smhd->Reserved, P16(14));

  // This layout has the graphics mode and colours at the same offsets as vmhd, 12 to 18, followed
  // by the balance and reserved fields of smhd, here at 20 and 22.
  const auto gmin = LoadAtom<TQTgminAtom>(PatternAtom("gmin", 24));
  EXPECT_EQ(gmin->Version, P8(8));
  EXPECT_EQ(gmin->GraphicsMode, P16(12));
  EXPECT_EQ(gmin->OpColorRed, P16(14));
  EXPECT_EQ(gmin->OpColorGreen, P16(16));
  EXPECT_EQ(gmin->OpColorBlue, P16(18));
  EXPECT_EQ(gmin->Balance, P16(20));
  EXPECT_EQ(gmin->Reserved, P16(22));
}

TEST(QTHeaderAtomsTest, TimecodeMediaInformationKeepsOnlyTheNameBytesPresent) {
  const auto tcmi = LoadAtom<TQTtcmiAtom>(PatternAtom("tcmi", 30));
  EXPECT_EQ(tcmi->TextFont, P16(12));
  EXPECT_EQ(tcmi->TextFace, P16(14));
  EXPECT_EQ(tcmi->TextSize, P16(16));
  EXPECT_EQ(AsVector(tcmi->TextColor), PBytes(18, 6));
  EXPECT_EQ(AsVector(tcmi->BackgroundColor), PBytes(24, 6));
  // The fixed fields end at byte 30, the minimum length, so an atom without any name bytes is
  // still complete.
  EXPECT_EQ(tcmi->FontName, "");

  // Fills bytes 8 to 31, which puts the name's length byte at 32 and its first letter at 33.
  const Bytes head = cat({fullbox(0, 0), zeros(20)});
  EXPECT_EQ(LoadAtom<TQTtcmiAtom>(box("tcmi", {head, u8(5), text("Arial")}))->FontName, "Arial");
  // The length byte claims 200 letters but three are present. The name is cut to those, and in the
  // next case, with none present, it is empty.
  EXPECT_EQ(LoadAtom<TQTtcmiAtom>(box("tcmi", {head, u8(200), text("Hel")}))->FontName, "Hel");
  EXPECT_EQ(LoadAtom<TQTtcmiAtom>(box("tcmi", {head, u8(9)}))->FontName, "");
}

TEST(QTHeaderAtomsTest, TimecodeEntryWarnsBelowItsFullLengthAndFailsBelowItsMinimum) {
  // In this test text is the message, not the byte builder of that name. The warning and the error
  // share it and differ only in level.
  const std::string text = "Incomplete tmcd atom/box. Atom/Box path: tmcd";
  const Bytes entry = PatternAtom("tmcd", 36);
  // The last field read, the number of frames, is the single byte at 32, which makes 33 bytes the
  // minimum. From 33 to 35 the entry loads with a warning; at 32 the warning comes first and the
  // error follows.
  const struct {
    int64_t length;
    HRESULT result;
    Lines lines;
  } cases[] = {
      {36, S_OK, {}},
      {35, S_OK, {WarningLine(0, text)}},
      {33, S_OK, {WarningLine(0, text)}},
      {32, E_FAIL, {WarningLine(0, text), ErrorLine(0, text)}},
  };
  for (const auto& c : cases) {
    const auto tmcd = LoadAtom<TQTtmcdAtom>(entry, c.length);
    EXPECT_EQ(tmcd.result, c.result) << c.length;
    EXPECT_EQ(tmcd.lines(), c.lines) << c.length;
  }
  const auto tmcd = LoadAtom<TQTtmcdAtom>(entry);
  // The entry is read from its very start, so its own size and type appear as EntrySize and
  // DataFormat.
  EXPECT_EQ(tmcd->EntrySize, 36u);
  EXPECT_EQ(tmcd->DataFormat, FourCC("tmcd"));
  EXPECT_EQ(tmcd->DataReferenceIndex, P16(14));
  EXPECT_EQ(tmcd->TimecodeFlags, P32(20));
  EXPECT_EQ(tmcd->TimeScale, P32(24));
  EXPECT_EQ(tmcd->FrameDuration, P32(28));
  EXPECT_EQ(tmcd->NumberOfFrames, P8(32));
}

TEST(QTHeaderAtomsTest, FileTypeBrandsFollowTheSizeFieldWithinTheBytesPresent) {
  // The header, major brand and minor version take 16 bytes, and three brands of 4 bytes make it
  // 28.
  const Bytes ftyp = box("ftyp", {text("qt  "), u32(0x200), text("qt  isomiso2")});
  const struct {
    Bytes bytes;
    int64_t length;
    std::vector<TFourCC> brands;
  } cases[] = {
      {ftyp, -1, {FourCC("qt  "), FourCC("isom"), FourCC("iso2")}},
      {head(ftyp, 16), -1, {}},
      {ftyp, 26, {FourCC("qt  "), FourCC("isom")}},       // the size field says 28
      {resized(ftyp, 8), -1, {}},                          // a size field below 16
      {resized(ftyp, 0xFFFFFFF0u), -1, {FourCC("qt  "), FourCC("isom"), FourCC("iso2")}},
  };
  // The brand count comes from the smaller of the size field and the bytes present, less 16,
  // divided by 4 with the remainder dropped: 26 bytes give 10 / 4 = 2. A size field below 16 must
  // not turn this negative. The largest size would be negative as a signed 32-bit number, yet all
  // three brands are expected, so it has to be compared as a large unsigned one.
  for (const auto& c : cases) {
    const auto atom = LoadAtom<TQTftypAtom>(c.bytes, c.length);
    EXPECT_EQ(atom->CompatibleBrands, c.brands);
    EXPECT_EQ(atom->GetCompatible_BrandsCount(), static_cast<int32_t>(c.brands.size()));
  }
  const auto atom = LoadAtom<TQTftypAtom>(ftyp);
  EXPECT_EQ(atom->MajorBrand, FourCC("qt  "));
  EXPECT_EQ(atom->MinorVersion, 0x200u);
  EXPECT_EQ(atom->GetCompatible_BrandsEntry(2), FourCC("iso2"));
  // An index past the end or below zero gives 0 and leaves the list alone, so a caller cannot tell
  // it from a stored brand of 0.
  EXPECT_EQ(atom->GetCompatible_BrandsEntry(3), 0u);
  EXPECT_EQ(atom->GetCompatible_BrandsEntry(-1), 0u);
}

// Save writes back what load read; a block short of the whole atom is
// refused, however few brands or fields it misses.
TEST(QTHeaderAtomsTest, SaveRoundTripsAndRefusesShortBlocks) {
  struct Case {
    Bytes bytes;
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
    std::string reason;
  };
  // The version is set in both headers so that the block length fits the layout: 120 bytes for
  // version 1 and 92 for version 0. The gmin pattern needs no such change, as its layout is the
  // same for any version.
  Bytes mvhd1 = PatternAtom("mvhd", 120);
  mvhd1[8] = 1;
  Bytes tkhd0 = PatternAtom("tkhd", 92);
  tkhd0[8] = 0;
  // The reason is the wording used when the block is too short; ftyp has one of its own, the
  // fixed-layout atoms share the other.
  const Case cases[] = {
      {box("ftyp", {text("isom"), u32(1), text("isomavc1")}), Creates<TQTftypAtom>(),
       "insufficient memory."},
      {mvhd1, Creates<TQTmvhdAtom>(), "invalid memory block size."},
      {tkhd0, Creates<TQTtkhdAtom>(), "invalid memory block size."},
      {PatternAtom("gmin", 24), Creates<TQTgminAtom>(), "invalid memory block size."},
  };
  for (const Case& c : cases) ExpectSaveRoundTrip(c.bytes, c.create, c.reason);
}

}  // namespace
