#pragma once
// A demultiplexer filter. Its output pins are presented as soon as its input
// is connected, as a splitter does: the partial graph prerolls until the
// demultiplexer has announced all its streams and each stream's first
// buffer (and so its final caps) has reached the stream's pin. Each stream
// is the demultiplexer's pad followed by an unbounded queue (so that one
// waiting stream does not hold up the others) and, where the caps are not
// parsed yet, a parser.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dshow/GstFilter.h"

class CDemuxFilter final : public CGstFilter {
 public:
  CDemuxFilter(const CLSID& classId, GstElement* demux);

  HRESULT OnInputConnected(CGstPin* pin) override;
  void EnterPipeline() override;
  bool KnownDuration(REFERENCE_TIME* duration) const override;
  // Sends every stream back to the start with a flushing seek, so that a
  // stream whose flow a removal cut delivers again.
  void Rewind();

 private:
  ~CDemuxFilter() override;
  static void OnPadAdded(GstElement* element, GstPad* pad, gpointer self);
  static void OnNoMorePads(GstElement* element, gpointer self);
  // The end of the input (on the input where it is pushed, on a stream where
  // the demultiplexer pulls it): no stream is announced after it.
  void WatchForTheEnd(GstPad* pad);
  static GstPadProbeReturn OnInputEvent(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void AddStream(GstPad* pad);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool noMorePads_ = false;
  bool inputEnded_ = false;
  std::vector<std::pair<GstPad*, gulong>> endProbes_;
  std::vector<GstPad*> alwaysPads_;
  // MPEG streams: the duration comes from the file's time stamps.
  bool timedByPts_ = false;
};

// The parser a stream with `caps` needs before a decoder, or null.
const char* ParserFactoryFor(GstCaps* caps);
