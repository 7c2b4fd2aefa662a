#pragma once
// Records the report lines of the Tsrex analyser and job, for the tests and
// the fuzz target.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/HResult.h"

struct TRecordedReport {
  int32_t ModuleID;
  int32_t ReportType;
  int32_t RuleID;
  std::string Text;
};

class TReportRecorder {
 public:
  // A report function for the analyser; `context` is the recorder.
  static HRESULT Record(void* context, int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
    static_cast<TReportRecorder*>(context)->reports_.push_back({moduleID, reportType, ruleID, msg});
    return S_OK;
  }

  const std::vector<TRecordedReport>& Reports() const { return reports_; }

  // Each report as "[rule] text", the way the rule list prefixes it.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const TRecordedReport& report : reports_) {
      char rule[16];
      std::snprintf(rule, sizeof rule, "[%.3d] ", report.RuleID);
      lines.push_back(rule + report.Text);
    }
    return lines;
  }

  void Clear() { reports_.clear(); }

 private:
  std::vector<TRecordedReport> reports_;
};
