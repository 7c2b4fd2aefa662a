#pragma once
// One fuzz input through a reader, with the invariants that must hold for
// any input. Each fuzz target defines CheckFuzzInput once; its libFuzzer
// executable (FuzzTarget.cpp) and the test that replays its saved corpus
// (FuzzCorpusTest.cpp) both call it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/DebugOutput.h"

// True when every invariant held.
bool CheckFuzzInput(const uint8_t* data, size_t size);

// For the readers that take a file name: `data` as the whole content of
// the file `name` in a folder of this process's own, which goes when the
// process ends. Returns the file's path.
std::string WriteFuzzInputFile(const std::string& name, const uint8_t* data, size_t size);

// Drops the debug lines written while it lives: a fuzz input makes many.
class TQuietDebugOutput {
 public:
  TQuietDebugOutput() : previous_(SetDebugSink([](std::string_view) {})) {}
  ~TQuietDebugOutput() { SetDebugSink(std::move(previous_)); }
  TQuietDebugOutput(const TQuietDebugOutput&) = delete;
  TQuietDebugOutput& operator=(const TQuietDebugOutput&) = delete;

 private:
  DebugSink previous_;
};
