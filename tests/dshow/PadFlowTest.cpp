// The flow states of an output pad as the graph moves it through them: an
// output waits Blocked while it has no peer and Held while its peer does not
// run; linking holds the events for a peer that does not run yet; cutting a
// link leaves the output Blocked and the input flushing.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/dshow/GstFilter.h"
#include "platform/dshow/PadFlow.h"

namespace {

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

  flow.Unlink(input_, true, true);
  EXPECT_FALSE(gst_pad_is_linked(output_));
  EXPECT_EQ(flow.State(), TFlowState::Blocked);
  EXPECT_TRUE(GST_PAD_IS_FLUSHING(input_)) << "a thread held further down lets go";

  // Linked again, the input's flush ends.
  ASSERT_TRUE(flow.Link(input_, true));
  EXPECT_FALSE(GST_PAD_IS_FLUSHING(input_));
  EXPECT_EQ(flow.State(), TFlowState::Blocked);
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
