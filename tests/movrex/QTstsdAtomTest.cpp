// The sample description: its entry walk by handler subtype, the video and
// sound descriptions, and the boxes after the entries.

#include "modules/movrex/QTstsdAtom.h"

#include <gtest/gtest.h>

#include "modules/movrex/MP4CodecBoxes.h"
#include "modules/movrex/QTHeaderAtoms.h"
#include "movrex/AtomTestSupport.h"
#include "movrex/SampleEntryBuilder.h"

using namespace boxes;

namespace {

// The handler subtype is handed to the atom from outside and decides which layout its entries are
// read with.
const TFourCC kVide = FourCC("vide");
const TFourCC kSoun = FourCC("soun");

// Keeps the order of the child list, so one comparison checks which boxes were found and in what
// order.
std::vector<std::string> ChildTypes(const TQTBaseAtom& atom) {
  std::vector<std::string> types;
  for (const TQTChildAtom& child : atom.Children) types.push_back(child.TypeText);
  return types;
}

TEST(QTstsdAtomTest, MinimumLength) {
  // The lambda takes the place of Creates because this constructor also needs a handler subtype.
  ExpectMinimum({"stsd", 16, 214, "Incomplete stsd atom. Atom path: ",
                 [] { return std::make_unique<TQTstsdAtom>(nullptr, FourCC("vide")); }});
}

TEST(QTstsdAtomTest, VideoDescriptionFieldsAndItsBoxes) {
  // The boxes are 15 and 16 bytes long, which makes the entry 86 + 15 + 16 = 117 bytes.
  const Bytes avcC = box("avcC", {u8(1), u8(0x64), u8(0), u8(0x1F), u8(0xFF), u8(0xE0), u8(0)});
  const Bytes pasp = box("pasp", {u32(1), u32(1)});
  const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(1, {videoEntry("avc1", 640, 480, cat({avcC, pasp}))}), -1, kVide);
  ASSERT_EQ(stsd.result, S_OK);
  EXPECT_TRUE(stsd.lines().empty());
  ASSERT_EQ(stsd->VideoDescriptionCount(), 1);
  const TQTVideoSampleDescription& video = stsd->VideoDescriptions[0];
  EXPECT_EQ(video.EntrySize, 86u + avcC.size() + pasp.size());
  EXPECT_EQ(video.DataFormat, FourCC("avc1"));
  EXPECT_EQ(video.DataReferenceIndex, 1);
  EXPECT_EQ(video.Vendor, FourCC("appl"));
  EXPECT_EQ(video.TemporalQuality, 0x200u);
  EXPECT_EQ(video.SpatialQuality, 0x300u);
  EXPECT_EQ(video.Width, 640);
  EXPECT_EQ(video.Height, 480);
  EXPECT_EQ(video.HorizontalResolution, 0x480000u);
  EXPECT_EQ(video.FrameCount, 1);
  EXPECT_EQ(video.CompressorName, "H.264");
  EXPECT_EQ(video.Depth, 24);
  EXPECT_EQ(video.ColorTableID, 0xFFFF);
  EXPECT_EQ(video.FixedPartLength, 86);
  EXPECT_EQ(ChildTypes(*stsd.atom), (std::vector<std::string>{"avcC", "pasp"}));
  // The entries start at 16, after header, version and flags, and count. The fixed part of a video
  // entry takes 86 bytes, so its first box lies at 16 + 86 = 102 and the second at 117.
  EXPECT_EQ(stsd->Children[0].Atom->Offset, 102);
  EXPECT_EQ(stsd->Children[1].Atom->Offset, 102 + static_cast<int64_t>(avcC.size()));
  // The path gives the same offset in hexadecimal: 102 is 0x66.
  EXPECT_EQ(stsd->Children[0].Atom->GetAtomPathString(), "stsd-avcC (Offset: 0x0000000000000066)");
  // The cast shows that the child was created as the class for its type and not just as some atom
  // with the right type text.
  EXPECT_NE(dynamic_cast<TMP4avcCBox*>(stsd->Children[0].Atom.get()), nullptr);
}

TEST(QTstsdAtomTest, CompressorNameForms) {
  // The first byte is a length if it can be one within the 32 bytes, as 5 and 31 can. The "P" of
  // "Plain name" is 80 and cannot, so that field is read as plain text from its first byte; the
  // same goes for 200.
  const struct {
    Bytes name;  // the 32 bytes at offset 50
    std::string expected;
  } cases[] = {
      {cat({u8(5), text("H.264"), zeros(26)}), "H.264"},
      {cat({text("Plain name"), zeros(22)}), "Plain name"},
      {cat({u8(31), text(std::string(31, 'n'))}), std::string(31, 'n')},
      {cat({u8(200), text(std::string(31, 'x'))}), std::string(30, 'x')},  // plain text: the unprintable byte is dropped
      {cat({u8(31), text(std::string(31, 'y'))}), std::string(31, 'y')},
  };
  for (const auto& c : cases) {
    Bytes entry = videoEntry("jpeg", 8, 8);
    // Writing over the name in place leaves the entry's length and its other fields as they were.
    std::copy(c.name.begin(), c.name.end(), entry.begin() + 50);
    const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(1, {entry}), -1, kVide);
    ASSERT_EQ(stsd->VideoDescriptionCount(), 1);
    // No expected name is longer than 31, so equality here together with the limit below also
    // settles the length.
    EXPECT_EQ(stsd->VideoDescriptions[0].CompressorName.substr(0, 31), c.expected.substr(0, 31));
    EXPECT_LE(stsd->VideoDescriptions[0].CompressorName.size(), 31u);
  }
}

TEST(QTstsdAtomTest, ShortVideoEntries) {
  const Bytes entry = videoEntry("avc1", 64, 48);
  // head() cuts the bytes but leaves the entry's size field as it was, so the bytes present
  // decide. At 50 the name has not even its first byte, which is the case that gets a report line.
  // Depth lies at 82 and ColorTableID at 84, so 84 bytes include the first and not the second.
  const struct {
    size_t entryBytes;
    int videos;
    Lines lines;
    uint16_t depth;
  } cases[] = {
      {50, 0, {ErrorLine(303, "Incomplete video descriptor. Atom path: stsd")}, 0},
      {59, 0, {}, 0},   // a name of 5 needs 60 bytes: no line, no description
      {60, 1, {}, 0},   // Depth and ColorTableID are not there
      {84, 1, {}, 24},  // Depth is, ColorTableID is not
  };
  for (const auto& c : cases) {
    const Bytes bytes = stsd_(1, {head(entry, c.entryBytes)});
    const auto stsd = LoadAtom<TQTstsdAtom>(bytes, -1, kVide);
    EXPECT_EQ(stsd.result, S_OK);
    EXPECT_EQ(stsd->VideoDescriptionCount(), c.videos) << c.entryBytes;
    EXPECT_EQ(stsd.lines(), c.lines) << c.entryBytes;
    if (c.videos == 1) {
      EXPECT_EQ(stsd->VideoDescriptions[0].Depth, c.depth);
      // The full entry holds 0xFFFF in this place, so 0 shows that the field was left at its
      // default and not read from beyond the cut.
      EXPECT_EQ(stsd->VideoDescriptions[0].ColorTableID, 0);
    }
  }
}

// With a count far beyond the entries present, the missing entries are
// reported once (not once per count) and the walk ends. The missing entry
// has no bytes, so its path shows no type.
TEST(QTstsdAtomTest, MissingEntriesReportOnce) {
  // The offsets in the expected paths are where the second entry would start: 16 + 36 = 52 or 0x34
  // for tmcd, and 16 + 24 = 40 or 0x28 for hint. A missing tmcd entry gives a warning and an
  // error, and a text entry gives no line.
  const struct {
    TFourCC handler;
    Bytes entry;
    Lines lines;
  } cases[] = {
      {kVide, videoEntry("avc1", 64, 48), {ErrorLine(303, "Incomplete video descriptor. Atom path: stsd")}},
      {kSoun, soundEntry("sowt", 2, 16, 48000u << 16), {ErrorLine(301, "Incomplete sound descriptor. Atom path: stsd")}},
      {FourCC("tmcd"), box("tmcd", {zeros(28)}),
       {WarningLine(0, "Incomplete tmcd atom/box. Atom/Box path: stsd-     (Offset: 0x0000000000000034)"),
        ErrorLine(0, "Incomplete tmcd atom/box. Atom/Box path: stsd-     (Offset: 0x0000000000000034)")}},
      {FourCC("hint"), box("rtp ", {zeros(16)}),
       {ErrorLine(0, "Incomplete rtp atom/box. Atom/Box path: stsd-     (Offset: 0x0000000000000028)")}},
      {FourCC("text"), box("text", {zeros(8)}), {}},
  };
  for (const auto& c : cases) {
    const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(0xFFFFFFFF, {c.entry}), -1, c.handler);
    // A count that is not met does not fail the stsd itself; the entry that is there is kept.
    EXPECT_EQ(stsd.result, S_OK);
    EXPECT_EQ(stsd.lines(), c.lines) << FourCCToText(c.handler);
    // The sum over the four lists shows that one entry was stored and that none went into another
    // handler's list. Text entries are stepped over and stored in none of them.
    EXPECT_EQ(stsd->VideoDescriptionCount() + stsd->SoundDescriptionCount() + stsd->TimecodeEntryCount() +
                  stsd->HintEntryCount(),
              c.handler == FourCC("text") ? 0 : 1);
  }
}

// Entries of size 0 used to stop the walk from moving on.
TEST(QTstsdAtomTest, EntriesOfSizeZeroEndTheWalk) {
  const Bytes zeroEntry = cat({u32(0), text("xxxx"), zeros(40)});
  for (const TFourCC handler : {FourCC("text"), FourCC("tmcd"), FourCC("hint")}) {
    Bytes entry = zeroEntry;
    // The hint case needs an entry of type "rtp " with its fixed fields and a tims box behind
    // them, so that the size of 0 is what is tested.
    if (handler == FourCC("hint")) entry = cat({u32(0), text("rtp "), zeros(16), box("tims", {u32(0)})});
    const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(0xFFFFFFFF, {entry}), -1, handler);
    EXPECT_EQ(stsd.result, S_OK);
    // With a count of 0xFFFFFFFF, a line for each entry would go far beyond this bound, and a walk
    // that did not end would keep the test from finishing.
    EXPECT_LE(stsd.lines().size(), 2u);
  }
}

// Each entry begins where the one before ends by its size field, so the
// second of two video descriptions with boxes is read from its own bytes;
// the boxes of both stay children of the stsd.
TEST(QTstsdAtomTest, SeveralEntriesWithBoxes) {
  // Both colr boxes are 18 bytes long and differ only in their index values, so the 9 checked
  // below can come only from the second entry.
  const Bytes colr1 = box("colr", {text("nclc"), u16(1), u16(1), u16(1)});
  const Bytes colr2 = box("colr", {text("nclc"), u16(9), u16(16), u16(9)});
  const auto stsd = LoadAtom<TQTstsdAtom>(
      stsd_(2, {videoEntry("apch", 1920, 1080, colr1), videoEntry("apcn", 1280, 720, cat({colr2, box("fiel", {u8(1), u8(0)})}))}),
      -1, kVide);
  ASSERT_EQ(stsd->VideoDescriptionCount(), 2);
  EXPECT_EQ(stsd->VideoDescriptions[1].DataFormat, FourCC("apcn"));
  EXPECT_EQ(stsd->VideoDescriptions[1].Width, 1280);
  EXPECT_EQ(stsd->VideoDescriptions[1].Height, 720);
  EXPECT_EQ(ChildTypes(*stsd.atom), (std::vector<std::string>{"colr", "colr", "fiel"}));
  const auto* second = dynamic_cast<const TMP4colrBox*>(stsd->Children[1].Atom.get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->PrimariesIndex, 9);
  // The first entry takes 86 + 18 = 104 bytes, so the second starts at 120 and its first box at
  // 206.
  EXPECT_EQ(second->Offset, 16 + 86 + static_cast<int64_t>(colr1.size()) + 86);
  EXPECT_TRUE(stsd.lines().empty());
}

// An entry whose size field does not cover its fixed part, or runs past the
// atom, is followed by what comes after its fixed part.
TEST(QTstsdAtomTest, EntrySizeThatDoesNotFitFallsBackToTheFixedPart) {
  const Bytes pasp = box("pasp", {u32(4), u32(3)});
  // 0 and 40 are less than the 86 bytes of the fixed part, and 5000 is more than the atom holds.
  // In each case the pasp box is found at 16 + 86 = 102; a step of 40 would land inside the fixed
  // part and read its fields as a box.
  for (const uint32_t size : {0u, 40u, 5000u}) {
    const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(1, {resized(videoEntry("avc1", 64, 48, pasp), size)}), -1, kVide);
    ASSERT_EQ(stsd->VideoDescriptionCount(), 1);
    EXPECT_EQ(ChildTypes(*stsd.atom), std::vector<std::string>{"pasp"}) << size;
  }
}

TEST(QTstsdAtomTest, SoundDescriptionsOfEachVersion) {
  const Bytes esds = box("esds", {fullbox(0, 0), u8(3), u8(3), u16(1), u8(0), zeros(2)});
  // The rate is a 16.16 fixed-point number, so this is 44100.5. The four values after it are the
  // extra fields of version 1, which bring the entry to 36 + 16 = 52 bytes.
  Bytes v1 = soundEntry("ima4", 2, 16, (44100u << 16) | 0x8000, cat({u32(64), u32(34), u32(68), u32(2)}));
  // The version is a 16-bit big-endian value at offset 16, so its low byte is at 17.
  v1[16 + 1] = 1;  // version 1
  const auto stsd = LoadAtom<TQTstsdAtom>(
      stsd_(3, {soundEntry("mp4a", 2, 16, (8000u << 16) | 0x8000, esds), v1, soundEntryV2("lpcm", 2, 24, 96000.0, box("chan", {zeros(12)}))}),
      -1, kSoun);
  ASSERT_EQ(stsd->SoundDescriptionCount(), 3);
  const TQTSoundSampleDescription& v0 = stsd->SoundDescriptions[0];
  EXPECT_EQ(v0.NumberOfChannels, 2);
  EXPECT_EQ(v0.SampleSize, 16);
  EXPECT_EQ(v0.SampleRate, 8000u);  // the fraction of 8000.5 is dropped
  EXPECT_EQ(v0.FixedPartLength, 36);
  const TQTSoundSampleDescription& one = stsd->SoundDescriptions[1];
  EXPECT_EQ(one.DescriptionVersion, 1);
  EXPECT_EQ(one.SampleRate, 44100u);
  EXPECT_EQ(one.SamplesPerPacket, 64u);
  EXPECT_EQ(one.BytesPerPacket, 34u);
  EXPECT_EQ(one.BytesPerFrame, 68u);
  EXPECT_EQ(one.BytesPerSample, 2u);
  EXPECT_EQ(one.FixedPartLength, 52);
  const TQTSoundSampleDescription& two = stsd->SoundDescriptions[2];
  EXPECT_EQ(two.DescriptionVersion, 2);
  EXPECT_EQ(two.SampleRate, 96000u);
  EXPECT_EQ(two.NumberOfChannels, 2);
  EXPECT_EQ(two.SampleSize, 24);
  // This agrees with 2 channels of 24 bits: 2 * 24 / 8 = 6 bytes.
  EXPECT_EQ(two.BytesPerPacket, 6u);
  EXPECT_EQ(two.FixedPartLength, 72);
  // The version 1 entry adds no child. If its fixed part were taken as 36 bytes, the extra fields
  // would be read as a box of size 64.
  EXPECT_EQ(ChildTypes(*stsd.atom), (std::vector<std::string>{"esds", "chan"}));
  EXPECT_TRUE(stsd.lines().empty());
}

TEST(QTstsdAtomTest, ShortSoundEntries) {
  Bytes v1 = soundEntry("ima4", 1, 16, 22050u << 16, zeros(4));  // 40 bytes of a 52-byte layout
  v1[17] = 1;
  Bytes v2 = soundEntryV2("lpcm", 1, 16, 48000.0);
  // Each entry is too short for its version: 40 bytes where version 1 needs 52, 71 where version 2
  // needs 72, and 35 where version 0 needs 36. All three are dropped with the same line.
  const struct {
    Bytes entry;
    int sounds;
  } cases[] = {{v1, 0}, {head(v2, 71), 0}, {head(soundEntry("twos", 1, 8, 0), 35), 0}};
  for (const auto& c : cases) {
    const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(1, {c.entry}), -1, kSoun);
    EXPECT_EQ(stsd->SoundDescriptionCount(), c.sounds);
    EXPECT_EQ(stsd.lines(), Lines{ErrorLine(301, "Incomplete sound descriptor. Atom path: stsd")});
  }
  // Only the version byte differs from the refused entry above. Version 0 needs 36 bytes, so 40
  // are enough, which shows that the needed length is chosen by version.
  Bytes v0 = soundEntry("ima4", 1, 16, 22050u << 16, zeros(4));  // the same 40 bytes as version 0
  const auto accepted = LoadAtom<TQTstsdAtom>(stsd_(1, {v0}), -1, kSoun);
  ASSERT_EQ(accepted->SoundDescriptionCount(), 1);
  EXPECT_EQ(accepted->SoundDescriptions[0].FixedPartLength, 36);
}

TEST(QTstsdAtomTest, TimecodeAndHintEntriesAreAtomsAtTheirFilePosition) {
  const Bytes tmcd = box("tmcd", {zeros(6), u16(1), u32(0), u32(1), u32(25), u32(1), u8(25), zeros(3)});
  const auto timecode = LoadAtom<TQTstsdAtom>(stsd_(2, {tmcd, tmcd}), -1, FourCC("tmcd"));
  ASSERT_EQ(timecode->TimecodeEntryCount(), 2);
  // A tmcd entry is 36 bytes here, so the second one starts at 52, counted from the start of the
  // stsd.
  EXPECT_EQ(timecode->TimecodeEntries[1]->Offset, 16 + 36);
  EXPECT_EQ(timecode->TimecodeEntries[1]->TimeScale, 25u);
  EXPECT_EQ(timecode->TimecodeEntries[1]->NumberOfFrames, 25);
  EXPECT_TRUE(timecode.lines().empty());

  // The fixed part of the rtp entry is 8 + 6 + 2 + 2 + 2 + 4 = 24 bytes. The tims box behind it
  // becomes a child of the entry, not of the stsd.
  const Bytes rtp = box("rtp ", {zeros(6), u16(1), u16(1), u16(1), u32(1450), box("tims", {u32(90000)})});
  const auto hint = LoadAtom<TQTstsdAtom>(stsd_(1, {rtp}), -1, FourCC("hint"));
  ASSERT_EQ(hint->HintEntryCount(), 1);
  const TMP4rtp_Box& entry = *hint->HintEntries[0];
  EXPECT_EQ(entry.MaxPacketSize, 1450u);
  ASSERT_EQ(entry.Children.size(), 1u);
  EXPECT_EQ(entry.Children[0].Atom->Offset, 16 + 24);
  // The path names each level from the stsd down, while the offset is the box's own: 16 + 24 = 40,
  // or 0x28.
  EXPECT_EQ(entry.Children[0].Atom->GetAtomPathString(), "stsd-rtp -tims (Offset: 0x0000000000000028)");
  // A cast to a reference throws if the child is of another class, so a wrong type ends the test
  // here.
  EXPECT_EQ(dynamic_cast<const TMP4timsBox&>(*entry.Children[0].Atom).TimeScale, 90000u);
}

TEST(QTstsdAtomTest, OtherHandlersStepOverTheirEntries) {
  const Bytes pasp = box("pasp", {u32(1), u32(1)});
  // Neither value has an entry layout of its own, so the entries are passed over by count and size
  // field alone.
  for (const TFourCC handler : {FourCC("text"), TFourCC{0}}) {
    const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(2, {box("text", {zeros(30)}), box("text", {zeros(10)}), pasp}), -1, handler);
    EXPECT_EQ(stsd->VideoDescriptionCount() + stsd->SoundDescriptionCount(), 0);
    EXPECT_EQ(ChildTypes(*stsd.atom), std::vector<std::string>{"pasp"});
    // The two entries are 8 + 30 = 38 and 8 + 10 = 18 bytes, which puts the pasp box at 72. It
    // becomes a child because the count of 2 is used up by then.
    EXPECT_EQ(stsd->Children[0].Atom->Offset, 16 + 38 + 18);
  }
}

// The boxes after the entries never take the walk past the stsd: a size
// below 8 ends it, a box longer than the bytes left gets what is there
// and is the last.
TEST(QTstsdAtomTest, TrailingBoxesStayInsideTheAtom) {
  const Bytes entry = videoEntry("avc1", 64, 48);
  // The first two rows end the walk silently at a size of 0 and of 3, and a box found before that
  // point stays. The colr box claims 100 bytes but gets the 14 that are there, too few for it, so
  // it reports itself incomplete yet remains a child. The free box accepts its shortened length
  // without a line.
  const struct {
    Bytes boxes;
    std::vector<std::string> children;
    Lines lines;
  } cases[] = {
      {cat({box("fiel", {u8(2), u8(9)}), u32(0), text("free")}), {"fiel"}, {}},
      {cat({u32(3), text("colr"), zeros(12)}), {}, {}},
      {resized(box("colr", {text("nclc"), u16(1)}), 100), {"colr"}, {ErrorLine(0, "Incomplete colr box. Box path: stsd-colr (Offset: 0x0000000000000066)")}},
      {resized(box("free", {zeros(4)}), 0xFFFFFFF0u), {"free"}, {}},
  };
  for (const auto& c : cases) {
    const auto stsd = LoadAtom<TQTstsdAtom>(stsd_(1, {entry, c.boxes}), -1, kVide);
    // A child that is incomplete reports its own line but does not turn the result of the stsd
    // into a failure.
    EXPECT_EQ(stsd.result, S_OK);
    EXPECT_EQ(ChildTypes(*stsd.atom), c.children);
    EXPECT_EQ(stsd.lines(), c.lines);
  }
}

}  // namespace
