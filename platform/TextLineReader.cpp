#include "TextLineReader.h"

#include <algorithm>

TTextLineReader::TTextLineReader(TBinaryFile& file, size_t maxLineLength, int64_t prefixLength)
    : file_(file), maxLineLength_(maxLineLength), unread_(std::max<int64_t>(prefixLength, 0)) {}

std::optional<TTextLine> TTextLineReader::Next() {
  TTextLine line;
  bool any = false;
  bool ended = false;
  while (!ended && (next_ < buffer_.size() || Fill())) {
    any = true;
    const size_t lineEnd = buffer_.find('\n', next_);
    ended = lineEnd != std::string::npos;
    const size_t end = ended ? lineEnd : buffer_.size();
    Keep(line, end);
    next_ = ended ? end + 1 : end;
  }
  if (failed_ || !any) return std::nullopt;
  if (!ended && unread_ == 0) line.Cut = true;
  Finish(line);
  return line;
}

bool TTextLineReader::Fill() {
  if (failed_ || unread_ == 0) return false;
  buffer_.resize(static_cast<size_t>(std::min(kChunkSize, unread_)));
  next_ = 0;
  const int64_t read = file_.Read(buffer_.data(), static_cast<int64_t>(buffer_.size()));
  failed_ = read < 0;
  buffer_.resize(read > 0 ? static_cast<size_t>(read) : 0);
  unread_ -= static_cast<int64_t>(buffer_.size());
  return read > 0;
}

// Takes the bytes of the buffer up to `end` into the line: one byte beyond
// the bound, so that a CR right at the bound can still be dropped as part of
// the line end.
void TTextLineReader::Keep(TTextLine& line, size_t end) const {
  const size_t room = maxLineLength_ + 1 - line.Text.size();
  const size_t count = end - next_;
  line.Text.append(buffer_, next_, std::min(count, room));
  if (count > room) line.Cut = true;
}

void TTextLineReader::Finish(TTextLine& line) const {
  if (!line.Text.empty() && line.Text.back() == '\r') line.Text.pop_back();
  if (line.Text.size() > maxLineLength_) {
    line.Text.resize(maxLineLength_);
    line.Cut = true;
  }
}
