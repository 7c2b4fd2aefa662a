#pragma once
// Reads the lines of an 8-bit text file (a list file written by the operator
// or by us) through a fixed-size buffer. A line ends with LF; a CR right
// before the LF, or at the end of the last line, is dropped, so CR LF and LF
// files read alike. The last line needs no line end.
//
// Everything read is bounded, since the file comes from outside: a line
// keeps at most `maxLineLength` bytes (the rest of it is skipped and the
// line reported cut), so a file without line ends costs no more memory than
// one such line; and a reader given a prefix length reads no further into
// the file than that, for a test that needs only the first line.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/BinaryFile.h"

struct TTextLine {
  std::string Text;  // without its line end; at most the reader's maxLineLength bytes
  // The line was longer than the bound, or still had no line end where the
  // prefix read ends: Text holds only its start.
  bool Cut = false;
};

class TTextLineReader {
 public:
  // The most bytes one read asks of the file.
  static constexpr int64_t kChunkSize = 64 * 1024;
  static constexpr int64_t kWholeFile = std::numeric_limits<int64_t>::max();

  // Reads `file` from its current position, at most `prefixLength` bytes
  // of it. The file must stay open while the reader is used.
  TTextLineReader(TBinaryFile& file, size_t maxLineLength, int64_t prefixLength = kWholeFile);

  // The next line; nullopt at the end of the file (or of the prefix) and
  // once a read has failed, which Failed() tells apart. A line that a read
  // error interrupts is not returned, and no line follows a failed read.
  std::optional<TTextLine> Next();

  bool Failed() const { return failed_; }
  // Why the read failed.
  const std::string& LastError() const { return file_.LastError(); }

 private:
  bool Fill();
  void Keep(TTextLine& line, size_t end) const;
  void Finish(TTextLine& line) const;

  TBinaryFile& file_;
  const size_t maxLineLength_;
  int64_t unread_;  // bytes of the prefix not read yet
  std::string buffer_;
  size_t next_ = 0;
  bool failed_ = false;
};
