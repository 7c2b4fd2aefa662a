// The module's built-in rule table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "modules/frame/ValidationControl.h"
#include "modules/movrex/MovrexModule.h"

namespace {

// Holds the module's joined rule table against a second copy written out by hand, so that a change
// of a row's number, type, name or place fails until it is made here too. The test puts the
// frame's rows and the module's rows into one vector and compares it with the expected rows index
// by index. Number, type and name come from the expected row, while the description and the three
// flags are checked by a common rule. The order of the rows therefore matters as much as their
// contents.
struct TExpectedRule {
  // Numbers rise from row to row but have gaps: 217, 705 and 724 have no row. A rule's number can
  // therefore not serve as its index.
  int32_t ID;
  // The type the rule has before any operator setting: one of rtInfo, rtWarning and rtError.
  int32_t ReportType;
  // The expected text of the name and, because the test wants both to be equal, of the description
  // as well.
  const char* Name;
};

// Every row of the table as the module documents it: number, type and name.
const TExpectedRule kExpectedRules[] = {
    {101, rtInfo, "Start validation information"},
    {102, rtInfo, "Loading file information"},
    {103, rtInfo, "Unloading file information"},
    {104, rtError, "Loading timeout"},
    {105, rtError, "Unloading timeout"},
    {106, rtError, "Play timeout"},
    {107, rtError, "Stop timeout"},
    {201, rtError, "Base atom extended size check"},
    {202, rtError, "co64 atom completeness"},
    {203, rtError, "dinf atom completeness"},
    {204, rtError, "hdlr atom completeness"},
    {205, rtError, "mdhd atom completeness"},
    {206, rtError, "mdia atom completeness"},
    {207, rtError, "minf atom completeness"},
    {208, rtError, "moov atom completeness"},
    {209, rtError, "mvhd atom completeness"},
    {210, rtError, "smhd atom completeness"},
    {211, rtError, "stbl atom completeness"},
    {212, rtError, "stco atom completeness"},
    {213, rtError, "stsc atom completeness"},
    {214, rtError, "stsd atom completeness"},
    {215, rtError, "stts atom completeness"},
    {216, rtError, "stsz atom completeness"},
    {218, rtError, "tkhd atom completeness"},
    {219, rtError, "trak atom completeness"},
    {220, rtError, "vmhd atom completeness"},
    {221, rtError, "edts atom completeness"},
    {222, rtError, "elst atom completeness"},
    {223, rtError, "dref atom completeness"},
    {224, rtError, "ctts atom completeness"},
    {301, rtError, "Sound descriptor atom completeness"},
    {302, rtError, "Timecode descriptor atom completeness"},
    {303, rtError, "Video descriptor atom completeness"},
    {401, rtError, "Atom type read on end of file check"},
    {402, rtError, "Atom completeness on end of file check"},
    {501, rtInfo, "moov atom order index information"},
    {502, rtInfo, "mdat atom order index information"},
    {503, rtInfo, "mvhd atom version information"},
    {504, rtInfo, "mvhd atom creation time information"},
    {505, rtInfo, "mvhd atom modification time information"},
    {506, rtInfo, "mvhd atom time scale information"},
    {507, rtInfo, "mvhd atom duration information"},
    {508, rtInfo, "mvhd atom preferred rate information"},
    {509, rtInfo, "mvhd atom preferred volume information"},
    {510, rtInfo, "mvhd atom tracks count information"},
    {511, rtInfo, "QT media duration information"},
    {512, rtInfo, "hdlr atom component subtype information"},
    {513, rtInfo, "hdlr atom component manufacturer information"},
    {514, rtInfo, "stsd atom video descriptors count information"},
    {515, rtInfo, "video descriptor data format information"},
    {516, rtInfo, "video descriptor vendor information"},
    {517, rtInfo, "video descriptor width information"},
    {518, rtInfo, "video descriptor height information"},
    {519, rtInfo, "stsd atom sound descriptors count information"},
    {520, rtInfo, "sound descriptor data format information"},
    {521, rtInfo, "sound descriptor vendor information"},
    {522, rtInfo, "sound descriptor number of channels information"},
    {523, rtInfo, "sound descriptor sample size information"},
    {524, rtInfo, "sound descriptor sample rate information"},
    {525, rtInfo, "stsd atom timecode descriptors count information"},
    {526, rtInfo, "timecode descriptor data format information"},
    {527, rtInfo, "timecode descriptor time scale information"},
    {528, rtInfo, "timecode descriptor frame duration information"},
    {529, rtInfo, "timecode descriptor number of frames information"},
    {600, rtError, "co64 atom entries absence"},
    {601, rtError, "co64 atom zero entries presence"},
    {602, rtError, "moov or cmov atom absence"},
    {603, rtError, "mvhd atom absence"},
    {604, rtError, "mdhd atom time scale check"},
    {605, rtError, "mdhd atom duration check"},
    {606, rtError, "minf atom absence"},
    {607, rtWarning, "hdlr atom absence"},
    {608, rtError, "tkhd atom absence"},
    {609, rtError, "mdia atom absence"},
    {610, rtWarning, "mdat atom absence"},
    {611, rtError, "trak atom absence"},
    {612, rtError, "Media header atom absence"},
    {700, rtError, "mvhd atom TimeScale check"},
    {701, rtError, "mvhd atom Duration check"},
    {702, rtWarning, "mvhd atom NextTrackID check"},
    {703, rtError, "stco atom entries absence"},
    {704, rtError, "stco atom zero Chunk Offset entries presence"},
    {706, rtError, "stsc atom entries absence"},
    {707, rtError, "stsc atom FirstChunk check"},
    {708, rtError, "stsc atom Samples Per Chunk check"},
    {709, rtError, "stsc atom Sample Descriptoion ID check"},
    {710, rtError, "stsd atom entries absence"},
    {711, rtError, "video descriptor data format presence"},
    {712, rtError, "video descriptor width check"},
    {713, rtError, "video descriptor height check"},
    {714, rtError, "sound descriptor data format presence"},
    {715, rtWarning, "sound descriptor number of channels check"},
    {716, rtWarning, "sound descriptor sample size check"},
    {717, rtWarning, "sound descriptor sample rate check"},
    {718, rtError, "timecode descriptor data format presence"},
    {719, rtError, "timecode descriptor time scale check"},
    {720, rtError, "timecode descriptor frame duration check"},
    {721, rtError, "timecode descriptor number of frames check"},
    {722, rtError, "stss atom entries absence"},
    {723, rtError, "stss atom entries check"},
    {725, rtError, "stsz atom sample size entries check"},
    {726, rtError, "stts atom entries absence"},
    {727, rtError, "stts atom sample count check"},
    {728, rtWarning, "stts atom sample duration check"},
    {729, rtError, "tkhd atom TrackID check"},
    {730, rtError, "Atom with zero length check"},
};

// The frame's seven rows and the module's 99 make the 106 rows, each with
// its number, type and name, in this order; every row is enabled, its
// description is its name, and only the information rows and 730 are fixed.
TEST(MovrexRulesTest, EveryRowHasItsNumberTypeAndName) {
  // The two iterators come from two calls, so the function has to hand out the same stored
  // sequence each time. If it returned a new container per call, the range would be invalid.
  std::vector<TValidationSetting> rules(FrameValidationSettings().begin(), FrameValidationSettings().end());
  // Appended behind the frame's rows: 101 to 107 take the indexes 0 to 6, and the module's first
  // row, 201, has index 7.
  rules.insert(rules.end(), kMovrexRules.begin(), kMovrexRules.end());
  // A fatal check, because the loop uses one index for both tables and would read past the end of
  // the shorter one.
  ASSERT_EQ(rules.size(), std::size(kExpectedRules));
  // The comparison above still passes when a row is dropped from both tables; the fixed number
  // makes such a change deliberate.
  ASSERT_EQ(rules.size(), 106u);
  // Rows are paired by position, not looked up by number. One row inserted near the top makes all
  // rows behind it differ, so the first failure is the one to read.
  for (size_t i = 0; i < rules.size(); ++i) {
    const TValidationSetting& rule = rules[i];
    const TExpectedRule& expected = kExpectedRules[i];
    // The message gives the index, since the number itself is in doubt here; the checks below name
    // the rule by its number.
    EXPECT_EQ(rule.ID, expected.ID) << "row " << i;
    EXPECT_EQ(rule.ReportType, expected.ReportType) << expected.ID;
    EXPECT_EQ(rule.Name, expected.Name) << expected.ID;
    EXPECT_EQ(rule.Description, rule.Name) << rule.ID;
    // The flags are integers, with -1 for yes and 0 for no, so a comparison with 1 or true would
    // fail.
    EXPECT_EQ(rule.Enabled, -1) << rule.ID;
    // Taken from the row under test, whose type has already been compared with the expected one.
    const bool info = rule.ReportType == rtInfo;
    // The condition groups as (info || ID == 730) ? 0 : -1. Rule 501 gives 0 as an information
    // row, 730 gives 0 although it is an error, and 702, a warning, gives -1.
    EXPECT_EQ(rule.TypeEditable, info || rule.ID == 730 ? 0 : -1) << rule.ID;
    // Being an information row plays no part here: 501 keeps its type but can be switched off,
    // while 730 allows neither change.
    EXPECT_EQ(rule.EnabledEditable, rule.ID == 730 ? 0 : -1) << rule.ID;
  }
}

}  // namespace
