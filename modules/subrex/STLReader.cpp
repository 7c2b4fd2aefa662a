#include "modules/subrex/STLReader.h"

#include <algorithm>

#include "engine/VantorixControlInterface.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"

namespace {

// One information line per GSI field, in report order.
struct TGSIInformation {
  int32_t RuleID;
  TSTLField Field;
  const char* Format;
  bool IsDate;  // shown as day:month:year
};

constexpr TGSIInformation kGSIInformation[] = {
    {301, kCPN, "GSI - Code Page Number : %s", false},
    {302, kDFC, "GSI - Disk Format Code : %s", false},
    {303, kDSC, "GSI - Display Standard Code : %s", false},
    {304, kCCT, "GSI - Character Code Table Number : %s", false},
    {305, kLC, "GSI - Language Code : %s", false},
    {306, kOPT, "GSI - Original Programme Title : %s", false},
    {307, kOET, "GSI - Original Episode Title : %s", false},
    {308, kTPT, "GSI - Translated Programme Title : %s", false},
    {309, kTET, "GSI - Translated Episode Title : %s", false},
    {310, kTN, "GSI - Translator's Name : %s", false},
    {311, kTCD, "GSI - Translator's Contact Details : %s", false},
    {312, kSLR, "GSI - Subtitle List Reference Code : %s", false},
    {313, kCD, "GSI - Creation Date : %s", true},
    {314, kRD, "GSI - Revision Date : %s", true},
    {315, kRN, "GSI - Revision Number : %s", false},
    {316, kTNB, "GSI - Total Number Of TTI blocks : %s", false},
    {317, kTNS, "GSI - Total Number Of Subtitles : %s", false},
    {318, kTNG, "GSI - Total Number Of Subtitle Groups : %s", false},
    {319, kMNC, "GSI - Maximum Number Of Displayable Characters : %s", false},
    {320, kMNR, "GSI - Maximum Number Of Displayable Rows : %s", false},
    {321, kTCS, "GSI - Time Code Status : %s", false},
    {322, kTCP, "GSI - Time Code Start Of Programme : %s", false},
    {323, kTCF, "GSI - Time Code First In Cue : %s", false},
    {324, kTND, "GSI - Total Number Of Disks : %s", false},
    {325, kDSN, "GSI - Disk Sequence Number : %s", false},
    {326, kCO, "GSI - Country Of Origin : %s", false},
    {327, kPUB, "GSI - Publisher : %s", false},
    {328, kEN, "GSI - Editor's Name : %s", false},
    {329, kECD, "GSI - Editor's Contact Details : %s", false},
};

// Reads the whole block at `offset`; the block is left as it was unless all
// of its bytes are there.
template <size_t Size>
bool ReadBlockAt(const TBinaryFile& file, int64_t offset, std::array<uint8_t, Size>& block) {
  std::array<uint8_t, Size> bytes;
  if (file.ReadAt(offset, bytes.data(), static_cast<int64_t>(Size)) != static_cast<int64_t>(Size)) return false;
  block = bytes;
  return true;
}

// Blocks asked for in order are read this many at a time: one megabyte.
constexpr int64_t kReadAheadBlocks = 8192;

}  // namespace

TSTLReader::~TSTLReader() { CloseFile(); }

HRESULT TSTLReader::OpenFile(const std::string& fileName, int32_t checkSize) {
  try {
    // A reader whose open fails has no blocks to hand out.
    CloseFile();
    ttiCount_ = 0;
    if (!FileExists(fileName)) {
      OutputDebugLine("rqx: Error in TSTLReader.OpenFile - file not found.");
      return E_FAIL;
    }
    if (!stream_.Open(fileName, TFileMode::OpenRead)) {
      Report(midSubrex, rtError, 201, "Cannot load STL file.");
      return E_FAIL;
    }
    if (!ReadBlockAt(stream_, 0, gsiBlock_)) {
      return FailOpen(202, "Insufficient data reading the General Subtitle Information block");
    }
    frameRate_ = FrameRateFromDiskFormatCode(UpperCaseSTLText(GSIFieldText(gsiBlock_, kDFC)));
    if (frameRate_ == 0) return FailOpen(203, "Invalid STL file Disk Format Code");
    const std::optional<uint32_t> count = ParseTTICount(GSIFieldText(gsiBlock_, kTNB));
    if (!count) {
      OutputDebugLine("rqx: Error in TSTLReader.OpenFile call...");
      return E_FAIL;
    }
    ttiCount_ = *count;
    ReportGSIInformation();
    if (checkSize != 0 && stream_.Size() < TTIBlockOffset(ttiCount_)) {
      return FailOpen(401, "Invalid STL file size and Text And Timing Information records count");
    }
    return S_OK;
  } catch (...) {
    OutputDebugLine("rqx: Error in TSTLReader.OpenFile call...");
    return E_FAIL;
  }
}

HRESULT TSTLReader::FailOpen(int32_t ruleID, const char* text) {
  Report(midSubrex, rtError, ruleID, text);
  CloseFile();
  return E_FAIL;
}

void TSTLReader::ReportGSIInformation() const {
  for (const TGSIInformation& line : kGSIInformation) {
    const std::string text = GSIFieldText(gsiBlock_, line.Field);
    const std::string shown = line.IsDate ? STLDateDisplayText(text) : text;
    Report(midSubrex, rtInfo, line.RuleID, FormatReportText(line.Format, shown.c_str()));
  }
}

HRESULT TSTLReader::CloseFile() {
  stream_.Close();
  frameRate_ = 0;
  readAheadCount_ = 0;
  lastIndex_ = -1;
  return S_OK;
}

HRESULT TSTLReader::GetGSIBlock(const TGSIBlock** block) const {
  *block = &gsiBlock_;
  return S_OK;
}

HRESULT TSTLReader::GetTextAndTimingInformation(uint32_t index, const TTTIBlock** block) {
  if (index >= ttiCount_) {
    OutputDebugLine("rqx: Error in TSTLReader.GetTextAndTimingInformation - invalid index.");
    return E_FAIL;
  }
  if (!stream_.IsOpen()) {
    OutputDebugLine("rqx: Error in TSTLReader.GetTextAndTimingInformation call...");
    return E_FAIL;
  }
  if (!ReadTTIBlock(index)) {
    OutputDebugLine("rqx: Error in TSTLReader.GetTextAndTimingInformation - cannot read Text And Timing Information.");
    return E_FAIL;
  }
  *block = &ttiBlock_;
  return S_OK;
}

// A scan of the blocks in order, from the first block or from the one after
// the last asked for, reads ahead. Only the block after the last one asked
// for comes from the read-ahead, so that a block asked for again, or out of
// order, is read as the file holds it now.
bool TSTLReader::ReadTTIBlock(uint32_t index) {
  const bool next = index == lastIndex_ + 1;
  lastIndex_ = -1;
  const int64_t position = int64_t{index} - readAheadFirst_;
  const bool readAhead = next && position >= 0 && position < readAheadCount_;
  const bool scan = next || index == 0;
  if (!readAhead && !ReadAhead(index, scan ? kReadAheadBlocks : 1)) return false;
  const uint8_t* bytes = readAhead_.get() + (int64_t{index} - readAheadFirst_) * kTTIBlockSize;
  std::copy_n(bytes, kTTIBlockSize, ttiBlock_.begin());
  lastIndex_ = index;
  return true;
}

bool TSTLReader::ReadAhead(uint32_t index, int64_t count) {
  if (!readAhead_) readAhead_ = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadBlocks * kTTIBlockSize);
  // Never past the last announced block.
  const int64_t blocks = std::min({count, kReadAheadBlocks, int64_t{ttiCount_} - index});
  const int64_t read = stream_.ReadAt(TTIBlockOffset(index), readAhead_.get(), blocks * kTTIBlockSize);
  readAheadFirst_ = index;
  readAheadCount_ = read > 0 ? read / kTTIBlockSize : 0;
  return readAheadCount_ > 0;
}

int64_t TSTLReader::GetDuration() {
  if (ttiCount_ == 0) {
    OutputDebugLine("rqx: Error in TSTLReader.GetDuration - no items.");
    return 0;
  }
  const TTTIBlock* block = nullptr;
  if (FAILED(GetTextAndTimingInformation(0, &block))) {
    OutputDebugLine("rqx: Error in TSTLReader.GetDuration - cannot retrieve the first Text And Timing item.");
    return 0;
  }
  const TTimeCode firstIn = DecodeTTIBlock(*block).TCI;
  if (FAILED(GetTextAndTimingInformation(ttiCount_ - 1, &block))) {
    OutputDebugLine("rqx: Error in TSTLReader.GetDuration - cannot retrieve the last Text And Timing item.");
    return 0;
  }
  return TimeCodeSpanUnits(firstIn, DecodeTTIBlock(*block).TCO, frameRate_);
}

HRESULT TSTLReader::SetReportFunction(TReportFunction function, void* context) {
  reportTarget_.Set(function, context);
  return S_OK;
}

HRESULT TSTLReader::Report(int32_t moduleID, int32_t reportType, int32_t ruleID, const std::string& text) const {
  return reportTarget_.Report(moduleID, reportType, ruleID, text);
}

int64_t TSTLReader::FileSize() const { return stream_.IsOpen() ? stream_.Size() : -1; }

bool IsSTLFile(const std::string& fileName, int32_t checkSize) {
  try {
    TSTLReader reader;
    return reader.OpenFile(fileName, checkSize) == S_OK;
  } catch (...) {
    OutputDebugLine("rqx: Error in IsSTLFile call...");
    return false;
  }
}
