#include "DebugOutput.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

DebugSink& CurrentSink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

void OutputDebugLine(std::string_view line) {
  std::lock_guard guard(SinkMutex());
  if (const DebugSink& sink = CurrentSink()) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard guard(SinkMutex());
  return std::exchange(CurrentSink(), std::move(sink));
}
