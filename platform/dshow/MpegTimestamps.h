#pragma once
// The span of presentation time stamps in an MPEG transport or program
// stream, as players estimate a duration: the earliest time stamp near the
// start and the latest near the end of the file. GStreamer's MPEG
// demultiplexers report no duration (transport streams) or one guessed from
// the byte rate (program streams), so the graph asks this instead.

#include <cstdint>
#include <optional>
#include <string>

struct PtsSpan {
  int64_t first = 0;  // 90 kHz units
  int64_t last = 0;
};

// Reads at most `window` bytes at each end of the file; nullopt when no
// PES header with a time stamp is found.
std::optional<PtsSpan> ScanPtsSpan(const std::string& path, int64_t window = 512 * 1024);
