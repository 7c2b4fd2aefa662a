// libFuzzer target: every input as a whole file through the Movrex parser and
// validator; a broken invariant stops the run like a crash.

#include <cstddef>
#include <cstdint>

#include "movrex/MovrexParserFuzzInput.h"
#include "platform/DebugOutput.h"

// The debug lines of damaged inputs would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetDebugSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!CheckParserFuzzInput(data, size)) __builtin_trap();
  return 0;
}
