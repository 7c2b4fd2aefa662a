#pragma once
// The span of presentation time stamps in an MPEG transport or program
// stream, as players estimate a duration: the earliest time stamp near the
// start and the latest near the end of the file. GStreamer's MPEG
// demultiplexers report no duration (transport streams) or one guessed from
// the byte rate (program streams), so the graph asks this instead.

#include <cstdint>
#include <optional>
#include <string>

// MPEG time stamps count a 90 kHz clock in 33 bits: it wraps to zero after
// about 26.5 hours, and a stream may start at any value of it.
inline constexpr int64_t kPtsWrap = int64_t{1} << 33;

// The ticks from time stamp `from` to `to`, taken the shorter way round the
// clock: negative where `to` comes first. Right across a wrap, for stamps
// less than half the clock (13.25 hours) apart.
int64_t PtsDistance(int64_t from, int64_t to);

// 90 kHz ticks in 100-ns units.
constexpr int64_t PtsTicksToReferenceTime(int64_t ticks) { return ticks * 1000 / 9; }

// `last` is counted on from `first`: where the clock wrapped in between, it
// lies past kPtsWrap.
struct PtsSpan {
  int64_t first = 0;  // 90 kHz units
  int64_t last = 0;
  int64_t Length() const { return last - first; }
};

// Reads at most `window` bytes at each end of the file; nullopt when no
// PES header with a time stamp is found.
std::optional<PtsSpan> ScanPtsSpan(const std::string& path, int64_t window = 512 * 1024);
