#pragma once
// One fuzz input through everything of the Tsrex module that reads stream
// bytes, with the invariants that must hold for any input. Shared by the
// libFuzzer target and the test that replays the saved corpus.

#include <cstddef>
#include <cstdint>

// Runs the probe over the input, the dispatcher over each of its 188-byte
// slices, and the analyser over the rest of it in chunks whose size the
// first byte chooses. True when every invariant held.
bool CheckFuzzInput(const uint8_t* data, size_t size);
