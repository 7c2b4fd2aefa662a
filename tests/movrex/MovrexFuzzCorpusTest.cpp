// Replays the saved fuzz corpus, so that every build, the sanitizer build
// included, runs the inputs the fuzzer found interesting.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "movrex/MovrexFuzzInput.h"

namespace {

TEST(MovrexFuzzCorpusTest, EveryInputKeepsTheInvariants) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(MOVREX_FUZZ_CORPUS_DIR)) files.push_back(entry.path());
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(CheckFuzzInput(input.data(), input.size())) << file;
  }
}

}  // namespace
