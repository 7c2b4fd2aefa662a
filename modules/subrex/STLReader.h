#pragma once
// Reads an EBU STL subtitle file: the GSI block with its information lines,
// the frame rate from the disk format code, the size check against the
// announced number of TTI blocks, single TTI blocks by index, and the
// subtitle duration.

#include <cstdint>
#include <memory>
#include <string>

#include "modules/frame/ValidationSettings.h"
#include "modules/subrex/STLUtils.h"
#include "platform/BinaryFile.h"

class TSTLReader {
 public:
  TSTLReader() = default;
  ~TSTLReader();
  TSTLReader(const TSTLReader&) = delete;
  TSTLReader& operator=(const TSTLReader&) = delete;

  // Opens the file, reads and reports its GSI block. `checkSize` 0 skips the
  // size check. S_OK leaves the file open for the TTI blocks.
  HRESULT OpenFile(const std::string& fileName, int32_t checkSize);
  HRESULT CloseFile();

  // The GSI block the last open read.
  HRESULT GetGSIBlock(const TGSIBlock** block) const;
  // Reads TTI block `index`; the block stays valid until the next call.
  // Blocks asked for one after the other from the first one are read ahead
  // a megabyte at a time; any other block is read from the file when asked
  // for.
  HRESULT GetTextAndTimingInformation(uint32_t index, const TTTIBlock** block);

  // From the first block's time code in to the last block's time code out,
  // in 100-ns units; 0 when there are no blocks to read.
  int64_t GetDuration();

  HRESULT SetReportFunction(TReportFunction function, void* context);
  HRESULT Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const std::string& text) const;

  uint32_t TTICount() const { return ttiCount_; }
  // 25 or 30 after a successful open, 0 when closed.
  int32_t FrameRate() const { return frameRate_; }
  // The size of the open file in bytes; -1 when no file is open.
  int64_t FileSize() const;

 private:
  void ReportGSIInformation() const;
  // Reports `ruleID` as an error and closes the file: the open has failed.
  HRESULT FailOpen(int32_t ruleID, const char* text);
  // Copies TTI block `index` into ttiBlock_; false when the file does not
  // hold all of its bytes.
  bool ReadTTIBlock(uint32_t index);
  // Reads blocks from `index` on, at most `count` of them, into the
  // read-ahead; false when not even block `index` is there.
  bool ReadAhead(uint32_t index, int64_t count);

  TBinaryFile stream_;
  TGSIBlock gsiBlock_{};
  uint32_t ttiCount_ = 0;
  TTTIBlock ttiBlock_{};
  // Blocks [readAheadFirst_, readAheadFirst_ + readAheadCount_) as read
  // when block lastIndex_ + 1 was asked for; lastIndex_ is the block asked
  // for last, -1 when none since the open.
  std::unique_ptr<uint8_t[]> readAhead_;
  int64_t readAheadFirst_ = 0;
  int64_t readAheadCount_ = 0;
  int64_t lastIndex_ = -1;
  int32_t frameRate_ = 0;
  TSTLReportTarget reportTarget_{"TSTLReader"};
};

// The module's sniffer: true when a reader without report callback opens the
// file.
bool IsSTLFile(const std::string& fileName, int32_t checkSize);
