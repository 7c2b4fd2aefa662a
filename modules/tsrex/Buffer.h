#pragma once
// A growable byte buffer with a read and a write position: data is appended
// at the write position and consumed from the read position, and Compact
// moves the unread bytes to the start of the block.
//
// Invariant: 0 <= read position <= write position <= capacity; the unread
// data is the bytes from the read position to the write position.

#include <cstdint>
#include <memory>

class TBuffer {
 public:
  // Allocates `capacity` bytes when it is positive; a negative growth step
  // counts as 0.
  TBuffer(int32_t capacity, int32_t growth);

  uint8_t* ReadPointer() { return data_.get() + readPosition_; }
  int32_t DataSize() const { return writePosition_ - readPosition_; }
  uint8_t* WritePointer() { return data_.get() + writePosition_; }
  int32_t WritePosition() const { return writePosition_; }

  // Moves the unread data into a new block of `capacity` bytes; throws
  // std::length_error when the unread data would not fit. Returns 0.
  int32_t SetCapacity(int32_t capacity);
  // Makes `position` the read position when it lies before the write
  // position; any other position empties the buffer.
  void SetReadPosition(int32_t position);
  int32_t FreeSpace() const { return capacity_ - writePosition_; }
  // Moves the unread data to the start of the block.
  void Compact();
  // Copies `len` bytes to the write position, growing the block when they do
  // not fit; throws std::length_error for a negative length or a buffer that
  // would pass 2 GB, std::invalid_argument for bytes from a null pointer.
  void Append(const uint8_t* data, int64_t len);
  // Makes room for `len` bytes at the write position, growing the block as
  // Append does, and returns where they go; Commit then takes them in. So a
  // reader can put its bytes straight into the buffer.
  uint8_t* Reserve(int64_t len);
  // Takes in `len` bytes written at the write position; throws
  // std::length_error when they do not fit in the block.
  void Commit(int64_t len);
  // Empties the buffer.
  void Clear() { readPosition_ = writePosition_ = 0; }

 private:
  // Throws std::length_error for a negative length or one that would take
  // the buffer past 2 GB.
  void CheckAppendLength(int64_t len) const;

  std::unique_ptr<uint8_t[]> data_;
  int32_t capacity_ = 0;
  int32_t writePosition_ = 0;
  int32_t readPosition_ = 0;
  int32_t growth_ = 0;
};
