#pragma once
// One fuzz input through the Movrex parser and validator as a whole file,
// with the invariants that must hold for any input. Shared by the libFuzzer
// target and the test that replays the saved corpus.

#include <cstddef>
#include <cstdint>

// Writes the input to an in-memory file, parses it and validates the tree.
// True when every invariant held.
bool CheckParserFuzzInput(const uint8_t* data, size_t size);
