#include "modules/tsrex/MPEG2TSValidationJob.h"

TMPEG2TSValidationJob::TMPEG2TSValidationJob(TReportFunction report, void* context)
    : report_(report), context_(context) {}

bool TMPEG2TSValidationJob::Load(const std::string& fileName) {
  Stream.reset();
  Analyser.reset();
  int32_t packetSize = 0;
  int64_t offset = 0;
  if (!IsTS(fileName, packetSize, offset)) return false;
  auto stream = std::make_unique<TBinaryFile>();
  if (!stream->Open(fileName, TFileMode::OpenRead)) return false;
  Stream = std::move(stream);
  Analyser = std::make_unique<TMP2TSA>();
  Analyser->SetReportFunction(report_, context_);
  return true;
}

void TMPEG2TSValidationJob::Check(const std::function<bool()>& takePendingStop) {
  if (!Stream || !Analyser) return;
  for (;;) {
    // Each chunk is read straight into the analyser's buffer; one that is
    // not handed over (at a stop) is never analysed.
    uint8_t* chunk = Analyser->BeginAppend(kReadBufferSize);
    if (chunk == nullptr) return;
    // A failed read ends the check like the end of the file.
    const int64_t read = Stream->Read(chunk, kReadBufferSize);
    if (read <= 0) return;
    if (takePendingStop()) return;
    Analyser->AppendDone(read);
  }
}
