#pragma once
// The command line of vxplaycheck:
//   vxplaycheck [--in-process] [--no-clock] [--black] [--freeze] [--timeout S] FILE

#include <chrono>
#include <optional>
#include <span>
#include <string>

struct TPlayCheckOptions {
  bool inProcess = false;  // the in-process build of the validator instead of its local server
  bool noClock = false;    // play as fast as the graph can, without audio
  bool black = false;      // black-frame detection
  bool freeze = false;     // freeze-frame detection
  // Bounds every wait of the check: activation, each call, the whole playback.
  std::chrono::milliseconds timeout{60'000};
  std::string file;
};

// The options of `arguments` (without the program name); none, with the
// reason in `error`, for anything else than the form above.
std::optional<TPlayCheckOptions> ParsePlayCheckArguments(std::span<const char* const> arguments, std::string& error);

// When a check with `options` must have ended. The time-out counts from the
// start of this process, as the caller that started it counts: the time the
// program took to load, long on a busy machine, is part of it.
std::chrono::steady_clock::time_point PlayCheckDeadline(const TPlayCheckOptions& options);

inline constexpr const char* kPlayCheckUsage =
    "usage: vxplaycheck [--in-process] [--no-clock] [--black] [--freeze] [--timeout S] FILE";
