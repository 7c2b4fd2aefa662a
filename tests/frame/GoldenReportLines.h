#pragma once
// Report lines kept as golden files: a module's output on a set of inputs,
// recorded once and compared byte for byte ever after, so that a change in
// how a module works cannot change what it reports.
//
// Each case is a heading line "# <case>" followed by one line per report
// line: module ID, report type, rule number and the text, with every byte
// outside printable ASCII (and the backslash) written as \xNN so that the
// file stays line-oriented whatever bytes a text holds.
//
// With the environment variable VX_WRITE_GOLDEN set, the tests write the
// golden files from the code as it stands instead of comparing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "frame/JobReportRecorder.h"

class TGoldenReport {
 public:
  void AddCase(std::string_view name) { text_.append("# ").append(name).append("\n"); }

  void AddLines(const std::vector<TJobReportLine>& lines) {
    for (const TJobReportLine& line : lines) {
      AddNote(std::to_string(line.ModuleID) + " " + std::to_string(line.ReportType) + " " +
              std::to_string(line.RuleID) + " " + Escaped(line.Text));
    }
  }

  // A line of the case's own, such as a result or a duration.
  void AddNote(std::string_view note) { text_.append(note).append("\n"); }

  const std::string& Text() const { return text_; }

  // Compares with the golden file at `path`, or writes it when asked to.
  void Check(const std::string& path) const {
    if (std::getenv("VX_WRITE_GOLDEN") != nullptr) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text_;
      GTEST_SKIP() << "written " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden file " << path;
    const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(FirstDifference(golden), std::string()) << "output differs from " << path;
  }

 private:
  static std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F && c != '\\') {
        escaped.push_back(c);
      } else {
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", byte);
        escaped.append(code);
      }
    }
    return escaped;
  }

  // Empty when equal; otherwise the first line that differs, both ways.
  std::string FirstDifference(const std::string& golden) const {
    if (golden == text_) return {};
    size_t at = 0;
    while (at < golden.size() && at < text_.size() && golden[at] == text_[at]) ++at;
    const size_t lineStart = golden.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
    const auto lineAt = [from](const std::string& text) { return text.substr(from, text.find('\n', from) - from); };
    return "golden: \"" + lineAt(golden) + "\"\n   now: \"" + lineAt(text_) + "\"";
  }

  std::string text_;
};
