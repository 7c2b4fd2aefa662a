#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ExternalPlugins/DSVantorixOP/VXAnalysisCallback.h"

namespace {

// What GetNextEvent hands out, with values no event in these tests carries.
struct TTakenEvent {
  uint32_t owner = 0xDEAD, streamtype = 0xDEAD, channel = 0xDEAD, eventType = 0xDEAD;
  int64_t start = -777, end = -777;
  uint32_t flags = 0xDEAD;

  HRESULT TakeFrom(CVXAnalysisCallback* queue) {
    return queue->GetNextEvent(&owner, &streamtype, &channel, &eventType, &start, &end, &flags);
  }
  AnalysisEvent Event() const { return {owner, streamtype, channel, eventType, start, end, flags}; }
};

bool operator==(const AnalysisEvent& a, const AnalysisEvent& b) {
  return a.Owner == b.Owner && a.Streamtype == b.Streamtype && a.Channel == b.Channel && a.EventType == b.EventType &&
         a.StartTime == b.StartTime && a.EndTime == b.EndTime && a.Flags == b.Flags;
}

void Raise(IVXAnalysisCallback* callback, const AnalysisEvent& e) {
  ASSERT_EQ(callback->OnAnalysisEvent(e.Owner, e.Streamtype, e.Channel, e.EventType, e.StartTime, e.EndTime, e.Flags),
            S_OK);
}

TEST(AnalysisQueueTest, EventsComeOutInTheOrderTheyWentInThenTheEmptyQueueLeavesTheOutValuesAlone) {
  ComPtr<CVXAnalysisCallback> queue = MakeComObject<CVXAnalysisCallback>();
  const std::vector<AnalysisEvent> raised = {
      {7, 1, 0, 2, 10'000'000, 20'000'000, 0},
      {7, 1, 1, 3, -5, INT64_MAX, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0, 0, 0, INT64_MIN, 0, 1},
  };
  for (const AnalysisEvent& e : raised) Raise(queue.Get(), e);
  // Nowhere to put the values: the event stays queued.
  uint32_t u;
  int64_t x;
  EXPECT_EQ(queue->GetNextEvent(&u, &u, nullptr, &u, &x, &x, &u), E_POINTER);

  for (const AnalysisEvent& expected : raised) {
    TTakenEvent taken;
    ASSERT_EQ(taken.TakeFrom(queue.Get()), S_OK);
    EXPECT_TRUE(taken.Event() == expected);
  }
  TTakenEvent untouched;
  EXPECT_EQ(untouched.TakeFrom(queue.Get()), S_FALSE);
  EXPECT_TRUE(untouched.Event() == TTakenEvent().Event());
}

TEST(AnalysisQueueTest, ClearEventsEmptiesTheQueue) {
  ComPtr<CVXAnalysisCallback> queue = MakeComObject<CVXAnalysisCallback>();
  Raise(queue.Get(), {1, 1, 0, 1, 0, 1, 0});
  Raise(queue.Get(), {1, 1, 0, 1, 1, 2, 0});
  queue->ClearEvents();
  TTakenEvent taken;
  EXPECT_EQ(taken.TakeFrom(queue.Get()), S_FALSE);
}

TEST(AnalysisQueueTest, QueryInterfaceAnswersTheCallbackAndIUnknownOnly) {
  ComPtr<CVXAnalysisCallback> queue = MakeComObject<CVXAnalysisCallback>();
  ComPtr<IVXAnalysisCallback> callback;
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(queue.As(callback), S_OK);
  ASSERT_EQ(queue.As(unknown), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(callback.Get()));

  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(queue->QueryInterface(IVXBlackFrameDetectionControl::kIID, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(queue->QueryInterface(IVXAnalysisCallback::kIID, nullptr), E_POINTER);
}

// The analysis filter appends from its streaming thread while the client
// takes events on another: nothing is lost, doubled or reordered.
TEST(AnalysisQueueTest, OneThreadAppendsWhileAnotherTakes) {
  ComPtr<CVXAnalysisCallback> queue = MakeComObject<CVXAnalysisCallback>();
  constexpr int64_t kEvents = 5000;
  std::thread filter([&] {
    for (int64_t i = 0; i < kEvents; ++i) queue->OnAnalysisEvent(1, 1, 0, 1, i, i + 1, 0);
  });
  int64_t next = 0;
  while (next < kEvents) {
    TTakenEvent taken;
    if (taken.TakeFrom(queue.Get()) != S_OK) {
      std::this_thread::yield();
      continue;
    }
    if (taken.start != next) {
      ADD_FAILURE() << "event " << taken.start << " where " << next << " was due";
      break;
    }
    ++next;
  }
  filter.join();
  TTakenEvent none;
  EXPECT_EQ(none.TakeFrom(queue.Get()), S_FALSE);
}

}  // namespace
