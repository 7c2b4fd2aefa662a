#include "modules/subrex/STLValidationJob.h"

bool TSTLValidationJob::Load(const std::string& fileName) {
  validator_.reset();
  reader_.reset();
  if (!IsSTLFile(fileName, -1)) return false;
  reader_ = std::make_unique<TSTLReader>();
  reader_->SetReportFunction(report_, context_);
  if (FAILED(reader_->OpenFile(fileName, -1))) return false;
  validator_ = std::make_unique<TSTLFileValidator>();
  validator_->SetReportFunction(report_, context_);
  return true;
}

int64_t TSTLValidationJob::GetDuration() const { return reader_ ? reader_->GetDuration() : 0; }

void TSTLValidationJob::Check(const std::function<bool()>& /*takePendingStop*/) {
  if (validator_) validator_->ValidateSTL(*reader_);
}
