// Replays a fuzz target's saved corpus, so that every build, the sanitizer
// build included, runs the inputs the fuzzer found interesting. The build
// names the suite after the target and gives the corpus folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzInput.h"

namespace {

TEST(FUZZ_CORPUS_SUITE, EveryInputKeepsTheInvariants) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) files.push_back(entry.path());
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(CheckFuzzInput(input.data(), input.size())) << file;
  }
}

}  // namespace
