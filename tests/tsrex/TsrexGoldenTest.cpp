// The Tsrex module's report lines on every fixture, the saved fuzz corpus
// and a generated stream full of findings, compared with the lines recorded
// in tests/tsrex/golden. Each input goes through the module's job (the file
// in chunks of 1 MB) and through the analyser in chunks of several sizes, so
// that a change in how chunks meet cannot go unseen.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "frame/GoldenReportLines.h"
#include "frame/JobReportRecorder.h"
#include "modules/tsrex/MP2TSA.h"
#include "modules/tsrex/MPEG2TSValidationJob.h"
#include "tsrex/TsPacketBuilder.h"

namespace {

const std::string kGoldenFolder = TSREX_GOLDEN_DIR;

TBytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> FilesIn(const std::string& folder, const std::vector<std::string>& extensions) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extensions.empty() || std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<TJobReportLine> AnalyseInChunks(const TBytes& stream, size_t chunkSize) {
  TJobReportRecorder recorder;
  TMP2TSA analyser;
  analyser.SetReportFunction(TJobReportRecorder::Record, &recorder);
  for (size_t at = 0; at < stream.size(); at += chunkSize) {
    analyser.AddData(stream.data() + at, static_cast<int64_t>(std::min(chunkSize, stream.size() - at)));
  }
  return recorder.Lines();
}

// The job on the file: load, then the whole check, as the worker runs them.
void AddJobCase(TGoldenReport& golden, const std::string& name, const std::string& path) {
  TJobReportRecorder recorder;
  TMPEG2TSValidationJob job(TJobReportRecorder::Record, &recorder);
  golden.AddCase(name + " job");
  const bool loaded = job.Load(path);
  golden.AddNote(loaded ? "loaded" : "not loaded");
  if (loaded) job.Check([] { return false; });
  golden.AddLines(recorder.Lines());
}

void AddChunkCases(TGoldenReport& golden, const std::string& name, const TBytes& stream,
                   const std::vector<size_t>& chunkSizes) {
  for (const size_t chunkSize : chunkSizes) {
    golden.AddCase(name + " chunks of " + std::to_string(chunkSize));
    golden.AddLines(AnalyseInChunks(stream, chunkSize));
  }
}

// ---- The generated stream ----

// The adaptation field of a packet with a seamless splice: flags with the
// extension flag, then the extension (length, flags with seamless_splice_flag,
// splice_type and DTS_next_AU with its three marker bits). `markers` gives
// the three marker bits, most significant first.
TBytes SeamlessSpliceField(uint8_t markers) {
  const uint8_t m1 = (markers >> 2) & 1;
  const uint8_t m2 = (markers >> 1) & 1;
  const uint8_t m3 = markers & 1;
  return {0x01, 0x06, 0x20, static_cast<uint8_t>(0x30 | m1), 0x00, static_cast<uint8_t>(0x02 | m2), 0x00,
          static_cast<uint8_t>(0x04 | m3)};
}

// A packet chosen by `roll`: mostly elementary-stream data on the program's
// PIDs, now and then one with a finding (a set transport error indicator, a
// reserved PID, a seamless splice with or without broken marker bits), a
// PCR with private data, or a null packet.
TBytes GeneratedPacket(uint32_t roll, uint32_t counter) {
  switch (roll % 1000) {
    case 0:
      return BuildPacket({.PID = 0x100, .TransportError = true, .ContinuityCounter = counter,
                          .Payload = TBytes(184, 0x11)});
    case 1:
      return DataPacket(3 + roll / 1000 % 13, counter);
    case 2:
      return BuildPacket({.PID = 0x101, .AdaptationFieldControl = 3, .ContinuityCounter = counter,
                          .AdaptationField = SeamlessSpliceField(static_cast<uint8_t>(roll / 1000 % 8)),
                          .Payload = TBytes(100, 0x22)});
    case 3:
      return BuildPacket({.PID = 0x100, .AdaptationFieldControl = 2, .ContinuityCounter = counter,
                          .AdaptationField = {0x1A, 0x00, 0x12, 0x34, 0x56, 0x7E, 0x00, 0x09, 0x03, 0xAA, 0xBB,
                                              0xCC}});
    case 4:
      return DataPacket(2, counter);
    default:
      break;
  }
  if (roll % 17 == 0) return DataPacket(8191);
  if (roll % 5 == 0) {
    return BuildPacket({.PID = 0x100, .AdaptationFieldControl = 3, .ContinuityCounter = counter,
                        .AdaptationField = {0x10, 0x00, 0x12, 0x34, 0x56, 0x7E, 0x00}, .Payload = TBytes(176, 0x5A)});
  }
  return DataPacket(roll % 3 == 0 ? 0x101 : 0x100, counter);
}

// The program tables of one cycle. Later cycles change them: a second
// program, a wrong PAT table_id, a PMT with section_syntax_indicator 0, a
// PMT packet that carries only an adaptation field.
TBytes CycleTables(uint32_t cycle) {
  TBytes pat = PATSection(1, {{1, 0x1000}});
  if (cycle >= 6) pat = PATSection(1, {{1, 0x1000}, {2, 0x1001}, {0, 0x0010}});
  if (cycle % 9 == 4) pat[0] = 0x05;
  TBytes pmt = PMTSection(1, 0x100, {0x05, 0x04, 'H', 'D', 'M', 'V'},
                          {{0x1B, 0x100, {0x0A, 0x04, 'e', 'n', 'g', 0x00}}, {0x0F, 0x101, {}}});
  if (cycle % 7 == 3) pmt[1] &= 0x7F;
  TBytes tables = Concat({SectionPacket(0, pat), SectionPacket(1, CATSection()), SectionPacket(0x1000, pmt)});
  if (cycle >= 6) {
    const TBytes second = PMTSection(2, 0x200, {}, {{0x03, 0x201, {}}, {0x81, 0x202, {}}, {0x06, 0x203, {}}});
    tables = Concat({tables, SectionPacket(0x1001, second), SectionPacket(0x10, PMTSection(0, 0x1FFF, {}, {}))});
  }
  if (cycle % 4 == 1) {
    tables = Concat({tables, BuildPacket({.PID = 0x1000, .UnitStart = true, .AdaptationFieldControl = 2,
                                          .AdaptationField = TBytes(183, 0xFF)})});
  }
  return tables;
}

// About 3.5 MB: junk in front, program cycles of 188-byte packets with
// findings, damaged stretches (some across the 1 MB chunk boundaries of the
// job), and a last part in 204-byte packets.
TBytes GeneratedStream() {
  std::mt19937 random(20240131);
  TBytes stream(100, 0x00);
  uint32_t counter = 0;
  for (uint32_t cycle = 0; cycle < 18; ++cycle) {
    const TBytes tables = CycleTables(cycle);
    stream.insert(stream.end(), tables.begin(), tables.end());
    for (int i = 0; i < 1000; ++i) {
      const TBytes packet = GeneratedPacket(static_cast<uint32_t>(random()), counter++);
      stream.insert(stream.end(), packet.begin(), packet.end());
    }
    if (cycle % 5 == 2) stream.insert(stream.end(), 1000 + cycle * 37, 0xFF);
    if (cycle % 5 == 4) stream.insert(stream.end(), 3, kSync);
  }
  // A stretch across the first 1 MB boundary of the job's reads.
  stream.insert(stream.begin() + 1048576 - 700, 1500, 0x00);
  TBytes tail;
  for (int i = 0; i < 800; ++i) {
    const TBytes packet = GeneratedPacket(static_cast<uint32_t>(random()), counter++);
    tail.insert(tail.end(), packet.begin(), packet.end());
  }
  const TBytes wide = WithPacketSize(tail, 0, 16);
  stream.insert(stream.end(), wide.begin(), wide.end());
  return stream;
}

// ---- The cases ----

const std::vector<size_t> kChunkSizes{1, 188, 377, 1000, 4096};

TEST(TsrexGoldenTest, FixturesReportAsRecorded) {
  TGoldenReport golden;
  for (const std::filesystem::path& file : FilesIn(TSREX_DATA_DIR, {".ts", ".m2ts"})) {
    const std::string name = file.filename().string();
    AddJobCase(golden, name, file.string());
    AddChunkCases(golden, name, ReadFile(file), kChunkSizes);
  }
  golden.Check(kGoldenFolder + "fixtures.lines");
}

TEST(TsrexGoldenTest, FuzzCorpusReportsAsRecorded) {
  TGoldenReport golden;
  for (const std::filesystem::path& file : FilesIn(TSREX_FUZZ_CORPUS_DIR, {})) {
    const TBytes input = ReadFile(file);
    const std::string name = file.filename().string();
    // As the fuzz target feeds it: the first byte chooses the chunk size.
    const TBytes stream = input.empty() ? TBytes{} : TBytes(input.begin() + 1, input.end());
    AddChunkCases(golden, name, stream, {1, 188, 377, 1000, 4096, stream.size() + 1});
  }
  golden.Check(kGoldenFolder + "fuzz-corpus.lines");
}

TEST(TsrexGoldenTest, GeneratedStreamReportsAsRecorded) {
  const TBytes stream = GeneratedStream();
  const std::string path = TestFolder() + "generated.ts";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  TGoldenReport golden;
  AddJobCase(golden, "generated", path);
  AddChunkCases(golden, "generated", stream, {4096, 65539, 1048576 + 188});
  golden.Check(kGoldenFolder + "generated.lines");
}

}  // namespace
