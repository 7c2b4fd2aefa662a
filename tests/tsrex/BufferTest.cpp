#include "modules/tsrex/Buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

std::string Unread(TBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.ReadPointer()), static_cast<size_t>(buffer.DataSize()));
}

TEST(BufferTest, AppendsAndConsumes) {
  TBuffer buffer(8, 0);
  buffer.Append(Bytes("abcdef"), 6);
  EXPECT_EQ(Unread(buffer), "abcdef");
  EXPECT_EQ(buffer.FreeSpace(), 2);
  buffer.SetReadPosition(4);
  EXPECT_EQ(Unread(buffer), "ef");
  EXPECT_EQ(buffer.FreeSpace(), 2);  // consumed bytes take room until compacted
  buffer.Compact();
  EXPECT_EQ(Unread(buffer), "ef");
  EXPECT_EQ(buffer.WritePosition(), 2);
  EXPECT_EQ(buffer.FreeSpace(), 6);
  EXPECT_EQ(buffer.WritePointer(), buffer.ReadPointer() + 2);
}

TEST(BufferTest, ReadPositionAtOrPastTheDataEmptiesTheBuffer) {
  for (const int32_t position : {6, 7, -1}) {
    TBuffer buffer(8, 0);
    buffer.Append(Bytes("abcdef"), 6);
    buffer.SetReadPosition(position);
    EXPECT_EQ(buffer.DataSize(), 0) << position;
    EXPECT_EQ(buffer.FreeSpace(), 8) << position;
  }
}

TEST(BufferTest, GrowsByTheLargerOfLengthAndStep) {
  struct Case {
    int32_t Growth;
    int32_t Capacity;  // after appending 6 bytes to 4 bytes in a block of 8
  };
  for (const Case& c : {Case{0, 10}, Case{-5, 10}, Case{3, 10}, Case{20, 24}}) {
    TBuffer buffer(8, c.Growth);
    buffer.Append(Bytes("abcd"), 4);
    buffer.Append(Bytes("efghij"), 6);
    EXPECT_EQ(Unread(buffer), "abcdefghij") << c.Growth;
    EXPECT_EQ(buffer.FreeSpace(), c.Capacity - 10) << c.Growth;
  }
}

TEST(BufferTest, StartsWithoutABlock) {
  TBuffer buffer(0, 0);
  EXPECT_EQ(buffer.DataSize(), 0);
  buffer.Append(Bytes("xyz"), 3);
  EXPECT_EQ(Unread(buffer), "xyz");
  EXPECT_EQ(buffer.FreeSpace(), 0);
}

TEST(BufferTest, SetCapacityKeepsTheUnreadData) {
  TBuffer buffer(8, 0);
  buffer.Append(Bytes("abcdef"), 6);
  buffer.SetReadPosition(2);
  EXPECT_EQ(buffer.SetCapacity(5), 0);
  EXPECT_EQ(Unread(buffer), "cdef");
  EXPECT_EQ(buffer.FreeSpace(), 1);
  EXPECT_THROW(buffer.SetCapacity(3), std::length_error);
  EXPECT_EQ(Unread(buffer), "cdef");
}

TEST(BufferTest, RefusesBadAppends) {
  TBuffer buffer(8, 0);
  buffer.Append(Bytes("ab"), 2);
  EXPECT_THROW(buffer.Append(Bytes("x"), -1), std::length_error);
  EXPECT_THROW(buffer.Append(Bytes("x"), int64_t{1} << 31), std::length_error);
  EXPECT_THROW(buffer.Append(nullptr, 1), std::invalid_argument);
  buffer.Append(nullptr, 0);
  EXPECT_EQ(Unread(buffer), "ab");
}

TEST(BufferTest, ReservedBytesCountOnceCommitted) {
  TBuffer buffer(8, 0);
  buffer.Append(Bytes("abcdef"), 6);
  buffer.SetReadPosition(4);
  uint8_t* target = buffer.Reserve(5);  // grows: 2 unread bytes and 5 more
  EXPECT_EQ(Unread(buffer), "ef");
  std::copy_n(Bytes("ghijk"), 5, target);
  EXPECT_EQ(Unread(buffer), "ef");
  buffer.Commit(3);
  EXPECT_EQ(Unread(buffer), "efghi");
  EXPECT_THROW(buffer.Commit(buffer.FreeSpace() + 1), std::length_error);
  EXPECT_THROW(buffer.Commit(-1), std::length_error);
  EXPECT_THROW(buffer.Reserve(-1), std::length_error);
  EXPECT_EQ(Unread(buffer), "efghi");
}

TEST(BufferTest, ClearEmpties) {
  TBuffer buffer(8, 0);
  buffer.Append(Bytes("abc"), 3);
  buffer.Clear();
  EXPECT_EQ(buffer.DataSize(), 0);
  EXPECT_EQ(buffer.FreeSpace(), 8);
}

}  // namespace
