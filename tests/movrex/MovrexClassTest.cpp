// The structural validator on movies built in code.

#include "modules/movrex/MovrexClass.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TestSupport.h"
#include "movrex/MovieBuilder.h"
#include "movrex/MovrexTestSupport.h"

using namespace movies;

namespace {

// The lines without the offset part of their path texts.
TLines WithoutOffsets(TLines lines) {
  // Matches a blank and the bracketed offset of exactly 16 upper-case hex digits. The static
  // object is compiled once, although this runs for every case.
  static const std::regex offset(R"( \(Offset: 0x[0-9A-F]{16}\))");
  for (std::string& line : lines) line = std::regex_replace(line, offset, "");
  return lines;
}

// The number after trak is the track ID, not the position: a track without a tkhd shows up as
// trak[0], and two tracks with the same ID share one path. These texts therefore hold only for
// files whose track has ID 1.
const std::string kStsd = "moov-trak[1]-mdia-minf-stbl-stsd";
const std::string kStbl = "moov-trak[1]-mdia-minf-stbl-";

// A movie with one track of `subtype` whose sample table holds `stsdBox` and
// `tables`, behind an ftyp and an mdat.
Bytes OneTrackFile(std::string_view subtype, const Bytes& mediaHeader, const Bytes& stsdBox, const Bytes& tables) {
  // The mdat is needed even though no test reads its contents, because without one the validator
  // reports just that and leaves the movie alone. NextTrackID keeps its default of 2, which fits
  // the single track.
  return cat({ftyp(), mdat(), box("moov", {mvhd(), track(1, subtype, mediaHeader, stsdBox, tables)})});
}

// The sample table holds nothing but the stsd, so the findings can only come from the sound entry.
// Absent sample tables are not reported, as the 48 kHz case with no findings shows.
Bytes SoundFile(uint16_t channels, uint16_t sampleSize, uint32_t rate) {
  return OneTrackFile("soun", smhd(), stsd(1, {soundEntry("sowt", channels, sampleSize, rate)}), {});
}

// The video entry is valid and described once, so findings come from `tables` alone, and 1 is the
// highest description ID an stsc entry may use.
Bytes VideoTables(const Bytes& tables) {
  return OneTrackFile("vide", vmhd(), stsd(1, {videoEntry("avc1", 64, 48)}), tables);
}

// Expected holds all lines in the order they are reported, without offsets. An empty list means
// that the validator must stay silent.
struct TValidatorCase {
  const char* Name;
  Bytes File;
  TLines Expected;
};

// Each case builds a file, parses it and compares every reported line, so an additional finding
// fails a case just as a missing one does. When a check is added to the validator, the builders'
// default values must pass it, or unrelated cases will start to fail.
TEST(QuickTimeFileValidatorTest, Findings) {
  // Two tracks with IDs 1 and 2 need a next ID of 3; the default of 2 would not fit here.
  const Bytes valid = box("moov", {mvhd({.NextTrackID = 3}), videoTrack(1), videoTrack(2)});
  // The checks are independent, so one value can give two lines: a sample rate of 0 is an error as
  // zero and a warning as unknown, both under 717. An stsd without entries likewise gives 710 once
  // in general and once for the video track. The order checks want strictly rising values: in 0,
  // 5, 5 the stss entry #2 fails because it equals #1, and the leading 0 passes, while a first
  // chunk of 0 fails at entry #0. Description IDs are checked only against the upper end, so 2
  // fails with one description and 0 passes.
  const TValidatorCase cases[] = {
      {"a valid movie", cat({ftyp(), mdat(), valid}), {}},
      {"no movie", cat({ftyp(), mdat()}), {"Error [602] moov or cmov atom not found."}},
      {"no media data: the movie is not checked", cat({ftyp(), box("moov", {})}),
       {"Warning [610] mdat atom not found."}},
      {"a compressed movie is not checked", cat({box("cmov", zeros(8)), mdat()}), {}},
      {"a compressed movie beside a movie", cat({box("cmov", zeros(8)), mdat(), box("moov", {})}), {}},
      {"an empty movie", cat({mdat(), box("moov", {})}),
       {"Error [603] mvhd atom not found. Atom path:moov", "Error [611] trak atom not found. Atom path:moov"}},
      {"next track ID beyond the tracks",
       cat({mdat(), box("moov", {mvhd({.NextTrackID = 5}), videoTrack(1), videoTrack(2)})}),
       {"Warning [702] mvhd atom has invalid NextTrackID value = 5 . trak atoms count = 2. Atom path:moov-mvhd"}},
      {"zero movie time scale and duration", cat({mdat(), box("moov", {mvhd({.TimeScale = 0, .Duration = 0}), videoTrack(1)})}),
       {"Error [700] mvhd atom has invalid TimeScale value = 0. Atom path:moov-mvhd",
        "Error [701] mvhd atom has invalid Duration value = 0. Atom path:moov-mvhd"}},
      {"a track without header and media", cat({mdat(), box("moov", {mvhd(), box("trak", {box("edts", {})})})}),
       {"Error [608] tkhd atom not found. Atom path:moov-trak[0]", "Error [609] mdia atom not found. Atom path:moov-trak[0]"}},
      {"media without information", cat({mdat(), box("moov", {mvhd(), box("trak", {tkhd(1), box("mdia", {mdhd(0, 0)})})})}),
       {"Error [604] mdhd atom has invalid TimeScale value = 0. Atom path:moov-trak[1]-mdia-mdhd",
        "Error [605] mdhd atom has invalid Duration value = 0. Atom path:moov-trak[1]-mdia-mdhd",
        "Error [606] minf atom not found. Atom path:moov-trak[1]-mdia"}},
      {"media information without media header and handler",
       cat({mdat(), box("moov", {mvhd(), box("trak", {tkhd(1), box("mdia", {box("minf", {})})})})}),
       {"Error [612] Media Header Atom not found. Atom path:moov-trak[1]-mdia-minf",
        "Warning [607] hdlr atom not found. Atom path:moov-trak[1]-mdia-minf"}},
      {"a timecode track has no video or sound media header",
       OneTrackFile("tmcd", box("gmhd", {}), stsd(1, {timecodeEntry(25, 1, 25)}), {}),
       {"Error [612] Media Header Atom not found. Atom path:moov-trak[1]-mdia-minf"}},
      {"a timecode entry of zeros", OneTrackFile("tmcd", smhd(), stsd(1, {timecodeEntry(0, 0, 0)}), {}),
       {"Error [719] Timecode descriptor #0 of stsd atom has zero time scale value. Atom path:" + kStsd,
        "Error [720] Timecode descriptor #0 of stsd atom has zero frame duration value. Atom path:" + kStsd,
        "Error [721] Timecode descriptor #0 of stsd atom has zero number of frames value. Atom path:" + kStsd}},
      {"no sample descriptions", OneTrackFile("vide", vmhd(), stsd(0, {}), {}),
       {"Error [710] stsd atom has no description entries. Atom path:" + kStsd,
        "Error [710] stsd atom of video track has no description entries. Atom path:" + kStsd}},
      {"a video entry without size or format",
       OneTrackFile("vide", vmhd(), stsd(1, {videoEntry(std::string_view("\0\0\0\0", 4), 0, 0)}), {}),
       {"Error [711] Video descriptor #0 of stsd atom has no data format. Atom path:" + kStsd,
        "Error [712] Video descriptor #0 of stsd atom has zero width. Atom path:" + kStsd,
        "Error [713] Video descriptor #0 of stsd atom has zero height. Atom path:" + kStsd}},
      {"sound at 48 kHz", SoundFile(2, 16, 48000), {}},
      {"sound at 22.05 kHz", SoundFile(2, 16, 22050),
       {"Warning [717] Sound descriptor #0 of stsd atom has unknown sample rate value = 22050. Atom path:" + kStsd}},
      {"sound at 0 Hz", SoundFile(2, 16, 0),
       {"Error [717] Sound descriptor #0 of stsd atom has zero sample rate. Atom path:" + kStsd,
        "Warning [717] Sound descriptor #0 of stsd atom has unknown sample rate value = 0. Atom path:" + kStsd}},
      {"sound samples of 0 bits", SoundFile(2, 0, 48000),
       {"Error [716] Sound descriptor #0 of stsd atom has zero sample size. Atom path:" + kStsd,
        "Warning [716] Sound descriptor #0 of stsd atom has unknown sample size value = 0. Atom path:" + kStsd}},
      {"sound samples of 12 bits", SoundFile(2, 12, 48000),
       {"Warning [716] Sound descriptor #0 of stsd atom has unknown sample size value = 12. Atom path:" + kStsd}},
      {"sound without channels", SoundFile(0, 16, 48000),
       {"Error [715] Sound descriptor #0 of stsd atom has zero number of channels. Atom path:" + kStsd}},
      {"sound with 33 channels", SoundFile(33, 16, 48000),
       {"Warning [715] Sound descriptor #0 of stsd atom has unknown number of channels value = 33. Atom path:" + kStsd}},
      {"empty tables", VideoTables(cat({box("stts", {fullbox(0, 0), u32(0)}), box("stss", {fullbox(0, 0), u32(0)}),
                                         box("stsc", {fullbox(0, 0), u32(0)}), stsz(0, {}), stco({}),
                                         box("co64", {fullbox(0, 0), u32(0)})})),
       {"Error [726] stts atom has no entries. Atom path:" + kStbl + "stts",
        "Error [722] stss atom has no entries. Atom path:" + kStbl + "stss",
        "Error [706] stsc atom has no entries. Atom path:" + kStbl + "stsc",
        "Error [724] stsz atom has no default Sample Size entry and Sample Size table. Atom path:" + kStbl + "stsz",
        "Error [703] stco atom has no entries. Atom path:" + kStbl + "stco",
        "Error [600] co64 atom has no entries. Atom path:" + kStbl + "co64"}},
      {"zero entries", VideoTables(cat({box("stts", {fullbox(0, 0), u32(2), u32(1), u32(1), u32(0), u32(0)}),
                                        stsz(0, {7, 0}), stco({48, 0}),
                                        box("co64", {fullbox(0, 0), u32(2), u64(0), u64(48)})})),
       {"Error [727] stts atom has zero sample count entry #1. Atom path:" + kStbl + "stts",
        "Warning [728] stts atom has zero sample duration entry #1. Atom path:" + kStbl + "stts",
        "Error [725] stsz atom Sample Size entry #1 has zero value. Atom path:" + kStbl + "stsz",
        "Error [704] stco atom Chunk Offset entry #1 has zero value. Atom path:" + kStbl + "stco",
        "Error [601] co64 atom Chunk Offset entry #0 has zero value. Atom path:" + kStbl + "co64"}},
      {"a default sample size needs no table", VideoTables(stsz(512, {})), {}},
      {"sync samples out of order", VideoTables(box("stss", {fullbox(0, 0), u32(3), u32(0), u32(5), u32(5)})),
       {"Error [723] stss atom has invalid entry#2. Atom path:" + kStbl + "stss"}},
      {"first chunks 1, 5, 5", VideoTables(stsc({1, 5, 5})),
       {"Error [707] stsc atom entry #2 has invalid FirstChunk value = 5. Atom path:" + kStbl + "stsc"}},
      {"first chunk 0", VideoTables(stsc({0})),
       {"Error [707] stsc atom entry #0 has invalid FirstChunk value = 0. Atom path:" + kStbl + "stsc"}},
      // Compared in 64 bits, a first chunk of 2^31 follows 1.
      {"first chunk 2^31", VideoTables(stsc({1, 0x80000000u})), {}},
      {"description ID beyond the descriptions", VideoTables(stsc({1}, 2)),
       {"Error [709] stsc atom entry #0 has invalid Sample Descriptoion ID value = 2. Atom path:" + kStbl + "stsc"}},
      {"description ID 0", VideoTables(stsc({1}, 0)), {}},
      {"a zero samples-per-chunk",
       VideoTables(box("stsc", {fullbox(0, 0), u32(1), u32(1), u32(0), u32(1)})),
       {"Error [708] stsc atom entry #0 has zero Samples Per Chunk value. Atom path:" + kStbl + "stsc"}},
  };
  // All cases share this path, so each must write its file before it parses. The parser and its
  // recorded lines are new in each round, and nothing carries over from the case before.
  const std::string file = TestFolder() + "movie.mov";
  for (const TValidatorCase& c : cases) {
    WriteBytes(file, c.File);
    TMovrexRun run;
    run.Parse(file);
    // The case name goes into the message, since all rows run in one test and the line number
    // alone would not tell them apart.
    EXPECT_EQ(WithoutOffsets(run.Validate()), c.Expected) << c.Name;
  }
}

// Two tracks sharing an ID give a line each, with the full path texts.
TEST(QuickTimeFileValidatorTest, OverlappedTrackIDsGiveOneLinePerOtherTrack) {
  // Kept in a variable because its size is the distance between the two tracks.
  const Bytes first = videoTrack(1);
  const std::string file = TestFolder() + "ids.mov";
  WriteBytes(file, cat({ftyp(), mdat(), box("moov", {mvhd({.NextTrackID = 3}), first, videoTrack(1)})}));
  TMovrexRun run;
  run.Parse(file);
  // The first trak follows the ftyp (20 bytes), the mdat (12), the moov header (8) and the mvhd
  // (108), so it starts at 148. The tkhd comes 8 bytes later, at 156 or 0x9C, and the second one
  // lies a whole track of 440 bytes further, at 596 or 0x254.
  const int64_t firstTrack = 20 + 12 + 8 + 108;
  // Both lines name the same track ID and path, so only the offset tells which track is meant.
  // This is why the offsets are not stripped here.
  char expected[2][160];
  for (int i = 0; i < 2; ++i) {
    std::snprintf(expected[i], sizeof expected[i],
                  "Error [729] tkhd atom has overlapped TrackID = 1. Atom path:moov-trak[1]-tkhd (Offset: 0x%.16llX)",
                  static_cast<long long>(firstTrack + 8 + i * static_cast<int64_t>(first.size())));
  }
  EXPECT_EQ(run.Validate(), (TLines{expected[0], expected[1]}));
}

// A check given up (its worker is being freed) ends at the next entry and
// the next atom: a table of faulty entries gives one line, and the tracks
// after it are not checked.
TEST(QuickTimeFileValidatorTest, GivenUpCheckEndsAtTheNextEntry) {
  // The fixed size of 0 makes the validator go through the table, where ten zero entries would
  // otherwise give ten lines. The empty trak that follows in the movie would add errors for its
  // lacking tkhd and mdia, so the single expected line proves that both loops end early.
  const Bytes sizes = box("stsz", {fullbox(0, 0), u32(0), u32(10), zeros(40)});
  const std::string file = TestFolder() + "given-up.mov";
  WriteBytes(file, cat({ftyp(), mdat(),
                        box("moov", {mvhd({.NextTrackID = 3}),
                                     track(1, "vide", vmhd(), stsd(1, {videoEntry("avc1", 64, 48)}), sizes),
                                     box("trak", {})})}));
  TMovrexRun run;
  run.Parse(file);
  // The validator is set up by hand because it needs the stop token of this recorder. Code 725 is
  // the first finding in the file; everything before it is valid, so the stop can't come too
  // early. Callback and token must both be set before the check starts, and `run` must stay alive
  // because it owns the atoms being checked.
  TGivingUpRecorder recorder;
  recorder.GiveUpAt = 725;
  TQuickTimeFileValidator validator;
  validator.SetReportFunction(&TGivingUpRecorder::Record, &recorder);
  validator.SetCancelRequest(recorder.Source.get_token());
  validator.ValidateMainQTAtom(run.Parser().GetRootAtom());
  EXPECT_EQ(WithoutOffsets(RecordedLines(recorder.Recorder)),
            TLines{"Error [725] stsz atom Sample Size entry #0 has zero value. Atom path:" + kStbl + "stsz"});
}

TEST(QuickTimeFileValidatorTest, WithoutCallbackTheChecksRunAndReportNothing) {
  TQuickTimeFileValidator validator;
  // With no receiver the text is dropped and the caller gets a failure code, so a check can report
  // without first asking whether anyone listens.
  EXPECT_EQ(validator.Report(6, 3, "lost", 602), E_FAIL);
  TQTBaseAtom root(nullptr);
  // An empty root has neither a movie nor media data. The failure has to show in the result alone,
  // since there is no callback to carry the finding.
  EXPECT_EQ(validator.ValidateMainQTAtom(&root), E_FAIL);
  // Created after the first two calls, so that only the debug lines of the calls below are
  // compared, in call order.
  DebugLines debug;
  // An atom of the wrong class is refused in the same way as a null pointer: a failure code and
  // one debug line that names the method.
  EXPECT_EQ(validator.ValidatemvhdAtom(&root), E_FAIL) << "not a movie header";
  EXPECT_EQ(validator.ValidatestblAtom(nullptr), E_FAIL);
  EXPECT_EQ(validator.ValidateMainQTAtom(nullptr), E_FAIL);
  EXPECT_EQ(debug.Lines(), (TLines{"rqx: Error in TMovrex.ValidatemvhdAtom call...",
                                   "rqx: Error in TMovrex.ValidatestblAtom call...",
                                   "rqx: Error in TMovrex.ValidateMainQTAtom call..."}));
}

}  // namespace
