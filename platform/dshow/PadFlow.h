#pragma once
// Flow control of the paused pipeline a graph is built in.
//
// A graph is built while its pipeline is paused and data already flows: a
// demultiplexer's streams preroll, so that their pins can tell their media
// types before anything is connected to them. The flow out of each output
// pin is in one of three states:
//
//   Flowing  no probe: buffers and events pass.
//   Blocked  buffers wait at a blocking probe; events pass. The wait also
//            tells when the stream's caps and first buffer have arrived.
//   Held     buffers and serialized events wait. GStreamer pushes the events
//            that go ahead of a buffer before the buffer reaches a block; an
//            input pad that does not run yet (flushing) refuses them, and the
//            refusal stops the stream for good.
//
// Invariants, kept by this unit and the filters and graph that call it:
//  1. Data flows only into a filter that runs. An active filter's output that
//     is not connected is Blocked, so that data waits for the filter
//     downstream instead of failing as unlinked; an output linked to a filter
//     that does not run yet is Held; an output flows once its peer runs.
//  2. Downstream first. A filter's elements (a demultiplexer's stream chain
//     among them) start downstream first, so that each pad activates with its
//     peer ready, and stop downstream first, so that a streaming thread held
//     at a blocked output further down is let go before the elements it came
//     through stop their tasks. A filter leaving the graph cuts its outputs
//     before it stops and its inputs after, so that a task pulling from
//     upstream stops without running into the block of an unconnected output.
//  3. A link is cut with its output Blocked and its input flushing: a
//     streaming thread held further down (at a blocked output, in a prerolled
//     sink) with the stream locks of the filters it came through lets go of
//     them. The flush ends when that input is linked again.
//  4. A pad its peer pulls from carries no flow of its own: it is never
//     blocked nor flushed (a block would hold the peer's task in its pull,
//     so that the peer could never stop).
//  5. Teardown flushes every pushing output before the pipeline stops, so
//     that every later push (an end of stream included) fails at once: a
//     decoder whose output stopped under it is never fed again.
//  6. A stopped graph stands prerolled. When an active filter leaves it, the
//     streams it cut stop for good; a flushing seek of the demultiplexers
//     (Rewind) lets every stream deliver again, into what is connected next.

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

enum class TFlowState { Flowing, Blocked, Held };

// The flow out of one output pad. The probes' callbacks run on streaming
// threads; `mutex_` guards the probes' ids and what has arrived.
class TPadFlow {
 public:
  explicit TPadFlow(GstPad* pad);
  ~TPadFlow();
  TPadFlow(const TPadFlow&) = delete;
  TPadFlow& operator=(const TPadFlow&) = delete;

  TFlowState State() const;
  // Flowing -> Blocked; otherwise no change.
  void Block();
  // Blocked -> Held; otherwise no change.
  void Hold();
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
  // Cuts the link to `input`, its output Blocked and its input flushing
  // where their filters run (invariants 3 and 4).
  void Unlink(GstPad* input, bool outputRuns, bool inputRuns);
  // Before the pipeline is taken down (invariant 5).
  void FlushForTeardown();

  // True once caps and the first buffer (or the end of the stream) have
  // come through the pad.
  bool Prerolled() const;
  // Waits until Prerolled, `failed` says the graph failed, or `deadline`
  // passes.
  bool WaitPrerolled(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& failed);

 private:
  static GstPadProbeReturn OnBlockedData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn OnHeldEvent(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn OnEvent(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  GstPad* const pad_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  gulong blockProbe_ = 0;
  gulong eventHoldProbe_ = 0;
  gulong arrivalProbe_ = 0;
  bool sawCaps_ = false;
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
