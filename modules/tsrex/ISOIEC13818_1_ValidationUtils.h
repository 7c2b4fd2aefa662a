#pragma once
// The transport-stream vocabulary of the Tsrex module: the probe that tells
// whether a block or file is a transport stream and with which packet size,
// the classes that parse one 188-byte transport packet and the program
// tables (PAT, CAT, PMT) it may start, the PID dispatcher that keeps the
// program tables of one stream, and the texts of the stream types.
//
// Every parse reads through TPacketReader, which knows the packet's end: a
// byte beyond it reads as 0, and arrays keep only entries that lie wholly
// inside the packet, so no length or count taken from the stream can lead a
// read or a copy out of the packet or out of an array.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HResult.h"

inline constexpr int32_t kTSPacketLength = 188;
inline constexpr uint8_t kSyncByte = 0x47;
// The packet sizes a stream may use, in the order the searches try them.
inline constexpr std::array<int32_t, 5> kPacketSizes{188, 192, 196, 204, 212};
inline constexpr int32_t kMaxTableEntries = 256;
inline constexpr uint32_t kPIDCount = 8192;
inline constexpr uint32_t kNullPID = 8191;

// Probes a byte block: true when three sync bytes stand at equal spacing of
// one of the packet sizes. `offset` is set to 0 at once, `packetSize` only on
// success.
bool GetTSStreamType(const uint8_t* data, int64_t len, int32_t& packetSize, int64_t& offset);

// Probes the first 3072 bytes of a file with GetTSStreamType.
bool IsTS(const std::string& fileName, int32_t& packetSize, int64_t& offset);

// The text of a stream_type value.
const char* StreamTypeToText(uint32_t streamType);

// Fields of a packet's 4-byte header, read straight from its bytes.
inline uint32_t PacketPID(const uint8_t* packet) { return static_cast<uint32_t>(packet[1] & 0x1F) << 8 | packet[2]; }
inline uint32_t PacketTransportErrorIndicator(const uint8_t* packet) { return packet[1] >> 7; }
inline uint32_t PacketAdaptationFieldControl(const uint8_t* packet) { return (packet[3] >> 4) & 3; }

// Big-endian reads inside one 188-byte packet; bytes outside it read as 0.
class TPacketReader {
 public:
  explicit TPacketReader(const uint8_t* packet) : packet_(packet) {}

  uint32_t U8(int32_t pos) const {
    return static_cast<uint32_t>(pos) < static_cast<uint32_t>(kTSPacketLength) ? packet_[pos] : 0;
  }
  uint32_t U16(int32_t pos) const { return U8(pos) << 8 | U8(pos + 1); }
  uint32_t U32(int32_t pos) const { return U16(pos) << 16 | U16(pos + 2); }

  // The number of whole entries of `entrySize` bytes from `pos` that lie in
  // the packet.
  static int32_t EntriesInside(int32_t pos, int32_t entrySize) {
    return pos < kTSPacketLength ? (kTSPacketLength - pos) / entrySize : 0;
  }

 private:
  const uint8_t* packet_;
};

// A byte field copied from a packet: the bytes of [from, to) that lie inside
// the packet, at most N of them. The bytes past Count are 0.
template <size_t N>
struct TPacketBytes {
  std::array<uint8_t, N> Bytes{};
  int32_t Count = 0;

  // Zeroes the bytes in use only: the rest are 0 already.
  void Clear() {
    std::fill_n(Bytes.begin(), Count, uint8_t{0});
    Count = 0;
  }

  void CopyFrom(const uint8_t* packet, int32_t from, int32_t to) {
    const int32_t end = to < kTSPacketLength ? to : kTSPacketLength;
    const int32_t count = end - from;
    Count = count <= 0 ? 0 : (count < static_cast<int32_t>(N) ? count : static_cast<int32_t>(N));
    if (Count > 0) std::copy_n(packet + from, Count, Bytes.begin());
  }
};

// The fields of one transport packet and its adaptation field, in the order
// of the standard's syntax; each holds its bits right-aligned. Fields that
// the packet does not carry are 0.
struct TTransportPacketHeader {
  uint32_t sync_byte;
  uint32_t transport_error_indicator;
  uint32_t payload_unit_start_indicator;
  uint32_t transport_priority;
  uint32_t PID;
  uint32_t transport_scrambling_control;
  uint32_t adaptation_field_control;
  uint32_t continuity_counter;
  uint32_t adaptation_field_length;
  uint32_t discontinuity_indicator;
  uint32_t random_access_indicator;
  uint32_t elementary_stream_priority_indicator;
  uint32_t PCR_flag;
  uint32_t OPCR_flag;
  uint32_t splicing_point_flag;
  uint32_t transport_private_data_flag;
  uint32_t adaptation_field_extension_flag;
  uint32_t program_clock_reference_base_low;  // the 32 low-order bits of the 33-bit base
  uint32_t program_clock_reference_base_high;  // bit 32 of the base
  uint32_t program_clock_reference_reserved;
  uint32_t program_clock_reference_extension;
  uint32_t original_program_clock_reference_base_low;
  uint32_t original_program_clock_reference_base_high;
  uint32_t original_program_clock_reference_reserved;
  uint32_t original_program_clock_reference_extension;
  uint32_t splice_countdown;
  uint32_t transport_private_data_length;
  TPacketBytes<256> private_data_byte;
  uint32_t adaptation_field_extension_length;
  uint32_t ltw_flag;
  uint32_t piecewise_rate_flag;
  uint32_t seamless_splice_flag;
  uint32_t extension_flags_reserved;
  uint32_t ltw_valid_flag;
  uint32_t ltw_offset;
  uint32_t piecewise_rate_reserved;
  uint32_t piecewise_rate;
  uint32_t splice_type;
  uint32_t DTS_next_AU_32_30;
  uint32_t marker_bit_1;
  uint32_t DTS_next_AU_29_15;
  uint32_t marker_bit_2;
  uint32_t DTS_next_AU_14_0;
  uint32_t marker_bit_3;
  TPacketBytes<256> extension_reserved_byte;
  TPacketBytes<512> stuffing_byte;
  // Bytes from the packet's start to its payload: 4 without an adaptation
  // field, otherwise 5 + adaptation_field_length, or the position up to which
  // the adaptation field's contents were parsed when that lies further.
  int32_t header_length;
};

// One transport packet.
class Ttransport_packet_class {
 public:
  virtual ~Ttransport_packet_class() = default;

  // Parses the packet; false when `data` is null or `len` is not 188.
  virtual bool SetData(const uint8_t* data, int64_t len);

  const TTransportPacketHeader& GetHeader() const { return header_; }

 private:
  // Zeroes the fields the last adaptation-field parse set; a packet without
  // an adaptation field sets none, so that most packets clear nothing.
  void ClearAdaptationField();
  void ParseAdaptationField(const uint8_t* data);
  // Parses the adaptation-field extension whose length byte is at `pos`;
  // returns the position after it.
  int32_t ParseAdaptationFieldExtension(const uint8_t* data, int32_t pos);

  TTransportPacketHeader header_{};
  bool adaptationFieldParsed_ = false;
};

// A transport packet that starts a program-specific-information section.
class Tpsi_transport_packet_class : public Ttransport_packet_class {
 public:
  // The packet parse, then the pointer_field. False also when the
  // pointer_field or the section it points to lies outside the packet: there
  // is no section to parse then.
  bool SetData(const uint8_t* data, int64_t len) override;

  uint32_t pointer_field() const { return pointer_field_; }

 protected:
  // Offset of the section's first byte (table_id) in the packet.
  int32_t SectionStart() const { return GetHeader().header_length + static_cast<int32_t>(pointer_field_) + 1; }

 private:
  uint32_t pointer_field_ = 0;
};

struct TProgramAssociationSection {
  uint32_t table_id;
  uint32_t section_syntax_indicator;
  uint32_t zero_bit;
  uint32_t reserved_1;
  uint32_t section_length;
  uint32_t transport_stream_id;
  uint32_t reserved_2;
  uint32_t version_number;
  uint32_t current_next_indicator;
  uint32_t section_number;
  uint32_t last_section_number;
  // The programs count N = (section_length - 9) / 4 as the section declares
  // it; 0 when section_length is below 9.
  int32_t programs_count;
  // The programs held in the arrays: those of the first N that lie wholly
  // inside the packet, at most 256.
  int32_t stored_programs;
  std::array<uint32_t, kMaxTableEntries> program_number;
  std::array<uint32_t, kMaxTableEntries> reserved;
  // network_PID where program_number is 0, otherwise program_map_PID.
  std::array<uint32_t, kMaxTableEntries> PID;
  uint32_t CRC_32;  // read, never checked
};

class Tprogram_association_section_class : public Tpsi_transport_packet_class {
 public:
  bool SetData(const uint8_t* data, int64_t len) override;
  const TProgramAssociationSection& GetSection() const { return section_; }

 private:
  TProgramAssociationSection section_{};
};

struct TCASection {
  uint32_t table_id;
  uint32_t section_syntax_indicator;
  uint32_t zero_bit;
  uint32_t reserved_1;
  uint32_t section_length;
  uint32_t reserved_2;  // 18 bits
  uint32_t version_number;
  uint32_t current_next_indicator;
  uint32_t section_number;
  uint32_t last_section_number;
};

class TCA_section_class : public Tpsi_transport_packet_class {
 public:
  bool SetData(const uint8_t* data, int64_t len) override;
  const TCASection& GetSection() const { return section_; }

 private:
  TCASection section_{};
};

struct TProgramMapSection {
  uint32_t table_id;
  uint32_t section_syntax_indicator;
  uint32_t zero_bit;
  uint32_t reserved_1;
  uint32_t section_length;
  uint32_t program_number;
  uint32_t reserved_2;
  uint32_t version_number;
  uint32_t current_next_indicator;
  uint32_t section_number;
  uint32_t last_section_number;
  uint32_t reserved_3;
  uint32_t PCR_PID;
  uint32_t reserved_4;
  uint32_t program_info_length;
  // The streams of the stream loop that lie wholly inside the packet, at
  // most 256; the arrays hold them.
  int32_t streams_count;
  std::array<uint32_t, kMaxTableEntries> stream_type;
  std::array<uint32_t, kMaxTableEntries> reserved_5;
  std::array<uint32_t, kMaxTableEntries> elementary_PID;
  std::array<uint32_t, kMaxTableEntries> reserved_6;
  std::array<uint32_t, kMaxTableEntries> ES_info_length;
  uint32_t CRC_32;  // read where the stream loop stopped, never checked
};

class TTS_program_map_section_class : public Tpsi_transport_packet_class {
 public:
  bool SetData(const uint8_t* data, int64_t len) override;
  const TProgramMapSection& GetSection() const { return section_; }

 private:
  TProgramMapSection section_{};
};

// What the last TMPEGTSParser::ParsePacket found.
enum TPacketKind : int32_t {
  pkNone = 0,           // nothing, also after a failed parse
  pkPAT = 1,            // a program association section (PID 0)
  pkCAT = 2,            // a conditional access section (PID 1)
  pkPMT = 4,            // a program map section
  pkOther = 5,          // a packet on any other PID from 16 to 8190
  pkNull = 6,           // a null packet (PID 8191)
};

// Parses every packet and keeps the program tables of one stream. Sections
// are not reassembled: a table is what the last packet that started a
// section on its PID held.
class TMPEGTSParser {
 public:
  TMPEGTSParser();

  // Parses one packet and dispatches it by PID.
  HRESULT ParsePacket(const uint8_t* data, int64_t len);

  // Index in the PMT list of the entry for `pid`, or -1.
  int32_t IndexOfPMT(uint32_t pid) const;
  // True when the PAT lists `pid` as a program map PID or as the network PID.
  bool IsPMTPID(uint32_t pid) const { return pid < kPIDCount && pmtPIDs_[pid]; }
  // True for the PIDs whose packets ParsePacket parses as sections: the PAT's
  // and the CAT's, and, once a PAT has come, the program map PIDs it lists.
  bool IsTablePID(uint32_t pid) const { return pid <= 1 || (pid >= 16 && PATReceived && IsPMTPID(pid)); }
  // The PMT list entry at `index`, or null.
  const TTS_program_map_section_class* GetPMT(int32_t index) const;
  int32_t PMTCount() const { return static_cast<int32_t>(PMTList.size()); }

  const Ttransport_packet_class& GetPacket() const { return Packet; }
  bool IsPATReceived() const { return PATReceived; }
  const Tprogram_association_section_class& GetPAT() const { return PAT; }
  bool IsCATReceived() const { return CATReceived; }
  const TCA_section_class& GetCAT() const { return CAT; }
  int32_t GetLastPacketKind() const { return LastPacketKind; }
  int32_t GetLastPMTIndex() const { return LastPMTIndex; }

 private:
  HRESULT ParsePAT(const uint8_t* data, int64_t len);
  HRESULT ParseCAT(const uint8_t* data, int64_t len);
  HRESULT ParsePMT(const uint8_t* data, int64_t len, uint32_t pid);
  // Marks (or unmarks) the PIDs of the PAT's stored programs as program map
  // PIDs.
  void MarkPMTPIDs(bool mark);

  Ttransport_packet_class Packet;
  bool PATReceived = false;
  Tprogram_association_section_class PAT;
  bool CATReceived = false;
  TCA_section_class CAT;
  std::vector<std::unique_ptr<TTS_program_map_section_class>> PMTList;
  int32_t LastPacketKind = pkNone;
  int32_t LastPMTIndex = -1;
  // Per PID, so that the test of each packet costs the same however many
  // programs the stream has.
  std::array<bool, kPIDCount> pmtPIDs_{};
  std::array<int32_t, kPIDCount> pmtIndexByPID_;
};
