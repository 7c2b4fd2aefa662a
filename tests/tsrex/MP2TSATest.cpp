/*
 * Feeds built transport streams to a TMP2TSA analyser and compares the report lines it gives with
 * the full expected list. The usual path runs from the packet builders through AddData to a
 * TJobReportRecorder, which is registered as the report callback, and then through PrefixedLines
 * into a text comparison. Table-driven cases cover whole streams. Separate tests cover streams
 * split over several calls, return codes, Reset and the free function FindMPEGTSInPoint. An
 * analyser carries its state from call to call, so each test makes its own, and the report
 * function has to be set before the data whose lines are wanted.
 */
#include "modules/tsrex/MP2TSA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/VantorixControlInterface.h"
#include "frame/JobReportRecorder.h"
#include "tsrex/ExpectedLines.h"
#include "tsrex/TsPacketBuilder.h"

namespace {

// Larger than any stream of the table cases, so with this default chunk size each of them reaches
// the analyser in a single AddData call.
constexpr size_t kMegabyte = 1024 * 1024;

// Feeds `stream` to a new analyser in chunks of `chunkSize` bytes.
TJobReportRecorder AnalyseStream(const TBytes& stream, size_t chunkSize = kMegabyte) {
  // The analyser gets the address of this recorder. It is declared first so that it outlives the
  // analyser, and the last AddData call is over before the recorder is handed back to the caller.
  TJobReportRecorder recorder;
  TMP2TSA analyser;
  analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
  for (size_t at = 0; at < stream.size(); at += chunkSize) {
    // The last chunk holds only what is left: 1000 bytes in chunks of 377 go in as 377, 377 and
    // 246. An empty stream makes no AddData call at all.
    const size_t length = std::min(chunkSize, stream.size() - at);
    // EXPECT_EQ rather than ASSERT_EQ, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(analyser.AddData(stream.data() + at, static_cast<int64_t>(length)), S_OK);
  }
  return recorder;
}

TLines Analyse(const TBytes& stream, size_t chunkSize = kMegabyte) {
  return PrefixedLines(AnalyseStream(stream, chunkSize));
}

// One program: PAT (stream 1, program 1 on PMT PID 0x100), PMT (PCR on
// 0x101, H.264 on 0x101, AAC on 0x102).
TBytes ProgramTables() {
  // The PAT goes first because it is what tells the analyser that 0x100 carries a PMT. In the
  // reverse order the PMT packet would arrive on a PID not yet known for that.
  return Concat({SectionPacket(0, PATSection(1, {{1, 0x100}})),
                 SectionPacket(0x100, PMTSection(1, 0x101, {}, {{0x1B, 0x101, {}}, {0x0F, 0x102, TBytes(6, 0x0A)}}))});
}

// Leaves out the packet size line and any junk line, since these differ from case to case. The
// cases put them in front with Lines(). The order counts, because the lists are compared element
// by element.
const TLines kProgramTableLines{
    "[202] PID: 0x0000. PAT Table - Table ID = 0",
    "[203] PID: 0x0000. PAT Table - Transport Stream ID = 1",
    "[204] PID: 0x0000. PAT Table - Programs Count = 1",
    "[205] PID: 0x0000. PAT Table - Program(0) Number = 1",
    "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x0100",
    "[208] PID: 0x0100. PMT Table - Table ID = 2",
    "[209] PID: 0x0100. PMT Table - Program Number = 1",
    "[210] PID: 0x0100. PMT Table - PCR PID = 0x0101",
    "[211] PID: 0x0100. PMT Table - Streams Count = 2",
    "[212] PID: 0x0100. PMT Table - Stream #0 - Stream Type = " + kAVCType,
    "[213] PID: 0x0100. PMT Table - Stream #0 - Elementary Stream PID = 0x0101",
    "[212] PID: 0x0100. PMT Table - Stream #1 - Stream Type = " + kAACType,
    "[213] PID: 0x0100. PMT Table - Stream #1 - Elementary Stream PID = 0x0102",
};

// A packet whose adaptation field carries a seamless splice with the three
// marker bits of DTS_next_AU as given.
TBytes SeamlessSplicePacket(uint32_t pid, uint8_t marker1, uint8_t marker2, uint8_t marker3) {
  // The field bytes in order: 0x01 flags an adaptation field extension, 0x06 is its length (one
  // flag byte and five splice bytes), and 0x20 flags the seamless splice. In the five splice bytes
  // the marker bits are the lowest bits of the first, third and fifth. Pass only 0 or 1 as
  // markers, as higher bits would run into the time stamp.
  return BuildPacket({.PID = pid,
                      .AdaptationFieldControl = 3,
                      .AdaptationField = {0x01, 0x06, 0x20, static_cast<uint8_t>(0x20 | marker1), 0x00,
                                          marker2, 0x00, marker3},
                      .Payload = TBytes(100, 0x00)});
}

// Sets section_syntax_indicator and the zero bit of the section a packet
// starts (at byte 5), and its table_id.
TBytes WithSectionBits(TBytes packet, uint8_t tableID, bool syntaxIndicator, bool zeroBit) {
  // Byte 5 follows the 4-byte packet header and the one-byte pointer field. This holds only for a
  // packet that starts a section and has no adaptation field.
  packet[5] = tableID;
  // The low six bits stay as they are, since they hold the reserved bits and the top of the
  // section length. For example, 0xB0 with the indicator off and the zero bit on becomes 0x70.
  packet[6] = static_cast<uint8_t>((syntaxIndicator ? 0x80 : 0) | (zeroBit ? 0x40 : 0) | (packet[6] & 0x3F));
  return packet;
}

// A well-formed PAT has the values 0x00, true and false. Each departure adds a line of its own:
// 0x42, false and true give 308, 309 and 310, while 0x00, true and true give 310 alone.
TBytes PATPacketWith(uint8_t tableID, bool syntaxIndicator, bool zeroBit) {
  return WithSectionBits(SectionPacket(0, PATSection(1, {{1, 0x100}})), tableID, syntaxIndicator, zeroBit);
}

// A well-formed PMT has the values 0x02, true and false. The packet matters to the analyser only
// if a PAT has named `pid` before, so the cases put such a PAT in front.
TBytes PMTPacketWith(uint32_t pid, uint8_t tableID, bool syntaxIndicator, bool zeroBit) {
  return WithSectionBits(SectionPacket(pid, PMTSection(1, 0x101, {}, {{0x1B, 0x101, {}}})), tableID, syntaxIndicator,
                         zeroBit);
}

// A PMT of 40 AAC streams on 0x1000 in two packets: the packet that starts
// the section, then the one that carries its rest.
TBytes MultiPacketPMT() {
  std::vector<TStreamEntry> streams;
  // With no descriptors each stream entry takes 5 bytes, so 40 of them take 200 bytes, more than
  // one packet can carry.
  for (uint32_t i = 0; i < 40; ++i) streams.push_back({0x0F, 0x100 + i, {}});
  const TBytes payload = SectionPayload(PMTSection(1, 0x100, {}, streams));
  // A packet of 188 bytes has 184 left after its 4-byte header. The pointer byte and the 12 bytes
  // before the stream loop take 13 of them, which leaves 171 bytes: 34 whole entries of 5 bytes
  // and one byte of the 35th. This is where the 34 in the expected lines comes from. Fewer streams
  // could make the payload shorter than 184 and the range invalid.
  const TBytes rest(payload.begin() + 184, payload.end());
  return Concat({BuildPacket({.PID = 0x1000, .UnitStart = true, .Payload = payload}),
                 BuildPacket({.PID = 0x1000, .ContinuityCounter = 1, .Payload = rest})});
}

// ---------------------------------------------------------------------------
// Whole streams and the lines they give

struct StreamCase {
  // Also becomes the last part of the test's name, so it has to be unique in the suite and made of
  // letters, digits and underscores only.
  const char* Name;
  TBytes Stream;
  TLines Lines;

  // GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter,
  // so that a failure shows the case's name and not a dump of its stream.
  friend void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.Name; }
};

class AnalyserLinesTest : public testing::TestWithParam<StreamCase> {};

// Compares the whole list, so a missing, extra, repeated or misplaced line fails the case.
TEST_P(AnalyserLinesTest, ReportsLines) { EXPECT_EQ(Analyse(GetParam().Stream), GetParam().Lines); }

// Most streams end in data packets that add no lines themselves. They push the packets under test
// out of the final bytes that a call holds back. Offsets in the expected lines count from the
// start of the stream. With ten packets, then 1000 bytes of garbage, the last good packet starts
// at 9 * 188 = 1692 = 0x69C and the next one at 1880 + 1000 = 2880 = 0xB40. In the switch to 204
// both offsets are 5 * 188 = 940 = 0x3AC.
INSTANTIATE_TEST_SUITE_P(
    Streams, AnalyserLinesTest,
    testing::Values(
        StreamCase{"SyncAtStart", DataPackets(0x100, 5), {kSize188}},
        StreamCase{"JunkBeforeFirstPacket",
                   Concat({TBytes(100, 0x00), DataPackets(0x100, 5)}),
                   {kSize188, "[301] The stream starts with junk. Size = 100."}},
        // Each packet of 192 bytes has a 4-byte time stamp before its sync
        // byte: the first one counts as junk.
        StreamCase{"Packets192",
                   WithPacketSize(Concat({ProgramTables(), DataPackets(0x101, 3)}), 4, 0),
                   Lines({{"[201] MPEG-2 Transport Stream packet size = 192 bytes.",
                           "[301] The stream starts with junk. Size = 4."},
                          kProgramTableLines})},
        StreamCase{"Packets204",
                   WithPacketSize(Concat({ProgramTables(), DataPackets(0x101, 3)}), 0, 16),
                   Lines({{"[201] MPEG-2 Transport Stream packet size = 204 bytes."}, kProgramTableLines})},
        StreamCase{"TablesOncePerPID",
                   Concat({ProgramTables(), DataPackets(0x101, 2), ProgramTables(), DataPackets(0x101, 2)}),
                   Lines({{kSize188}, kProgramTableLines})},
        StreamCase{"PATWithThreePrograms",
                   Concat({SectionPacket(0, PATSection(7, {{1, 0x100}, {2, 0x1E0}, {0, 0x10}})),
                           DataPackets(0x100, 2)}),
                   {kSize188, "[202] PID: 0x0000. PAT Table - Table ID = 0",
                    "[203] PID: 0x0000. PAT Table - Transport Stream ID = 7",
                    "[204] PID: 0x0000. PAT Table - Programs Count = 3",
                    "[205] PID: 0x0000. PAT Table - Program(0) Number = 1",
                    "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x0100",
                    "[205] PID: 0x0000. PAT Table - Program(1) Number = 2",
                    "[206] PID: 0x0000. PAT Table - Program(1) PMT PID = 0x01E0",
                    "[205] PID: 0x0000. PAT Table - Program(2) Number = 0",
                    "[206] PID: 0x0000. PAT Table - Program(2) PMT PID = 0x0010"}},
        StreamCase{"CATOnce",
                   Concat({SectionPacket(1, CATSection()), SectionPacket(1, CATSection()), DataPackets(0x100, 2)}),
                   {kSize188, "[207] PID: 0x0001. CAT Table"}},
        // A network PID's table is taken for a program map.
        StreamCase{"NetworkPIDParsedAsPMT",
                   Concat({SectionPacket(0, PATSection(1, {{0, 0x10}})),
                           SectionPacket(0x10, BuildSection(0x40, 0xFF01, {0xF0, 0x00, 0xF0, 0x00})),
                           DataPackets(0x100, 2)}),
                   {kSize188, "[202] PID: 0x0000. PAT Table - Table ID = 0",
                    "[203] PID: 0x0000. PAT Table - Transport Stream ID = 1",
                    "[204] PID: 0x0000. PAT Table - Programs Count = 1",
                    "[205] PID: 0x0000. PAT Table - Program(0) Number = 0",
                    "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x0010",
                    "[208] PID: 0x0010. PMT Table - Table ID = 64",
                    "[209] PID: 0x0010. PMT Table - Program Number = 65281",
                    "[210] PID: 0x0010. PMT Table - PCR PID = 0x1000",
                    "[211] PID: 0x0010. PMT Table - Streams Count = 0"}},
        StreamCase{"ReservedPIDs",
                   Concat({DataPacket(0), DataPacket(1), DataPacket(2), DataPacket(3), DataPacket(5), DataPacket(15),
                           DataPacket(16), DataPacket(8191), DataPackets(0x100, 2)}),
                   {kSize188, "[306] Invalid packet PID - 0x0003.", "[306] Invalid packet PID - 0x0005.",
                    "[306] Invalid packet PID - 0x000F."}},
        StreamCase{"TransportError",
                   Concat({BuildPacket({.PID = 0x1ABC, .TransportError = true}), DataPackets(0x100, 2)}),
                   {kSize188, "[305] PID: 0x1ABC. Transport error indicator is set."}},
        StreamCase{"SeamlessSpliceMarkers",
                   Concat({SeamlessSplicePacket(0x200, 1, 1, 1), SeamlessSplicePacket(0x201, 1, 0, 1),
                           SeamlessSplicePacket(0x202, 0, 1, 1), DataPackets(0x100, 2)}),
                   {kSize188, "[307] PID: 0x0201. Invalid marker bits in adaptation field.",
                    "[307] PID: 0x0202. Invalid marker bits in adaptation field."}},
        // The PAT checks run on every PAT packet, the table is reported once.
        StreamCase{"PATChecksOnEveryPacket",
                   Concat({PATPacketWith(0x42, false, true), PATPacketWith(0x00, true, true), DataPackets(0x100, 2)}),
                   {kSize188, "[308] PID: 0x0000. Invalid PAT-TableID (Value = 0x42).",
                    "[309] PID: 0x0000. Invalid PAT-section_syntax_indicator (Value = 0x00).",
                    "[310] PID: 0x0000. Invalid zero bit in PAT table.",
                    "[202] PID: 0x0000. PAT Table - Table ID = 66",
                    "[203] PID: 0x0000. PAT Table - Transport Stream ID = 1",
                    "[204] PID: 0x0000. PAT Table - Programs Count = 1",
                    "[205] PID: 0x0000. PAT Table - Program(0) Number = 1",
                    "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x0100",
                    "[310] PID: 0x0000. Invalid zero bit in PAT table."}},
        // A PMT's table_id is not checked; its other two bits are, on every
        // packet. PIDs print in upper-case hexadecimal.
        StreamCase{"PMTChecksOnEveryPacket",
                   Concat({SectionPacket(0, PATSection(1, {{1, 480}})), PMTPacketWith(480, 0x05, false, false),
                           PMTPacketWith(480, 0x02, false, true), PMTPacketWith(480, 0x02, true, false),
                           DataPackets(0x100, 2)}),
                   {kSize188, "[202] PID: 0x0000. PAT Table - Table ID = 0",
                    "[203] PID: 0x0000. PAT Table - Transport Stream ID = 1",
                    "[204] PID: 0x0000. PAT Table - Programs Count = 1",
                    "[205] PID: 0x0000. PAT Table - Program(0) Number = 1",
                    "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x01E0",
                    "[311] PID: 0x01E0. Invalid PMT-section_syntax_indicator (Value = 0x00).",
                    "[208] PID: 0x01E0. PMT Table - Table ID = 5",
                    "[209] PID: 0x01E0. PMT Table - Program Number = 1",
                    "[210] PID: 0x01E0. PMT Table - PCR PID = 0x0101",
                    "[211] PID: 0x01E0. PMT Table - Streams Count = 1",
                    "[212] PID: 0x01E0. PMT Table - Stream #0 - Stream Type = " + kAVCType,
                    "[213] PID: 0x01E0. PMT Table - Stream #0 - Elementary Stream PID = 0x0101",
                    "[311] PID: 0x01E0. Invalid PMT-section_syntax_indicator (Value = 0x00).",
                    "[312] PID: 0x01E0. Invalid zero bit in PMT table."}},
        // Packets of a table PID that do not start a section (the rest of a
        // long PMT, an adaptation field with the PCR) give neither tables
        // nor checks.
        StreamCase{"OnlySectionStartsAreParsed",
                   Concat({SectionPacket(0, PATSection(1, {{1, 0x1000}})), MultiPacketPMT(),
                           BuildPacket({.PID = 0x1000, .AdaptationFieldControl = 2,
                                        .AdaptationField = Concat({{0x10}, TBytes(182, 0x00)})}),
                           BuildPacket({.PID = 0, .UnitStart = true, .AdaptationFieldControl = 2,
                                        .AdaptationField = TBytes(183, 0xFF)}),
                           DataPackets(0x100, 2)}),
                   // The 34 streams that lie wholly in the PMT's first packet.
                   Lines({{kSize188}, AudioTracksLines(34)})},
        // The last packets, in the final bytes that a call keeps, are never
        // analysed.
        StreamCase{"LastPacketNotAnalysed", Concat({DataPackets(0x100, 3), SectionPacket(1, CATSection())}),
                   {kSize188}},
        StreamCase{"NextToLastPacketAnalysed",
                   Concat({DataPackets(0x100, 3), SectionPacket(1, CATSection()), DataPacket(0x100)}),
                   {kSize188, "[207] PID: 0x0001. CAT Table"}},
        // The stretch starts at the last good packet, whose next sync byte
        // is missing, and ends at the next packet after the garbage.
        StreamCase{"GarbageInTheMiddle",
                   Concat({DataPackets(0x100, 10), TBytes(1000, 0xFF), DataPackets(0x100, 5)}),
                   {kSize188, "[302] Stream data corruption found. Start at offset 0x0000069C .",
                    "[303] Stream data corruption end at offset 0x00000B40 .", kSize188}},
        StreamCase{"DamageToTheEnd", Concat({DataPackets(0x100, 10), TBytes(1000, 0xFF)}),
                   {kSize188, "[302] Stream data corruption found. Start at offset 0x0000069C ."}},
        // Where the spacing of 188 fails, 204 is found at once.
        StreamCase{"SwitchFrom188To204",
                   Concat({DataPackets(0x100, 5), WithPacketSize(DataPackets(0x100, 5), 0, 16)}),
                   {kSize188, "[302] Stream data corruption found. Start at offset 0x000003AC .",
                    "[303] Stream data corruption end at offset 0x000003AC .",
                    "[201] MPEG-2 Transport Stream packet size = 204 bytes."}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Chunks

TEST(AnalyserChunkTest, NoSyncInTheFirstChunk) {
  TJobReportRecorder recorder;
  TMP2TSA analyser;
  analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
  const TBytes junk(2000, 0x00);
  // The first packet lies at stream offset 2000 + 300 = 2300 = 0x8FC, but only 256 + 300 = 556
  // bytes after the start of what the analyser still holds.
  const TBytes rest = Concat({TBytes(300, 0x00), DataPackets(0x100, 10)});
  EXPECT_EQ(analyser.AddData(junk.data(), static_cast<int64_t>(junk.size())), S_OK);
  // The start of the stretch is reported by the first call itself, without waiting for a packet to
  // be found. The later call adds its lines after it and does not repeat it.
  EXPECT_EQ(PrefixedLines(recorder), TLines{"[302] Stream data corruption found. Start at offset 0x00000000 ."});
  EXPECT_EQ(analyser.AddData(rest.data(), static_cast<int64_t>(rest.size())), S_OK);
  // The junk size counts from the 256 bytes kept of the first chunk; the end
  // of the stretch is the stream offset of the first packet.
  EXPECT_EQ(PrefixedLines(recorder), (TLines{"[302] Stream data corruption found. Start at offset 0x00000000 .",
                                             kSize188, "[301] The stream starts with junk. Size = 556.",
                                             "[303] Stream data corruption end at offset 0x000008FC ."}));
}

TEST(AnalyserChunkTest, TinyFirstCallKeepsWhatThereIs) {
  TJobReportRecorder recorder;
  TMP2TSA analyser;
  analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
  const TBytes stream = DataPackets(0x100, 6);
  // 100 bytes are fewer than the 256 that a call otherwise keeps, so all of them have to be kept.
  // The packet at offset 0 is then found complete in the second call, which is why the stretch
  // ends at 0 and no junk line appears.
  EXPECT_EQ(analyser.AddData(stream.data(), 100), S_OK);
  EXPECT_EQ(analyser.AddData(stream.data() + 100, static_cast<int64_t>(stream.size()) - 100), S_OK);
  EXPECT_EQ(PrefixedLines(recorder), (TLines{"[302] Stream data corruption found. Start at offset 0x00000000 .",
                                             kSize188, "[303] Stream data corruption end at offset 0x00000000 ."}));
}

// A stream with tables, damage and a change of packet size, whose first
// packet lies in the first 377 bytes.
TBytes EventfulStream() {
  // The first packet starts at 50 and its successor at 238, so a first call of 377 bytes can find
  // the sync. Were it to find none, it would add a 302 line that the undivided stream does not
  // give. The three bytes of 0x47 have the value of the sync byte and move all later packets by
  // three.
  return Concat({TBytes(50, 0x00), ProgramTables(), SectionPacket(1, CATSection()), DataPackets(0x101, 20),
                 DataPacket(5), TBytes(1000, 0xFF), DataPackets(0x102, 7), ProgramTables(),
                 BuildPacket({.PID = 0x101, .TransportError = true}), TBytes(3, 0x47), DataPackets(0x101, 30),
                 WithPacketSize(Concat({DataPackets(0x101, 20), MultiPacketPMT(), DataPackets(0x101, 9)}), 0, 16)});
}

TEST(AnalyserChunkTest, SameLinesForAnyChunkSize) {
  const TBytes stream = EventfulStream();
  const TLines whole = Analyse(stream);
  // Guards the comparison below, which would also pass if the analyser reported next to nothing
  // for every chunk size.
  ASSERT_GT(whole.size(), 20u);
  // Index 1, because the packet size line comes before the junk line.
  ASSERT_EQ(whole[1], "[301] The stream starts with junk. Size = 50.");
  // None of the sizes is a multiple of 188 or 204, so the cuts fall at changing places within the
  // packets. 377 is two packets of 188 and one byte.
  for (const size_t chunkSize : {377, 1000, 4096}) {
    EXPECT_EQ(Analyse(stream, chunkSize), whole) << chunkSize;
  }
}

TEST(AnalyserChunkTest, DamageAcrossChunksIsReportedOnce) {
  // The garbage fills the offsets 1880 to 2879. The split at 2380 leaves 500 bytes of it on each
  // side, the one at 1881 puts a single byte of it into the first call.
  const TBytes stream = Concat({DataPackets(0x100, 10), TBytes(1000, 0xFF), DataPackets(0x100, 5)});
  const TLines expected{kSize188, "[302] Stream data corruption found. Start at offset 0x0000069C .",
                        "[303] Stream data corruption end at offset 0x00000B40 .", kSize188};
  // Split in the middle of the garbage, and right after its start.
  for (const size_t split : {size_t{2380}, size_t{1881}}) {
    // Made anew for each split, since offset, packet size and known tables would otherwise carry
    // over from the first round to the second.
    TJobReportRecorder recorder;
    TMP2TSA analyser;
    analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
    analyser.AddData(stream.data(), static_cast<int64_t>(split));
    analyser.AddData(stream.data() + split, static_cast<int64_t>(stream.size() - split));
    EXPECT_EQ(PrefixedLines(recorder), expected) << split;
  }
}

TEST(AnalyserChunkTest, OffsetsBeyond4GBPrintAllTheirDigits) {
  TJobReportRecorder recorder;
  TMP2TSA analyser;
  analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
  const TBytes zeros(kMegabyte, 0x00);
  // The extra megabyte makes a cut-off offset show: 4097 * 0x100000 = 0x100100000 needs nine
  // digits, and in 32 bits it would become 0x00100000.
  constexpr int64_t kZeroChunks = 4097;  // 4 GB and 1 MB
  // The same buffer goes in each time, so the test covers more than 4 GB of stream with one
  // megabyte of memory.
  for (int64_t i = 0; i < kZeroChunks; ++i) analyser.AddData(zeros.data(), static_cast<int64_t>(zeros.size()));
  const TBytes stream = DataPackets(0x100, 4);
  analyser.AddData(stream.data(), static_cast<int64_t>(stream.size()));
  // The stretch stays open over all the calls without a sync byte, so its start appears once. The
  // junk size counts just the 256 bytes kept from the last chunk of zeros, not the whole 4 GB.
  EXPECT_EQ(PrefixedLines(recorder), (TLines{"[302] Stream data corruption found. Start at offset 0x00000000 .",
                                             kSize188, "[301] The stream starts with junk. Size = 256.",
                                             "[303] Stream data corruption end at offset 0x100100000 ."}));
}

// ---------------------------------------------------------------------------
// Reporting

TEST(AnalyserReportTest, PassesModuleAndReportTypes) {
  // Built to give both the junk warning and the two damage errors, so that the three report types
  // all occur in one run.
  const TBytes stream = Concat({TBytes(10, 0x00), DataPackets(0x100, 3), TBytes(500, 0xFF), DataPackets(0x100, 3)});
  const TJobReportRecorder recorder = AnalyseStream(stream);
  std::vector<std::pair<int32_t, int32_t>> rulesAndTypes;
  for (const TJobReportLine& line : recorder.Lines()) {
    EXPECT_EQ(line.ModuleID, 4);
    rulesAndTypes.emplace_back(line.RuleID, line.ReportType);
  }
  EXPECT_EQ(rulesAndTypes, (std::vector<std::pair<int32_t, int32_t>>{
                               {201, rtInfo}, {301, rtWarning}, {302, rtError}, {303, rtError}, {201, rtInfo}}));
}

TEST(AnalyserReportTest, WithoutReportFunctionTheAnalysisGoesOn) {
  TMP2TSA analyser;
  // With no function set, Report itself fails. The AddData call below still returns S_OK on a
  // damaged stream, so a failed report does not stop the analysis.
  EXPECT_EQ(analyser.Report(4, rtInfo, 201, "line"), E_FAIL);
  const TBytes stream = Concat({DataPackets(0x100, 3), TBytes(500, 0xFF), DataPackets(0x100, 3)});
  EXPECT_EQ(analyser.AddData(stream.data(), static_cast<int64_t>(stream.size())), S_OK);
}

TEST(AnalyserReportTest, ReportHandsBackTheFunctionsResult) {
  TMP2TSA analyser;
  // Static, because a lambda that is passed as a plain function pointer cannot capture, and a
  // static local can be used without a capture.
  static void* seenContext = nullptr;
  int context = 0;
  analyser.SetReportFunction(
      [](void* c, int32_t, int32_t, const char*, int32_t) -> HRESULT {
        seenContext = c;
        // Differs from both S_OK and E_FAIL, so the check below can tell a result that was passed
        // on from a fixed one.
        return S_FALSE;
      },
      &context);
  EXPECT_EQ(analyser.Report(4, rtInfo, 201, "line"), S_FALSE);
  EXPECT_EQ(seenContext, &context);
}

TEST(AnalyserReportTest, BadChunksFail) {
  // Has to exist before the calls, so that it can collect the debug lines they write.
  DebugLines debug;
  TMP2TSA analyser;
  EXPECT_EQ(analyser.AddData(nullptr, 10), E_FAIL);
  EXPECT_EQ(analyser.AddData(nullptr, -1), E_FAIL);
  // Two equal lines, one for each failed call.
  EXPECT_EQ(debug.Lines(), (std::vector<std::string>(2, "rqx: Error in TMP2TSA.AddData call...")));
}

TEST(AnalyserReportTest, ResetStartsOverButKeepsTheTables) {
  TJobReportRecorder recorder;
  TMP2TSA analyser;
  analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
  // Teaches the analyser that 0x100 is a PMT PID and has the PMT on it reported once, which
  // without a Reset would silence later ones on that PID.
  const TBytes first = Concat({ProgramTables(), DataPackets(0x101, 3)});
  analyser.AddData(first.data(), static_cast<int64_t>(first.size()));
  // The report function stays set as well: the second stream's lines reach the recorder without
  // another SetReportFunction call.
  EXPECT_EQ(analyser.Reset(), S_OK);
  // Drops the first stream's lines, so the comparison below sees only what came after the Reset.
  recorder.Clear();
  // Without a PAT in this stream, the PMT PID is known from before.
  const TBytes second = Concat({TBytes(5, 0x00), SectionPacket(0x100, PMTSection(9, 0x101, {}, {})),
                                DataPackets(0x101, 3)});
  // Program number 9 and no streams set this PMT apart from the first one, so its lines must come
  // from a new parse. The junk size of 5 shows that the sync search has started over too.
  analyser.AddData(second.data(), static_cast<int64_t>(second.size()));
  EXPECT_EQ(PrefixedLines(recorder), (TLines{kSize188, "[301] The stream starts with junk. Size = 5.",
                                             "[208] PID: 0x0100. PMT Table - Table ID = 2",
                                             "[209] PID: 0x0100. PMT Table - Program Number = 9",
                                             "[210] PID: 0x0100. PMT Table - PCR PID = 0x0101",
                                             "[211] PID: 0x0100. PMT Table - Streams Count = 0"}));
}

// ---------------------------------------------------------------------------
// In-stream sync search

struct InPointCase {
  const char* Name;
  size_t Length;
  // Positions of the sync bytes in the block. An initializer_list does not own its values, so a
  // case must not be copied to a place that outlives the list it was written in.
  std::initializer_list<size_t> Syncs;
  bool Found;
  // Zero, like Offset, in the cases where nothing is found.
  int32_t PacketSize;
  int64_t Offset;
};

// A sync byte at p fits a packet size s only if p + s is still inside the block. With 189 bytes, 0
// + 188 is the last index, and with 188 bytes it is one too far. Sizes are tried from small to
// large at each position: with syncs at 3, 191, 195 and 215, the sizes 188, 192 and 212 would all
// fit, and 188 wins.
TEST(FindMPEGTSInPointTest, Cases) {
  for (const InPointCase& c : {
           InPointCase{"TwoSyncsAreEnough", 189, {0, 188}, true, 188, 0},
           InPointCase{"188NeedsMoreThan188", 188, {0}, false, 0, 0},
           InPointCase{"SmallestSizeFirst", 500, {3, 191, 195, 215}, true, 188, 3},
           InPointCase{"192", 500, {7, 199}, true, 192, 7},
           InPointCase{"212WithRoom", 300, {87, 299}, true, 212, 87},
           // At 88 only 212 bytes are left: 212 has no room there, which ends
           // the search before the pair at 100 and 288.
           InPointCase{"GivesUpWhereTheLargestSizeHasNoRoom", 300, {100, 288}, false, 0, 0},
           InPointCase{"188StillFitsWhere212DoesNot", 300, {88, 276}, true, 188, 88},
           InPointCase{"192BeforeGivingUp", 300, {88, 280}, true, 192, 88},
           InPointCase{"204WithRoom", 300, {88, 292}, true, 204, 88},
           InPointCase{"NoSyncByte", 100000, {}, false, 0, 0},
       }) {
    // Filled with zeros, so the positions listed in the case hold the only sync bytes.
    TBytes block(c.Length, 0x00);
    for (const size_t at : c.Syncs) block[at] = kSync;
    // Neither -1 is an expected value, so the checks below also prove that the function writes
    // both outputs, even when it finds nothing.
    int32_t packetSize = -1;
    int64_t offset = -1;
    EXPECT_EQ(FindMPEGTSInPoint(block.data(), static_cast<int64_t>(block.size()), packetSize, offset), c.Found)
        << c.Name;
    EXPECT_EQ(packetSize, c.PacketSize) << c.Name;
    EXPECT_EQ(offset, c.Offset) << c.Name;
  }
}

}  // namespace
