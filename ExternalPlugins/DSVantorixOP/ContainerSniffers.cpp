#include "ExternalPlugins/DSVantorixOP/ContainerSniffers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/BinaryFile.h"
#include "platform/DebugOutput.h"

namespace {

constexpr int64_t kHeadBytes = 2048;
constexpr int64_t kMatroskaHeadBytes = 1024;
// The last offset at which "matroska" is looked for: the search stops short of the end of the head.
constexpr int64_t kMatroskaLastOffset = 1015;
constexpr int kMaxTopLevelBoxes = 20;

void SnifferError(const char* sniffer, const char* reason) {
  OutputDebugLine(std::string("rqx: Error in ") + sniffer + " - " + reason);
}

bool OpenForSniffing(const char* sniffer, const char* path, TBinaryFile& file) {
  if (path && file.Open(path, TFileMode::OpenRead)) return true;
  SnifferError(sniffer, "cannot open file.");
  return false;
}

// Reads up to `count` bytes from the start of the file into `head`; false,
// after the sniffer's debugger line, when nothing could be read.
bool ReadHead(const char* sniffer, const char* path, int64_t count, std::vector<uint8_t>& head) {
  TBinaryFile file;
  if (!OpenForSniffing(sniffer, path, file)) return false;
  try {
    head.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    SnifferError(sniffer, "cannot allocate buffer.");
    return false;
  }
  const int64_t read = file.ReadAt(0, head.data(), count);
  if (read <= 0) {
    SnifferError(sniffer, "file is empty.");
    return false;
  }
  head.resize(static_cast<size_t>(read));
  return true;
}

bool Contains(const std::vector<uint8_t>& bytes, std::string_view pattern) {
  return std::ranges::search(bytes, pattern, {}, {}, [](char c) { return static_cast<uint8_t>(c); }).begin() !=
         bytes.end();
}

bool HasRiffForm(const std::vector<uint8_t>& head, const char (&form)[5]) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, form, 4) == 0;
}

bool IsRiffForm(const char* sniffer, const char* path, const char (&form)[5]) {
  std::vector<uint8_t> head;
  return ReadHead(sniffer, path, kHeadBytes, head) && HasRiffForm(head, form);
}

// The transport-stream packet sizes, each with the count of bytes that must
// remain from a sync byte before the size can be tested at all.
struct PacketSizeProbe {
  int32_t size;
  int64_t minimumRemaining;
};
constexpr std::array<PacketSizeProbe, 5> kPacketSizes{{
    {188, 0},
    {192, 385},
    {196, 393},
    {204, 409},
    {212, 425},
}};

// Tests the packet sizes at sync byte `i`: the size found, 0 to go on with
// the next offset, -1 when too little remains for the next size (the
// search ends there).
int32_t PacketSizeAt(const std::vector<uint8_t>& head, int64_t i) {
  const int64_t remaining = static_cast<int64_t>(head.size()) - i;
  for (const PacketSizeProbe& probe : kPacketSizes) {
    if (remaining < probe.minimumRemaining) return -1;
    const auto at = [&](int64_t offset) { return head[static_cast<size_t>(i + offset)]; };
    if (at(probe.size) == 0x47 && at(2 * int64_t{probe.size}) == 0x47) return probe.size;
  }
  return 0;
}

uint64_t BigEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The length of the box at `start` (its header read from the file), or
// -1 after a short read. A length beyond what 64 signed bits hold is
// returned as the largest value, which lies beyond any file's end.
int64_t BoxLength(const TBinaryFile& file, int64_t start, bool* isMovie) {
  uint8_t header[16];
  if (file.ReadAt(start, header, 8) != 8) return -1;
  *isMovie = std::memcmp(header + 4, "moov", 4) == 0 || std::memcmp(header + 4, "mdat", 4) == 0;
  const uint64_t size = BigEndian(header, 4);
  if (size != 1) return static_cast<int64_t>(size);
  if (file.ReadAt(start + 8, header + 8, 8) != 8) return -1;
  const uint64_t largeSize = BigEndian(header + 8, 8);
  return largeSize > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(largeSize);
}

}  // namespace

bool IsTS(const char* path, int32_t* packetSize) {
  std::vector<uint8_t> head;
  if (!ReadHead("IsTS", path, kHeadBytes, head)) return false;
  for (int64_t i = 0; static_cast<int64_t>(head.size()) - i > 376; ++i) {
    if (head[static_cast<size_t>(i)] != 0x47) continue;
    const int32_t size = PacketSizeAt(head, i);
    if (size < 0) return false;
    if (size > 0) {
      if (packetSize) *packetSize = size;
      return true;
    }
  }
  return false;
}

bool IsPS(const char* path) {
  std::vector<uint8_t> head;
  return ReadHead("IsPS", path, kHeadBytes, head) && Contains(head, std::string_view("\x00\x00\x01\xBA", 4));
}

bool IsMP4(const char* path) {
  TBinaryFile file;
  if (!OpenForSniffing("IsMP4", path, file)) return false;
  const int64_t fileLength = file.Size();
  int64_t start = 0;
  for (int box = 1;; ++box) {
    bool isMovie = false;
    const int64_t length = BoxLength(file, start, &isMovie);
    if (length < 0) {
      SnifferError("IsMP4", "file is empty.");
      return false;
    }
    if (isMovie) return true;
    if (length > fileLength - start) return false;
    start += length;
    if (box == kMaxTopLevelBoxes) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool IsAVI(const char* path) { return IsRiffForm("IsAVI", path, "AVI "); }

bool IsWAV(const char* path) { return IsRiffForm("IsWAV", path, "WAVE"); }

bool IsMXFFile(const char* path) {
  static constexpr uint8_t kPartitionKeyStart[8] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01};
  TBinaryFile file;
  if (!OpenForSniffing("IsMXFFile", path, file)) return false;
  uint8_t key[8];
  if (file.Read(key, 4) != 4 || file.Read(key + 4, 4) != 4) return false;
  return std::memcmp(key, kPartitionKeyStart, sizeof key) == 0;
}

bool IsMKV(const char* path) {
  std::vector<uint8_t> head;
  if (!ReadHead("IsMKV", path, kMatroskaHeadBytes, head)) return false;
  constexpr std::string_view kMark = "matroska";
  if (static_cast<int64_t>(head.size()) != kMatroskaHeadBytes) return false;
  head.resize(kMatroskaLastOffset + kMark.size());
  return Contains(head, kMark);
}

namespace {

struct TSniffer {
  bool (*matches)(const char* path);
  FileType type;
};
// The sniffers in the order they are asked; the first that answers wins.
constexpr TSniffer kSniffers[] = {
    {[](const char* path) { return IsTS(path, nullptr); }, FT_TS},
    {IsPS, FT_PS},
    {IsMP4, FT_MP4},
    {IsAVI, FT_AVI},
    {IsMXFFile, FT_MXF},
    {IsMKV, FT_MKV},
    {IsWAV, FT_WAV},
};

}  // namespace

FileType DetectFileType(const char* path) {
  for (const TSniffer& sniffer : kSniffers) {
    if (sniffer.matches(path)) return sniffer.type;
  }
  return FT_UNKNOWN;
}
