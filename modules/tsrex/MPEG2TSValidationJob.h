#pragma once
// The Tsrex module's work on one file, run by the frame's worker thread
// (TMPEG2TSValidationThread): the load step probes the file and opens it,
// the check reads it in chunks of 1 MB straight into the stream analyser's
// buffer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modules/frame/ValidationJob.h"
#include "modules/tsrex/MP2TSA.h"
#include "platform/BinaryFile.h"

class TMPEG2TSValidationJob final : public TValidationJob {
 public:
  static constexpr int64_t kReadBufferSize = 1024 * 1024;

  // The analyser of each loaded file reports through `report` with `context`.
  TMPEG2TSValidationJob(TReportFunction report, void* context);

  // Frees what the previous load made, probes the file again and, when it is
  // a transport stream, opens it and makes its analyser.
  bool Load(const std::string& fileName) override;
  // A transport stream has no media duration here.
  int64_t GetDuration() const override { return 0; }
  // Reads the file from its current position to its end, chunk by chunk,
  // into the analyser. A pending stop ends the check before the chunk just
  // read is analysed. Without a loaded file there is nothing to check.
  void Check(const std::function<bool()>& takePendingStop) override;

 private:
  TReportFunction report_;
  void* context_;
  std::unique_ptr<TBinaryFile> Stream;
  std::unique_ptr<TMP2TSA> Analyser;
};
