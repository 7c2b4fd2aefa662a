// The STL fuzz input: the bytes as an STL file, opened by the reader as the
// module's job opens it and as the size check is skipped, checked by the
// validator, every TTI block read, and the duration taken.

#include <algorithm>
#include <cstddef>
#include <string>

#include "FuzzInput.h"
#include "engine/VantorixControlInterface.h"
#include "frame/JobReportRecorder.h"
#include "modules/subrex/STLFileValidator.h"
#include "modules/subrex/STLReader.h"
#include "modules/subrex/SubrexModule.h"

namespace {

// The most bytes a report line can carry to the host.
constexpr size_t kLongestLine = 259;

bool IsModuleRule(int32_t ruleID) {
  return std::any_of(kSubrexRules.begin(), kSubrexRules.end(),
                     [ruleID](const TValidationSetting& rule) { return rule.ID == ruleID; });
}

bool LinesHold(const TJobReportRecorder& recorder) {
  return std::all_of(recorder.Lines().begin(), recorder.Lines().end(), [](const TJobReportLine& line) {
    return line.ModuleID == midSubrex && IsModuleRule(line.RuleID) && line.Text.size() <= kLongestLine;
  });
}

// An open file hands out every block it announces when its size was
// checked, and the blocks up to the first one missing otherwise.
bool BlocksHold(TSTLReader& reader, int32_t checkSize) {
  for (uint32_t index = 0; index < reader.TTICount(); ++index) {
    const TTTIBlock* block = nullptr;
    if (FAILED(reader.GetTextAndTimingInformation(index, &block))) {
      return checkSize == 0 && TTIBlockOffset(index + 1) > reader.FileSize();
    }
  }
  const TTTIBlock* block = nullptr;
  return FAILED(reader.GetTextAndTimingInformation(reader.TTICount(), &block));
}

bool OpenedFileHolds(TSTLReader& reader, int32_t checkSize, TJobReportRecorder& recorder) {
  if (reader.FrameRate() != 25 && reader.FrameRate() != 30) return false;
  if (checkSize != 0 && reader.FileSize() < TTIBlockOffset(reader.TTICount())) return false;
  TSTLFileValidator validator;
  validator.SetReportFunction(TJobReportRecorder::Record, &recorder);
  if (validator.ValidateSTL(reader) != S_OK) return false;
  reader.GetDuration();
  return BlocksHold(reader, checkSize);
}

// `checkSize` as OpenFile takes it: -1 checks the size, 0 skips the check.
bool ReadHolds(const std::string& fileName, int32_t checkSize) {
  TJobReportRecorder recorder;
  TSTLReader reader;
  reader.SetReportFunction(TJobReportRecorder::Record, &recorder);
  const HRESULT opened = reader.OpenFile(fileName, checkSize);
  if (opened == S_OK && !OpenedFileHolds(reader, checkSize, recorder)) return false;
  // The module's sniffer takes exactly the files its job opens.
  if (checkSize == -1 && IsSTLFile(fileName, -1) != (opened == S_OK)) return false;
  return LinesHold(recorder);
}

}  // namespace

bool CheckFuzzInput(const uint8_t* data, size_t size) {
  const TQuietDebugOutput quiet;
  const std::string fileName = WriteFuzzInputFile("input.stl", data, size);
  return ReadHolds(fileName, -1) && ReadHolds(fileName, 0);
}
