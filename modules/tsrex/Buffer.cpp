#include "modules/tsrex/Buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

TBuffer::TBuffer(int32_t capacity, int32_t growth) : growth_(std::max(growth, 0)) {
  if (capacity > 0) {
    data_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    capacity_ = capacity;
  }
}

int32_t TBuffer::SetCapacity(int32_t capacity) {
  const int32_t unread = DataSize();
  if (capacity < unread) throw std::length_error("TBuffer capacity below the unread data");
  auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
  if (unread > 0) std::memcpy(block.get(), ReadPointer(), static_cast<size_t>(unread));
  data_ = std::move(block);
  capacity_ = capacity;
  readPosition_ = 0;
  writePosition_ = unread;
  return 0;
}

void TBuffer::SetReadPosition(int32_t position) {
  if (position >= 0 && position < writePosition_) {
    readPosition_ = position;
  } else {
    Clear();
  }
}

void TBuffer::Compact() {
  if (readPosition_ < 1) return;
  const int32_t unread = DataSize();
  if (unread > 0) std::memmove(data_.get(), ReadPointer(), static_cast<size_t>(unread));
  writePosition_ = unread;
  readPosition_ = 0;
}

namespace {

constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();

}  // namespace

void TBuffer::CheckAppendLength(int64_t len) const {
  if (len < 0 || len > kLimit - writePosition_) throw std::length_error("TBuffer append beyond its limit");
}

void TBuffer::Append(const uint8_t* data, int64_t len) {
  CheckAppendLength(len);
  if (len == 0) return;
  if (data == nullptr) throw std::invalid_argument("TBuffer append from no data");
  std::memcpy(Reserve(len), data, static_cast<size_t>(len));
  Commit(len);
}

uint8_t* TBuffer::Reserve(int64_t len) {
  CheckAppendLength(len);
  if (writePosition_ + len > capacity_) {
    SetCapacity(static_cast<int32_t>(std::min(kLimit, writePosition_ + std::max<int64_t>(len, growth_))));
  }
  return WritePointer();
}

void TBuffer::Commit(int64_t len) {
  if (len < 0 || len > FreeSpace()) throw std::length_error("TBuffer commit beyond its block");
  writePosition_ += static_cast<int32_t>(len);
}
