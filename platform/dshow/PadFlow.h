#pragma once
// Flow control of the paused pipeline a graph is built in.
//
// A graph is built while its pipeline is paused and data already flows: a
// demultiplexer's streams preroll, so that their pins can tell their media
// types before anything is connected to them, and a trial filter of
// intelligent connection learns its output types from the data it decodes.
// The flow through each output pin (and into each renderer's sink) is in one
// of four states:
//
//   Flowing   no probe: buffers and events pass.
//   Blocked   buffers wait at a blocking probe; events pass. The wait also
//             tells when the stream's caps and first buffer have arrived.
//   Held      buffers and serialized events wait. GStreamer pushes the events
//             that go ahead of a buffer before the buffer reaches a block; an
//             input pad that does not run yet (flushing) refuses them, and the
//             refusal stops the stream for good.
//   Dropping  buffers are discarded and the push succeeds: a streaming
//             thread that waited here goes back upstream with success, not
//             with a failure. Events pass: a sticky event dropped would count
//             as delivered and never reach the peer.
//
// Invariants, kept by this unit and the filters and graph that call it:
//  1. Data flows only into a filter that runs. An active filter's output that
//     is not connected is Blocked, so that data waits for the filter
//     downstream instead of failing as unlinked; an output linked to a filter
//     that does not run yet is Held; an output flows once its peer runs.
//     While the graph is built, a renderer's sink is Held too: no streaming
//     thread waits inside a sink (its preroll), where it could only be let go
//     by a flush.
//  2. Downstream first. A filter's elements (a demultiplexer's stream chain
//     among them) start downstream first, so that each pad activates with its
//     peer ready, and stop downstream first. A filter leaving the graph cuts
//     its outputs and the inputs it is pushed through before it stops, and
//     the inputs it pulls through after, so that no streaming thread from
//     outside is inside it when its pads deactivate, and a task pulling from
//     upstream stops before its source link goes.
//  3. A link is cut only when no streaming thread is between the two pads: a
//     pushing output is Held, every wait in the part of the graph behind
//     the input is turned into Dropping, so that a thread held there returns
//     with success, and the cut waits until no push is under way through the
//     output. A cut output is never left without a peer: it goes to a
//     parking pad, so that a push past the block already (GStreamer checks
//     the block before it sends the sticky events) finds a peer. A flush or
//     a deactivation that meets a thread on its way through a pad (a ghost
//     pad above all) hands the pusher an error, and a push into a pad
//     without a peer fails as not linked: either stops the stream with an
//     error of the whole graph.
//  4. A pad its peer pulls from carries no flow of its own: it is never
//     blocked nor flushed (a block would hold the peer's task in its pull,
//     so that the peer could never stop).
//  5. Teardown flushes every pushing output before the pipeline stops, so
//     that every later push (an end of stream included) fails at once: a
//     decoder whose output stopped under it is never fed again.
//  6. A stopped graph stands prerolled. A filter that saw data and leaves it
//     took that data along; a flushing seek of the demultiplexers (Rewind)
//     lets every stream deliver again, from its start, into what is
//     connected next.

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

enum class TFlowState { Flowing, Blocked, Held, Dropping };

// The flow out of one output pad. The probes' callbacks run on streaming
// threads; `mutex_` guards the probes' ids and what has arrived.
class TPadFlow {
 public:
  explicit TPadFlow(GstPad* pad);
  ~TPadFlow();
  TPadFlow(const TPadFlow&) = delete;
  TPadFlow& operator=(const TPadFlow&) = delete;

  TFlowState State() const;
  // Flowing or Dropping -> Blocked; otherwise no change.
  void Block();
  // Blocked -> Held; otherwise no change.
  void Hold();
  // Any state -> Dropping.
  void Drain();
  // Held -> Blocked; otherwise no change.
  void ReleaseEvents();
  // Any state -> Flowing.
  void Release();
  // Where the filter owning the pad starts: an output not connected waits
  // Blocked, one connected to a filter that does not run yet waits Held.
  void AwaitPeer(bool connected, bool peerRuns);

  // Links the pad to `input`, ending the flush a cut left there; while the
  // input's filter does not run, the flow is Held. False where the pads do
  // not link (the flow is as before).
  bool Link(GstPad* input, bool inputRuns);
  // Cuts the link to `input` (invariants 3 and 4). Where the output pushes
  // data (`outputRuns`), it is Held, `drainBelow` turns every wait behind
  // the input into Dropping, and the cut waits until no push is under way
  // through the output; the output then goes to a parking pad that takes
  // and discards what a push already past the block brings, and is left
  // Blocked. A thread that does not come back by `deadline` is let go by a
  // flush of the input.
  void Unlink(GstPad* input, bool outputRuns, const std::function<void()>& drainBelow,
              std::chrono::steady_clock::time_point deadline);
  // Where the stream ended before the link to `input`: hands the input its
  // events up to the end, so that its filter ends its stream too.
  void ForwardEnd(GstPad* input);
  // Before the pipeline is taken down (invariant 5).
  void FlushForTeardown();

  // Waits until the stream's caps and its first buffer (or its end) have
  // come to the pad, `failed` says the graph failed, or `deadline` passes.
  bool WaitPrerolled(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& failed);

 private:
  static GstPadProbeReturn OnBlockedData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn OnHeldEvent(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn OnDroppedData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void RemoveBlock();
  // Whether the pad is linked to its parking pad (PadFlow.cpp).
  bool Parked() const;
  void RemoveDropProbe();
  // Whether the pad holds the stream's end. Caps and end are read from the
  // pad (sticky events): no probe of ours runs on an event's way out.
  bool Ended() const;

  GstPad* const pad_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  gulong blockProbe_ = 0;
  gulong eventHoldProbe_ = 0;
  gulong dropProbe_ = 0;
  // Where a cut output is linked (PadFlow.cpp), made at the first cut.
  GstPad* parking_ = nullptr;
  bool sawData_ = false;
};

// `elements` are those of one filter or stream, given upstream first; both
// walk them downstream first (invariant 2).
// Unlocks `elements` and brings them to their bin's state.
void StartElements(const std::vector<GstElement*>& elements);
// Locks `elements` in the null state and takes them out of `bin`.
void StopElements(const std::vector<GstElement*>& elements, GstBin* bin);
// Sends every stream of `demultiplexer` back to the start (invariant 6).
void RewindStreams(GstElement* demultiplexer);
