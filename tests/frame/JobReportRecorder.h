#pragma once
// Records the lines a module's job, or a part of it, reports through its
// report callback (TReportFunction), for the modules' tests and fuzz targets.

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

class TJobReportRecorder {
 public:
  // The report callback; `context` is the recorder.
  static HRESULT Record(void* context, int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
    static_cast<TJobReportRecorder*>(context)->lines_.push_back({moduleID, reportType, ruleID, msg});
    return S_OK;
  }

  const std::vector<TJobReportLine>& Lines() const { return lines_; }

  void Clear() { lines_.clear(); }

 private:
  std::vector<TJobReportLine> lines_;
};
