// The transport-stream fuzz input: the probe over the input, the dispatcher
// over each of its 188-byte slices, and the analyser over the rest of it in
// chunks whose size the first byte chooses.

#include "FuzzInput.h"

#include <algorithm>
#include <array>
#include <vector>

#include "frame/JobReportRecorder.h"
#include "modules/tsrex/MP2TSA.h"
#include "modules/tsrex/TsrexModule.h"

namespace {

// The most bytes a report line can carry to the host.
constexpr size_t kLongestLine = 259;

bool ProbeHolds(const uint8_t* data, size_t size) {
  int32_t packetSize = 0;
  int64_t offset = -1;
  if (!GetTSStreamType(data, static_cast<int64_t>(size), packetSize, offset)) return offset == 0;
  const auto last = static_cast<size_t>(offset + 2 * packetSize);
  return last < size && data[offset] == kSyncByte && data[offset + packetSize] == kSyncByte &&
         data[last] == kSyncByte;
}

bool PacketFieldsHold(const TTransportPacketHeader& header) {
  return header.private_data_byte.Count >= 0 && header.private_data_byte.Count <= 188 &&
         header.extension_reserved_byte.Count >= 0 && header.extension_reserved_byte.Count <= 188 &&
         header.stuffing_byte.Count >= 0 && header.stuffing_byte.Count <= 188 && header.header_length >= 4;
}

bool DispatchHolds(TMPEGTSParser& parser, const uint8_t* packet) {
  parser.ParsePacket(packet, kTSPacketLength);
  if (!PacketFieldsHold(parser.GetPacket().GetHeader())) return false;
  switch (parser.GetLastPacketKind()) {
    case pkPAT: {
      const TProgramAssociationSection& pat = parser.GetPAT().GetSection();
      return pat.stored_programs >= 0 && pat.stored_programs <= std::min(pat.programs_count, kMaxTableEntries);
    }
    case pkPMT: {
      const TTS_program_map_section_class* pmt = parser.GetPMT(parser.GetLastPMTIndex());
      return pmt != nullptr && pmt->GetSection().streams_count >= 0 &&
             pmt->GetSection().streams_count <= kMaxTableEntries;
    }
    case pkNone:
    case pkCAT:
    case pkOther:
    case pkNull:
      return true;
    default:
      return false;
  }
}

bool IsModuleRule(int32_t ruleID) {
  return std::any_of(kTsrexRules.begin(), kTsrexRules.end(),
                     [ruleID](const TValidationSetting& rule) { return rule.ID == ruleID; });
}

bool AnalysisHolds(const uint8_t* data, size_t size, size_t chunkSize) {
  TJobReportRecorder recorder;
  TMP2TSA analyser;
  analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
  for (size_t at = 0; at < size;) {
    const size_t length = std::min(chunkSize, size - at);
    if (analyser.AddData(data + at, static_cast<int64_t>(length)) != S_OK) return false;
    at += length;
  }
  return std::all_of(recorder.Lines().begin(), recorder.Lines().end(), [](const TJobReportLine& line) {
    return line.ModuleID == kTsrexModuleID && IsModuleRule(line.RuleID) && line.Text.size() <= kLongestLine;
  });
}

}  // namespace

bool CheckFuzzInput(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  if (!ProbeHolds(data, size)) return false;
  // Each packet in a block of its own, so that a read past its end is caught.
  TMPEGTSParser parser;
  for (size_t at = 0; at + kTSPacketLength <= size; at += kTSPacketLength) {
    const std::vector<uint8_t> packet(data + at, data + at + kTSPacketLength);
    if (!DispatchHolds(parser, packet.data())) return false;
  }
  // Chunks from one byte to the whole input, as the first byte says.
  constexpr std::array<size_t, 6> kChunkSizes{1, 188, 377, 1000, 4096, SIZE_MAX};
  return AnalysisHolds(data + 1, size - 1, kChunkSizes[data[0] % kChunkSizes.size()]);
}
