#include "platform/dshow/MpegTimestamps.h"

#include <algorithm>
#include <vector>

#include "platform/BinaryFile.h"

namespace {

// Stream IDs of PES packets that carry audio or video: private stream 1,
// MPEG audio streams, MPEG video streams.
bool IsMediaStreamId(uint8_t id) { return id == 0xBD || (id >= 0xC0 && id <= 0xEF); }

// The 33-bit time stamp of five bytes '001x' + marker bits, or -1 when the
// marker bits do not fit (the bytes only looked like a PES header).
int64_t ReadPts(const uint8_t* p) {
  if ((p[0] & 0x01) == 0 || (p[2] & 0x01) == 0 || (p[4] & 0x01) == 0 || (p[0] & 0xE0) != 0x20) return -1;
  return (int64_t{p[0] & 0x0E} << 29) | (int64_t{p[1]} << 22) | (int64_t{p[2] & 0xFE} << 14) | (int64_t{p[3]} << 7) |
         (int64_t{p[4]} >> 1);
}

// Every PES time stamp in `data`, folded into `span`.
void ScanBlock(const std::vector<uint8_t>& data, std::optional<PtsSpan>& span) {
  constexpr size_t kHeader = 14;  // start code, ID, length, two flag bytes, header length, PTS
  for (size_t i = 0; i + kHeader <= data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || !IsMediaStreamId(data[i + 3])) continue;
    // MPEG-2 PES header ('10' marker) with a PTS.
    if ((data[i + 6] & 0xC0) != 0x80 || (data[i + 7] & 0x80) == 0 || data[i + 8] < 5) continue;
    const int64_t pts = ReadPts(&data[i + 9]);
    if (pts < 0) continue;
    if (!span) span = PtsSpan{pts, pts};
    // Counted from the span found so far, so that a wrap in between keeps the order.
    const int64_t counted = span->first + PtsDistance(span->first, pts);
    span->first = std::min(span->first, counted);
    span->last = std::max(span->last, counted);
  }
}

}  // namespace

int64_t PtsDistance(int64_t from, int64_t to) {
  int64_t distance = (to - from) % kPtsWrap;
  if (distance < 0) distance += kPtsWrap;
  return distance >= kPtsWrap / 2 ? distance - kPtsWrap : distance;
}

std::optional<PtsSpan> ScanPtsSpan(const std::string& path, int64_t window) {
  TBinaryFile file;
  if (!file.Open(path, TFileMode::OpenRead)) return std::nullopt;
  const int64_t size = file.Size();
  if (size <= 0 || window <= 0) return std::nullopt;
  std::optional<PtsSpan> span;
  const int64_t headLength = std::min(size, window);
  std::vector<uint8_t> block(static_cast<size_t>(headLength));
  block.resize(static_cast<size_t>(std::max<int64_t>(0, file.ReadAt(0, block.data(), headLength))));
  ScanBlock(block, span);
  if (size > headLength) {
    const int64_t tailStart = std::max(headLength, size - window);
    block.assign(static_cast<size_t>(size - tailStart), 0);
    block.resize(static_cast<size_t>(std::max<int64_t>(0, file.ReadAt(tailStart, block.data(), size - tailStart))));
    ScanBlock(block, span);
  }
  return span;
}
