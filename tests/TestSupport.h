#pragma once
// Helpers shared by the tests: a fresh folder per test, removed when the
// test process ends, and capture of the debug lines written while a test
// runs.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ScratchFolder.h"
#include "platform/DebugOutput.h"

// The folder every TestFolder of this process lies in. It goes, with all
// the tests made in it, when the process ends, whether its tests passed or
// failed; ctest runs each test in a process of its own.
inline const TScratchFolder& ProcessTestFolder() {
  static const TScratchFolder folder("vantorix-test");
  return folder;
}

// A new, empty folder for the running test, ending in "/", named after the
// suite and the test.
inline std::string TestFolder(std::string_view tag = "") {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  if (!tag.empty()) name.append("-").append(tag);
  for (char& c : name) {
    if (c == '<' || c == '>' || c == ',' || c == ' ' || c == '/') c = '_';
  }
  const std::string folder = ProcessTestFolder().Path() + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder + "/";
}

// Qt keeps its runtime files in $XDG_RUNTIME_DIR and, when that is not set,
// makes a folder for them in the temporary folder that nobody removes. A
// test program with a Qt application calls this before it makes the
// application, so that the files go with the process's test folder.
inline void UseProcessRuntimeFolder() {
  if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
  const std::string folder = ProcessTestFolder().Path() + "runtime";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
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

// Names each case of a parameterized test after the `name` of its case.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// `text` as a test name: every character but letters and digits becomes '_'.
inline std::string TestName(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

// Names each case of a parameterized test after the `file` of its case.
struct FileCaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return TestName(info.param.file);
  }
};
