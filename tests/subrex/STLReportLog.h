#pragma once
// Records the lines a job object reports through its report callback.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/HResult.h"

struct TJobReportLine {
  int32_t ModuleID = 0;
  int32_t ReportType = 0;
  int32_t RuleID = 0;
  std::string Text;

  friend bool operator==(const TJobReportLine&, const TJobReportLine&) = default;
  friend void PrintTo(const TJobReportLine& line, std::ostream* out) {
    *out << "{module " << line.ModuleID << ", type " << line.ReportType << ", rule " << line.RuleID << ", \""
         << line.Text << "\"}";
  }
};

// The module's lines with their rule number and text; module ID and type
// are checked once for all lines.
struct TRuleLine {
  int32_t RuleID = 0;
  std::string Text;

  friend bool operator==(const TRuleLine&, const TRuleLine&) = default;
  friend void PrintTo(const TRuleLine& line, std::ostream* out) {
    *out << "{" << line.RuleID << ", \"" << line.Text << "\"}";
  }
};

class TReportLog {
 public:
  // The report callback; `context` is the log.
  static HRESULT Record(void* context, int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
    static_cast<TReportLog*>(context)->lines_.push_back({moduleID, reportType, ruleID, msg});
    return S_OK;
  }

  const std::vector<TJobReportLine>& Lines() const { return lines_; }

  std::vector<TRuleLine> RuleLines() const {
    std::vector<TRuleLine> lines;
    for (const TJobReportLine& line : lines_) lines.push_back({line.RuleID, line.Text});
    return lines;
  }

  std::vector<int32_t> RuleIDs() const {
    std::vector<int32_t> ids;
    for (const TJobReportLine& line : lines_) ids.push_back(line.RuleID);
    return ids;
  }

  void Clear() { lines_.clear(); }

 private:
  std::vector<TJobReportLine> lines_;
};
