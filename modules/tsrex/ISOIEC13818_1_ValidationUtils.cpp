#include "modules/tsrex/ISOIEC13818_1_ValidationUtils.h"

#include <cstddef>
#include <cstring>

#include "platform/BinaryFile.h"
#include "platform/DebugOutput.h"

namespace {

// The probe reads at most this much of a file.
constexpr int64_t kProbeLength = 3072;

struct TStreamTypeRange {
  uint32_t First;
  uint32_t Last;
  const char* Text;
};

// The stream_type assignments; any value outside them is "Unknown".
constexpr TStreamTypeRange kStreamTypeTexts[] = {
    {0, 0, "ITU-T | ISO/IEC Reserved"},
    {1, 1, "ISO/IEC 11172 Video"},
    {2, 2, "ITU-T Rec. H.262 | ISO/IEC 13818-2 Video or ISO/IEC 11172-2 constrained parameter video stream"},
    {3, 3, "ISO/IEC 11172 Audio"},
    {4, 4, "ISO/IEC 13818-3 Audio"},
    {5, 5, "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 private_sections"},
    {6, 6, "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 PES packets containing private data"},
    {7, 7, "ISO/IEC 13522 MHEG"},
    {8, 8, "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 Annex A DSM-CC"},
    {9, 9, "ITU-T Rec. H.222.1"},
    {10, 10, "ISO/IEC 13818-6 type A"},
    {11, 11, "ISO/IEC 13818-6 type B"},
    {12, 12, "ISO/IEC 13818-6 type C"},
    {13, 13, "ISO/IEC 13818-6 type D"},
    {14, 14, "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 auxiliary"},
    {15, 15, "ISO/IEC 13818-7 Audio with ADTS transport syntax"},
    {16, 16, "ISO/IEC 14496-2 Visual"},
    {17, 17, "ISO/IEC 14496-3 Audio with the LATM transport syntax as defined in ISO/IEC 14496-3 / AMD 1"},
    {18, 18, "ISO/IEC 14496-1 SL-packetized stream or FlexMux stream carried in PES packets"},
    {19, 19, "ISO/IEC 14496-1 SL-packetized stream or FlexMux stream carried in ISO/IEC14496_sections"},
    {20, 20, "ISO/IEC 13818-6 Synchronized Download Protocol"},
    {21, 21, "Metadata carried in PES packets"},
    {22, 22, "Metadata carried in metadata_sections"},
    {23, 23, "Metadata carried in ISO/IEC 13818-6 Data Carousel"},
    {24, 24, "Metadata carried in ISO/IEC 13818-6 Object Carousel"},
    {25, 25, "Metadata carried in ISO/IEC 13818-6 Synchronized Download Protocol"},
    {26, 26, "IPMP stream (defined in ISO/IEC 13818-11, MPEG-2 IPMP)"},
    {27, 27, "AVC video as defined in ITU-T Rec. H.264 | ISO/IEC 14496-10 Video"},
    {28, 126, "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 Reserved"},
    {127, 127, "IPMP stream"},
    {128, 255, "User Private"},
};

// A program clock reference (PCR or OPCR): 33-bit base, 6 reserved bits,
// 9-bit extension in 6 bytes.
void ReadClockReference(const TPacketReader& packet, int32_t pos, uint32_t& baseHigh, uint32_t& baseLow,
                        uint32_t& reserved, uint32_t& extension) {
  const uint32_t first = packet.U8(pos);
  const uint32_t last = packet.U16(pos + 4);
  baseHigh = first >> 7;
  baseLow = (first & 0x7F) << 25 | packet.U16(pos + 1) << 9 | packet.U8(pos + 3) << 1 | last >> 15;
  reserved = (last >> 9) & 0x3F;
  extension = last & 0x1FF;
}

// The header fields every section has: table_id, then section_syntax_indicator,
// the zero bit, 2 reserved bits and the 12-bit section_length; and, after the
// 3 bytes that differ between the tables, version_number and
// current_next_indicator (the low 6 bits of the byte at offset 5),
// section_number and last_section_number.
template <class Section>
void ReadSectionHeader(const TPacketReader& packet, int32_t pos, Section& section) {
  section.table_id = packet.U8(pos);
  const uint32_t lengthWord = packet.U16(pos + 1);
  section.section_syntax_indicator = lengthWord >> 15;
  section.zero_bit = (lengthWord >> 14) & 1;
  section.reserved_1 = (lengthWord >> 12) & 3;
  section.section_length = lengthWord & 0xFFF;
  const uint32_t versionByte = packet.U8(pos + 5);
  section.version_number = (versionByte >> 1) & 0x1F;
  section.current_next_indicator = versionByte & 1;
  section.section_number = packet.U8(pos + 6);
  section.last_section_number = packet.U8(pos + 7);
}

// Only a packet that says a payload unit starts in it, and that has a
// payload, holds the start of a section; the other packets of a table PID
// carry the rest of a section or only an adaptation field.
bool StartsSection(const TTransportPacketHeader& header) {
  return header.payload_unit_start_indicator == 1 && (header.adaptation_field_control & 1) != 0;
}

// Zeroes the fields from `first` up to (not including) `end`.
template <class Field, class End>
void ZeroFields(TTransportPacketHeader& h, Field TTransportPacketHeader::*first, End TTransportPacketHeader::*end) {
  auto* from = reinterpret_cast<std::byte*>(&(h.*first));
  std::memset(from, 0, static_cast<size_t>(reinterpret_cast<std::byte*>(&(h.*end)) - from));
}

// Zeroes entries [from, to) of each array: the entries a new parse does not
// overwrite, so that only entries in use are ever non-zero.
template <class... Arrays>
void ZeroEntries(int32_t from, int32_t to, Arrays&... arrays) {
  if (from < to) (std::fill(arrays.begin() + from, arrays.begin() + to, 0u), ...);
}

}  // namespace

// ---------------------------------------------------------------------------
// Probe

bool GetTSStreamType(const uint8_t* data, int64_t len, int32_t& packetSize, int64_t& offset) {
  offset = 0;
  if (data == nullptr) {
    OutputDebugLine("rqx: Error in GetTSStreamType call...");
    return false;
  }
  for (int64_t p = 0; len - p > 2 * kTSPacketLength; ++p) {
    if (data[p] != kSyncByte) continue;
    const int64_t rest = len - p;
    for (const int32_t size : kPacketSizes) {
      if (size != kTSPacketLength && rest <= 2 * size) return false;
      if (data[p + size] == kSyncByte && data[p + 2 * size] == kSyncByte) {
        packetSize = size;
        offset = p;
        return true;
      }
    }
  }
  return false;
}

bool IsTS(const std::string& fileName, int32_t& packetSize, int64_t& offset) {
  TBinaryFile file;
  if (!file.Open(fileName, TFileMode::OpenRead)) {
    OutputDebugLine("rqx: Error in IsTS call - cannot open file.");
    return false;
  }
  std::array<uint8_t, kProbeLength> block;
  const int64_t read = file.ReadAt(0, block.data(), kProbeLength);
  if (read <= 0) {
    OutputDebugLine("rqx: Error in IsTS call - cannot read file.");
    return false;
  }
  return GetTSStreamType(block.data(), read, packetSize, offset);
}

const char* StreamTypeToText(uint32_t streamType) {
  for (const TStreamTypeRange& range : kStreamTypeTexts) {
    if (streamType >= range.First && streamType <= range.Last) return range.Text;
  }
  return "Unknown";
}

// ---------------------------------------------------------------------------
// Transport packet

bool Ttransport_packet_class::SetData(const uint8_t* data, int64_t len) {
  if (data == nullptr || len != kTSPacketLength) return false;
  // Every field outside the adaptation field is set below.
  if (adaptationFieldParsed_) ClearAdaptationField();
  TTransportPacketHeader& h = header_;
  h.sync_byte = data[0];
  h.transport_error_indicator = PacketTransportErrorIndicator(data);
  h.payload_unit_start_indicator = (data[1] >> 6) & 1;
  h.transport_priority = (data[1] >> 5) & 1;
  h.PID = PacketPID(data);
  h.transport_scrambling_control = data[3] >> 6;
  h.adaptation_field_control = PacketAdaptationFieldControl(data);
  h.continuity_counter = data[3] & 0x0F;
  h.header_length = 4;
  adaptationFieldParsed_ = (h.adaptation_field_control & 2) != 0;
  if (adaptationFieldParsed_) ParseAdaptationField(data);
  return true;
}

void Ttransport_packet_class::ClearAdaptationField() {
  TTransportPacketHeader& h = header_;
  ZeroFields(h, &TTransportPacketHeader::adaptation_field_length, &TTransportPacketHeader::private_data_byte);
  h.private_data_byte.Clear();
  ZeroFields(h, &TTransportPacketHeader::adaptation_field_extension_length,
             &TTransportPacketHeader::extension_reserved_byte);
  h.extension_reserved_byte.Clear();
  h.stuffing_byte.Clear();
}

void Ttransport_packet_class::ParseAdaptationField(const uint8_t* data) {
  const TPacketReader packet(data);
  TTransportPacketHeader& h = header_;
  h.adaptation_field_length = packet.U8(4);
  if (h.adaptation_field_length == 0) {
    h.header_length = 5;
    return;
  }
  const uint32_t flags = packet.U8(5);
  h.discontinuity_indicator = flags >> 7;
  h.random_access_indicator = (flags >> 6) & 1;
  h.elementary_stream_priority_indicator = (flags >> 5) & 1;
  h.PCR_flag = (flags >> 4) & 1;
  h.OPCR_flag = (flags >> 3) & 1;
  h.splicing_point_flag = (flags >> 2) & 1;
  h.transport_private_data_flag = (flags >> 1) & 1;
  h.adaptation_field_extension_flag = flags & 1;

  int32_t pos = 6;
  if (h.PCR_flag) {
    ReadClockReference(packet, pos, h.program_clock_reference_base_high, h.program_clock_reference_base_low,
                       h.program_clock_reference_reserved, h.program_clock_reference_extension);
    pos += 6;
  }
  if (h.OPCR_flag) {
    ReadClockReference(packet, pos, h.original_program_clock_reference_base_high,
                       h.original_program_clock_reference_base_low, h.original_program_clock_reference_reserved,
                       h.original_program_clock_reference_extension);
    pos += 6;
  }
  if (h.splicing_point_flag) {
    h.splice_countdown = packet.U8(pos);
    pos += 1;
  }
  if (h.transport_private_data_flag) {
    h.transport_private_data_length = packet.U8(pos);
    pos += 1;
    const int32_t end = pos + static_cast<int32_t>(h.transport_private_data_length);
    h.private_data_byte.CopyFrom(data, pos, end);
    pos = end;
  }
  if (h.adaptation_field_extension_flag) pos = ParseAdaptationFieldExtension(data, pos);

  const int32_t end = 5 + static_cast<int32_t>(h.adaptation_field_length);
  h.stuffing_byte.CopyFrom(data, pos, end);
  h.header_length = std::max(pos, end);
}

int32_t Ttransport_packet_class::ParseAdaptationFieldExtension(const uint8_t* data, int32_t lengthPos) {
  const TPacketReader packet(data);
  TTransportPacketHeader& h = header_;
  h.adaptation_field_extension_length = packet.U8(lengthPos);
  const uint32_t flags = packet.U8(lengthPos + 1);
  h.ltw_flag = flags >> 7;
  h.piecewise_rate_flag = (flags >> 6) & 1;
  h.seamless_splice_flag = (flags >> 5) & 1;
  h.extension_flags_reserved = flags & 0x1F;

  int32_t pos = lengthPos + 2;
  if (h.ltw_flag) {
    const uint32_t word = packet.U16(pos);
    h.ltw_valid_flag = word >> 15;
    h.ltw_offset = word & 0x7FFF;
    pos += 2;
  }
  if (h.piecewise_rate_flag) {
    const uint32_t word = packet.U8(pos) << 16 | packet.U16(pos + 1);
    h.piecewise_rate_reserved = word >> 22;
    h.piecewise_rate = word & 0x3FFFFF;
    pos += 3;
  }
  if (h.seamless_splice_flag) {
    const uint32_t first = packet.U8(pos);
    h.splice_type = first >> 4;
    h.DTS_next_AU_32_30 = (first >> 1) & 7;
    h.marker_bit_1 = first & 1;
    const uint32_t middle = packet.U16(pos + 1);
    h.DTS_next_AU_29_15 = middle >> 1;
    h.marker_bit_2 = middle & 1;
    const uint32_t last = packet.U16(pos + 3);
    h.DTS_next_AU_14_0 = last >> 1;
    h.marker_bit_3 = last & 1;
    pos += 5;
  }
  // The rest of the extension, counted from its length byte.
  const int32_t end = lengthPos + static_cast<int32_t>(h.adaptation_field_extension_length) + 1;
  h.extension_reserved_byte.CopyFrom(data, pos, end);
  return std::max(pos, end);
}

// ---------------------------------------------------------------------------
// Sections

bool Tpsi_transport_packet_class::SetData(const uint8_t* data, int64_t len) {
  if (!Ttransport_packet_class::SetData(data, len)) return false;
  const int32_t headerLength = GetHeader().header_length;
  pointer_field_ = TPacketReader(data).U8(headerLength);
  return headerLength < kTSPacketLength && SectionStart() < kTSPacketLength;
}

bool Tprogram_association_section_class::SetData(const uint8_t* data, int64_t len) {
  if (!Tpsi_transport_packet_class::SetData(data, len)) return false;
  const TPacketReader packet(data);
  TProgramAssociationSection& s = section_;
  // Every field but the program arrays is set below; of those, the entries
  // of the previous table beyond this one's are zeroed at the end.
  const int32_t previousPrograms = s.stored_programs;
  const int32_t pos = SectionStart();
  ReadSectionHeader(packet, pos, s);
  s.transport_stream_id = packet.U16(pos + 3);
  s.reserved_2 = packet.U8(pos + 5) >> 6;

  const int32_t sectionLength = static_cast<int32_t>(s.section_length);
  s.programs_count = sectionLength >= 9 ? (sectionLength - 9) / 4 : 0;
  const int32_t first = pos + 8;
  s.stored_programs = std::min({s.programs_count, TPacketReader::EntriesInside(first, 4), kMaxTableEntries});
  for (int32_t i = 0; i < s.stored_programs; ++i) {
    const int32_t entry = first + 4 * i;
    s.program_number[i] = packet.U16(entry);
    const uint32_t word = packet.U16(entry + 2);
    s.reserved[i] = word >> 13;
    s.PID[i] = word & 0x1FFF;
  }
  ZeroEntries(s.stored_programs, previousPrograms, s.program_number, s.reserved, s.PID);
  s.CRC_32 = packet.U32(first + 4 * s.programs_count);
  return true;
}

bool TCA_section_class::SetData(const uint8_t* data, int64_t len) {
  if (!Tpsi_transport_packet_class::SetData(data, len)) return false;
  const TPacketReader packet(data);
  TCASection& s = section_;
  s = TCASection{};
  const int32_t pos = SectionStart();
  ReadSectionHeader(packet, pos, s);
  s.reserved_2 = packet.U16(pos + 3) << 2 | packet.U8(pos + 5) >> 6;
  return true;
}

bool TTS_program_map_section_class::SetData(const uint8_t* data, int64_t len) {
  if (!Tpsi_transport_packet_class::SetData(data, len)) return false;
  const TPacketReader packet(data);
  TProgramMapSection& s = section_;
  // Every field but the stream arrays is set below; of those, the entries of
  // the previous table beyond this one's are zeroed at the end.
  const int32_t previousStreams = s.streams_count;
  s.streams_count = 0;
  const int32_t pos = SectionStart();
  ReadSectionHeader(packet, pos, s);
  s.program_number = packet.U16(pos + 3);
  s.reserved_2 = packet.U8(pos + 5) >> 6;
  const uint32_t pcrWord = packet.U16(pos + 8);
  s.reserved_3 = pcrWord >> 13;
  s.PCR_PID = pcrWord & 0x1FFF;
  const uint32_t infoWord = packet.U16(pos + 10);
  s.reserved_4 = infoWord >> 12;
  s.program_info_length = infoWord & 0xFFF;

  // Positions in the stream loop count from the first byte after
  // section_length; the loop stops before the CRC_32 that ends the section,
  // and at the last entry that lies wholly inside the packet.
  const int32_t base = pos + 3;
  const int32_t sectionLength = static_cast<int32_t>(s.section_length);
  int32_t next = 9 + static_cast<int32_t>(s.program_info_length);
  while (next + 4 < sectionLength && s.streams_count < kMaxTableEntries &&
         TPacketReader::EntriesInside(base + next, 5) > 0) {
    const int32_t entry = base + next;
    const int32_t i = s.streams_count;
    s.stream_type[i] = packet.U8(entry);
    const uint32_t pidWord = packet.U16(entry + 1);
    s.reserved_5[i] = pidWord >> 13;
    s.elementary_PID[i] = pidWord & 0x1FFF;
    const uint32_t infoLengthWord = packet.U16(entry + 3);
    s.reserved_6[i] = infoLengthWord >> 12;
    s.ES_info_length[i] = infoLengthWord & 0xFFF;
    ++s.streams_count;
    next += 5 + static_cast<int32_t>(s.ES_info_length[i]);
  }
  ZeroEntries(s.streams_count, previousStreams, s.stream_type, s.reserved_5, s.elementary_PID, s.reserved_6,
              s.ES_info_length);
  s.CRC_32 = packet.U32(base + next);
  return true;
}

// ---------------------------------------------------------------------------
// Dispatcher

TMPEGTSParser::TMPEGTSParser() { pmtIndexByPID_.fill(-1); }

HRESULT TMPEGTSParser::ParsePacket(const uint8_t* data, int64_t len) {
  LastPacketKind = pkNone;
  if (!Packet.SetData(data, len)) return E_FAIL;
  const TTransportPacketHeader& header = Packet.GetHeader();
  const uint32_t pid = header.PID;
  if (pid == kNullPID) {
    LastPacketKind = pkNull;
    return S_OK;
  }
  if (!IsTablePID(pid)) {
    if (pid >= 16) LastPacketKind = pkOther;
    return S_OK;
  }
  if (!StartsSection(header)) return S_OK;
  if (pid == 0) return ParsePAT(data, len);
  if (pid == 1) return ParseCAT(data, len);
  return ParsePMT(data, len, pid);
}

HRESULT TMPEGTSParser::ParsePAT(const uint8_t* data, int64_t len) {
  // A failed parse leaves the PAT's section as it was, so marking its
  // programs again restores the marks of the table in force.
  MarkPMTPIDs(false);
  const bool parsed = PAT.SetData(data, len);
  MarkPMTPIDs(true);
  if (!parsed) return E_FAIL;
  PATReceived = true;
  LastPacketKind = pkPAT;
  return S_OK;
}

HRESULT TMPEGTSParser::ParseCAT(const uint8_t* data, int64_t len) {
  if (!CAT.SetData(data, len)) return E_FAIL;
  CATReceived = true;
  LastPacketKind = pkCAT;
  return S_OK;
}

HRESULT TMPEGTSParser::ParsePMT(const uint8_t* data, int64_t len, uint32_t pid) {
  int32_t index = IndexOfPMT(pid);
  if (index < 0) {
    auto pmt = std::make_unique<TTS_program_map_section_class>();
    if (!pmt->SetData(data, len)) return E_FAIL;
    index = PMTCount();
    PMTList.push_back(std::move(pmt));
    pmtIndexByPID_[pid] = index;
  } else if (!PMTList[index]->SetData(data, len)) {
    return E_FAIL;
  }
  LastPMTIndex = index;
  LastPacketKind = pkPMT;
  return S_OK;
}

void TMPEGTSParser::MarkPMTPIDs(bool mark) {
  const TProgramAssociationSection& pat = PAT.GetSection();
  for (int32_t i = 0; i < pat.stored_programs; ++i) pmtPIDs_[pat.PID[i]] = mark;
}

int32_t TMPEGTSParser::IndexOfPMT(uint32_t pid) const { return pid < kPIDCount ? pmtIndexByPID_[pid] : -1; }

const TTS_program_map_section_class* TMPEGTSParser::GetPMT(int32_t index) const {
  return index >= 0 && index < PMTCount() ? PMTList[index].get() : nullptr;
}
