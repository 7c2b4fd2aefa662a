#pragma once
// What the host's test module libraries share: the mark for the functions a
// library exports, and a count of the library's live objects, so that a test
// can see that the host released every object the library handed out.
//
// A library includes this from its one source file, so the count is that
// library's own.

#include <atomic>

#include "platform/Unknown.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> liveObjects{0};

template <class... Interfaces>
class TCountedObject : public TComObject<Interfaces...> {
 protected:
  TCountedObject() { ++liveObjects; }
  ~TCountedObject() override { --liveObjects; }
};

}  // namespace
