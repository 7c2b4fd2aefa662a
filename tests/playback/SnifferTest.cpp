// The container sniffers on files built here byte by byte, and the file
// type detection that asks them in order.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "ExternalPlugins/DSVantorixOP/ContainerSniffers.h"
#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"
#include "TestSupport.h"

namespace {

// The filler 0x11 is neither zero, nor the 0x47 sync byte, nor a letter, so padding alone cannot
// look like a signature and what a case finds comes from the bytes it places itself.
std::string Bytes(size_t count) { return std::string(count, '\x11'); }

// `count` bytes with a sync byte every `packet` bytes from `first` on.
std::string Packets(size_t count, size_t packet, size_t first) {
  // The step must not be zero, or the loop never ends. Packets(409, 204, 0) sets bytes 0, 204 and
  // 408, while a count of 408 loses the third sync byte because index 408 is then past the end.
  std::string bytes = Bytes(count);
  for (size_t i = first; i < count; i += packet) bytes[i] = 0x47;
  return bytes;
}

std::string At(std::string bytes, size_t offset, const std::string& pattern) {
  // This overwrites rather than inserts, so the file keeps its length as long as the pattern fits:
  // "matroska" at 1015 of 1024 bytes fills 1015 to 1022. An offset beyond the end throws.
  bytes.replace(offset, pattern.size(), pattern);
  return bytes;
}

std::string BigEndian32(uint32_t value) {
  // Each cast keeps the low eight bits of the shifted value, so 4000 becomes 00 00 0F A0.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The size counts the eight header bytes too, so it must be at least 8; a smaller one would wrap
// around and ask for gigabytes of filler.
std::string Box(const std::string& type, uint32_t size) { return BigEndian32(size) + type + Bytes(size - 8); }

std::string LargeBox(const std::string& type, uint32_t size) {
  // A 32-bit size of 1 announces a 64-bit size after the type, written here as two halves with the
  // upper one zero. The header is thus 16 bytes: with size 40, 24 bytes of filler follow and the
  // next box starts at 40.
  return BigEndian32(1) + type + BigEndian32(0) + BigEndian32(size) + Bytes(size - 16);
}

// `count` top-level boxes, the last of type `last`.
std::string Boxes(int count, const std::string& last) {
  std::string bytes;
  for (int i = 1; i < count; ++i) bytes += Box("free", 16);
  return bytes + Box(last, 16);
}

// The explicit length is needed because the pattern starts with a zero byte, at which a plain C
// string would end.
const std::string kPack("\x00\x00\x01\xBA", 4);
const std::string kMxfKey("\x06\x0E\x2B\x34\x02\x05\x01\x01", 8);

struct SniffCase {
  const char* name;
  std::string bytes;
  FileType expected;
  int32_t packetSize;  // for a transport stream
};

class Sniffers : public testing::TestWithParam<SniffCase> {};
void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Sniffers, DetectTheContainerFromTheFileHead) {
  const std::string path = TestFolder() + "file";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // anything opens it.
  std::ofstream(path, std::ios::binary) << GetParam().bytes;
  CVantorixGraphEx builder;
  EXPECT_EQ(builder.DetectFileType(std::wstring(path.begin(), path.end()).c_str()), GetParam().expected);
  EXPECT_EQ(DetectFileType(path.c_str()), GetParam().expected) << "without a builder";
  int32_t packetSize = 0;
  // IsTS is asked in every case, so it must also refuse the files of all the other containers.
  EXPECT_EQ(IsTS(path.c_str(), &packetSize), GetParam().expected == FT_TS);
  if (GetParam().expected == FT_TS) {
    EXPECT_EQ(packetSize, GetParam().packetSize);
  }
}

// Several cases come in pairs around a limit. A pack start at 2044 ends at 2048 and is found, one
// at 2046 is not; box 20 is still looked at, box 21 is not. Where a file matches both WAV and a
// transport stream, the transport stream wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sniffers,
    testing::Values(
        SniffCase{"ts188AtOffset5", Packets(1000, 188, 5), FT_TS, 188},
        SniffCase{"ts192", Packets(1000, 192, 0), FT_TS, 192},
        SniffCase{"ts204WithEnoughLeft", Packets(409, 204, 0), FT_TS, 204},
        SniffCase{"ts204WithTooLittleLeft", Packets(408, 204, 0), FT_UNKNOWN, 0},
        SniffCase{"ts212", Packets(2048, 212, 0), FT_TS, 212},
        SniffCase{"exactly376BytesIsNoTs", Packets(376, 188, 0), FT_UNKNOWN, 0},
        SniffCase{"syncNearTheEndEndsTheSearch", At(Packets(1200, 188, 900), 10, "\x47"), FT_UNKNOWN, 0},
        SniffCase{"psPackAt2044", At(Bytes(3000), 2044, kPack), FT_PS, 0},
        SniffCase{"psPackAt2046", At(Bytes(3000), 2046, kPack), FT_UNKNOWN, 0},
        SniffCase{"mp4MoovFirst", Box("moov", 16) + Bytes(100), FT_MP4, 0},
        SniffCase{"mp4LargeFreeThenMoov", LargeBox("free", 40) + Box("moov", 16), FT_MP4, 0},
        SniffCase{"mp4Mdat20th", Boxes(20, "mdat"), FT_MP4, 0},
        SniffCase{"mp4Moov21st", Boxes(21, "moov"), FT_UNKNOWN, 0},
        SniffCase{"mp4BoxBeyondTheEnd", BigEndian32(4000) + "free" + Bytes(8) + Box("moov", 16), FT_UNKNOWN, 0},
        SniffCase{"mp4ZeroSizeBoxRevisits", BigEndian32(0) + "free" + Bytes(40), FT_UNKNOWN, 0},
        SniffCase{"avi", "RIFF" + Bytes(4) + "AVI " + Bytes(100), FT_AVI, 0},
        SniffCase{"wav", "RIFF" + Bytes(4) + "WAVE" + Bytes(100), FT_WAV, 0},
        SniffCase{"riffTooShort", "RIFF" + Bytes(4) + "AV", FT_UNKNOWN, 0},
        SniffCase{"wavWithTsPattern", At(Packets(2048, 188, 188), 0, "RIFF\x11\x11\x11\x11WAVE"), FT_TS, 188},
        SniffCase{"mxf", kMxfKey + Bytes(100), FT_MXF, 0},
        SniffCase{"mxfShort", kMxfKey.substr(0, 6), FT_UNKNOWN, 0},
        SniffCase{"mkvAt1015", At(Bytes(1024), 1015, "matroska"), FT_MKV, 0},
        SniffCase{"mkvAt1016IsBeyondTheSearch", At(Bytes(1024), 1016, "matroska"), FT_UNKNOWN, 0},
        SniffCase{"mkvInA1000ByteFile", At(Bytes(1000), 10, "matroska"), FT_UNKNOWN, 0},
        SniffCase{"empty", "", FT_UNKNOWN, 0}),
    CaseName());

TEST(Sniffers, WhatCannotBeReadIsOfNoContainerWithOneLinePerSniffer) {
  const std::string folder = TestFolder();
  const std::string fifo = folder + "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CVantorixGraphEx builder;
  for (const std::string& path : {folder, fifo, folder + "missing"}) {
    // Declared inside the loop so that each path is compared with its own seven lines.
    DebugLines lines;
    EXPECT_EQ(builder.DetectFileType(std::wstring(path.begin(), path.end()).c_str()), FT_UNKNOWN) << path;
    const std::vector<std::string> expected{
        "rqx: Error in IsTS - cannot open file.",      "rqx: Error in IsPS - cannot open file.",
        "rqx: Error in IsMP4 - cannot open file.",     "rqx: Error in IsAVI - cannot open file.",
        "rqx: Error in IsMXFFile - cannot open file.", "rqx: Error in IsMKV - cannot open file.",
        "rqx: Error in IsWAV - cannot open file."};
    // The comparison includes the order, so it also pins the sequence in which the sniffers are
    // asked.
    EXPECT_EQ(lines.Lines(), expected);
  }
  EXPECT_EQ(builder.DetectFileType(std::wstring(2000, L'a').c_str()), FT_UNKNOWN) << "a name beyond the path buffer";
}

TEST(Sniffers, AnEmptyFileIsReportedAsEmptyWhereTheSnifferReadsIt) {
  const std::string path = TestFolder() + "empty";
  std::ofstream(path).flush();
  DebugLines lines;
  EXPECT_FALSE(IsMP4(path.c_str()));
  EXPECT_FALSE(IsMKV(path.c_str()));
  EXPECT_FALSE(IsMXFFile(path.c_str()));
  // Three sniffers are called but two lines are expected: IsMXFFile refuses the empty file without
  // a word.
  const std::vector<std::string> expected{"rqx: Error in IsMP4 - file is empty.", "rqx: Error in IsMKV - file is empty."};
  EXPECT_EQ(lines.Lines(), expected);
}

}  // namespace
