#include "BinaryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int OpenFlags(TFileMode mode) {
  // O_NONBLOCK keeps open() itself from blocking on a FIFO; it is cleared
  // once the descriptor is known to be a regular file.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case TFileMode::OpenRead:
      return common | O_RDONLY;
    case TFileMode::OpenReadWrite:
      return common | O_RDWR;
    case TFileMode::CreateNew:
      return common | O_RDWR | O_CREAT | O_EXCL;
    case TFileMode::CreateAlways:
      return common | O_RDWR | O_CREAT;
  }
  return common | O_RDONLY;
}

}  // namespace

bool TBinaryFile::Fail(const char* what) {
  lastError_ = std::string(what) + ": " + std::strerror(errno);
  return false;
}

bool TBinaryFile::Open(const std::string& path, TFileMode mode, TFileLock lock) {
  Close();
  const int fd = ::open(path.c_str(), OpenFlags(mode), 0644);
  if (fd < 0) return Fail("open");
  fd_ = fd;

  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    Fail("fstat");
    Close();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    Close();
    lastError_ = "not a regular file";
    return false;
  }
  const int lockOperation = lock == TFileLock::Exclusive ? LOCK_EX : LOCK_SH;
  if (lock != TFileLock::None && ::flock(fd_, lockOperation | LOCK_NB) != 0) {
    Fail("flock");
    Close();
    return false;
  }
  // Truncate only after the lock is held, so that a locked file is never
  // emptied under its owner.
  if (mode == TFileMode::CreateAlways && ::ftruncate(fd_, 0) != 0) {
    Fail("ftruncate");
    Close();
    return false;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    Fail("fcntl");
    Close();
    return false;
  }
  lastError_.clear();
  return true;
}

void TBinaryFile::Close() {
  mapping_.Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  position_ = 0;
}

int64_t TBinaryFile::Size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

int64_t TBinaryFile::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  if (fd_ < 0 || offset < 0 || count < 0) return -1;
  if (mapping_.CopyAt(offset, buffer, count)) return count;
  auto* bytes = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      lastError_ = std::string("pread: ") + std::strerror(errno);
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool TBinaryFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (fd_ < 0 || offset < 0 || count < 0) return false;
  const auto* bytes = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("pwrite");
    done += n;
  }
  return true;
}

bool TBinaryFile::Truncate(int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return Fail("ftruncate");
  }
  mapping_.Shorten(size);
  return true;
}

bool TBinaryFile::MapForReading(int64_t size) { return fd_ >= 0 && mapping_.Cover(fd_, size); }

bool TBinaryFile::Seek(int64_t offset) {
  if (fd_ < 0 || offset < 0) return false;
  position_ = offset;
  return true;
}

int64_t TBinaryFile::Read(void* buffer, int64_t count) {
  const int64_t n = ReadAt(position_, buffer, count);
  if (n > 0) position_ += n;
  return n;
}

bool TBinaryFile::Write(const void* buffer, int64_t count) {
  if (!WriteAt(position_, buffer, count)) return false;
  position_ += count;
  return true;
}
