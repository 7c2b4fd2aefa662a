#pragma once
// One fuzz input through the atom classes of the Movrex module, with the
// invariants that must hold for any input. Shared by the libFuzzer target
// and the test that replays the saved corpus.

#include <cstddef>
#include <cstdint>

// The first byte chooses a movie (even) or a movie fragment (odd); the rest
// of the input is loaded as its contents, in a block of its own so that a
// read past its end is caught. True when every invariant held.
bool CheckFuzzInput(const uint8_t* data, size_t size);
