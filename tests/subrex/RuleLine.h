#pragma once
// The Subrex tests' view of recorded job lines: rule number and text, with
// module ID and type checked once for all lines.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frame/JobReportRecorder.h"

struct TRuleLine {
  int32_t RuleID = 0;
  std::string Text;

  friend bool operator==(const TRuleLine&, const TRuleLine&) = default;
  friend void PrintTo(const TRuleLine& line, std::ostream* out) {
    *out << "{" << line.RuleID << ", \"" << line.Text << "\"}";
  }
};

inline std::vector<TRuleLine> RuleLines(const TJobReportRecorder& recorder) {
  std::vector<TRuleLine> lines;
  for (const TJobReportLine& line : recorder.Lines()) lines.push_back({line.RuleID, line.Text});
  return lines;
}

// The rule numbers reported, in order.
inline std::vector<int32_t> RuleIDs(const TJobReportRecorder& recorder) {
  std::vector<int32_t> ids;
  for (const TJobReportLine& line : recorder.Lines()) ids.push_back(line.RuleID);
  return ids;
}
