// The flow states of an output pad as the graph moves it through them: an
// output waits Blocked while it has no peer and Held while its peer does not
// run; linking holds the events for a peer that does not run yet; a drained
// output drops what comes and the push succeeds; cutting a link leaves the
// output Blocked and lets a thread held below the cut go back with success;
// the stream's format reaches the next peer of a cut output.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "platform/dshow/GstFilter.h"
#include "platform/dshow/PadFlow.h"

namespace {

bool LinkedTo(GstPad* output, GstPad* input) {
  GstPad* peer = gst_pad_get_peer(output);
  if (peer) gst_object_unref(peer);
  return peer == input;
}

// A source pad and a sink pad of no element, active in push mode.
class PadFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    EnsureGStreamer();
    output_ = GST_PAD(gst_object_ref_sink(gst_pad_new("src", GST_PAD_SRC)));
    input_ = GST_PAD(gst_object_ref_sink(gst_pad_new("sink", GST_PAD_SINK)));
    gst_pad_set_active(output_, TRUE);
    gst_pad_set_active(input_, TRUE);
  }
  void TearDown() override {
    gst_pad_set_active(output_, FALSE);
    gst_pad_set_active(input_, FALSE);
    gst_object_unref(output_);
    gst_object_unref(input_);
  }

  GstPad* output_ = nullptr;
  GstPad* input_ = nullptr;
};

struct AwaitCase {
  const char* name;
  bool connected;
  bool peerRuns;
  TFlowState state;
};

class AwaitingThePeer : public PadFlowTest, public testing::WithParamInterface<AwaitCase> {};

TEST_P(AwaitingThePeer, WaitsWhileThePeerDoesNotRun) {
  TPadFlow flow(output_);
  flow.AwaitPeer(GetParam().connected, GetParam().peerRuns);
  EXPECT_EQ(flow.State(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Table, AwaitingThePeer,
                         testing::Values(AwaitCase{"NotConnected", false, false, TFlowState::Blocked},
                                         AwaitCase{"PeerNotRunning", true, false, TFlowState::Held},
                                         AwaitCase{"PeerRunning", true, true, TFlowState::Flowing}),
                         CaseName());

TEST_F(PadFlowTest, EventsAreHeldOnlyBehindABlock) {
  TPadFlow flow(output_);
  flow.Hold();
  EXPECT_EQ(flow.State(), TFlowState::Flowing);
  flow.Block();
  flow.Hold();
  EXPECT_EQ(flow.State(), TFlowState::Held);
  flow.ReleaseEvents();
  EXPECT_EQ(flow.State(), TFlowState::Blocked);
  flow.Release();
  EXPECT_EQ(flow.State(), TFlowState::Flowing);
}

TEST_F(PadFlowTest, ALinkToAPeerThatDoesNotRunHoldsAndACutLeavesTheOutputBlocked) {
  TPadFlow flow(output_);
  flow.Block();
  ASSERT_TRUE(flow.Link(input_, false));
  EXPECT_TRUE(gst_pad_is_linked(output_));
  EXPECT_EQ(flow.State(), TFlowState::Held);
  flow.Release();  // the peer runs now

  bool drained = false;
  flow.Unlink(input_, true, [&] { drained = true; }, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_FALSE(LinkedTo(output_, input_));
  EXPECT_EQ(flow.State(), TFlowState::Blocked);
  EXPECT_TRUE(drained) << "the part of the graph behind the input lets its threads go";
  EXPECT_FALSE(GST_PAD_IS_FLUSHING(input_)) << "nothing was under way: the input is left running";

  ASSERT_TRUE(flow.Link(input_, true));
  EXPECT_TRUE(LinkedTo(output_, input_));
  EXPECT_EQ(flow.State(), TFlowState::Blocked);
}

// Pushes the events a stream starts with, so that data may follow.
void StartStream(GstPad* pad) {
  gst_pad_push_event(pad, gst_event_new_stream_start("test"));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  gst_pad_push_event(pad, gst_event_new_segment(&segment));
}

TEST_F(PadFlowTest, ADrainedOutputDropsWhatComesAndThePushSucceeds) {
  static std::atomic<int> received{0};
  received = 0;
  gst_pad_set_chain_function(input_, [](GstPad*, GstObject*, GstBuffer* buffer) {
    ++received;
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  });
  TPadFlow flow(output_);
  ASSERT_TRUE(flow.Link(input_, true));
  StartStream(output_);
  flow.Drain();
  EXPECT_EQ(flow.State(), TFlowState::Dropping);
  EXPECT_EQ(gst_pad_push(output_, gst_buffer_new()), GST_FLOW_OK);
  EXPECT_EQ(received, 0);
  flow.Block();
  EXPECT_EQ(flow.State(), TFlowState::Blocked);
  flow.Release();
  EXPECT_EQ(gst_pad_push(output_, gst_buffer_new()), GST_FLOW_OK);
  EXPECT_EQ(received, 1);
}

// The input's chain pushes on through `below`, whose flow is Blocked: the
// pushing thread waits there, below the link that is cut. It comes back
// with success, and the link parts only once it has, so that neither a
// flush nor a missing peer meets it on its way.
TEST_F(PadFlowTest, ACutLetsAThreadHeldBelowGoBackWithSuccess) {
  GstPad* below = GST_PAD(gst_object_ref_sink(gst_pad_new("below", GST_PAD_SRC)));
  GstPad* end = GST_PAD(gst_object_ref_sink(gst_pad_new("end", GST_PAD_SINK)));
  gst_pad_set_chain_function(end, [](GstPad*, GstObject*, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  });
  gst_pad_set_active(below, TRUE);
  gst_pad_set_active(end, TRUE);
  ASSERT_EQ(gst_pad_link(below, end), GST_PAD_LINK_OK);
  StartStream(below);
  gst_pad_set_element_private(input_, below);
  gst_pad_set_chain_function(input_, [](GstPad* pad, GstObject*, GstBuffer* buffer) {
    return gst_pad_push(static_cast<GstPad*>(gst_pad_get_element_private(pad)), buffer);
  });
  auto belowFlow = std::make_unique<TPadFlow>(below);
  belowFlow->Block();

  TPadFlow flow(output_);
  ASSERT_TRUE(flow.Link(input_, true));
  StartStream(output_);
  std::atomic<GstFlowReturn> pushed{GST_FLOW_CUSTOM_ERROR};
  std::thread pusher([&] { pushed = gst_pad_push(output_, gst_buffer_new()); });
  while (!gst_pad_is_blocking(below)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  flow.Unlink(input_, true, [&] { belowFlow->Drain(); }, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  pusher.join();
  EXPECT_EQ(pushed.load(), GST_FLOW_OK);
  EXPECT_FALSE(LinkedTo(output_, input_));
  EXPECT_FALSE(GST_PAD_IS_FLUSHING(input_));

  // A push that meets the cut output where it is not blocked succeeds: the
  // output is never left without a peer.
  flow.Release();
  EXPECT_EQ(gst_pad_push(output_, gst_buffer_new()), GST_FLOW_OK);

  belowFlow.reset();
  gst_pad_set_active(below, FALSE);
  gst_pad_set_active(end, FALSE);
  gst_object_unref(below);
  gst_object_unref(end);
}

// Holds what reaches a pad until it is opened, so that a push is under way
// through the pad's peer for as long as the test needs.
struct TGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool open = false;

  void Pass() {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return open; });
  }
  void WaitArrival(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, most, [&] { return arrived; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// A cut output moves to its next peer once no push is under way through it;
// where one is, GStreamer relinks at the end of that push, before it marks
// the event it pushed delivered. A format that comes while the output is
// parked reaches the next peer all the same, ahead of the stream's data.
TEST_F(PadFlowTest, AFormatThatComesWhileParkedReachesTheNextPeer) {
  TPadFlow flow(output_);
  ASSERT_TRUE(flow.Link(input_, true));
  StartStream(output_);
  flow.Unlink(input_, true, [] {}, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  GstPad* parking = gst_pad_get_peer(output_);
  ASSERT_NE(parking, nullptr);
  TGate gate;
  gst_pad_set_element_private(parking, &gate);
  gst_pad_set_event_function(parking, [](GstPad* pad, GstObject*, GstEvent* event) -> gboolean {
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) static_cast<TGate*>(gst_pad_get_element_private(pad))->Pass();
    gst_event_unref(event);
    return TRUE;
  });

  GstPad* next = GST_PAD(gst_object_ref_sink(gst_pad_new("next", GST_PAD_SINK)));
  gst_pad_set_event_function(next, [](GstPad*, GstObject*, GstEvent* event) -> gboolean {
    gst_event_unref(event);
    return TRUE;
  });
  gst_pad_set_chain_function(next, [](GstPad*, GstObject*, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  });
  gst_pad_set_active(next, TRUE);

  GstCaps* format = gst_caps_new_empty_simple("video/x-test");
  std::thread pusher([&] { gst_pad_push_event(output_, gst_event_new_caps(format)); });
  gate.WaitArrival(std::chrono::milliseconds(500));
  std::atomic<bool> linked{false};
  std::thread linker([&] { linked = flow.Link(next, true); });
  // The link waits for the push under way, if any, to come back.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  gate.Open();
  pusher.join();
  linker.join();
  ASSERT_TRUE(linked.load());

  flow.Release();
  EXPECT_EQ(gst_pad_push(output_, gst_buffer_new()), GST_FLOW_OK);
  GstCaps* received = gst_pad_get_current_caps(next);
  EXPECT_TRUE(received && gst_caps_is_equal(received, format)) << "the next peer has the stream's format";

  if (received) gst_caps_unref(received);
  gst_caps_unref(format);
  gst_pad_unlink(output_, next);
  gst_pad_set_active(next, FALSE);
  gst_object_unref(next);
  gst_object_unref(parking);
}

TEST_F(PadFlowTest, AFailedLinkLeavesTheFlowAsItWas) {
  TPadFlow flow(output_);
  flow.Block();
  GstPad* other = GST_PAD(gst_object_ref_sink(gst_pad_new("other", GST_PAD_SRC)));
  ASSERT_EQ(gst_pad_link(other, input_), GST_PAD_LINK_OK);
  EXPECT_FALSE(flow.Link(input_, false)) << "the input is linked already";
  EXPECT_EQ(flow.State(), TFlowState::Blocked);
  gst_pad_unlink(other, input_);
  gst_object_unref(other);
}

}  // namespace
