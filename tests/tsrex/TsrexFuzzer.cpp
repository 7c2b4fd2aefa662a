// libFuzzer target: every input through the Tsrex module's readers; a broken
// invariant stops the run like a crash.

#include <cstddef>
#include <cstdint>

#include "tsrex/TsrexFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!CheckFuzzInput(data, size)) __builtin_trap();
  return 0;
}
