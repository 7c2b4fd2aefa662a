#pragma once
// The stream analyser of the Tsrex module. The module's job hands it a file
// chunk by chunk; it keeps a sliding buffer, finds the packet size and the
// first sync byte, follows packet synchronisation across chunk boundaries,
// reports junk at the start and every stretch of lost synchronisation with
// its file offsets, checks a few fields of every synchronised packet, and
// reports the program tables once per PID.

#include <array>
#include <cstdint>

#include "modules/frame/ValidationSettings.h"
#include "modules/tsrex/Buffer.h"
#include "modules/tsrex/ISOIEC13818_1_ValidationUtils.h"
#include "platform/HResult.h"

// Module ID of every report line of the analyser.
inline constexpr int32_t kTsrexModuleID = 4;

// Searches a block for the first position where two sync bytes stand one
// packet apart. Sizes are tried from 188 up at each position; the search
// gives up as soon as fewer than N + 1 bytes remain for the size N it tries.
// Both outputs are set to 0 first.
bool FindMPEGTSInPoint(const uint8_t* data, int64_t len, int32_t& packetSize, int64_t& offset);

class TMP2TSA {
 public:
  TMP2TSA();
  TMP2TSA(const TMP2TSA&) = delete;
  TMP2TSA& operator=(const TMP2TSA&) = delete;

  // Starts over at stream offset 0; the parser's tables stay.
  HRESULT Reset();
  HRESULT SetReportFunction(TReportFunction function, void* context);
  // E_FAIL when no report function is set.
  HRESULT Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const char* text);
  // Appends a chunk of the stream and analyses what it can.
  HRESULT AddData(const uint8_t* data, int64_t len);
  // AddData in two steps, for a reader that puts the chunk straight into the
  // analyser's buffer: BeginAppend gives room for `len` bytes (null when
  // there is none), AppendDone takes in the `len` bytes written there and
  // analyses what it can. Bytes written but never taken in are not analysed.
  uint8_t* BeginAppend(int64_t len);
  HRESULT AppendDone(int64_t len);
  HRESULT ProcessData();

 private:
  // Analyses the packet at `packet` and reports what it finds.
  void AnalysePacket(const uint8_t* packet);
  // True when the packet has an adaptation field whose flags announce an
  // extension.
  static bool HasAdaptationFieldExtension(const uint8_t* packet);
  // Parses the packet through the dispatcher, checks it and reports its
  // table.
  void AnalyseParsedPacket(const uint8_t* packet);
  // The checks of every analysed packet.
  void CheckPacket(uint32_t syncByte, uint32_t transportErrorIndicator, uint32_t pid, bool invalidMarkerBits);
  void ReportPAT(uint32_t pid);
  void ReportCAT(uint32_t pid);
  void ReportPMT(uint32_t pid);
  // Opens a stretch of lost synchronisation at `offset` unless one is open.
  void OpenCorruption(int64_t offset);
  // Closes the open stretch at `offset`.
  void CloseCorruption(int64_t offset);
  // Keeps the last `count` buffered bytes for the next call.
  void KeepLast(int64_t count);
  int64_t OffsetOf(const uint8_t* position) { return StreamOffset + (position - Buffer.ReadPointer()); }
  // Findings are rare: kept out of the packet loop.
  void ReportLine(int32_t ruleID, int32_t reportType, const char* format, ...)
      __attribute__((format(printf, 4, 5), cold, noinline));

  TBuffer Buffer;
  int32_t PacketSize = kTSPacketLength;
  int64_t StreamOffset = 0;
  int64_t CorruptionStart = -1;
  int64_t CorruptionEnd = -1;
  bool FirstSync = true;
  TMPEGTSParser Parser;
  TReportFunction ReportFunction = nullptr;
  void* ReportContext = nullptr;
  // Per PID: its table has been reported (index 0 for the PAT).
  std::array<bool, kNullPID> PIDReported{};
};
