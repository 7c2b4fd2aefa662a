#include "modules/movrex/QuickTimeValidationJob.h"

#include <cmath>

#include "engine/VantorixUtils.h"

TQuickTimeValidationJob::~TQuickTimeValidationJob() { FreeJobObjects(); }

// The validator goes before the parser, whose tree it was given.
void TQuickTimeValidationJob::FreeJobObjects() {
  Validator.reset();
  Parser.reset();
}

bool TQuickTimeValidationJob::Load(const std::string& fileName) {
  FreeJobObjects();
  if (!IsQT(fileName)) return false;
  Parser = std::make_unique<TQuickTimeParser>();
  Parser->SetReportFunction(report_, context_);
  if (FAILED(Parser->LoadFile(fileName, GiveUpRequest()))) return false;
  Validator = std::make_unique<TQuickTimeFileValidator>();
  Validator->SetReportFunction(report_, context_);
  return true;
}

int64_t TQuickTimeValidationJob::GetDuration() const {
  if (!Parser) return 0;
  const long double units = Parser->GetDuration() * kUnitsPerSecond;
  // A duration beyond the media-time range cannot be shown; it counts as none.
  if (!(units < 9.2e18L)) return 0;
  // The default rounding mode rounds halves to the even neighbour.
  return std::llrintl(units);
}

void TQuickTimeValidationJob::Check(const std::function<bool()>& /*takePendingStop*/) {
  if (!Validator || !Parser) return;
  Validator->SetCancelRequest(GiveUpRequest());
  Validator->ValidateMainQTAtom(Parser->GetRootAtom());
}
