#pragma once
// One check by playback, as the program vxplaycheck makes it: the shutdown
// flag, the file type from the validator's own sniffers, the validator
// created and configured, the file checked, the server ended.

#include <chrono>
#include <string>

#include "tools/vxplaycheck/PlayCheckClient.h"

// What the calls that end a check (Stop, EjectFile, ShutDownProcess) may take
// beyond the time-out, so that a live server is still ended in order.
inline constexpr std::chrono::milliseconds kPlayCheckCleanupAllowance{500};

// The container code the validator's sniffers give `file` (-1: unknown).
int32_t DetectPlayCheckFileType(const std::string& file);

// Checks `options.file` by `deadline` (PlayCheckDeadline); the report lines
// go to `output`, the reason of a failure to `failure`. The exit status: 0
// when the whole file played.
int RunPlayCheck(const TPlayCheckOptions& options, std::chrono::steady_clock::time_point deadline, std::string& output,
                 std::string& failure);
