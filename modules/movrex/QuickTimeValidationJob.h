#pragma once
// The Movrex job run by the module's worker thread
// (TQuickTimeValidationThread): the load step sniffs the file, parses it
// (the parser reports the structure faults and the media information) and
// prepares the validator; the check validates the atom tree.

#include <functional>
#include <memory>
#include <string>

#include "modules/frame/ValidationJob.h"
#include "modules/movrex/MovrexClass.h"
#include "modules/movrex/QuickTimeParser.h"

class TQuickTimeValidationJob final : public TValidationJob {
 public:
  TQuickTimeValidationJob(TReportFunction report, void* context) : report_(report), context_(context) {}
  ~TQuickTimeValidationJob() override;

  // False when the sniffer declines the file (nothing reported; no parser)
  // or the parser cannot read it (the parser and its tree are kept).
  bool Load(const std::string& fileName) override;
  // The movie duration in 100-ns units, rounded to the nearest (halves to
  // even); 0 without a parser.
  int64_t GetDuration() const override;
  // Validates the tree in one piece; a stop is taken only after it, a worker
  // being freed ends it early. Nothing to check after a failed load.
  void Check(const std::function<bool()>& takePendingStop) override;

 private:
  void FreeJobObjects();

  TReportFunction report_;
  void* context_;
  std::unique_ptr<TQuickTimeParser> Parser;
  std::unique_ptr<TQuickTimeFileValidator> Validator;
};
