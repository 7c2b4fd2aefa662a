#pragma once
// A binary file on a POSIX descriptor: 64-bit offsets, positional reads and
// writes that finish short transfers and retry on EINTR, and a current
// position for sequential use. The start of a file can be mapped for reading,
// for reads of a few bytes that should not cost a system call each.
//
// Only regular files open: a FIFO, device or folder named as a media or
// report file is refused at once instead of blocking a check.

#include <cstdint>
#include <string>

#include "platform/FileMapping.h"

enum class TFileMode {
  OpenRead,       // existing file, read only
  OpenReadWrite,  // existing file, read and write
  CreateNew,      // a new file for reading and writing; fails when the name exists
  CreateAlways,   // a new or truncated file for reading and writing
};

// Advisory lock taken at open (flock): Exclusive keeps other lockers out,
// as a file opened "not shared" must.
enum class TFileLock { None, Shared, Exclusive };

class TBinaryFile {
 public:
  TBinaryFile() = default;
  ~TBinaryFile() { Close(); }
  TBinaryFile(const TBinaryFile&) = delete;
  TBinaryFile& operator=(const TBinaryFile&) = delete;

  // False on failure; LastError() says why. Closes the file held before.
  bool Open(const std::string& path, TFileMode mode, TFileLock lock = TFileLock::None);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Size in bytes, or -1 on failure.
  int64_t Size() const;

  // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
  // Returns the bytes read, or -1 on failure (also for a negative offset or
  // count). Bytes within the mapped start come from the mapping, when the
  // file still holds their pages (a file cut by another process reads as
  // zeros to the end of its last page, as it does in the mapping).
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;
  // Writes all `count` bytes at `offset`; false on failure.
  bool WriteAt(int64_t offset, const void* buffer, int64_t count);
  // Cuts the file to `size` bytes; false on failure.
  bool Truncate(int64_t size);

  // Reads within the first `size` bytes go through a mapping of the file
  // from now on, until the file is closed; a later call with a larger size
  // extends the mapping. False when the file cannot be mapped: reads then go
  // to the file itself, as before. The caller keeps this and the reads apart
  // in time, as it does with writes.
  bool MapForReading(int64_t size);

  // Sequential access from the current position, which moves by the bytes
  // transferred.
  int64_t Position() const { return position_; }
  bool Seek(int64_t offset);
  int64_t Read(void* buffer, int64_t count);
  bool Write(const void* buffer, int64_t count);

  const std::string& LastError() const { return lastError_; }

 private:
  bool Fail(const char* what);

  int fd_ = -1;
  int64_t position_ = 0;
  TFileMapping mapping_;
  mutable std::string lastError_;
};
