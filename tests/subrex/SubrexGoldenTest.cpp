// The Subrex module's report lines and durations on a set of STL files,
// compared with those recorded in tests/subrex/golden: valid files, files
// with findings in every GSI field and TTI byte, files longer and shorter
// than announced, and files of tens of thousands of blocks, so that blocks
// in every part of a large file are read as they were.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "STLFileBuilder.h"
#include "TestSupport.h"
#include "frame/GoldenReportLines.h"
#include "frame/JobReportRecorder.h"
#include "modules/subrex/STLFileValidator.h"
#include "modules/subrex/STLReader.h"
#include "modules/subrex/STLValidationJob.h"

namespace {

const std::string kGoldenFolder = SUBREX_GOLDEN_DIR;

// A block of subtitle `sn` whose time codes stay in range however many
// blocks there are.
TFixtureTTI CyclingTTI(int i, uint16_t sn) {
  const auto second = static_cast<uint8_t>(i % 58);
  const auto minute = static_cast<uint8_t>(i / 58 % 60);
  const auto hour = static_cast<uint8_t>(i / 3480 % 24);
  return MakeTTI(sn, {hour, minute, second, 0}, {hour, minute, static_cast<uint8_t>(second + 1), 10});
}

// `count` blocks numbered from 1; every `findingEvery`-th block (0: none)
// breaks one of its bytes in turn.
TSTLFileBuilder LargeFile(int count, int findingEvery) {
  TSTLFileBuilder builder;
  for (int i = 0; i < count; ++i) {
    TFixtureTTI block = CyclingTTI(i, static_cast<uint16_t>(i + 1));
    if (findingEvery > 0 && i % findingEvery == findingEvery - 1) {
      switch (i / findingEvery % 8) {
        case 0: block.SN = static_cast<uint16_t>(i + 7); break;
        case 1: block.CS = 9; break;
        case 2: block.TCI[0] = 30; break;
        case 3: block.TCO[3] = 27; break;
        case 4: block.TCO = block.TCI; break;
        case 5: block.VP = 200; break;
        case 6: block.JC = 5; break;
        default: block.CF = 7; break;
      }
    }
    builder.Add(block);
  }
  return builder;
}

TSTLFileBuilder FileWithGSIFindings() {
  using namespace GSIField;
  return TSTLFileBuilder()
      .Set(CPN, "8A0")
      .Set(DSC, "3")
      .Set(CCT, "09")
      .Set(LC, "ZZ")
      .Set(OPT, std::string("Tab\there\x01\xE9\\end"))
      .Set(CD, "24-131")
      .Set(RD, "")
      .Set(RN, "1x")
      .Set(TNS, "00009")
      .Set(TNG, "XYZ")
      .Set(MNC, "ab")
      .Set(MNR, "100")
      .Set(TCS, "2")
      .Set(TCP, "1a")
      .Set(TND, "1")
      .Set(DSN, "2")
      .AddSubtitles(3);
}

TSTLFileBuilder FileWithTTIFindings() {
  TSTLFileBuilder builder;
  builder.Set(GSIField::DFC, "stl30.01");
  builder.Add(MakeTTI(0, {10, 0, 0, 0}, {10, 0, 1, 0}));
  builder.Add(MakeTTI(5, {10, 0, 2, 0}, {10, 0, 3, 29}));
  builder.Add(MakeTTI(5, {24, 60, 60, 30}, {25, 61, 61, 31}));
  builder.Add(MakeTTI(9, {10, 0, 5, 0}, {10, 0, 5, 0}));
  builder.Add(MakeTTI(10, {10, 0, 7, 0}, {10, 0, 6, 29}));
  TFixtureTTI odd = MakeTTI(65535, {10, 0, 8, 0}, {10, 0, 9, 0});
  odd.CS = 4;
  odd.VP = 100;
  odd.JC = 4;
  odd.CF = 4;
  builder.Add(odd);
  return builder;
}

// The job as the worker runs it: load (with the reader's lines), the
// duration it publishes, then the check.
void AddJobCase(TGoldenReport& golden, const std::string& name, const std::string& path) {
  TJobReportRecorder recorder;
  TSTLValidationJob job(TJobReportRecorder::Record, &recorder);
  golden.AddCase(name + " job");
  const bool loaded = job.Load(path);
  golden.AddNote(loaded ? "loaded" : "not loaded");
  golden.AddNote("duration " + std::to_string(job.GetDuration()));
  job.Check([] { return false; });
  golden.AddLines(recorder.Lines());
}

// A reader opened without the size check, so that a short file reaches the
// validator, and the validator run twice over it.
void AddUncheckedCase(TGoldenReport& golden, const std::string& name, const std::string& path) {
  TJobReportRecorder recorder;
  TSTLReader reader;
  reader.SetReportFunction(TJobReportRecorder::Record, &recorder);
  TSTLFileValidator validator;
  validator.SetReportFunction(TJobReportRecorder::Record, &recorder);
  golden.AddCase(name + " unchecked");
  golden.AddNote("open " + std::to_string(reader.OpenFile(path, 0)));
  golden.AddNote("duration " + std::to_string(reader.GetDuration()));
  for (int run = 0; run < 2; ++run) golden.AddNote("validate " + std::to_string(validator.ValidateSTL(reader)));
  golden.AddLines(recorder.Lines());
}

TEST(SubrexGoldenTest, FilesReportAsRecorded) {
  const std::string folder = TestFolder();
  std::vector<uint8_t> shortFile = LargeFile(12000, 997).Set(GSIField::TNB, "20000").Bytes();
  shortFile.resize(shortFile.size() + 50, 0x20);
  std::vector<uint8_t> longFile = LargeFile(9000, 0).Bytes();
  longFile.resize(longFile.size() + 127, 0x8F);
  std::vector<uint8_t> cutShort = TSTLFileBuilder().Bytes();
  cutShort.resize(1000);
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } files[] = {
      {"valid", TSTLFileBuilder().AddSubtitles(3).Bytes()},
      {"valid 30 fps with a blank before the code",
       TSTLFileBuilder().Set(GSIField::DFC, " STL30.01").AddSubtitles(2).Bytes()},
      {"no blocks", TSTLFileBuilder().Bytes()},
      {"GSI findings", FileWithGSIFindings().Bytes()},
      {"TTI findings", FileWithTTIFindings().Bytes()},
      {"unknown disk format code", TSTLFileBuilder().Set(GSIField::DFC, "STL24.01").AddSubtitles(1).Bytes()},
      {"count not a number", TSTLFileBuilder().Set(GSIField::TNB, "12a").AddSubtitles(1).Bytes()},
      {"GSI block cut short", cutShort},
      {"longer than announced", longFile},
      {"shorter than announced", shortFile},
      {"65535 blocks", LargeFile(65535, 0).Bytes()},
      {"65535 blocks with findings", LargeFile(65535, 4099).Bytes()},
  };
  TGoldenReport golden;
  for (const auto& file : files) {
    const std::string path = WriteFixtureFile(folder + "file.stl", file.Bytes);
    AddJobCase(golden, file.Name, path);
    AddUncheckedCase(golden, file.Name, path);
  }
  golden.Check(kGoldenFolder + "files.lines");
}

}  // namespace
