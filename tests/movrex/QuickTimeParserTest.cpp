// The sniffer and the parser's top-level walk and media information, on
// files built in code.

#include "modules/movrex/QuickTimeParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "movrex/MovieBuilder.h"
#include "movrex/MovrexTestSupport.h"

using namespace movies;

namespace {

Bytes Repeat(const Bytes& atom, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out = cat({out, atom});
  return out;
}

struct TSniffCase {
  const char* Name;
  Bytes File;
  bool Recognised;
};

// A movie or media data atom among the first 31 is enough, even an empty one. After 30 free atoms
// the movie is the 31st and counts; after 31 it is the 32nd and is not looked at.
TEST(IsQTTest, LooksAtTheFirst31TopLevelAtomsForMovieOrMediaData) {
  const Bytes free = box("free", zeros(8));
  // The type is judged before the size is used to step on, so a zero size on moov does no harm. On
  // free it makes a step of 0 bytes: the same header is read until the 31 looks are used up, and
  // the moov behind it is never seen. The free atom resized to 100 stands in a file of 24 bytes,
  // so the step lands past the end.
  const TSniffCase cases[] = {
      {"ftyp then moov", cat({ftyp(), box("moov", {mvhd()})}), true},
      {"mdat first", mdat(), true},
      {"30 free atoms then moov", cat({Repeat(free, 30), box("moov", {})}), true},
      {"31 free atoms then moov", cat({Repeat(free, 31), box("moov", {})}), false},
      {"64-bit sizes", cat({box64("free", {zeros(4)}), box64("mdat", {})}), true},
      {"zero size on a movie", cat({u32(0), text("moov")}), true},
      {"zero size reads the same header again", cat({u32(0), text("free"), box("moov", {})}), false},
      {"an atom that ends beyond the file", cat({resized(free, 100), box("moov", {})}), false},
      {"a header cut short", cat({ftyp(), u32(8), text("mo")}), false},
      {"a 64-bit size cut short", cat({u32(1), text("free"), u32(0)}), false},
      {"text", text("Hello, world. This is not a movie at all."), false},
      {"empty", {}, false},
  };
  const std::string folder = TestFolder();
  for (const TSniffCase& c : cases) {
    WriteBytes(folder + "file.mov", c.File);
    EXPECT_EQ(IsQT(folder + "file.mov"), c.Recognised) << c.Name;
  }
  // A missing file and a folder must give false without an exception, so a caller can sniff a path
  // it has not checked.
  EXPECT_FALSE(IsQT(folder + "missing.mov"));
  EXPECT_FALSE(IsQT(folder)) << "a folder";
}

// Expected is the full list of lines in order, so an extra line fails a case as surely as a
// missing one.
struct TWalkCase {
  const char* Name;
  Bytes File;
  TLines Expected;
};

// Cases of the top-level walk: where it ends and what it reports.
TEST(QuickTimeParserTest, TopLevelWalkEndsAtFaultsWithOneClearLine) {
  // The damage starts at byte 32, 0x20. A cut header is reported by the length of the file: 2 more
  // bytes give 0x22, 4 give 0x24, and 12 bytes of a 16-byte header give 0x2C.
  const Bytes head = cat({ftyp(), mdat()});  // 20 + 12 bytes
  const std::string mdatIndex = "Info [502] QT mdat atom order index = 1";
  // A bad length is reported at the byte after the header, not at the atom's start: 0x20 + 8 =
  // 0x28 with a 32-bit size, 0x20 + 16 = 0x30 with a 64-bit one. A 64-bit size with its top bit
  // set is negative as a signed number and counts as zero length. An mdat cut short still gets its
  // index line before the error.
  const TWalkCase cases[] = {
      {"last atom ends at the end of the file", head, {mdatIndex}},
      {"file ends inside the size field", cat({head, u16(8)}),
       {mdatIndex, "Error [401] Cannot read atom type from file. End of file reached at 0x00000022 ."}},
      {"file ends 4 bytes into the header", cat({head, u32(8)}),
       {mdatIndex, "Error [401] Cannot read atom type from file. End of file reached at 0x00000024 ."}},
      {"file ends inside the 64-bit size", cat({head, u32(1), text("free"), u32(0)}),
       {mdatIndex, "Error [402] Incomplete atom. End of file reached at 0x0000002C ."}},
      {"zero size after a 24-byte atom", cat({box("ftyp", {text("qt  "), u32(0), text("qt  "), zeros(4)}), u32(0),
                                              text("free"), zeros(8)}),
       {"Error [730] Atom with zero length found at 0x00000020 ."}},
      {"negative 64-bit size", cat({head, u32(1), text("free"), u64(0x8000000000000000ull), zeros(4)}),
       {mdatIndex, "Error [730] Atom with zero length found at 0x00000030 ."}},
      {"size below the header", cat({head, u32(4), text("free"), zeros(8)}),
       {mdatIndex, "Error [730] Atom with invalid length found at 0x00000028 ."}},
      {"64-bit size below its header", cat({head, u32(1), text("moov"), u64(12), zeros(8)}),
       {mdatIndex, "Error [730] Atom with invalid length found at 0x00000030 ."}},
      {"truncated media data", cat({ftyp(), resized(mdat(10), 5000)}),
       {mdatIndex, "Error [402] Incomplete atom. End of file reached at 0x00000026 ."}},
      {"the walk steps over unknown atoms and free space",
       cat({ftyp(), box("wide", {}), box("free", zeros(3)), box("skip", zeros(1)), box("junk", zeros(2)), mdat()}),
       {"Info [502] QT mdat atom order index = 5"}},
      {"64-bit media data", cat({ftyp(), box64("mdat", {zeros(40)})}), {mdatIndex}},
  };
  const std::string file = TestFolder() + "walk.mov";
  // One run serves all cases, so each Parse must start afresh: a line left from the last file
  // would spoil the next comparison.
  TMovrexRun run;
  for (const TWalkCase& c : cases) {
    WriteBytes(file, c.File);
    EXPECT_EQ(run.Parse(file), c.Expected) << c.Name;
  }
}

// A movie whose `damaged` child stands last at one level of the tree: in the
// movie, a track, its media, media information or sample table.
std::vector<Bytes> DamageAtEveryLevel(const Bytes& damaged) {
  // The index in the result is the depth, from 0 for moov to 4 for stbl, and the tables of the
  // test below rely on this order. The containers around the damaged atom keep their correct
  // sizes, so only the child is at fault.
  const Bytes media = cat({mdhd(), hdlr("mhlr", "vide")});
  return {
      box("moov", {mvhd(), damaged}),
      box("moov", {mvhd(), box("trak", {tkhd(1), damaged})}),
      box("moov", {mvhd(), box("trak", {tkhd(1), box("mdia", {mdhd(), damaged})})}),
      box("moov", {mvhd(), box("trak", {tkhd(1), box("mdia", {media, box("minf", {vmhd(), damaged})})})}),
      box("moov", {mvhd(), box("trak", {tkhd(1), box("mdia", {media, box("minf", {vmhd(), box("stbl", {stts(), damaged})})})})}),
  };
}

// Zero-size, undersized and oversized atoms at every level of the movie give
// one clear line each and the rest of the file is still read.
TEST(QuickTimeParserTest, DamagedAtomsAtEveryLevelGiveOneClearLine) {
  // The first mdat has 12 bytes, so moov is at 0x0C; its 8-byte header and the 108 bytes of mvhd
  // put trak at 0x80. The number in brackets is the place among the parent's children, from 0, so
  // a trak after mvhd is trak[1].
  const char* const containers[] = {"moov (Offset: 0x000000000000000C)", "moov-trak[1] (Offset: 0x0000000000000080)",
                                    "moov-trak[1]-mdia (Offset: 0x00000000000000E4)",
                                    "moov-trak[1]-mdia-minf (Offset: 0x000000000000012D)",
                                    "moov-trak[1]-mdia-minf-stbl (Offset: 0x0000000000000149)"};
  // Inside a container a zero length is reported at the container's own offset, so these repeat
  // the offsets above. At the top level it is the byte after the header.
  const char* const zeroPositions[] = {"0000000C", "00000080", "000000E4", "0000012D", "00000149"};
  const char* const incomplete[] = {"[208] Incomplete moov", "[219] Incomplete trak", "[206] Incomplete mdia",
                                    "[207] Incomplete minf", "[211] Incomplete stbl"};
  // An stts that announces 5 entries and holds none. Its size stays 0, becomes 4, which is less
  // than the 8-byte header, or becomes 0x7FFFFFF0, which is 16 below 2 GiB and so not refused as
  // too large.
  const Bytes stts5 = cat({u32(0), text("stts"), fullbox(0, 0), u32(5)});
  const std::vector<Bytes> zeroSize = DamageAtEveryLevel(stts5);
  const std::vector<Bytes> underSize = DamageAtEveryLevel(resized(stts5, 4));
  const std::vector<Bytes> overSize = DamageAtEveryLevel(resized(stts5, 0x7FFFFFF0));
  const std::string file = TestFolder() + "levels.mov";
  TMovrexRun run;
  // Returns the lines left once the information lines, whose numbers start with 5, are taken out.
  // The search covers the whole line, so a path with trak[5] would be dropped too; the paths here
  // have index 1. The second mdat makes the walk go on after the movie: if a damaged child upset
  // the top-level position, a further error would show.
  const auto damageLines = [&](const Bytes& movie) {
    WriteBytes(file, cat({mdat(), movie, mdat()}));
    TLines lines;
    for (const std::string& line : run.Parse(file)) {
      if (line.find("[5") == std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  for (size_t level = 0; level < zeroSize.size(); ++level) {
    SCOPED_TRACE(containers[level]);
    EXPECT_EQ(damageLines(zeroSize[level]),
              TLines{std::string("Error [730] Atom with zero length found at 0x") + zeroPositions[level] + " ."});
    // An undersized child is charged to its parent, which is reported incomplete; the containers
    // further up stay silent.
    EXPECT_EQ(damageLines(underSize[level]),
              TLines{std::string("Error ") + incomplete[level] + " atom. Atom path: " + containers[level]});
    // Oversized: where the type is known, the atom reads the bytes there are
    // and reports itself short; elsewhere it is kept as header only.
    const TLines over = damageLines(overSize[level]);
    // The offset is that of stbl, 0x149, plus its 8-byte header and the 24 bytes of the intact
    // stts before this one.
    EXPECT_EQ(over, level == 4 ? TLines{"Error [215] Incomplete stts atom. Atom path: "
                                        "moov-trak[1]-mdia-minf-stbl-stts (Offset: 0x0000000000000169)"}
                               : TLines{});
  }
}

// A movie read whole reports its own lines first, then its index, then the
// end of the file; its media information still comes.
TEST(QuickTimeParserTest, TruncatedMovieIsReadFromTheBytesThereAre) {
  // The cut leaves the moov header, all 108 bytes of mvhd and 4 bytes of the trak header. The
  // movie starts at 32, so the file ends at 32 + 120 = 152, 0x98. The whole mvhd still gives a
  // duration, but the track is lost and no track line follows.
  const Bytes movie = box("moov", {mvhd(), videoTrack(1)});
  const std::string file = TestFolder() + "cut.mov";
  WriteBytes(file, cat({ftyp(), mdat(), head(movie, 8 + 108 + 4)}));
  TMovrexRun run;
  const TLines lines = run.Parse(file);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Info [502] QT mdat atom order index = 1");
  EXPECT_EQ(lines[1], "Error [208] Incomplete moov atom. Atom path: moov (Offset: 0x0000000000000020)");
  EXPECT_EQ(lines[2], "Info [501] QT moov atom order index = 2");
  EXPECT_EQ(lines[3], "Error [402] Incomplete atom. End of file reached at 0x00000098 .");
  EXPECT_EQ(lines[4], "Info [503] QT moov mvhd - Version = 0");
  EXPECT_EQ(lines.back(), "Info [511] QT Duration = 00:00:03.00");
}

// A size field cannot make the parser allocate or read more than the file
// holds: a 1 KB file that claims a 1.5 GB movie is read from its 1 KB.
TEST(QuickTimeParserTest, HugeDeclaredSizesAreBoundedByTheFile) {
  // The real movie has 8 + 108 + 1024 = 1140 bytes, the 0x474 of the end-of-file text. Its
  // children end just where the file does, so moov itself is not reported incomplete, unlike the
  // movie cut inside a track above.
  const std::string file = TestFolder() + "claims.mov";
  WriteBytes(file, resized(box("moov", {mvhd(), box("free", zeros(1016))}), 0x60000000u));
  TMovrexRun run;
  TLines lines = run.Parse(file);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Info [501] QT moov atom order index = 0");
  EXPECT_EQ(lines[1], "Error [402] Incomplete atom. End of file reached at 0x00000474 .");
  EXPECT_EQ(lines.back(), "Info [511] QT Duration = 00:00:03.00");

  // 2 GiB and more is kept as header only, in either size form.
  struct {
    Bytes File;
    TLines Expected;
  } const tooLarge[] = {
      {cat({ftyp(), u32(1), text("moov"), u64(int64_t{1} << 31), mvhd()}),
       {"Error [201] Atom too large to be read: moov atom of 2147483648 bytes found at 0x00000014 .",
        "Error [402] Incomplete atom. End of file reached at 0x00000090 ."}},
      {cat({ftyp(), resized(box("moov", {mvhd()}), 0xFFFFFFF0u)}),
       {"Error [201] Atom too large to be read: moov atom of 4294967280 bytes found at 0x00000014 .",
        "Error [402] Incomplete atom. End of file reached at 0x00000088 ."}},
  };
  for (const auto& c : tooLarge) {
    WriteBytes(file, c.File);
    EXPECT_EQ(run.Parse(file), c.Expected);
    // The count has to stop the test when it is wrong, because the next line indexes the second
    // child.
    ASSERT_EQ(run.Parser().GetRootAtom()->Children.size(), 2u);
    EXPECT_TRUE(run.Parser().GetRootAtom()->Children[1].Atom->Children.empty());
  }
}

// The index is the place among all top-level atoms, from 0, so ftyp shifts the others although it
// has no line of its own. Offset is the atom's first byte: 20 + 12 = 32.
TEST(QuickTimeParserTest, OrderIndexesCountEveryTopLevelAtom) {
  const std::string file = TestFolder() + "order.mov";
  WriteBytes(file, cat({ftyp(), mdat(), box("moov", {mvhd({.NextTrackID = 1})})}));
  TMovrexRun run;
  const TLines lines = run.Parse(file);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Info [502] QT mdat atom order index = 1");
  EXPECT_EQ(lines[1], "Info [501] QT moov atom order index = 2");
  EXPECT_EQ(run.Parser().GetRootAtom()->Children[2].Atom->Offset, 32);
}

struct TMovieHeaderCase {
  const char* Name;
  TMovieHeader Header;
  TLines Expected;
  long double Duration;
};

// Each file is a lone moov holding only mvhd. The tracks count is NextTrackID less 1, not a count
// of trak atoms: 3 gives 2 with no track in the file, and 0 gives -1.
TEST(QuickTimeParserTest, MovieHeaderLines) {
  // Times count seconds from the start of 1904, so 86400 + 3661 is 2 January, 01:01:01. The rate
  // prints its upper 16 bits as a signed number, a dot, then its lower 16 bits in decimal:
  // 0x00018000 gives 1.32768. In the last case the fields print signed while the duration is
  // worked out unsigned: 4294967295 / 2147483648 is just under 2 seconds, and the hundredths are
  // cut off, not rounded, to 01.99.
  const TMovieHeaderCase cases[] = {
      {"three seconds, rate 1.5, half volume, two tracks",
       {.TimeScale = 600, .Duration = 1800, .NextTrackID = 3, .CreationTime = 86400 + 3661,
        .ModificationTime = 2 * 86400, .PreferredRate = 0x00018000, .PreferredVolume = 0x0080},
       {"Info [503] QT moov mvhd - Version = 0", "Info [504] QT moov mvhd - Creation Time = 01/02/04 01:01:01",
        "Info [505] QT moov mvhd - Modification Time = 01/03/04 00:00:00", "Info [506] QT moov mvhd - Time Scale = 600",
        "Info [507] QT moov mvhd - Duration = 1800", "Info [508] QT moov mvhd - Preferred Rate = 1.32768",
        "Info [509] QT moov mvhd - Preferred Volume = 128", "Info [510] QT moov mvhd - Tracks Count = 2",
        "Info [511] QT Duration = 00:00:03.00"},
       3.0L},
      {"time scale 0 leaves the duration at 0",
       {.TimeScale = 0, .Duration = 1800, .NextTrackID = 1, .PreferredRate = 0xFFFF0000},
       {"Info [503] QT moov mvhd - Version = 0", "Info [504] QT moov mvhd - Creation Time = 01/01/04 00:00:00",
        "Info [505] QT moov mvhd - Modification Time = 01/01/04 00:00:00", "Info [506] QT moov mvhd - Time Scale = 0",
        "Info [507] QT moov mvhd - Duration = 1800", "Info [508] QT moov mvhd - Preferred Rate = -1.0",
        "Info [509] QT moov mvhd - Preferred Volume = 256", "Info [510] QT moov mvhd - Tracks Count = 0",
        "Info [511] QT Duration = 00:00:00.00"},
       0.0L},
      {"a day and a half at 1 kHz, unsigned values beyond 2^31 printed signed",
       {.TimeScale = 0x80000000u, .Duration = 0xFFFFFFFFu, .NextTrackID = 0},
       {"Info [503] QT moov mvhd - Version = 0", "Info [504] QT moov mvhd - Creation Time = 01/01/04 00:00:00",
        "Info [505] QT moov mvhd - Modification Time = 01/01/04 00:00:00",
        "Info [506] QT moov mvhd - Time Scale = -2147483648", "Info [507] QT moov mvhd - Duration = -1",
        "Info [508] QT moov mvhd - Preferred Rate = 1.0", "Info [509] QT moov mvhd - Preferred Volume = 256",
        "Info [510] QT moov mvhd - Tracks Count = -1", "Info [511] QT Duration = 00:00:01.99"},
       0xFFFFFFFFu / static_cast<long double>(0x80000000u)},
  };
  const std::string file = TestFolder() + "header.mov";
  TMovrexRun run;
  for (const TMovieHeaderCase& c : cases) {
    WriteBytes(file, box("moov", {mvhd(c.Header)}));
    TLines lines = run.Parse(file);
    ASSERT_FALSE(lines.empty()) << c.Name;
    EXPECT_EQ(lines.front(), "Info [501] QT moov atom order index = 0") << c.Name;
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.Expected) << c.Name;
    // Compared without tolerance, which works because 3, 0 and a division by 2^31 all have exact
    // binary values.
    EXPECT_EQ(run.Parser().GetDuration(), c.Duration) << c.Name;
  }
}

// A 64-bit movie header: its duration is printed with all its digits.
TEST(QuickTimeParserTest, VersionOneMovieHeaderLines) {
  const std::string file = TestFolder() + "v1.mov";
  // 100000 seconds at 90000 units each make 9000000000 units, more than 32 bits hold. They are one
  // day and 13600 seconds, printed with the days in brackets as (1)03:46:40.00.
  WriteBytes(file, box("moov", {mvhd64(86400, 90000, 100000ull * 90000, 2)}));
  TMovrexRun run;
  // The extra parentheses keep the macro from taking the commas inside the braces as separators of
  // its own arguments.
  EXPECT_EQ(run.Parse(file),
            (TLines{"Info [501] QT moov atom order index = 0", "Info [503] QT moov mvhd - Version = 1",
                    "Info [504] QT moov mvhd - Creation Time = 01/02/04 00:00:00",
                    "Info [505] QT moov mvhd - Modification Time = 01/02/04 00:00:00",
                    "Info [506] QT moov mvhd - Time Scale = 90000", "Info [507] QT moov mvhd - Duration = 9000000000",
                    "Info [508] QT moov mvhd - Preferred Rate = 1.0", "Info [509] QT moov mvhd - Preferred Volume = 256",
                    "Info [510] QT moov mvhd - Tracks Count = 1", "Info [511] QT Duration = (1)03:46:40.00"}));
  EXPECT_EQ(run.Parser().GetDuration(), 100000.0L);
}

// The number after trak counts the trak atoms from 1 and is not the track ID: the third has no
// media and gives no line but is counted, so the timecode track with ID 3 prints as trak 4. Lines
// follow the order of the atoms in the file, so the header's lines come last here, where mvhd
// stands behind the tracks.
TEST(QuickTimeParserTest, TrackLinesByHandlerSubtype) {
  const std::string file = TestFolder() + "tracks.mov";
  const Bytes sound = track(2, "soun", smhd(), stsd(2, {soundEntry("sowt", 2, 16, 48000), soundEntry("twos", 1, 8, 22050)}));
  const Bytes timecode = track(3, "tmcd", box("gmhd", {}), stsd(1, {timecodeEntry(25, 1, 25)}));
  const Bytes noMedia = box("trak", {tkhd(4)});
  // The length is given because a string_view made from the bare literal would end at the first
  // zero byte and be empty. A subtype of four zero bytes gives no line at all.
  const Bytes zeroSubtype = track(5, std::string_view("\0\0\0\0", 4), vmhd(), stsd(0, {}));
  WriteBytes(file, box("moov", {videoTrack(1, 320, 240), sound, noMedia, timecode, zeroSubtype, mvhd({.NextTrackID = 6})}));
  TMovrexRun run;
  const TLines lines = run.Parse(file);
  const TLines expected{
      "Info [501] QT moov atom order index = 0",
      "Info [512] QT moov mvhd trak 1 mdia hdlr - Component Sub Type = 'vide'",
      "Info [514] QT moov mvhd trak 1 mdia minf stbl stsd - Video Descriptors Count = 1",
      "Info [515] QT moov mvhd trak 1 mdia minf stbl stsd - Video Descriptor # 1 Data Format = 'avc1'",
      "Info [516] QT moov mvhd trak 1 mdia minf stbl stsd - Video Descriptor # 1 Vendor = 'appl'",
      "Info [517] QT moov mvhd trak 1 mdia minf stbl stsd - Video Descriptor # 1 Width = 320",
      "Info [518] QT moov mvhd trak 1 mdia minf stbl stsd - Video Descriptor # 1 Height = 240",
      "Info [512] QT moov mvhd trak 2 mdia hdlr - Component Sub Type = 'soun'",
      "Info [519] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptors Count = 2",
      "Info [520] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 1 Data Format = 'sowt'",
      "Info [521] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 1 Vendor = '    '",
      "Info [522] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 1 Number Of Channels = 2",
      "Info [523] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 1 Sample Size = 16",
      "Info [524] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 1 Sample Rate = 48000",
      "Info [520] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 2 Data Format = 'twos'",
      "Info [521] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 2 Vendor = '    '",
      "Info [522] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 2 Number Of Channels = 1",
      "Info [523] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 2 Sample Size = 8",
      "Info [524] QT moov mvhd trak 2 mdia minf stbl stsd - Sound Descriptor # 2 Sample Rate = 22050",
      "Info [512] QT moov mvhd trak 4 mdia hdlr - Component Sub Type = 'tmcd'",
      "Info [525] QT moov mvhd trak 4 mdia minf stbl stsd - Timecode Descriptors Count = 1",
      "Info [526] QT moov mvhd trak 4 mdia minf stbl stsd - Timecode Descriptor # 1 Data Format = 'tmcd'",
      "Info [527] QT moov mvhd trak 4 mdia minf stbl stsd - Timecode Descriptor # 1 Time Scale = 25",
      "Info [528] QT moov mvhd trak 4 mdia minf stbl stsd - Timecode Descriptor # 1 Frame Duration = 1",
      "Info [529] QT moov mvhd trak 4 mdia minf stbl stsd - Timecode Descriptor # 1 Number Of Frames = 25",
  };
  EXPECT_EQ(lines, Concat(expected, DefaultMovieHeaderLines(5)));
}

// A sparse file of more than 4 GiB: a 64-bit mdat of 5 GiB before the
// movie, and a header cut short after it. The positions in the texts and in
// the path texts keep all their digits.
TEST(QuickTimeParserTest, OffsetsBeyond4GiBPrintWithAllTheirDigits) {
  const std::string folder = TestFolder();
  const std::string file = folder + "sparse.mov";
  // The size includes the 16-byte header of the mdat, so the movie starts at 20 + 0x140000000 =
  // 0x140000014.
  const int64_t mdatSize = int64_t{5} << 30;
  const int64_t moovPosition = 20 + mdatSize;
  const Bytes movie = box("moov", {mvhd({.NextTrackID = 5}), videoTrack(1)});
  {
    // Only the two ends are written; Truncate sets the length between them. The block ends the
    // life of `out` before the parser opens the file.
    TBinaryFile out;
    ASSERT_TRUE(out.Open(file, TFileMode::CreateAlways));
    const Bytes start = cat({ftyp(), u32(1), text("mdat"), u64(static_cast<uint64_t>(mdatSize))});
    ASSERT_TRUE(out.WriteAt(0, start.data(), static_cast<int64_t>(start.size())));
    ASSERT_TRUE(out.Truncate(moovPosition));
    const Bytes end = cat({movie, u32(8)});
    ASSERT_TRUE(out.WriteAt(moovPosition, end.data(), static_cast<int64_t>(end.size())));
  }
  TMovrexRun run;
  const TLines lines = run.Parse(file);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Info [502] QT mdat atom order index = 1");
  EXPECT_EQ(lines[1], "Info [501] QT moov atom order index = 2");
  // The position depends on the size of the built movie, so the text is put together here. Other
  // texts pad to eight digits; this position has nine, so a plain %llX matches.
  char endOfFile[96];
  std::snprintf(endOfFile, sizeof endOfFile,
                "Error [401] Cannot read atom type from file. End of file reached at 0x%llX .",
                static_cast<long long>(moovPosition + static_cast<int64_t>(movie.size()) + 4));
  EXPECT_EQ(lines[2], endOfFile);
  EXPECT_NE(lines[2].find("at 0x1400"), std::string::npos) << "all nine digits";
  EXPECT_EQ(run.Validate(), TLines{"Warning [702] mvhd atom has invalid NextTrackID value = 5 . trak atoms count = 1. "
                                   "Atom path:moov-mvhd (Offset: 0x000000014000001C)"});
  // A failed ASSERT above returns before this and leaves the folder in place.
  std::filesystem::remove_all(folder);
}

// A load given up stops at the next atom, at the top level and inside a
// container, and fails without the media information; a load given up
// before it starts reads nothing.
TEST(QuickTimeParserTest, GivenUpLoadStopsAtTheNextAtom) {
  const Bytes shortHeader = box("tkhd", {zeros(8)});  // reports 218, incomplete
  const struct {
    const char* Name;
    int32_t GiveUpAt;  // -1: before the load
    Bytes File;
    TLines Expected;
    std::vector<size_t> ChildCounts;  // of the root, then of its last child
  } cases[] = {
      {"before the load", -1, cat({mdat(), box("moov", {mvhd()})}), {}, {0}},
      {"at the top level", 502, cat({mdat(), box("moov", {mvhd()}), mdat()}),
       {"Info [502] QT mdat atom order index = 0"}, {1, 0}},
      {"inside the movie", 218,
       cat({mdat(), box("moov", {box("trak", {shortHeader, box("free", {})}), videoTrack(2)}), mdat()}),
       {"Info [502] QT mdat atom order index = 0",
        "Error [218] Incomplete tkhd atom. Atom path: moov-trak[0]-tkhd (Offset: 0x000000000000001C)"},
       {2, 1}},
  };
  const std::string file = TestFolder() + "given-up.mov";
  for (const auto& c : cases) {
    WriteBytes(file, c.File);
    // A stop request cannot be taken back, so each case has its own recorder. It is declared
    // before the parser that reports to it, and so outlives it.
    TGivingUpRecorder recorder;
    recorder.GiveUpAt = c.GiveUpAt;
    if (c.GiveUpAt < 0) recorder.Source.request_stop();
    TQuickTimeParser parser;
    parser.SetReportFunction(&TGivingUpRecorder::Record, &recorder);
    EXPECT_EQ(parser.LoadFile(file, recorder.Source.get_token()), E_FAIL) << c.Name;
    EXPECT_EQ(RecordedLines(recorder.Recorder), c.Expected) << c.Name;
    // What was read stays in the tree after a failed load. Even a load given up before it starts
    // leaves a root, without children.
    const TQTBaseAtom& root = *parser.GetRootAtom();
    ASSERT_EQ(root.Children.size(), c.ChildCounts[0]) << c.Name;
    if (c.ChildCounts.size() > 1) {
      EXPECT_EQ(root.Children.back().Atom->Children.size(), c.ChildCounts[1]) << c.Name;
    }
    EXPECT_EQ(parser.GetDuration(), 0) << c.Name;
  }
}

// Unloading drops both the duration and the tree: the root is then null, unlike after a load that
// was given up.
TEST(QuickTimeParserTest, UnloadAndFailures) {
  const std::string folder = TestFolder();
  TMovrexRun run;
  WriteBytes(folder + "a.mov", box("moov", {mvhd()}));
  run.Parse(folder + "a.mov");
  EXPECT_EQ(run.Parser().GetDuration(), 3.0L);
  EXPECT_EQ(run.Parser().UnloadFile(), S_OK);
  EXPECT_EQ(run.Parser().GetDuration(), 0.0L);
  EXPECT_EQ(run.Parser().GetRootAtom(), nullptr);

  // Made after the successful load, so that it collects only the line of the failed one.
  DebugLines debug;
  EXPECT_EQ(run.Parser().LoadFile(folder + "missing.mov"), E_FAIL);
  EXPECT_EQ(debug.Lines(), TLines{"rqx: Error in TQuickTimeParser.LoadFile call..."});

  // Without a callback Report fails, but the load does not depend on that: it still succeeds and
  // works out the duration.
  TQuickTimeParser silent;
  EXPECT_EQ(silent.Report(6, 1, "lost", 501), E_FAIL) << "no report callback";
  EXPECT_EQ(silent.LoadFile(folder + "a.mov"), S_OK);
  EXPECT_EQ(silent.GetDuration(), 3.0L);
}

}  // namespace
