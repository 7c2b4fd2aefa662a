#pragma once
// Helpers of the frame's tests: a host report object that records every line
// it receives, and a bounded wait for something another thread does.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "modules/frame/ValidationSettings.h"
#include "platform/WaitUntil.h"

// A rule record named and described after its number.
inline TValidationSetting Rule(int32_t id, int32_t type, int32_t enabled, int32_t typeEditable = -1,
                               int32_t enabledEditable = -1) {
  return {id,
          "Name " + std::to_string(id),
          type,
          enabled,
          "Description " + std::to_string(id),
          typeEditable,
          enabledEditable};
}

struct TReportLine {
  int32_t ModuleID;
  int32_t ReportType;
  std::string Text;

  friend bool operator==(const TReportLine&, const TReportLine&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TReportLine& line) {
    return out << "{" << line.ModuleID << ", " << line.ReportType << ", \"" << line.Text << "\"}";
  }
};

// The host's report object: keeps every line, from any thread.
class TRecordingReport : public TComObject<IVantorixReport> {
 public:
  HRESULT Report(int32_t moduleID, int32_t reportType, const char* msg) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({moduleID, reportType, msg});
    return result_;
  }

  std::vector<TReportLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  // The result every Report call gives.
  void SetResult(HRESULT result) {
    std::lock_guard lock(mutex_);
    result_ = result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TReportLine> lines_;
  HRESULT result_ = S_OK;
};

// Waits until `done` holds. Gives up (false) only after a minute, so that a
// broken build fails instead of hanging; no test relies on how long it takes.
inline bool Eventually(const std::function<bool()>& done) { return WaitUntil(done, std::chrono::minutes(1)); }
