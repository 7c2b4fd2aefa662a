// Files written by a real encoder (see data/make-fixtures.sh), loaded atom
// by atom as the parser does: each top-level atom the module reads becomes a
// tree, the others stay header-only.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "modules/movrex/MP4CodecBoxes.h"
#include "modules/movrex/MP4FragmentBoxes.h"
#include "modules/movrex/QTContainerAtoms.h"
#include "modules/movrex/QTHeaderAtoms.h"
#include "modules/movrex/QTMetadataAtoms.h"
#include "modules/movrex/QTstsdAtom.h"
#include "movrex/AtomTestSupport.h"

namespace {

// Runs sample media files through the atom classes and compares the decoded fields with the values
// expected of each file. LoadFile reads a whole file into memory, walks its top-level atoms and
// hangs them under a bare root; Find and SampleDescription then pick atoms out of that tree by
// type or by track handler. The tests cast what they find to the concrete class and stop on a null
// pointer before they read a field. The recorder is declared ahead of the root, which is given its
// address: members are destroyed in reverse order, so the recorder outlives the tree.
struct LoadedFile {
  TJobReportRecorder recorder;
  TQTBaseAtom root{nullptr};
};

std::unique_ptr<LoadedFile> LoadFile(const std::string& name) {
  std::ifstream in(std::string(MOVREX_DATA_DIR) + name, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened gives an empty vector, not an exception. This check keeps such a
  // file from passing as one without reports; it is not an ASSERT because those need a function
  // returning void.
  EXPECT_FALSE(bytes.empty()) << name;
  // The children get the root's address as their parent and the root gets the recorder's, so both
  // live on the heap, where returning the result moves neither.
  auto file = std::make_unique<LoadedFile>();
  file->root.SetReportFunction(&TJobReportRecorder::Record, &file->recorder);
  const TAtomReader reader(bytes.data(), static_cast<int64_t>(bytes.size()));
  TAtomHeader header;
  for (int64_t position = 0; DecodeAtomHeader(reader, position, header) == THeaderRead::Complete;) {
    const int64_t size = header.Size;
    // A size counts its own header, so less than 8 cannot be a whole atom. With size 0 the
    // position would stay where it is and the loop would not end.
    if (size < 8) break;
    // The size field may claim more than the file holds: with 100 bytes claimed and 60 left, 60
    // are handed on. The position still moves by the full 100, past the end, where no complete
    // header can be read and the walk stops.
    const int64_t handed = std::min(size, reader.BytesFrom(position));
    AddChildAt(file->root, CreateTopLevelAtom(&file->root, header.Type), reader, header, handed);
    position += size;
  }
  return file;
}

// The first atom of `type` anywhere below `atom`, depth first.
TQTBaseAtom* Find(const TQTBaseAtom& atom, const char (&type)[5], int skip = 0) {
  // The direct children are tested before any of them is searched, so a match at this level wins
  // over a deeper one below an earlier sibling.
  for (const TQTChildAtom& child : atom.Children) {
    // The && lets skip count down on a type match alone: with skip 1 the second matching child is
    // returned.
    if (child.Atom->Type == FourCC(type) && skip-- == 0) return child.Atom.get();
  }
  for (const TQTChildAtom& child : atom.Children) {
    if (TQTBaseAtom* found = Find(*child.Atom, type)) return found;
  }
  return nullptr;
}

// The stsd of the track whose handler has `subtype`.
TQTstsdAtom* SampleDescription(const TQTBaseAtom& root, TFourCC subtype) {
  const TQTBaseAtom* moov = root.FindAtom(FourCC("moov"));
  if (moov == nullptr) return nullptr;
  for (const TQTChildAtom& child : moov->Children) {
    // Children without an stsd below them, such as mvhd, make Find return null; dynamic_cast
    // passes null through, so one test covers both a missing atom and one of another class.
    auto* stsd = dynamic_cast<TQTstsdAtom*>(Find(*child.Atom, "stsd"));
    if (stsd != nullptr && stsd->HandlerSubtype == subtype) return stsd;
  }
  return nullptr;
}

TEST(FixtureFilesTest, EveryFileLoadsWithoutAReport) {
  for (const char* name : {"timecode.mov", "faststart.mp4", "fragmented.mp4", "hinted.mp4", "encrypted.mp4", "v210.mov",
                           "lpcm96k.mov", "smooth.ismv"}) {
    const auto file = LoadFile(name);
    // EXPECT lets the loop go on to the remaining files after a failure, and comparing whole lists
    // prints the unexpected lines.
    EXPECT_EQ(file->recorder.Lines(), Lines{}) << name;
  }
}

// Version-1 track and media headers (64-bit times) are read in their own
// layout: read at the version-0 offsets they gave track ID 0 and time
// scale 0.
TEST(FixtureFilesTest, SmoothStreamingHeadersOfVersion1) {
  const auto file = LoadFile("smooth.ismv");
  const auto* tkhd = dynamic_cast<const TQTtkhdAtom*>(Find(file->root, "tkhd"));
  ASSERT_NE(tkhd, nullptr);
  EXPECT_EQ(tkhd->Version, 1);
  EXPECT_EQ(tkhd->TrackID, 1u);
  EXPECT_EQ(tkhd->TrackWidth.IntegerPart, 64);
  EXPECT_EQ(tkhd->TrackHeight.IntegerPart, 48);
  const auto* mdhd = dynamic_cast<const TQTmdhdAtom*>(Find(file->root, "mdhd"));
  ASSERT_NE(mdhd, nullptr);
  EXPECT_EQ(mdhd->Version, 1);
  // 10,000,000 units a second are ticks of 100 ns.
  EXPECT_EQ(mdhd->TimeScale, 10000000u);
  // The text needs the atom loaded below its real parents: it names the chain and the track's
  // index, and 0x104 places mdhd at byte 260.
  EXPECT_EQ(mdhd->GetAtomPathString(), "moov-trak[1]-mdia-mdhd (Offset: 0x0000000000000104)");
  const auto* trun = dynamic_cast<const TMP4trunBox*>(Find(file->root, "trun"));
  ASSERT_NE(trun, nullptr);
  EXPECT_EQ(trun->Entries.size(), trun->SampleCount);
}

// A version-2 sound description is read in its own layout: read as version
// 0 it gave sample rate 1 and the boxes after it were taken from inside it.
TEST(FixtureFilesTest, HighRatePcmSoundDescription) {
  const auto file = LoadFile("lpcm96k.mov");
  const TQTstsdAtom* stsd = SampleDescription(file->root, FourCC("soun"));
  ASSERT_NE(stsd, nullptr);
  ASSERT_EQ(stsd->SoundDescriptionCount(), 1);
  const TQTSoundSampleDescription& sound = stsd->SoundDescriptions[0];
  EXPECT_EQ(sound.DataFormat, FourCC("lpcm"));
  EXPECT_EQ(sound.DescriptionVersion, 2);
  EXPECT_EQ(sound.SampleRate, 96000u);
  EXPECT_EQ(sound.NumberOfChannels, 1);
  EXPECT_EQ(sound.SampleSize, 24);
  // A version-2 description has 72 fixed bytes against 36 in version 0, so the boxes after it
  // start 36 bytes later.
  EXPECT_EQ(sound.FixedPartLength, 72);
  ASSERT_EQ(stsd->Children.size(), 1u);
  EXPECT_EQ(stsd->Children[0].TypeText, "chan");
  // The extension box hangs directly below stsd, not below the description. Its offset is the
  // 8-byte header, 4 bytes of version and flags and the 4-byte entry count, 16 in all, plus the 72
  // fixed bytes.
  EXPECT_EQ(stsd->Children[0].Atom->Offset, stsd->Offset + 16 + 72);
}

TEST(FixtureFilesTest, TimecodeTrack) {
  const auto file = LoadFile("timecode.mov");
  const TQTstsdAtom* stsd = SampleDescription(file->root, FourCC("tmcd"));
  ASSERT_NE(stsd, nullptr);
  ASSERT_EQ(stsd->TimecodeEntryCount(), 1);
  const TQTtmcdAtom& entry = *stsd->TimecodeEntries[0];
  EXPECT_EQ(entry.DataFormat, FourCC("tmcd"));
  EXPECT_EQ(entry.TimeScale, 12800u);  // 25 frames a second
  // 12800 / 512 = 25, which has to agree with the frame count on the next line.
  EXPECT_EQ(entry.FrameDuration, 512u);
  EXPECT_EQ(entry.NumberOfFrames, 25);
  EXPECT_EQ(entry.Offset, stsd->Offset + 16);
  EXPECT_NE(dynamic_cast<const TQTtcmiAtom*>(Find(file->root, "tcmi")), nullptr);
  // The same file also has a video track; choosing by handler subtype makes the lookup independent
  // of the track order.
  const TQTstsdAtom* video = SampleDescription(file->root, FourCC("vide"));
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(video->VideoDescriptionCount(), 1);
  EXPECT_EQ(video->VideoDescriptions[0].Width, 64);
  EXPECT_EQ(video->VideoDescriptions[0].Height, 48);
}

TEST(FixtureFilesTest, HintTrack) {
  const auto file = LoadFile("hinted.mp4");
  const TQTstsdAtom* stsd = SampleDescription(file->root, FourCC("hint"));
  ASSERT_NE(stsd, nullptr);
  ASSERT_EQ(stsd->HintEntryCount(), 1);
  const TMP4rtp_Box& entry = *stsd->HintEntries[0];
  // The type has a trailing space, since a four-character code needs all four bytes.
  EXPECT_EQ(entry.EntryType, FourCC("rtp "));
  ASSERT_FALSE(entry.Children.empty());
  const auto* tims = dynamic_cast<const TMP4timsBox*>(entry.Children[0].Atom.get());
  ASSERT_NE(tims, nullptr);
  EXPECT_EQ(tims->TimeScale, 90000u);
  // The entry starts 16 bytes into stsd, and its own fixed part takes 24: 8 of header, 6 reserved,
  // 2 of data reference index, 2 + 2 of versions and 4 of packet size.
  EXPECT_EQ(tims->Offset, stsd->Offset + 16 + 24);
  const auto* tref = dynamic_cast<const TMP4trefBox*>(Find(file->root, "tref"));
  ASSERT_NE(tref, nullptr);
  EXPECT_EQ(tref->GetSampleEntry(0)->ReferenceType, FourCC("hint"));
}

TEST(FixtureFilesTest, ProtectedVideoEntry) {
  const auto file = LoadFile("encrypted.mp4");
  const TQTstsdAtom* stsd = SampleDescription(file->root, FourCC("vide"));
  ASSERT_NE(stsd, nullptr);
  ASSERT_EQ(stsd->VideoDescriptionCount(), 1);
  // Protection replaces the entry's format with encv; the original one, avc1, is kept in frma.
  EXPECT_EQ(stsd->VideoDescriptions[0].DataFormat, FourCC("encv"));
  // Searching from stsd instead of the root limits the match to this track's sample description.
  const auto* frma = dynamic_cast<const TMP4frmaBox*>(Find(*stsd, "frma"));
  ASSERT_NE(frma, nullptr);
  EXPECT_EQ(frma->UnprotectedDataFormat, FourCC("avc1"));
  const auto* schm = dynamic_cast<const TMP4schmBox*>(Find(*stsd, "schm"));
  ASSERT_NE(schm, nullptr);
  EXPECT_EQ(schm->SchemeType, FourCC("cenc"));
  EXPECT_EQ(schm->SchemeVersion, 0x10000u);
}

TEST(FixtureFilesTest, UncompressedVideoEntry) {
  const auto file = LoadFile("v210.mov");
  const TQTstsdAtom* stsd = SampleDescription(file->root, FourCC("vide"));
  ASSERT_NE(stsd, nullptr);
  ASSERT_EQ(stsd->VideoDescriptionCount(), 1);
  EXPECT_EQ(stsd->VideoDescriptions[0].DataFormat, FourCC("v210"));
  EXPECT_EQ(stsd->VideoDescriptions[0].Width, 64);
  EXPECT_EQ(stsd->VideoDescriptions[0].Depth, 24);
  const auto* fiel = dynamic_cast<const TMP4fielBox*>(Find(*stsd, "fiel"));
  ASSERT_NE(fiel, nullptr);
  EXPECT_EQ(fiel->FieldCount, 1);
}

TEST(FixtureFilesTest, FragmentsAndRandomAccess) {
  const auto file = LoadFile("fragmented.mp4");
  const auto* trex = dynamic_cast<const TMP4trexBox*>(Find(file->root, "trex"));
  ASSERT_NE(trex, nullptr);
  EXPECT_EQ(trex->TrackID, 1u);
  const auto* tfhd = dynamic_cast<const TMP4tfhdBox*>(Find(file->root, "tfhd"));
  ASSERT_NE(tfhd, nullptr);
  EXPECT_EQ(tfhd->TrackID, 1u);
  const auto* trun = dynamic_cast<const TMP4trunBox*>(Find(file->root, "trun"));
  ASSERT_NE(trun, nullptr);
  // Without this check, a run of zero samples with no entries would satisfy the comparison below.
  EXPECT_GT(trun->SampleCount, 0u);
  EXPECT_EQ(trun->Entries.size(), trun->SampleCount);
  const auto* tfra = dynamic_cast<const TMP4tfraBox*>(Find(file->root, "tfra"));
  ASSERT_NE(tfra, nullptr);
  ASSERT_EQ(tfra->Entries.size(), tfra->NumberOfEntries);
  ASSERT_FALSE(tfra->Entries.empty());
  EXPECT_EQ(tfra->Entries[0].MoofOffset, 0xC48u);
  const auto* mfro = dynamic_cast<const TMP4mfroBox*>(Find(file->root, "mfro"));
  ASSERT_NE(mfro, nullptr);
  // The size covers the whole mfra box, mfro included, so a reader at the end of the file can step
  // back 67 bytes to its start.
  EXPECT_EQ(mfro->MfraSize, 67u);
}

TEST(FixtureFilesTest, FastStartMovieBeforeItsMedia) {
  const auto file = LoadFile("faststart.mp4");
  // Guards the index below. With moov at index 1, just one top-level atom comes before it.
  ASSERT_GE(file->root.Children.size(), 3u);
  EXPECT_EQ(file->root.Children[1].TypeText, "moov");
  const auto* avcC = dynamic_cast<const TMP4avcCBox*>(Find(file->root, "avcC"));
  ASSERT_NE(avcC, nullptr);
  EXPECT_EQ(avcC->SequenceParameters.size(), 1u);
  EXPECT_EQ(avcC->PictureParameters.size(), 1u);
  const auto* esds = dynamic_cast<const TMP4esdsBox*>(Find(file->root, "esds"));
  ASSERT_NE(esds, nullptr);
  EXPECT_EQ(esds->DescriptorTag, 3);
  EXPECT_EQ(esds->ES_ID, 2);
  const TQTstsdAtom* sound = SampleDescription(file->root, FourCC("soun"));
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->SoundDescriptionCount(), 1);
  EXPECT_EQ(sound->SoundDescriptions[0].SampleRate, 48000u);
}

}  // namespace
