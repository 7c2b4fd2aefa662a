// libFuzzer target: every input through the Movrex atom classes as the
// contents of a movie or a movie fragment; a broken invariant stops the run
// like a crash.

#include <cstddef>
#include <cstdint>

#include "movrex/MovrexFuzzInput.h"
#include "platform/DebugOutput.h"

// The debug lines of damaged atoms would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetDebugSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!CheckFuzzInput(data, size)) __builtin_trap();
  return 0;
}
