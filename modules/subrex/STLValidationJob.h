#pragma once
// The Subrex job run by the module's worker thread (TSTLValidationThread):
// the load step opens the file with a reader (which reports the GSI
// information lines), the check runs the validator over it.

#include <functional>
#include <memory>
#include <string>

#include "modules/frame/ValidationJob.h"
#include "modules/subrex/STLFileValidator.h"
#include "modules/subrex/STLReader.h"

class TSTLValidationJob final : public TValidationJob {
 public:
  TSTLValidationJob(TReportFunction report, void* context) : report_(report), context_(context) {}

  // False when the sniffer rejects the file (nothing reported) or the
  // reader's open fails (its rule reported; the reader is kept).
  bool Load(const std::string& fileName) override;
  // The reader's duration; 0 without a reader.
  int64_t GetDuration() const override;
  // Runs the validator to its end; a stop is taken only after it. Nothing to
  // check when the load failed.
  void Check(const std::function<bool()>& takePendingStop) override;

 private:
  TReportFunction report_;
  void* context_;
  std::unique_ptr<TSTLReader> reader_;
  std::unique_ptr<TSTLFileValidator> validator_;
};
