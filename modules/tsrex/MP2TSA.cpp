/*
 * Finds transport packets in a byte stream that arrives in chunks, checks them and reports the
 * results through a callback. AddData, or BeginAppend followed by AppendDone, puts bytes into one
 * buffer; ProcessData then walks it packet by packet and searches again with FindMPEGTSInPoint
 * where the sync bytes stop matching. AnalysePacket either checks a packet's header alone or has
 * Parser read it whole and describes the table it starts. Bytes too few to judge stay buffered,
 * and the stream offset, an open corruption and the PIDs already described carry over between
 * calls until Reset.
 */
#include "modules/tsrex/MP2TSA.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "engine/VantorixControlInterface.h"
#include "platform/DebugOutput.h"

namespace {

// 5 MB: a 1 MB chunk and the kept tail always fit, so the buffer never grows.
constexpr int32_t kBufferCapacity = 5 * 1024 * 1024;
// A call analyses packets while at least this many bytes are left, and keeps
// the rest (or, while searching, this many) for the next call.
constexpr int64_t kKeptTail = 256;
// The sizes ascend, so the last one, 212, is the largest. It must stay below kKeptTail, because
// ProcessData reads q[PacketSize] as soon as 256 bytes are left.
constexpr int64_t kLargestPacketSize = kPacketSizes.back();

// Next: no size matches here, though all had room. GiveUp: too few bytes are left to decide, so
// the search ends.
enum class TInPointTest { Found, Next, GiveUp };

// The sync search at one position with `rest` bytes from it: 188 first, then
// each larger size, giving up at the first size without room.
TInPointTest TestInPoint(const uint8_t* position, int64_t rest, int32_t& packetSize) {
  for (const int32_t size : kPacketSizes) {
    // position[size] is readable only if rest exceeds size. With rest = 200, the sizes 188, 192
    // and 196 are tested and 204 gives up.
    if (rest <= size) return TInPointTest::GiveUp;
    if (position[0] == kSyncByte && position[size] == kSyncByte) {
      packetSize = size;
      return TInPointTest::Found;
    }
  }
  return TInPointTest::Next;
}

// The first position from `from` before `end` that holds a sync byte, or end.
int64_t NextSyncByte(const uint8_t* data, int64_t from, int64_t end) {
  // `from` must not exceed `end`: a negative difference would become a huge length.
  const void* sync = std::memchr(data + from, kSyncByte, static_cast<size_t>(end - from));
  return sync != nullptr ? static_cast<const uint8_t*>(sync) - data : end;
}

}  // namespace

// Two sync bytes one packet size apart are enough for a match. On failure both outputs stay 0.
bool FindMPEGTSInPoint(const uint8_t* data, int64_t len, int32_t& packetSize, int64_t& offset) {
  packetSize = 0;
  offset = 0;
  if (data == nullptr) {
    OutputDebugLine("rqx: Error in FindMPEGTSInPoint call...");
    return false;
  }
  // Where every size has room, a position without a sync byte can only lead
  // to the next one, so such positions are passed over at once.
  const int64_t roomForEverySize = len - kLargestPacketSize;
  for (int64_t p = 0;; ++p) {
    // With len = 1000 and no sync byte before position 788, p becomes 788, where 212 bytes are
    // left: sizes up to 204 are still tested, then 212 gives up and ends the loop. The untested
    // positions lie in the last 212 bytes, which ProcessData keeps for its next call.
    if (p < roomForEverySize) p = NextSyncByte(data, p, roomForEverySize);
    int32_t size = 0;
    switch (TestInPoint(data + p, len - p, size)) {
      case TInPointTest::Found:
        packetSize = size;
        offset = p;
        return true;
      case TInPointTest::GiveUp:
        return false;
      case TInPointTest::Next:
        break;
    }
  }
}

TMP2TSA::TMP2TSA() : Buffer(kBufferCapacity, 0) { Reset(); }

// The report function and its context survive. 188 is only a start value: FirstSync makes
// ProcessData search for the real size before it uses PacketSize.
HRESULT TMP2TSA::Reset() {
  Buffer.Clear();
  PacketSize = kTSPacketLength;
  StreamOffset = 0;
  FirstSync = true;
  CorruptionStart = CorruptionEnd = -1;
  PIDReported.fill(false);
  return S_OK;
}

HRESULT TMP2TSA::SetReportFunction(TReportFunction function, void* context) {
  ReportFunction = function;
  ReportContext = context;
  return S_OK;
}

HRESULT TMP2TSA::Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const char* text) {
  if (ReportFunction == nullptr) return E_FAIL;
  try {
    // The callback takes the text before the rule ID, the reverse of this method's own order.
    return ReportFunction(ReportContext, moduleID, reportType, text, ruleID);
  } catch (const std::exception&) {
    OutputDebugLine("rqx: Error in TMP2TSA.Report call...");
    return E_FAIL;
  }
}

HRESULT TMP2TSA::AddData(const uint8_t* data, int64_t len) {
  try {
    Buffer.Append(data, len);
  } catch (const std::exception&) {
    OutputDebugLine("rqx: Error in TMP2TSA.AddData call...");
    return E_FAIL;
  }
  return ProcessData();
}

// First half of an append in two steps: the caller writes into the returned space, then passes the
// byte count to AppendDone, which commits and analyses the data. Null means the reservation
// failed.
uint8_t* TMP2TSA::BeginAppend(int64_t len) {
  try {
    return Buffer.Reserve(len);
  } catch (const std::exception&) {
    OutputDebugLine("rqx: Error in TMP2TSA.AddData call...");
    return nullptr;
  }
}

HRESULT TMP2TSA::AppendDone(int64_t len) {
  try {
    Buffer.Commit(len);
  } catch (const std::exception&) {
    OutputDebugLine("rqx: Error in TMP2TSA.AddData call...");
    return E_FAIL;
  }
  return ProcessData();
}

// Inline, as the other steps of every packet below: a library's functions
// are not inlined into each other otherwise.
inline void TMP2TSA::AnalysePacket(const uint8_t* packet) {
  // Outside the program tables only the 4-byte header is checked, unless an
  // adaptation-field extension may carry a seamless splice with its marker
  // bits; such packets are read whole, as every table packet is.
  const uint32_t pid = PacketPID(packet);
  if (Parser.IsTablePID(pid) || HasAdaptationFieldExtension(packet)) {
    AnalyseParsedPacket(packet);
    return;
  }
  CheckPacket(packet[0], PacketTransportErrorIndicator(packet), pid, false);
}

inline bool TMP2TSA::HasAdaptationFieldExtension(const uint8_t* packet) {
  // Bit 1 of the control field marks an adaptation field (values 2 and 3). Its length must be
  // above 0 before byte 5 is read as flags; with length 0 that byte no longer belongs to the
  // field.
  return (PacketAdaptationFieldControl(packet) & 2) != 0 && packet[4] > 0 && (packet[5] & 1) != 0;
}

void TMP2TSA::AnalyseParsedPacket(const uint8_t* packet) {
  // Whatever the packet size, the packet is the 188 bytes from its sync byte.
  Parser.ParsePacket(packet, kTSPacketLength);
  const TTransportPacketHeader& header = Parser.GetPacket().GetHeader();
  // Marker bits that the packet does not carry read as 0 and would look invalid, so they count
  // only when the splice fields are present.
  const bool hasSeamlessSplice = (header.adaptation_field_control & 2) && header.adaptation_field_length > 0 &&
                                 header.adaptation_field_extension_flag == 1 && header.seamless_splice_flag == 1;
  const bool invalidMarkerBits =
      hasSeamlessSplice && (header.marker_bit_1 != 1 || header.marker_bit_2 != 1 || header.marker_bit_3 != 1);
  CheckPacket(header.sync_byte, header.transport_error_indicator, header.PID, invalidMarkerBits);
  // After a failed parse the kind is pkNone, so no table is described.
  switch (Parser.GetLastPacketKind()) {
    case pkPAT: ReportPAT(header.PID); break;
    case pkCAT: ReportCAT(header.PID); break;
    case pkPMT: ReportPMT(header.PID); break;
    default: break;
  }
}

inline void TMP2TSA::CheckPacket(uint32_t syncByte, uint32_t transportErrorIndicator, uint32_t pid, bool invalidMarkerBits) {
  if (syncByte != kSyncByte) ReportLine(304, rtWarning, "PID: 0x%.4X. Invalid packet sync byte.", pid);
  if (transportErrorIndicator) ReportLine(305, rtWarning, "PID: 0x%.4X. Transport error indicator is set.", pid);
  if (pid >= 3 && pid <= 15) ReportLine(306, rtWarning, "Invalid packet PID - 0x%.4X.", pid);
  if (invalidMarkerBits) ReportLine(307, rtWarning, "PID: 0x%.4X. Invalid marker bits in adaptation field.", pid);
}

HRESULT TMP2TSA::ProcessData() {
  const uint8_t* q = Buffer.ReadPointer();
  int64_t left = Buffer.DataSize();
  int32_t size = 0;
  int64_t offset = 0;
  if (FirstSync) {
    if (!FindMPEGTSInPoint(q, left, size, offset)) {
      // Further failed searches keep this start, as OpenCorruption ignores calls while a
      // corruption is open. Once a search succeeds, the loop below closes it at the first packet.
      OpenCorruption(0);
      KeepLast(std::min(kKeptTail, left));
      return S_OK;
    }
    FirstSync = false;
    ReportLine(201, rtInfo, "MPEG-2 Transport Stream packet size = %d bytes.", size);
    if (offset > 0) ReportLine(301, rtWarning, "The stream starts with junk. Size = %lld.", static_cast<long long>(offset));
    PacketSize = size;
    q += offset;
    left -= offset;
  }
  for (;;) {
    // With 1000 bytes and 188-byte packets, four packets are analysed and the remaining 248 bytes
    // wait for more data.
    if (left < kKeptTail) {
      KeepLast(left);
      return S_OK;
    }
    if (q[0] == kSyncByte && q[PacketSize] == kSyncByte) {
      if (CorruptionStart >= 0) CloseCorruption(OffsetOf(q));
      AnalysePacket(q);
      q += PacketSize;
      left -= PacketSize;
      continue;
    }
    OpenCorruption(OffsetOf(q));
    // The search begins at q itself, since perhaps only the spacing changed: going from 188 to 204
    // can match with offset 0. The new PacketSize then lets the test above pass, so the loop
    // advances.
    if (!FindMPEGTSInPoint(q, left, size, offset)) {
      KeepLast(std::min(kKeptTail, left));
      return S_OK;
    }
    CloseCorruption(OffsetOf(q) + offset);
    ReportLine(201, rtInfo, "MPEG-2 Transport Stream packet size = %d bytes.", size);
    PacketSize = size;
    q += offset;
    left -= offset;
  }
}

void TMP2TSA::OpenCorruption(int64_t offset) {
  if (CorruptionStart >= 0) return;
  CorruptionStart = offset;
  ReportLine(302, rtError, "Stream data corruption found. Start at offset 0x%.8llX .",
             static_cast<unsigned long long>(CorruptionStart));
}

// The end is the offset of the first packet found again, so it is exclusive. Setting both fields
// to -1 afterwards marks that no corruption is open.
void TMP2TSA::CloseCorruption(int64_t offset) {
  CorruptionEnd = offset;
  ReportLine(303, rtError, "Stream data corruption end at offset 0x%.8llX .",
             static_cast<unsigned long long>(CorruptionEnd));
  CorruptionStart = CorruptionEnd = -1;
}

void TMP2TSA::KeepLast(int64_t count) {
  // Counts the bytes about to be dropped, so it must run before the read position moves and
  // changes DataSize.
  StreamOffset += Buffer.DataSize() - count;
  Buffer.SetReadPosition(Buffer.WritePosition() - static_cast<int32_t>(count));
  Buffer.Compact();
}

void TMP2TSA::ReportPAT(uint32_t pid) {
  const TProgramAssociationSection& pat = Parser.GetPAT().GetSection();
  if (pat.table_id != 0) {
    ReportLine(308, rtWarning, "PID: 0x%.4X. Invalid PAT-TableID (Value = 0x%.2X).", pid, pat.table_id);
  }
  if (pat.section_syntax_indicator != 1) {
    ReportLine(309, rtWarning, "PID: 0x%.4X. Invalid PAT-section_syntax_indicator (Value = 0x00).", pid);
  }
  if (pat.zero_bit != 0) ReportLine(310, rtWarning, "PID: 0x%.4X. Invalid zero bit in PAT table.", pid);
  // The warnings above repeat for each faulty PAT packet; the description below is given once
  // until Reset.
  if (PIDReported[0]) return;
  PIDReported[0] = true;
  ReportLine(202, rtInfo, "PID: 0x0000. PAT Table - Table ID = %u", pat.table_id);
  ReportLine(203, rtInfo, "PID: 0x0000. PAT Table - Transport Stream ID = %u", pat.transport_stream_id);
  ReportLine(204, rtInfo, "PID: 0x0000. PAT Table - Programs Count = %d", pat.programs_count);
  // Only stored programs can be listed. A section_length of 249 declares (249 - 9) / 4 = 60
  // programs, but one packet holds fewer, so the count reported above may exceed the lines here.
  for (int32_t i = 0; i < pat.stored_programs; ++i) {
    ReportLine(205, rtInfo, "PID: 0x0000. PAT Table - Program(%d) Number = %u", i, pat.program_number[i]);
    ReportLine(206, rtInfo, "PID: 0x0000. PAT Table - Program(%d) PMT PID = 0x%.4X", i, pat.PID[i]);
  }
}

void TMP2TSA::ReportCAT(uint32_t pid) {
  if (PIDReported[pid]) return;
  PIDReported[pid] = true;
  ReportLine(207, rtInfo, "PID: 0x%.4X. CAT Table", pid);
}

void TMP2TSA::ReportPMT(uint32_t pid) {
  // Valid only right after a packet of kind pkPMT: GetPMT returns null for an index outside the
  // list.
  const TProgramMapSection& pmt = Parser.GetPMT(Parser.GetLastPMTIndex())->GetSection();
  if (pmt.section_syntax_indicator != 1) {
    ReportLine(311, rtWarning, "PID: 0x%.4X. Invalid PMT-section_syntax_indicator (Value = 0x00).", pid);
  }
  if (pmt.zero_bit != 0) ReportLine(312, rtWarning, "PID: 0x%.4X. Invalid zero bit in PMT table.", pid);
  // One description per PID: later sections on it, even with changed contents, only pass the
  // checks above.
  if (PIDReported[pid]) return;
  PIDReported[pid] = true;
  ReportLine(208, rtInfo, "PID: 0x%.4X. PMT Table - Table ID = %u", pid, pmt.table_id);
  ReportLine(209, rtInfo, "PID: 0x%.4X. PMT Table - Program Number = %u", pid, pmt.program_number);
  ReportLine(210, rtInfo, "PID: 0x%.4X. PMT Table - PCR PID = 0x%.4X", pid, pmt.PCR_PID);
  ReportLine(211, rtInfo, "PID: 0x%.4X. PMT Table - Streams Count = %d", pid, pmt.streams_count);
  for (int32_t i = 0; i < pmt.streams_count; ++i) {
    ReportLine(212, rtInfo, "PID: 0x%.4X. PMT Table - Stream #%d - Stream Type = (%u)(%s)", pid, i,
               pmt.stream_type[i], StreamTypeToText(pmt.stream_type[i]));
    ReportLine(213, rtInfo, "PID: 0x%.4X. PMT Table - Stream #%d - Elementary Stream PID = 0x%.4X", pid, i,
               pmt.elementary_PID[i]);
  }
}

void TMP2TSA::ReportLine(int32_t ruleID, int32_t reportType, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // Longer texts are cut to 511 characters. The buffer lives on the stack, so the callback must
  // copy the text if it needs it after returning.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Report(kTsrexModuleID, reportType, ruleID, text);
}
