// libFuzzer entry: a broken invariant stops the run like a crash.

#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!CheckFuzzInput(data, size)) __builtin_trap();
  return 0;
}
