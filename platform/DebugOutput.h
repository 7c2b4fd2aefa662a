#pragma once
// The debugger-output channel: every failure writes one line here. Lines go
// to stderr unless a sink is installed (tests capture lines that way).

#include <functional>
#include <string>
#include <string_view>

using DebugSink = std::function<void(std::string_view line)>;

void OutputDebugLine(std::string_view line);

// Installs `sink` (an empty function restores stderr) and returns the sink
// that was installed before.
DebugSink SetDebugSink(DebugSink sink);
