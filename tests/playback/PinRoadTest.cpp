// The pin roads: listed decoders and renderers, raw streams, media-type
// fallback, dump roads, analysis filters, DV splitting, the captured video
// windows and the bounded slots.

#include <gtest/gtest.h>
#include "PlaybackTestSupport.h"

namespace fake {
namespace {

// The script is shared between the test and the builder's creator, so a test changes plans or
// chains there before Render. Call Make first: Render and Windows dereference builder, which is
// null until then. InGraph reads the script, not the builder.
struct TWorld {
  std::shared_ptr<TScript> script = StandardScript();
  std::unique_ptr<CVantorixGraphEx> builder;
  CVantorixGraphEx& Make() {
    // Calling Make again drops the earlier builder but keeps the same script, with its plans and
    // recorded calls.
    builder = std::make_unique<CVantorixGraphEx>(Creator(script));
    return *builder;
  }
  HRESULT Render() { return builder->RenderFile(MediaFile().c_str()); }
  std::vector<CLSID> InGraph() const { return ClassesInGraph(*script); }
  uint32_t Windows() const {
    uint32_t count = 0;
    // The result is ignored; count starts at 0, so a call that fails without writing reads as no
    // windows.
    builder->GetVideoWindowsCount(&count);
    return count;
  }
};

TEST(ListedDecoder, TheFirstThatTakesTheStreamIsUsedAndTheOthersLeave) {
  TWorld world;
  CVantorixGraphEx& builder = world.Make();
  // The order of the entries is the test: a class that cannot be made, a decoder that refuses
  // video, then the one that fits. The first two must be passed over without ending the build.
  builder.FilterLists().FLAddFilter(107, kUnknown);
  builder.FilterLists().FLAddFilter(107, kAudioOnlyDecoder);
  builder.FilterLists().FLAddFilter(107, kListedVideoDecoder);
  ASSERT_EQ(world.Render(), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  EXPECT_EQ(CountOf(inGraph, kListedVideoDecoder), 1u);
  EXPECT_EQ(CountOf(inGraph, kAudioOnlyDecoder), 0u);
  EXPECT_EQ(CountOf(inGraph, kVideoDecoder), 0u) << "rendering was not asked for the video stream";
  // The total catches leftovers that the counts by class would miss: a filter tried and not taken
  // out again would make it larger than six.
  EXPECT_EQ(inGraph.size(), 6u);
}

TEST(ListedDecoder, OneThatLeadsNowhereGoesWithEverythingItConnectedAndTheNextTypeIsTried) {
  TWorld world;
  // One video pin offers two types in order, compressed first and then YUY2, so there is a second
  // type to fall back to once the first has failed.
  world.script->plans[kDemux] = DemuxOf({{kMpeg2Video, kYuy2}, {kMpegAudio}});
  // Without this, ordinary rendering could still build the MPEG-2 type after the listed decoder
  // failed, and YUY2 would never be tried. The match is on the subtype alone, so each chain for it
  // goes, whatever its other fields.
  std::erase_if(world.script->renderChains, [](const auto& chain) { return chain.first.subtype == kMpeg2Video.subtype; });
  CVantorixGraphEx& builder = world.Make();
  builder.FilterLists().FLAddFilter(107, kDeadEndDecoder);
  // Made before Render, so that it is there to collect the lines of the build.
  DebugLines lines;
  ASSERT_EQ(world.Render(), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  EXPECT_EQ(CountOf(inGraph, kDeadEndDecoder), 0u);
  EXPECT_EQ(CountOf(inGraph, kVideoDecoder), 0u) << "the raw type goes straight to the renderer";
  EXPECT_EQ(CountOf(inGraph, kVideoRenderer), 1u);
  EXPECT_EQ(LinesWith(lines, "ProcessESPin - cannot process decoder filter."), 1u);
  EXPECT_EQ(world.Windows(), 1u);
  uint32_t used = 0;
  builder.GetUsedFiltersCount(&used);
  // The builder's own record must shrink with the graph: a dead-end decoder removed from the graph
  // but still recorded as used would make these differ.
  EXPECT_EQ(used, inGraph.size());
}

TEST(ListedRenderer, IsUsedForEveryVideoStreamAndOneThatDoesNotConnectLeaves) {
  TWorld world;
  CVantorixGraphEx& builder = world.Make();
  // As with the decoders, two entries that cannot serve come before the one that can. The audio
  // renderer can be made, but has to leave again once the video pin does not connect to it.
  builder.FilterLists().FLAddFilter(kVideoRendererList, kUnknown);
  builder.FilterLists().FLAddFilter(kVideoRendererList, kAudioRenderer);  // takes no video
  builder.FilterLists().FLAddFilter(kVideoRendererList, kBareRenderer);
  ASSERT_EQ(world.Render(), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  EXPECT_EQ(CountOf(inGraph, kBareRenderer), 1u);
  EXPECT_EQ(CountOf(inGraph, kVideoRenderer), 0u);
  EXPECT_EQ(CountOf(inGraph, kAudioRenderer), 1u) << "only the audio stream's own renderer";
  EXPECT_EQ(world.Windows(), 0u) << "a renderer without a window is not captured";
  // The frame duration is taken along with a captured window, so a renderer that is not captured
  // leaves it at 0 although the stream has one.
  EXPECT_EQ(builder.FirstVideoAvgTimePerFrame(), 0);
}

// One video type offered by the demultiplexer's single pin, and whether a decoder must end up
// between that pin and the renderer.
struct RawCase {
  const char* name;
  TMediaType video;
  bool decoderExpected;
};

class RawStream : public testing::TestWithParam<RawCase> {};
// Google Test finds this by argument-dependent lookup and prints the case name; otherwise a
// failure would show the bytes of the struct.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

TEST_P(RawStream, GoesStraightToTheRendererOnlyWhenItsRowSaysRaw) {
  TWorld world;
  world.script->plans[kDemux] = DemuxOf({{GetParam().video}});
  // What rendering would put behind a compressed stream; a raw stream needs no decoder.
  if (GetParam().decoderExpected) {
    // Placed ahead of the standard chains. The cases that expect no decoder add no chain of their
    // own, so their stream has to reach the renderer by the raw road.
    world.script->renderChains.insert(world.script->renderChains.begin(),
                                      {GetParam().video, {kVideoDecoder, kVideoRenderer}});
  }
  // Accepting any video lets the one decoder connect to whichever type the case names; what it
  // gives out is YUY2 each time.
  world.script->plans[kVideoDecoder] = {{In({kAnyVideo}), Out({kYuy2})}};
  world.Make();
  ASSERT_EQ(world.Render(), S_OK);
  EXPECT_EQ(CountOf(world.InGraph(), kVideoDecoder), GetParam().decoderExpected ? 1u : 0u);
  EXPECT_EQ(CountOf(world.InGraph(), kVideoRenderer), 1u);
}

// I420 is uncompressed too, yet it is expected to take the decoder road: what decides is the
// builder's table of raw types, not whether the data is compressed.
INSTANTIATE_TEST_SUITE_P(Cases, RawStream,
                         testing::Values(RawCase{"yuy2", kYuy2, false},
                                         RawCase{"rgb24", {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, 1}, false},
                                         RawCase{"i420InNoRow", {MEDIATYPE_Video, MEDIASUBTYPE_I420, 1}, true},
                                         RawCase{"mjpeg", {MEDIATYPE_Video, FourCCSubtype("MJPG"), 1}, true}),
                         CaseName());

// ---------------------------------------------------------------------------
// Switches

struct SwitchCase {
  const char* name;
  TBuilderSwitches switches;
  // The names in graph order. Their spelling tells the two roads apart: "Dump" when nothing is
  // decoded at all, "DUMP" when a single stream is ended within a decoding build.
  std::vector<std::wstring> dumpNames;
  size_t videoDecoders, audioDecoders, videoRenderers, audioRenderers;
  uint32_t windows;
};

class SwitchRoads : public testing::TestWithParam<SwitchCase> {};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

TEST_P(SwitchRoads, EndStreamsInDumpFiltersWhereDecodingOrRenderingIsOff) {
  const SwitchCase& c = GetParam();
  TWorld world;
  CVantorixGraphEx& builder = world.Make();
  // A first build with the default switches gives the record of used filters a known value, which
  // the case without decoding must leave as it was.
  ASSERT_EQ(world.Render(), S_OK);
  uint32_t usedBefore = 0;
  builder.GetUsedFiltersCount(&usedBefore);
  // The whole set is replaced on the same builder, so the second Render also shows that the
  // switches are read anew for each file and that the first graph is gone.
  builder.Switches() = c.switches;
  ASSERT_EQ(world.Render(), S_OK);
  std::vector<std::wstring> dumps;
  for (const std::wstring& name : NamesInGraph(*world.script)) {
    if (name == L"DUMP" || name == L"Dump") dumps.push_back(name);
  }
  EXPECT_EQ(dumps, c.dumpNames);
  const std::vector<CLSID> inGraph = world.InGraph();
  EXPECT_EQ(CountOf(inGraph, kVideoDecoder), c.videoDecoders);
  EXPECT_EQ(CountOf(inGraph, kAudioDecoder), c.audioDecoders);
  EXPECT_EQ(CountOf(inGraph, kVideoRenderer), c.videoRenderers);
  EXPECT_EQ(CountOf(inGraph, kAudioRenderer), c.audioRenderers);
  EXPECT_EQ(world.Windows(), c.windows);
  uint32_t used = 0;
  builder.GetUsedFiltersCount(&used);
  // One decoded kind is enough for a normal build. With audio decoding off and video on, the
  // record must equal the new graph, its dump filter included.
  const bool decoding = c.switches.DecodeVideoStreams || c.switches.DecodeAudioStreams;
  EXPECT_EQ(used, decoding ? inGraph.size() : usedBefore) << "the dump road keeps the last decoding build's record";
}

// Switches not named here, such as FastRender, keep their defaults.
TBuilderSwitches With(bool decodeVideo, bool decodeAudio, bool renderVideo, bool renderAudio) {
  TBuilderSwitches switches;
  switches.DecodeVideoStreams = decodeVideo;
  switches.DecodeAudioStreams = decodeAudio;
  switches.RenderVideoStreams = renderVideo;
  switches.RenderAudioStreams = renderAudio;
  return switches;
}

// Decoding decides before rendering. In noDecoding both render switches are on, yet no renderer is
// built; in noAudioDecoding the audio stream ends undecoded, while in noAudioRendering its decoder
// stays and the dump filter follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchRoads,
    testing::Values(SwitchCase{"noDecoding", With(false, false, true, true), {L"Dump", L"Dump"}, 0, 0, 0, 0, 0},
                    SwitchCase{"noAudioDecoding", With(true, false, true, true), {L"DUMP"}, 1, 0, 1, 0, 1},
                    SwitchCase{"noAudioRendering", With(true, true, true, false), {L"DUMP"}, 1, 1, 1, 0, 1},
                    SwitchCase{"noVideoRendering", With(true, true, false, true), {L"DUMP"}, 1, 1, 0, 1, 0}),
    CaseName());

struct ClockCase {
  const char* name;
  bool fastRender, renderAudio, clockRemoved;
};

class FastRender : public testing::TestWithParam<ClockCase> {};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

TEST_P(FastRender, RemovesTheClockOnlyWithoutAudioAndTheNextFileGetsItBack) {
  TWorld world;
  CVantorixGraphEx& builder = world.Make();
  builder.Switches().FastRender = GetParam().fastRender;
  builder.Switches().RenderAudioStreams = GetParam().renderAudio;
  // Cleared after Make, so the comparison below sees only the calls made by this Render.
  world.script->calls.clear();
  ASSERT_EQ(world.Render(), S_OK);
  const std::vector<std::string> none{"SetSyncSource(none)"};
  // The comparison is with the entire list: a case that removes the clock must make this one call
  // and no other. For the remaining cases it only says that the list is different.
  EXPECT_EQ(world.script->calls == none, GetParam().clockRemoved);
  // RenderAudioStreams stays as the case set it, so turning FastRender off is by itself enough to
  // bring the clock back.
  builder.Switches().FastRender = false;
  world.script->calls.clear();
  ASSERT_EQ(world.Render(), S_OK);
  const std::vector<std::string> restored{"SetSyncSource(clock)"};
  // The clock is set again only if it had been taken away; otherwise the second build must make no
  // recorded call at all.
  EXPECT_EQ(world.script->calls, GetParam().clockRemoved ? restored : std::vector<std::string>{});
}

// The last row has audio rendering off as well, which shows that missing audio alone does not
// remove the clock.
INSTANTIATE_TEST_SUITE_P(Cases, FastRender,
                         testing::Values(ClockCase{"withoutAudio", true, false, true},
                                         ClockCase{"withAudio", true, true, false},
                                         ClockCase{"off", false, false, false}),
                         CaseName());

// ---------------------------------------------------------------------------
// Analysis filters

class CCallback final : public TComObject<IVXAnalysisCallback> {
 public:
  // Does nothing, because the test only follows the object's address into the filter.
  HRESULT OnAnalysisEvent(uint32_t, uint32_t, uint32_t, uint32_t, int64_t, int64_t, uint32_t) override { return S_OK; }
};

TEST(AnalysisFilter, EachVideoStreamGetsOneWithItsChannelAndTheSettings) {
  TWorld world;
  // The audio pin between the two video pins matters: the second video stream is the third pin,
  // but its channel must be 1, so channels count video streams and not pins.
  world.script->plans[kDemux] = DemuxOf({{kYuy2}, {kMpegAudio}, {kYuy2}});
  CVantorixGraphEx& builder = world.Make();
  ComPtr<CCallback> callback = MakeComObject<CCallback>();
  builder.BlackFrameDetection().Enabled = true;
  builder.BlackFrameDetection().Owner = 7;
  // A plain pointer is handed over; the local ComPtr holds the object until the end of the test.
  builder.BlackFrameDetection().AnalysisCallback = callback.Get();
  world.script->calls.clear();
  ASSERT_EQ(world.Render(), S_OK);
  // The cast to the interface comes first because an interface part can lie at another address
  // than the object, and it is the interface pointer that the filter is given.
  const std::string pointer = "ptr" + std::to_string(reinterpret_cast<uintptr_t>(static_cast<IVXAnalysisCallback*>(callback.Get())));
  // Each filter gets its five calls in a row before the next one is configured. Apart from the
  // owner 7 and the callback, the values are the defaults, which the test leaves alone. The
  // channel, 0 and then 1, is the second argument of the last call.
  const std::vector<std::string> expected{
      "SetBlackFrameDetectionEnabled(1)", "SetBFDLevelOfReaction(20)", "SetBFDPercentDifferenceReaction(0.500000)",
      "SetMinimumBlackTime(10000000)",    "SetBlackAnalysisCallback(7,0," + pointer + ")",
      "SetBlackFrameDetectionEnabled(1)", "SetBFDLevelOfReaction(20)", "SetBFDPercentDifferenceReaction(0.500000)",
      "SetMinimumBlackTime(10000000)",    "SetBlackAnalysisCallback(7,1," + pointer + ")"};
  EXPECT_EQ(world.script->calls, expected);
  EXPECT_EQ(CountOf(world.InGraph(), CLSID_VideoAnalyzeFilter), 2u);
  EXPECT_EQ(world.Windows(), 2u);
}

TEST(AnalysisFilter, FreezeDetectionAloneConfiguresOnlyFreezeDetection) {
  TWorld world;
  CVantorixGraphEx& builder = world.Make();
  builder.FreezeFrameDetection().Enabled = true;
  world.script->calls.clear();
  ASSERT_EQ(world.Render(), S_OK);
  // Exact equality also rules out calls for black frames. With no owner or callback set, the last
  // call carries 0, channel 0 and null.
  const std::vector<std::string> expected{"SetFreezeFrameDetectionEnabled(1)", "SetFFDLevelOfReaction(1)",
                                          "SetFFDPercentDifferenceReaction(0.010000)", "SetMinimumFreezeTime(10000000)",
                                          "SetFreezeAnalysisCallback(0,0,null)"};
  EXPECT_EQ(world.script->calls, expected);
}

TEST(AnalysisFilter, OneThatCannotBeMadeFailsTheBuild) {
  TWorld world;
  // Without a plan the class cannot be created. Unlike a stream that finds no free slot, which is
  // left out of a build that still succeeds, this must fail the whole file and leave the graph
  // empty.
  world.script->plans.erase(CLSID_VideoAnalyzeFilter);
  CVantorixGraphEx& builder = world.Make();
  builder.BlackFrameDetection().Enabled = true;
  DebugLines lines;
  EXPECT_TRUE(FAILED(world.Render()));
  EXPECT_GE(LinesWith(lines, "ProcessRAWPin - cannot add video analysis filter."), 1u);
  EXPECT_TRUE(world.InGraph().empty());
}

// ---------------------------------------------------------------------------
// Captured renderers

struct CaptureCase {
  const char* name;
  // One inner list for each demultiplexer pin, holding the types that pin offers in order of
  // preference.
  std::vector<std::vector<TMediaType>> streams;
  unsigned rendererInterfaces;
  uint32_t windows;
  REFERENCE_TIME avgTimePerFrame;
  // What get_FramesDrawn must answer for index 0.
  HRESULT framesDrawnResult;
};

class Capture : public testing::TestWithParam<CaptureCase> {};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Capture, RecordsWindowsStatisticsAndTheFirstFrameDuration) {
  const CaptureCase& c = GetParam();
  TWorld world;
  world.script->plans[kDemux] = DemuxOf(c.streams);
  // The mask decides what the renderer exposes: kVideoWindow gets it captured, kQualProp gives it
  // statistics.
  world.script->plans[kVideoRenderer].interfaces = c.rendererInterfaces;
  CVantorixGraphEx& builder = world.Make();
  ASSERT_EQ(world.Render(), S_OK);
  EXPECT_EQ(world.Windows(), c.windows);
  EXPECT_EQ(builder.FirstVideoAvgTimePerFrame(), c.avgTimePerFrame);
  int32_t drawn = -1;
  // Two failures are kept apart: E_FAIL for a captured renderer that has no statistics,
  // E_INVALIDARG for an index that no captured renderer has.
  EXPECT_EQ(builder.get_FramesDrawn(0, &drawn), c.framesDrawnResult);
  if (c.framesDrawnResult == S_OK) {
    EXPECT_EQ(drawn, 25);
  }
  // The count is itself the first invalid index: with two windows, 0 and 1 are good and 2 is
  // refused; with none, 0 already is.
  EXPECT_EQ(builder.get_Jitter(c.windows, &drawn), E_INVALIDARG);
  ComPtr<IVideoWindow> window;
  EXPECT_EQ(builder.GetVideoWindow(c.windows, window.ReleaseAndGetAddressOf()), E_INVALIDARG);
  if (c.windows > 0) {
    EXPECT_EQ(builder.GetVideoWindow(0, window.ReleaseAndGetAddressOf()), S_OK);
  }
}

// The third value is the frame duration, half that of kYuy2, so the test can tell which stream's
// duration was recorded.
const TMediaType kFastYuy2{MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 200000};
// The type names a duration of 400000, but its format block is cut to 40 bytes, so the builder
// must record 0 instead of reading a duration from it.
const TMediaType kShortBlock{MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 400000, 40};

INSTANTIATE_TEST_SUITE_P(
    Cases, Capture,
    testing::Values(CaptureCase{"twoStreamsFirstDurationWins", {{kYuy2}, {kFastYuy2}}, kVideoWindow | kQualProp, 2,
                                400000, S_OK},
                    CaptureCase{"windowWithoutStatistics", {{kYuy2}}, kVideoWindow, 1, 400000, E_FAIL},
                    CaptureCase{"noWindow", {{kYuy2}}, kQualProp, 0, 0, E_INVALIDARG},
                    CaptureCase{"formatBlockTooShort", {{kShortBlock}}, kVideoWindow | kQualProp, 1, 0, S_OK}),
    CaseName());

// ---------------------------------------------------------------------------
// DV and bounded slots

TEST(InterleavedStream, GoesThroughADvSplitterWhoseStreamsAreBuiltLikeTheDemultiplexers) {
  TWorld world;
  const TMediaType interleaved{MEDIATYPE_Interleaved, FourCCSubtype("dvsd")};
  world.script->plans[kDemux] = DemuxOf({{interleaved}});
  // One input and two outputs. Both outputs must get renderers, and the video one a captured
  // window, as if they were pins of the demultiplexer.
  world.script->plans[CLSID_DVSplitter] = {{In({interleaved}), Out({kYuy2}), Out({kPcm})}};
  world.Make();
  ASSERT_EQ(world.Render(), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  EXPECT_EQ(CountOf(inGraph, CLSID_DVSplitter), 1u);
  EXPECT_EQ(CountOf(inGraph, kVideoRenderer), 1u);
  EXPECT_EQ(CountOf(inGraph, kAudioRenderer), 1u);
  EXPECT_EQ(world.Windows(), 1u);
}

TEST(InterleavedStream, ASplitterThatFailsAfterItsVideoWasCapturedGoesWithTheCaptureAndTheNextTypeIsBuilt) {
  TWorld world;
  const TMediaType interleaved{MEDIATYPE_Interleaved, FourCCSubtype("dvsd")};
  const TMediaType fastYuy2{MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 200000};
  // Both types sit on one pin: the interleaved one is tried first, and the plain video is left for
  // when the splitter fails.
  world.script->plans[kDemux] = DemuxOf({{interleaved, fastYuy2}});
  // The splitter's video is built and captured, its audio stream then fails the splitter.
  world.script->plans[CLSID_DVSplitter] = {{In({interleaved}), Out({kYuy2}), Out({kUndecodableAudio})}};
  CVantorixGraphEx& builder = world.Make();
  ASSERT_EQ(world.Render(), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  EXPECT_EQ(CountOf(inGraph, CLSID_DVSplitter), 0u);
  EXPECT_EQ(CountOf(inGraph, kVideoRenderer), 1u);
  EXPECT_EQ(world.Windows(), 1u);
  // The splitter's own video lasts 400000 a frame. Had its capture survived the removal, that
  // first duration would have won and two windows would be counted.
  EXPECT_EQ(builder.FirstVideoAvgTimePerFrame(), 200000) << "the frame duration of the stream that stayed";
}

struct SlotCase {
  const char* name;
  std::vector<std::vector<TMediaType>> streams;
  bool decode;
  CLSID sink;
  // How many sinks the graph must hold: the number of slots, with one stream more than that
  // offered.
  size_t sinks;
};

class BoundedSlots : public testing::TestWithParam<SlotCase> {};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

TEST_P(BoundedSlots, AStreamBeyondTheSlotsIsRefusedAloneAndTheRestIsBuilt) {
  const SlotCase& c = GetParam();
  TWorld world;
  world.script->plans[kDemux] = DemuxOf(c.streams);
  const TMediaType interleaved{MEDIATYPE_Interleaved, FourCCSubtype("dvsd")};
  world.script->plans[CLSID_DVSplitter] = {{In({interleaved}), Out({kYuy2})}};
  CVantorixGraphEx& builder = world.Make();
  // With decoding off for both kinds the streams go to dump filters, which is how the dump slots
  // are filled; the other cases leave decoding on.
  builder.Switches().DecodeVideoStreams = builder.Switches().DecodeAudioStreams = c.decode;
  DebugLines lines;
  // A refused stream does not fail the file; only the debug line and the count show that it was
  // left out.
  ASSERT_EQ(world.Render(), S_OK);
  EXPECT_EQ(CountOf(world.InGraph(), c.sink), c.sinks);
  EXPECT_GE(LinesWith(lines, "no free"), 1u);
}

std::vector<std::vector<TMediaType>> Streams(size_t count, const TMediaType& type) {
  // Each of the count pins offers just the one type, so a refused stream has no second type to
  // fall back to.
  return std::vector<std::vector<TMediaType>>(count, {type});
}

// Each row offers one stream too many: 33 for 32 renderers, 65 for 64 dump filters, 2 for a single
// DV splitter. A change to one of these limits in the builder must be followed here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedSlots,
    testing::Values(SlotCase{"renderers", Streams(33, kYuy2), true, kVideoRenderer, 32},
                    SlotCase{"dumpFilters", Streams(65, kYuy2), false, CLSID_Dump, 64},
                    SlotCase{"dvSplitters", Streams(2, {MEDIATYPE_Interleaved, FourCCSubtype("dvsd")}), true,
                             CLSID_DVSplitter, 1}),
    CaseName());

}  // namespace
}  // namespace fake
