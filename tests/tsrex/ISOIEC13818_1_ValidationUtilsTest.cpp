#include "modules/tsrex/ISOIEC13818_1_ValidationUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "tsrex/TsPacketBuilder.h"

namespace {

// A block of `length` bytes of 0x00 with sync bytes at `syncs`.
TBytes BlockWithSyncs(size_t length, std::initializer_list<size_t> syncs) {
  TBytes block(length, 0x00);
  for (const size_t at : syncs) block[at] = kSync;
  return block;
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Probe

struct ProbeCase {
  const char* Name;
  TBytes Block;
  bool Found;
  int32_t PacketSize;
  int64_t Offset;

  friend void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.Name; }
};

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, FindsSizeAndOffset) {
  const ProbeCase& c = GetParam();
  int32_t packetSize = -1;
  int64_t offset = -1;
  EXPECT_EQ(GetTSStreamType(c.Block.data(), static_cast<int64_t>(c.Block.size()), packetSize, offset), c.Found);
  EXPECT_EQ(offset, c.Offset);
  EXPECT_EQ(packetSize, c.Found ? c.PacketSize : -1);  // set only on success
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ProbeTest,
    testing::Values(
        ProbeCase{"SyncAtStart", BlockWithSyncs(377, {0, 188, 376}), true, 188, 0},
        ProbeCase{"JunkBeforeFirstPacket", BlockWithSyncs(382, {5, 193, 381}), true, 188, 5},
        // 192 and 204 would fit as well, further on.
        ProbeCase{"SmallestSizeWins", BlockWithSyncs(409, {0, 188, 192, 204, 376, 384, 408}), true, 188, 0},
        ProbeCase{"ThreeSyncsNeeded", BlockWithSyncs(1000, {0, 188}), false, 0, 0},
        ProbeCase{"OnePacket", TBytes(188, kSync), false, 0, 0},
        ProbeCase{"At376BytesNever", TBytes(376, kSync), false, 0, 0},
        ProbeCase{"Size188Minimum", BlockWithSyncs(377, {0, 188, 376}), true, 188, 0},
        ProbeCase{"Size192Minimum", BlockWithSyncs(385, {0, 192, 384}), true, 192, 0},
        ProbeCase{"Size192OneShort", BlockWithSyncs(384, {0, 192}), false, 0, 0},
        ProbeCase{"Size196Minimum", BlockWithSyncs(393, {0, 196, 392}), true, 196, 0},
        ProbeCase{"Size204Minimum", BlockWithSyncs(409, {0, 204, 408}), true, 204, 0},
        ProbeCase{"Size204OneShort", BlockWithSyncs(408, {0, 204}), false, 0, 0},
        ProbeCase{"Size212Minimum", BlockWithSyncs(425, {0, 212, 424}), true, 212, 0},
        ProbeCase{"Size212OneShort", BlockWithSyncs(424, {0, 212}), false, 0, 0},
        // A stray sync byte at 0 ends the probe where 204 has no room, before
        // the 188-byte stream from 3 is looked at.
        ProbeCase{"StrayByteEndsProbe", BlockWithSyncs(400, {0, 3, 191, 379}), false, 0, 0},
        ProbeCase{"StrayByteWithRoomPassedOver", BlockWithSyncs(500, {0, 3, 191, 379}), true, 188, 3}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.Name; });

TEST(ProbeTest, NoDataFails) {
  DebugLines debug;
  int32_t packetSize = 0;
  int64_t offset = 7;
  EXPECT_FALSE(GetTSStreamType(nullptr, 1000, packetSize, offset));
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in GetTSStreamType call..."});
}

TEST(IsTSTest, ProbesTheFirst3072Bytes) {
  const std::string folder = TestFolder();
  const TBytes stream = DataPackets(0x100, 20);
  WriteFile(folder + "stream.ts", Concat({TBytes(9, 0x00), stream}));
  // The first packet starts after 3072 bytes of junk.
  WriteFile(folder + "late.ts", Concat({TBytes(3072, 0x00), stream}));

  int32_t packetSize = 0;
  int64_t offset = 0;
  EXPECT_TRUE(IsTS(folder + "stream.ts", packetSize, offset));
  EXPECT_EQ(packetSize, 188);
  EXPECT_EQ(offset, 9);
  EXPECT_FALSE(IsTS(folder + "late.ts", packetSize, offset));
}

TEST(IsTSTest, FailuresWriteDebugLines) {
  const std::string folder = TestFolder();
  WriteFile(folder + "empty.ts", {});
  struct Case {
    std::string FileName;
    const char* Line;
  };
  for (const Case& c : {Case{folder + "missing.ts", "rqx: Error in IsTS call - cannot open file."},
                        Case{folder, "rqx: Error in IsTS call - cannot open file."},
                        Case{folder + "empty.ts", "rqx: Error in IsTS call - cannot read file."}}) {
    DebugLines debug;
    int32_t packetSize = 0;
    int64_t offset = 0;
    EXPECT_FALSE(IsTS(c.FileName, packetSize, offset)) << c.FileName;
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{c.Line}) << c.FileName;
  }
}

// ---------------------------------------------------------------------------
// Transport packet

TEST(TransportPacketTest, RefusesAnythingButOnePacket) {
  const TBytes packet = DataPacket(0x100);
  Ttransport_packet_class parsed;
  EXPECT_FALSE(parsed.SetData(nullptr, 188));
  EXPECT_FALSE(parsed.SetData(packet.data(), 187));
  EXPECT_FALSE(parsed.SetData(packet.data(), 192));
  EXPECT_TRUE(parsed.SetData(packet.data(), 188));
}

TEST(TransportPacketTest, ParsesTheHeader) {
  TBytes packet = BuildPacket({.PID = 0x1ABC, .UnitStart = true, .TransportError = true, .ContinuityCounter = 9});
  packet[1] |= 0x20;  // transport_priority
  packet[3] |= 0x80;  // transport_scrambling_control 2
  Ttransport_packet_class parsed;
  ASSERT_TRUE(parsed.SetData(packet.data(), 188));
  const TTransportPacketHeader& h = parsed.GetHeader();
  EXPECT_EQ(h.sync_byte, 0x47u);
  EXPECT_EQ(h.transport_error_indicator, 1u);
  EXPECT_EQ(h.payload_unit_start_indicator, 1u);
  EXPECT_EQ(h.transport_priority, 1u);
  EXPECT_EQ(h.PID, 0x1ABCu);
  EXPECT_EQ(h.transport_scrambling_control, 2u);
  EXPECT_EQ(h.adaptation_field_control, 1u);
  EXPECT_EQ(h.continuity_counter, 9u);
  EXPECT_EQ(h.header_length, 4);
}

struct HeaderLengthCase {
  uint32_t AdaptationFieldControl;
  TBytes AdaptationField;
  int32_t HeaderLength;
};

TEST(TransportPacketTest, HeaderLengthPerAdaptationFieldControl) {
  const TBytes sevenBytes{0x00, 1, 2, 3, 4, 5, 6};
  for (const HeaderLengthCase& c : {HeaderLengthCase{0, {}, 4}, HeaderLengthCase{1, {}, 4},
                                    HeaderLengthCase{2, {}, 5}, HeaderLengthCase{3, {}, 5},
                                    HeaderLengthCase{2, sevenBytes, 12}, HeaderLengthCase{3, sevenBytes, 12},
                                    HeaderLengthCase{2, TBytes(183, 0x00), 188}}) {
    Ttransport_packet_class parsed;
    ASSERT_TRUE(parsed.SetData(
        BuildPacket({.AdaptationFieldControl = c.AdaptationFieldControl, .AdaptationField = c.AdaptationField}).data(),
        188));
    EXPECT_EQ(parsed.GetHeader().header_length, c.HeaderLength)
        << "control " << c.AdaptationFieldControl << ", field of " << c.AdaptationField.size();
  }
}

TEST(TransportPacketTest, ParsesEveryAdaptationFieldPart) {
  const TBytes field{
      0xFF,                                // every flag
      0xAA, 0xBB, 0xCC, 0xDD, 0xFF, 0x23,  // PCR: base 0x1557799BB, reserved 0x3F, extension 0x123
      0x00, 0x00, 0x00, 0x01, 0x7E, 0x05,  // OPCR: base 2, reserved 0x3F, extension 5
      0xFE,                                // splice_countdown
      0x02, 0x11, 0x22,                    // two private data bytes
      0x0C,                                // extension length 12
      0xFF,                                // ltw, piecewise_rate, seamless_splice, reserved 0x1F
      0x80, 0x10,                          // ltw_valid 1, ltw_offset 0x10
      0xC0, 0x00, 0x05,                    // reserved 3, piecewise_rate 5
      0x25, 0x00, 0x03, 0x00, 0x05,        // splice_type 2, DTS parts 2, 1, 2, markers 1, 1, 1
      0x99,                                // one reserved extension byte
      0xFF, 0xFF,                          // stuffing
  };
  Ttransport_packet_class parsed;
  ASSERT_TRUE(parsed.SetData(BuildPacket({.AdaptationFieldControl = 2, .AdaptationField = field}).data(), 188));
  const TTransportPacketHeader& h = parsed.GetHeader();
  EXPECT_EQ(h.adaptation_field_length, field.size());
  EXPECT_EQ(h.discontinuity_indicator + h.random_access_indicator + h.elementary_stream_priority_indicator, 3u);
  EXPECT_EQ(h.program_clock_reference_base_high, 1u);
  EXPECT_EQ(h.program_clock_reference_base_low, 0x557799BBu);
  EXPECT_EQ(h.program_clock_reference_reserved, 0x3Fu);
  EXPECT_EQ(h.program_clock_reference_extension, 0x123u);
  EXPECT_EQ(h.original_program_clock_reference_base_high, 0u);
  EXPECT_EQ(h.original_program_clock_reference_base_low, 2u);
  EXPECT_EQ(h.original_program_clock_reference_extension, 5u);
  EXPECT_EQ(h.splice_countdown, 0xFEu);
  EXPECT_EQ(h.transport_private_data_length, 2u);
  ASSERT_EQ(h.private_data_byte.Count, 2);
  EXPECT_EQ(h.private_data_byte.Bytes[1], 0x22);
  EXPECT_EQ(h.adaptation_field_extension_length, 12u);
  EXPECT_EQ(h.extension_flags_reserved, 0x1Fu);
  EXPECT_EQ(h.ltw_valid_flag, 1u);
  EXPECT_EQ(h.ltw_offset, 0x10u);
  EXPECT_EQ(h.piecewise_rate_reserved, 3u);
  EXPECT_EQ(h.piecewise_rate, 5u);
  EXPECT_EQ(h.splice_type, 2u);
  EXPECT_EQ(h.DTS_next_AU_32_30, 2u);
  EXPECT_EQ(h.DTS_next_AU_29_15, 1u);
  EXPECT_EQ(h.DTS_next_AU_14_0, 2u);
  EXPECT_EQ(h.marker_bit_1 + h.marker_bit_2 + h.marker_bit_3, 3u);
  ASSERT_EQ(h.extension_reserved_byte.Count, 1);
  EXPECT_EQ(h.extension_reserved_byte.Bytes[0], 0x99);
  EXPECT_EQ(h.stuffing_byte.Count, 2);
  EXPECT_EQ(h.header_length, 5 + static_cast<int32_t>(field.size()));
}

// Lengths in the adaptation field that reach past the packet: the stored
// bytes are those inside the packet, and nothing is read beyond it.
struct BoundedFieldCase {
  const char* Name;
  TBytes Field;  // after the length byte; the length byte is patched to Length
  uint32_t Length;
  int32_t PrivateBytes;
  int32_t ExtensionBytes;
  int32_t StuffingBytes;
  int32_t HeaderLength;

  friend void PrintTo(const BoundedFieldCase& c, std::ostream* out) { *out << c.Name; }
};

class BoundedAdaptationFieldTest : public testing::TestWithParam<BoundedFieldCase> {};

TEST_P(BoundedAdaptationFieldTest, StoresOnlyBytesInsideThePacket) {
  const BoundedFieldCase& c = GetParam();
  TBytes packet = BuildPacket({.AdaptationFieldControl = 2, .AdaptationField = c.Field});
  packet[4] = static_cast<uint8_t>(c.Length);
  Ttransport_packet_class parsed;
  ASSERT_TRUE(parsed.SetData(packet.data(), 188));
  const TTransportPacketHeader& h = parsed.GetHeader();
  EXPECT_EQ(h.private_data_byte.Count, c.PrivateBytes);
  EXPECT_EQ(h.extension_reserved_byte.Count, c.ExtensionBytes);
  EXPECT_EQ(h.stuffing_byte.Count, c.StuffingBytes);
  EXPECT_EQ(h.header_length, c.HeaderLength);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, BoundedAdaptationFieldTest,
    testing::Values(
        // Stuffing from byte 6 to the declared end 260: 182 bytes are there.
        BoundedFieldCase{"FieldLongerThanPacket", {0x00}, 255, 0, 0, 182, 260},
        // 255 private bytes from byte 7: 181 are there.
        BoundedFieldCase{"PrivateDataPastPacket", {0x02, 0xFF}, 183, 181, 0, 0, 262},
        // Extension of 255 from its length byte at 6: bytes 8 to 187 are there.
        BoundedFieldCase{"ExtensionPastPacket", {0x01, 0xFF, 0x00}, 183, 0, 180, 0, 262},
        // Every part flagged in a field of one byte: the parse runs past the
        // field's end, no stuffing, a negative rest copies nothing.
        BoundedFieldCase{"FlagsPastFieldEnd", Concat({{0x1F}, TBytes(20, 0x00)}), 1, 0, 0, 0, 22},
        // Everything flagged and every length at its largest: the private
        // data runs out of the packet, the extension lies wholly past it.
        BoundedFieldCase{"EverythingAtItsLargest", TBytes(183, 0xFF), 255, 168, 0, 0, 277}),
    [](const testing::TestParamInfo<BoundedFieldCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Sections

TEST(SectionTest, PATWithOneProgramAndItsCRC) {
  const TBytes section = PATSection(0x1234, {{5, 0x100}});
  ASSERT_EQ(section.size(), 16u);  // section_length 13
  Tprogram_association_section_class pat;
  ASSERT_TRUE(pat.SetData(SectionPacket(0, section).data(), 188));
  const TProgramAssociationSection& s = pat.GetSection();
  EXPECT_EQ(s.table_id, 0u);
  EXPECT_EQ(s.section_syntax_indicator, 1u);
  EXPECT_EQ(s.zero_bit, 0u);
  EXPECT_EQ(s.section_length, 13u);
  EXPECT_EQ(s.transport_stream_id, 0x1234u);
  EXPECT_EQ(s.current_next_indicator, 1u);
  EXPECT_EQ(s.programs_count, 1);
  EXPECT_EQ(s.stored_programs, 1);
  EXPECT_EQ(s.program_number[0], 5u);
  EXPECT_EQ(s.reserved[0], 7u);
  EXPECT_EQ(s.PID[0], 0x100u);
  EXPECT_EQ(s.CRC_32, SectionCRC(TBytes(section.begin(), section.end() - 4)));
}

TEST(SectionTest, PointerFieldMovesTheSection) {
  TBytes payload{3, 0xAA, 0xBB, 0xCC};
  const TBytes section = PATSection(9, {{1, 0x20}, {2, 0x21}, {0, 0x10}});
  payload.insert(payload.end(), section.begin(), section.end());
  Tprogram_association_section_class pat;
  ASSERT_TRUE(pat.SetData(BuildPacket({.UnitStart = true, .Payload = payload}).data(), 188));
  EXPECT_EQ(pat.pointer_field(), 3u);
  EXPECT_EQ(pat.GetSection().transport_stream_id, 9u);
  EXPECT_EQ(pat.GetSection().programs_count, 3);
  EXPECT_EQ(pat.GetSection().PID[2], 0x10u);
}

// The program count from section_length, and the programs kept: those that
// lie wholly inside the packet.
struct PATCountCase {
  uint32_t SectionLength;
  int32_t ProgramsCount;
  int32_t StoredPrograms;
};

TEST(SectionTest, PATCountsAreBounded) {
  // The section starts at 5; entries from 13; (188 - 13) / 4 = 43 fit.
  for (const PATCountCase& c : {PATCountCase{0, 0, 0}, PATCountCase{8, 0, 0}, PATCountCase{9, 0, 0},
                                PATCountCase{12, 0, 0}, PATCountCase{13, 1, 1}, PATCountCase{181, 43, 43},
                                PATCountCase{185, 44, 43}, PATCountCase{4095, 1021, 43}}) {
    TBytes packet = SectionPacket(0, PATSection(1, {}));
    packet[6] = static_cast<uint8_t>(0xB0 | c.SectionLength >> 8);
    packet[7] = static_cast<uint8_t>(c.SectionLength);
    Tprogram_association_section_class pat;
    ASSERT_TRUE(pat.SetData(packet.data(), 188));
    EXPECT_EQ(pat.GetSection().programs_count, c.ProgramsCount) << c.SectionLength;
    EXPECT_EQ(pat.GetSection().stored_programs, c.StoredPrograms) << c.SectionLength;
  }
}

TEST(SectionTest, PATOfZerosParsesEmpty) {
  TBytes packet(188, 0x00);
  packet[0] = 0x47;
  packet[3] = 0x10;
  Tprogram_association_section_class pat;
  ASSERT_TRUE(pat.SetData(packet.data(), 188));
  EXPECT_EQ(pat.GetSection().section_length, 0u);
  EXPECT_EQ(pat.GetSection().programs_count, 0);
  EXPECT_EQ(pat.GetSection().stored_programs, 0);
}

// A pointer_field or a section start at or beyond the packet's end leaves no
// section to parse.
struct PointerCase {
  const char* Name;
  uint32_t AdaptationFieldLength;  // 0: no adaptation field
  uint8_t PointerField;
  bool Parses;
};

TEST(SectionTest, SectionMustStartInsideThePacket) {
  for (const PointerCase& c : {PointerCase{"LastByte", 0, 182, true}, PointerCase{"PastTheEnd", 0, 183, false},
                               PointerCase{"Largest", 0, 255, false},
                               PointerCase{"PointerIsLastByte", 182, 0, false},
                               PointerCase{"PointerPastTheEnd", 183, 0, false}}) {
    TBytes packet = c.AdaptationFieldLength > 0
                        ? BuildPacket({.UnitStart = true,
                                       .AdaptationFieldControl = 3,
                                       .AdaptationField = TBytes(c.AdaptationFieldLength, 0x00)})
                        : BuildPacket({.UnitStart = true, .Payload = {c.PointerField}});
    Tprogram_association_section_class pat;
    TCA_section_class cat;
    TTS_program_map_section_class pmt;
    EXPECT_EQ(pat.SetData(packet.data(), 188), c.Parses) << c.Name;
    EXPECT_EQ(cat.SetData(packet.data(), 188), c.Parses) << c.Name;
    EXPECT_EQ(pmt.SetData(packet.data(), 188), c.Parses) << c.Name;
  }
}

TEST(SectionTest, CATHeader) {
  TCA_section_class cat;
  ASSERT_TRUE(cat.SetData(SectionPacket(1, CATSection()).data(), 188));
  const TCASection& s = cat.GetSection();
  EXPECT_EQ(s.table_id, 1u);
  EXPECT_EQ(s.section_syntax_indicator, 1u);
  EXPECT_EQ(s.section_length, 9u);
  EXPECT_EQ(s.reserved_2, 0x3FFFFu);
  EXPECT_EQ(s.current_next_indicator, 1u);
}

TEST(SectionTest, PMTSkipsDescriptorsAndStopsBeforeTheCRC) {
  const TBytes section = PMTSection(7, 0x1E0, TBytes(6, 0xAA),
                                    {{0x1B, 0x1E0, TBytes(3, 0xBB)}, {0x0F, 0x1E1, {}}, {0x06, 0x1E2, TBytes(20, 0xCC)}});
  TTS_program_map_section_class pmt;
  ASSERT_TRUE(pmt.SetData(SectionPacket(0x100, section).data(), 188));
  const TProgramMapSection& s = pmt.GetSection();
  EXPECT_EQ(s.table_id, 2u);
  EXPECT_EQ(s.program_number, 7u);
  EXPECT_EQ(s.PCR_PID, 0x1E0u);
  EXPECT_EQ(s.program_info_length, 6u);
  ASSERT_EQ(s.streams_count, 3);
  EXPECT_EQ(s.stream_type[0], 0x1Bu);
  EXPECT_EQ(s.elementary_PID[0], 0x1E0u);
  EXPECT_EQ(s.ES_info_length[0], 3u);
  EXPECT_EQ(s.stream_type[1], 0x0Fu);
  EXPECT_EQ(s.elementary_PID[1], 0x1E1u);
  EXPECT_EQ(s.stream_type[2], 0x06u);
  EXPECT_EQ(s.ES_info_length[2], 20u);
  EXPECT_EQ(s.CRC_32, SectionCRC(TBytes(section.begin(), section.end() - 4)));
}

TEST(SectionTest, PMTKeepsTheStreamsInsideThePacket) {
  // 40 streams without descriptors need 212 bytes of section: the packet
  // holds the first 34 wholly (entries from 17, 34 * 5 = 170 bytes up to 187).
  std::vector<TStreamEntry> streams;
  for (uint32_t i = 0; i < 40; ++i) streams.push_back({0x0F, 0x100 + i, {}});
  TTS_program_map_section_class pmt;
  ASSERT_TRUE(pmt.SetData(SectionPacket(0x1000, PMTSection(1, 0x100, {}, streams)).data(), 188));
  const TProgramMapSection& s = pmt.GetSection();
  EXPECT_EQ(s.section_length, 13u + 200u);
  ASSERT_EQ(s.streams_count, 34);
  EXPECT_EQ(s.elementary_PID[33], 0x121u);
  // The CRC_32 is read where the loop stopped: the packet's last byte (the
  // next stream's type), then zeros.
  EXPECT_EQ(s.CRC_32, 0x0F000000u);
}

TEST(SectionTest, PMTWithLargestLengthsStaysInThePacket) {
  TBytes packet = SectionPacket(0x100, PMTSection(1, 0x100, {}, {}));
  packet[6] = 0xBF;  // section_length 4095
  packet[7] = 0xFF;
  std::fill(packet.begin() + 17, packet.end(), 0x00);  // entries of zeros, no descriptors
  TTS_program_map_section_class pmt;
  ASSERT_TRUE(pmt.SetData(packet.data(), 188));
  EXPECT_EQ(pmt.GetSection().streams_count, 34);

  packet[15] = 0xFF;  // program_info_length 4095: the loop starts past the packet
  packet[16] = 0xFF;
  ASSERT_TRUE(pmt.SetData(packet.data(), 188));
  EXPECT_EQ(pmt.GetSection().streams_count, 0);
}

// ---------------------------------------------------------------------------
// Dispatcher

struct KindCase {
  const char* Name;
  TBytes Packet;
  int32_t Kind;

  friend void PrintTo(const KindCase& c, std::ostream* out) { *out << c.Name; }
};

class DispatchTest : public testing::TestWithParam<KindCase> {
 protected:
  // A parser that has seen a PAT with programs on 0x100 and 0x200 and the
  // network PID 0x10.
  DispatchTest() {
    EXPECT_EQ(parser_.ParsePacket(SectionPacket(0, PATSection(1, {{1, 0x100}, {2, 0x200}, {0, 0x10}})).data(), 188),
              S_OK);
  }
  TMPEGTSParser parser_;
};

TEST_P(DispatchTest, KindOfPacket) {
  const KindCase& c = GetParam();
  EXPECT_EQ(parser_.ParsePacket(c.Packet.data(), 188), S_OK);
  EXPECT_EQ(parser_.GetLastPacketKind(), c.Kind);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, DispatchTest,
    testing::Values(KindCase{"PAT", SectionPacket(0, PATSection(1, {{1, 0x100}})), pkPAT},
                    KindCase{"CAT", SectionPacket(1, CATSection()), pkCAT},
                    KindCase{"PID2", DataPacket(2), pkNone}, KindCase{"PID15", DataPacket(15), pkNone},
                    KindCase{"PMT", SectionPacket(0x100, PMTSection(1, 0x101, {}, {})), pkPMT},
                    KindCase{"NetworkPIDAsPMT", SectionPacket(0x10, PMTSection(1, 0x101, {}, {})), pkPMT},
                    KindCase{"UnlistedPID", DataPacket(0x101), pkOther}, KindCase{"PID17", DataPacket(17), pkOther},
                    KindCase{"NullPacket", DataPacket(8191), pkNull},
                    // Only a packet that starts a unit and carries a payload
                    // starts a section.
                    KindCase{"PATContinuation", DataPacket(0), pkNone},
                    KindCase{"PATAdaptationOnly",
                             BuildPacket({.PID = 0, .UnitStart = true, .AdaptationFieldControl = 2,
                                          .AdaptationField = TBytes(183, 0x00)}),
                             pkNone},
                    KindCase{"PMTContinuation", DataPacket(0x100), pkNone},
                    KindCase{"PMTAdaptationOnly",
                             BuildPacket({.PID = 0x200, .UnitStart = true, .AdaptationFieldControl = 2,
                                          .AdaptationField = {0x10, 0, 0, 0, 0, 0, 0}}),
                             pkNone}),
    [](const testing::TestParamInfo<KindCase>& info) { return info.param.Name; });

TEST(DispatcherTest, PMTPIDBeforeThePATIsOther) {
  TMPEGTSParser parser;
  EXPECT_EQ(parser.ParsePacket(SectionPacket(0x100, PMTSection(1, 0x101, {}, {})).data(), 188), S_OK);
  EXPECT_EQ(parser.GetLastPacketKind(), pkOther);
  EXPECT_EQ(parser.PMTCount(), 0);
}

TEST(DispatcherTest, FailedParsesGiveKindNone) {
  TMPEGTSParser parser;
  EXPECT_EQ(parser.ParsePacket(nullptr, 188), E_FAIL);
  TBytes pat = SectionPacket(0, PATSection(1, {{1, 0x100}}));
  EXPECT_EQ(parser.ParsePacket(pat.data(), 187), E_FAIL);
  EXPECT_EQ(parser.GetLastPacketKind(), pkNone);

  pat[4] = 183;  // pointer_field past the packet
  EXPECT_EQ(parser.ParsePacket(pat.data(), 188), E_FAIL);
  EXPECT_EQ(parser.GetLastPacketKind(), pkNone);
  EXPECT_FALSE(parser.IsPATReceived());
}

TEST(DispatcherTest, KeepsOnePMTPerPIDInOrderOfAppearance) {
  TMPEGTSParser parser;
  parser.ParsePacket(SectionPacket(0, PATSection(1, {{1, 0x200}, {2, 0x100}})).data(), 188);
  parser.ParsePacket(SectionPacket(0x100, PMTSection(2, 0x101, {}, {})).data(), 188);
  parser.ParsePacket(SectionPacket(0x200, PMTSection(1, 0x201, {}, {})).data(), 188);
  parser.ParsePacket(SectionPacket(0x100, PMTSection(22, 0x101, {}, {})).data(), 188);
  EXPECT_EQ(parser.GetLastPacketKind(), pkPMT);
  EXPECT_EQ(parser.GetLastPMTIndex(), 0);
  ASSERT_EQ(parser.PMTCount(), 2);
  EXPECT_EQ(parser.IndexOfPMT(0x100), 0);
  EXPECT_EQ(parser.IndexOfPMT(0x200), 1);
  EXPECT_EQ(parser.IndexOfPMT(0x300), -1);
  EXPECT_EQ(parser.GetPMT(0)->GetSection().program_number, 22u);
  EXPECT_EQ(parser.GetPMT(1)->GetSection().program_number, 1u);
  EXPECT_EQ(parser.GetPMT(2), nullptr);
  EXPECT_EQ(parser.GetPMT(-1), nullptr);
}

TEST(DispatcherTest, PMTPIDsFollowTheLatestPAT) {
  TMPEGTSParser parser;
  parser.ParsePacket(SectionPacket(0, PATSection(1, {{1, 0x100}})).data(), 188);
  parser.ParsePacket(SectionPacket(0x100, PMTSection(1, 0x101, {}, {})).data(), 188);
  parser.ParsePacket(SectionPacket(0, PATSection(1, {{1, 0x200}})).data(), 188);
  EXPECT_FALSE(parser.IsPMTPID(0x100));
  EXPECT_TRUE(parser.IsPMTPID(0x200));
  EXPECT_EQ(parser.ParsePacket(SectionPacket(0x100, PMTSection(1, 0x101, {}, {})).data(), 188), S_OK);
  EXPECT_EQ(parser.GetLastPacketKind(), pkOther);
  EXPECT_EQ(parser.IndexOfPMT(0x100), 0);  // its entry stays in the list

  // A PAT that fails to parse leaves the PIDs of the one in force.
  TBytes broken = SectionPacket(0, PATSection(1, {{1, 0x300}}));
  broken[4] = 200;
  EXPECT_EQ(parser.ParsePacket(broken.data(), 188), E_FAIL);
  EXPECT_TRUE(parser.IsPMTPID(0x200));
  EXPECT_FALSE(parser.IsPMTPID(0x300));
}

TEST(DispatcherTest, PMTPIDsAreTheStoredProgramsOnly) {
  // section_length 4095 declares 1021 programs; the 43 in the packet count.
  TBytes packet(188, 0x00);
  packet[0] = 0x47;
  packet[1] = 0x40;
  packet[3] = 0x10;
  packet[6] = 0xBF;
  packet[7] = 0xFF;
  for (size_t entry = 13; entry + 4 <= 188; entry += 4) {
    packet[entry + 2] = 0x05;  // PID 0x500 + entry
    packet[entry + 3] = static_cast<uint8_t>(entry);
  }
  TMPEGTSParser parser;
  ASSERT_EQ(parser.ParsePacket(packet.data(), 188), S_OK);
  EXPECT_EQ(parser.GetPAT().GetSection().programs_count, 1021);
  EXPECT_EQ(parser.GetPAT().GetSection().stored_programs, 43);
  EXPECT_TRUE(parser.IsPMTPID(0x500 + 13));
  EXPECT_TRUE(parser.IsPMTPID(0x500 + 181));
  EXPECT_FALSE(parser.IsPMTPID(0));  // what entries past the packet would read as
}

// ---------------------------------------------------------------------------
// Stream types

// ---------------------------------------------------------------------------
// Parsing again: an object that parses one packet after another holds exactly
// what a new object would hold after the last packet alone.

template <class Parsed>
bool SameBytes(const Parsed& a, const Parsed& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every part of an adaptation field, the largest private data and stuffing.
TBytes FullAdaptationFieldPacket() {
  TBytes field{0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0xFF, 0x23, 0x00, 0x00, 0x00, 0x01, 0x7E, 0x05, 0xFE, 0x05,
               0x11, 0x22, 0x33, 0x44, 0x55, 0x0D, 0xFF, 0x80, 0x10, 0xC0, 0x00, 0x05, 0x24, 0x00, 0x02,
               0x00, 0x04, 0x99, 0x98};
  field.resize(183, 0xEE);
  return BuildPacket({.AdaptationFieldControl = 2, .AdaptationField = field});
}

TEST(ParseAgainTest, PacketKeepsNothingOfTheLastOne) {
  const TBytes full = FullAdaptationFieldPacket();
  const TBytes pcrOnly = BuildPacket(
      {.PID = 0x100, .AdaptationFieldControl = 3, .AdaptationField = {0x10, 1, 2, 3, 4, 5, 6}, .Payload = {1}});
  const TBytes plain = DataPacket(0x101);
  const TBytes emptyField = BuildPacket({.AdaptationFieldControl = 2, .AdaptationField = {}});
  const struct {
    const char* Name;
    std::vector<TBytes> Packets;
  } cases[] = {
      {"full field, then none", {full, plain}},
      {"full field, then a PCR", {full, pcrOnly}},
      {"full field, then an empty one", {full, emptyField}},
      {"a PCR, then the full field", {pcrOnly, full}},
      {"none, then none", {plain, plain}},
  };
  for (const auto& c : cases) {
    Ttransport_packet_class reused;
    for (const TBytes& packet : c.Packets) ASSERT_TRUE(reused.SetData(packet.data(), 188)) << c.Name;
    Ttransport_packet_class fresh;
    ASSERT_TRUE(fresh.SetData(c.Packets.back().data(), 188));
    EXPECT_TRUE(SameBytes(reused.GetHeader(), fresh.GetHeader())) << c.Name;
  }
}

TEST(ParseAgainTest, TablesKeepNothingOfTheLastOne) {
  const TBytes threePrograms = SectionPacket(0, PATSection(1, {{1, 0x100}, {2, 0x200}, {0, 0x10}}));
  const TBytes oneProgram = SectionPacket(0, PATSection(9, {{7, 0x300}}));
  const TBytes noProgram = SectionPacket(0, PATSection(9, {}));
  for (const auto& packets : {std::vector<TBytes>{threePrograms, oneProgram}, {threePrograms, noProgram},
                              {oneProgram, threePrograms}}) {
    Tprogram_association_section_class reused;
    for (const TBytes& packet : packets) ASSERT_TRUE(reused.SetData(packet.data(), 188));
    Tprogram_association_section_class fresh;
    ASSERT_TRUE(fresh.SetData(packets.back().data(), 188));
    EXPECT_TRUE(SameBytes(reused.GetSection(), fresh.GetSection()));
  }
  const TBytes fourStreams =
      SectionPacket(0x100, PMTSection(1, 0x101, {1, 2}, {{0x1B, 0x101, {}}, {0x0F, 0x102, {9}}, {3, 0x103, {}},
                                                         {6, 0x104, {}}}));
  const TBytes oneStream = SectionPacket(0x100, PMTSection(2, 0x201, {}, {{0x02, 0x201, {}}}));
  for (const auto& packets : {std::vector<TBytes>{fourStreams, oneStream}, {oneStream, fourStreams}}) {
    TTS_program_map_section_class reused;
    for (const TBytes& packet : packets) ASSERT_TRUE(reused.SetData(packet.data(), 188));
    TTS_program_map_section_class fresh;
    ASSERT_TRUE(fresh.SetData(packets.back().data(), 188));
    EXPECT_TRUE(SameBytes(reused.GetSection(), fresh.GetSection()));
  }
}

TEST(StreamTypeTest, TextsAtTheTableBoundaries) {
  struct Case {
    uint32_t Type;
    const char* Text;
  };
  for (const Case& c : {Case{0, "ITU-T | ISO/IEC Reserved"}, Case{1, "ISO/IEC 11172 Video"},
                        Case{15, "ISO/IEC 13818-7 Audio with ADTS transport syntax"},
                        Case{26, "IPMP stream (defined in ISO/IEC 13818-11, MPEG-2 IPMP)"},
                        Case{27, "AVC video as defined in ITU-T Rec. H.264 | ISO/IEC 14496-10 Video"},
                        Case{28, "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 Reserved"},
                        Case{126, "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 Reserved"}, Case{127, "IPMP stream"},
                        Case{128, "User Private"}, Case{255, "User Private"}, Case{256, "Unknown"},
                        Case{0xFFFFFFFF, "Unknown"}}) {
    EXPECT_STREQ(StreamTypeToText(c.Type), c.Text) << c.Type;
  }
}

}  // namespace
