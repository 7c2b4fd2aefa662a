#pragma once
// A read-only shared mapping of the start of a file, so that reading a few
// bytes costs a copy instead of a system call.
//
// Another process may cut the file at any time, and touching a page of the
// mapping that the file no longer holds raises SIGBUS. Every copy out of the
// mapping therefore runs under a guard: a handler, installed once and passing
// every other SIGBUS on to the handler installed before it, jumps out of the
// guarded copy, which then answers false. The caller reads the bytes another
// way (pread), which sees the file as it is now.

#include <cstddef>
#include <cstdint>

class TFileMapping {
 public:
  TFileMapping() = default;
  ~TFileMapping() { Unmap(); }
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  // Makes the first `size` bytes of the file open on `fd` readable through
  // the mapping, mapping anew (at least twice the length) when the mapping is
  // too short. False when no mapping can be made (then none is held) or
  // `size` is not above 0.
  bool Cover(int fd, int64_t size);
  // The bytes from `size` on are no longer read through the mapping.
  void Shorten(int64_t size);
  void Unmap();

  // Copies `count` bytes at `offset`. False when they are not all covered,
  // and when the file no longer holds them: `buffer` is then zeroed, so that
  // nothing of a half-done copy stays in it.
  bool CopyAt(int64_t offset, void* buffer, int64_t count) const;

 private:
  bool GuardedCopy(void* to, const uint8_t* from, size_t count) const;

  const uint8_t* base_ = nullptr;
  size_t length_ = 0;    // whole pages, and may reach past the end of the file
  int64_t covered_ = 0;  // bytes at the start that are read through the mapping
};
