#pragma once
// Helpers shared by the tests: a fresh folder per test, and capture of the
// debug lines written while a test runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DebugOutput.h"

// A new, empty folder for the running test, ending in "/". ctest runs tests
// in parallel, so the folder is named after the suite and the test.
inline std::string TestFolder(std::string_view tag = "") {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string folder = testing::TempDir() + "vantorix-" + info->test_suite_name() + "-" + info->name();
  if (!tag.empty()) folder.append("-").append(tag);
  for (char& c : folder) {
    if (c == '<' || c == '>' || c == ',' || c == ' ') c = '_';
  }
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder + "/";
}

// Collects the debug lines written while it lives.
class DebugLines {
 public:
  DebugLines() {
    previous_ = SetDebugSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~DebugLines() { SetDebugSink(std::move(previous_)); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  DebugSink previous_;
};
