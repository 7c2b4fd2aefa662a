// The validation-graph builder over the fake graph layer: the demultiplexer
// choice, the pin roads, the roll-back of failed candidates, the bounded
// slots and the state a failed build leaves.

#include <gtest/gtest.h>
#include "PlaybackTestSupport.h"

namespace fake {
namespace {

// The script is shared between the test and the objects the builder creates, so a change made
// after Make() still reaches the next RenderFile; the failure tests rely on that. Make() is a
// separate step so that a test can alter the script before the builder exists.
struct TBuilderWorld {
  std::shared_ptr<TScript> script = StandardScript();
  std::unique_ptr<CVantorixGraphEx> builder;
  void Make() { builder = std::make_unique<CVantorixGraphEx>(Creator(script)); }
  std::vector<CLSID> InGraph() const { return ClassesInGraph(*script); }
};

// ---------------------------------------------------------------------------
// The demultiplexer choice

struct DemuxCase {
  const char* name;
  bool programStream;                // else a file of unknown type
  std::vector<CLSID> programList;    // list 3
  std::vector<CLSID> transportList;  // list 4
  CLSID expected;
  size_t specifiedFailures;  // "cannot add specified demultiplexer filter." from AddDemultiplexer
};

class DemultiplexerChoice : public testing::TestWithParam<DemuxCase> {};
void PrintTo(const DemuxCase& c, std::ostream* os) { *os << c.name; }

// Walks one preference list in order until a candidate both can be created and connects. If none
// does, or the type is unknown, the choice falls to the graph, which gives kDemux.
TEST_P(DemultiplexerChoice, FollowsTheListOfTheDetectedContainer) {
  const DemuxCase& c = GetParam();
  TBuilderWorld world;
  // A demultiplexer that takes nothing: it is added and cannot connect.
  world.script->plans[TestClass(4)] = {{In({kText})}};
  world.Make();
  // The lists belong to the builder, so they can be filled only after Make().
  for (const CLSID& classId : c.programList) world.builder->FilterLists().FLAddFilter(3, classId);
  for (const CLSID& classId : c.transportList) world.builder->FilterLists().FLAddFilter(4, classId);
  DebugLines lines;
  ASSERT_EQ(world.builder->RenderFile(MediaFile(c.programStream).c_str()), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  EXPECT_EQ(CountOf(inGraph, c.expected), 1u);
  // Failed candidates left nothing behind: one demultiplexer and its two streams.
  EXPECT_EQ(inGraph.size(), 6u);
  // One line for each listed candidate that failed. With kUnknown, which cannot be created, and
  // TestClass(4), which cannot connect, that makes 2; a list that is not consulted adds none.
  EXPECT_EQ(LinesWith(lines, "AddDemultiplexer - cannot add specified demultiplexer filter."), c.specifiedFailures);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemultiplexerChoice,
    testing::Values(DemuxCase{"listed", true, {kOtherDemux}, {}, kOtherDemux, 0},
                    DemuxCase{"firstNotCreatable", true, {kUnknown, kOtherDemux}, {}, kOtherDemux, 1},
                    DemuxCase{"firstDoesNotConnect", true, {TestClass(4), kOtherDemux}, {}, kOtherDemux, 1},
                    DemuxCase{"otherContainersListIgnored", true, {}, {kOtherDemux}, kDemux, 0},
                    DemuxCase{"unknownTypeSkipsLists", false, {kOtherDemux}, {kOtherDemux}, kDemux, 0},
                    DemuxCase{"noEntryWorks", true, {kUnknown, TestClass(4)}, {}, kDemux, 2}),
    CaseName());

TEST(DefaultDemultiplexer, RenderingIsUndoneBehindItAndEveryStreamBuiltOneByOne) {
  TBuilderWorld world;
  // Rendering behind the source now brings in a video decoder and renderer as well. They have to
  // be taken out again before the streams are built, or the video filters would be counted twice.
  world.script->renderChains.front().second = {kDemux, kVideoDecoder, kVideoRenderer};
  world.Make();
  ASSERT_EQ(world.builder->RenderFile(MediaFile().c_str()), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  for (const CLSID& classId : {CLSID_AsyncReader, kDemux, kVideoDecoder, kVideoRenderer, kAudioDecoder, kAudioRenderer})
    EXPECT_EQ(CountOf(inGraph, classId), 1u) << GuidToString(classId);
  // The source, the demultiplexer, and a decoder and a renderer for each of the two streams.
  EXPECT_EQ(inGraph.size(), 6u);
  // One from the source to the demultiplexer, two from there to the decoders and two on to the
  // renderers: 1 + 2 + 2.
  EXPECT_EQ(ConnectionCount(*world.script), 5);
  uint32_t windows = 0;
  EXPECT_EQ(world.builder->GetVideoWindowsCount(&windows), S_OK);
  EXPECT_EQ(windows, 1u);
  // In units of 100 ns this is 40 ms, or 25 frames a second.
  EXPECT_EQ(world.builder->FirstVideoAvgTimePerFrame(), 400000);
  uint32_t used = 0;
  EXPECT_EQ(world.builder->GetUsedFiltersCount(&used), S_OK);
  EXPECT_EQ(used, 6u);
  EXPECT_EQ(world.script->loadedFile, MediaFile());
}

TEST(DefaultDemultiplexer, WithoutOneBehindOurSourceTheGraphRendersTheFileItself) {
  TBuilderWorld world;
  world.script->renderChains.erase(world.script->renderChains.begin());  // nothing follows our source
  world.script->renderFileChain = {kOwnSource, kVideoDecoder, kVideoRenderer};
  world.Make();
  ASSERT_EQ(world.builder->RenderFile(MediaFile().c_str()), S_OK);
  const std::vector<CLSID> inGraph = world.InGraph();
  // The source filter added for the first attempt has to be gone once the graph has brought its
  // own.
  EXPECT_EQ(CountOf(inGraph, CLSID_AsyncReader), 0u);
  EXPECT_EQ(CountOf(inGraph, kOwnSource), 1u);
  // One fewer than usual, since kOwnSource stands in for both the source and the demultiplexer.
  EXPECT_EQ(inGraph.size(), 5u);
}

// ---------------------------------------------------------------------------
// Failed builds

struct FailureCase {
  const char* name;
  // Alters the shared script after one good build, so the builder meets the fault with a file
  // already loaded.
  std::function<void(TScript&)> breakIt;
  const char* line;
};

class FailedBuild : public testing::TestWithParam<FailureCase> {};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

TEST_P(FailedBuild, LeavesNothingAndTheBuilderServesTheNextFile) {
  TBuilderWorld world;
  world.Make();
  // A good build comes first, so the checks after the failure also prove that the earlier file's
  // window, frame time and type were cleared.
  ASSERT_EQ(world.builder->RenderFile(MediaFile().c_str()), S_OK);
  // A copy, not a reference: breakIt changes the plans in place.
  const auto healthy = world.script->plans;
  GetParam().breakIt(*world.script);
  DebugLines lines;
  EXPECT_TRUE(FAILED(world.builder->RenderFile(MediaFile().c_str())));
  EXPECT_EQ(LinesWith(lines, GetParam().line), 1u);
  EXPECT_TRUE(world.InGraph().empty());
  uint32_t windows = 1;
  world.builder->GetVideoWindowsCount(&windows);
  EXPECT_EQ(windows, 0u);
  EXPECT_EQ(world.builder->FirstVideoAvgTimePerFrame(), 0);
  EXPECT_EQ(world.builder->CurrentFileType(), FT_UNKNOWN);

  // Puts back the plans, the load result and the render chains. The result of rendering the whole
  // file stays as a case left it, which does no harm because the restored chains supply a
  // demultiplexer behind the source. A case that breaks some other field has to have it restored
  // here.
  world.script->plans = healthy;
  world.script->loadResult = S_OK;
  world.script->renderChains = StandardScript()->renderChains;
  EXPECT_EQ(world.builder->RenderFile(MediaFile().c_str()), S_OK);
  EXPECT_EQ(world.InGraph().size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBuild,
    testing::Values(
        FailureCase{"fileNotLoaded", [](TScript& s) { s.loadResult = VFW_E_FILE_NOT_FOUND; },
                    "RenderFile - cannot load file using IFileSourceFilter."},
        FailureCase{"noDemultiplexer",
                    [](TScript& s) {
                      // Both ways to a demultiplexer have to be closed: nothing follows the
                      // source, and letting the graph render the file itself fails too.
                      s.renderChains.erase(s.renderChains.begin());
                      s.renderFileResult = VFW_E_CANNOT_RENDER;
                    },
                    "RenderFile - cannot add demultiplexer filter."},
        FailureCase{"aStreamNothingTakes",
                    [](TScript& s) {
                      // The video stream could be built, but one audio stream that no decoder
                      // takes fails the whole file. A stream that is neither video nor audio is
                      // skipped instead, as long as another one is built.
                      s.plans[kDemux] = DemuxOf({{kMpeg2Video}, {kUndecodableAudio}});
                    },
                    "cannot process demultiplexer filter output pin."},
        FailureCase{"onlyAStreamNeitherVideoNorAudio", [](TScript& s) { s.plans[kDemux] = DemuxOf({{kText}}); },
                    "no output pin of the demultiplexer filter was processed."},
        FailureCase{"noOutputPinAtAll",
                    [](TScript& s) {
                      // Emptied for both demultiplexers, so neither has a stream to offer.
                      s.plans[kDemux] = DemuxOf({});
                      s.plans[kOtherDemux] = DemuxOf({});
                    },
                    "no output pin of the demultiplexer filter was processed."},
        FailureCase{"rendererNotMade",
                    [](TScript& s) {
                      s.plans.erase(kAudioRenderer);
                    },
                    "ProcessESPin - cannot render output pin."}),
    CaseName());

// Subtitles and data are nothing a player decodes: such a stream is
// swallowed by a dump filter, with a line naming it, and the file builds.
TEST(StreamNeitherVideoNorAudio, IsDumpedAndTheOthersAreBuilt) {
  TBuilderWorld world;
  // The text stream sits between the other two, so the audio is reached only if the builder goes
  // on after skipping it.
  world.script->plans[kDemux] = DemuxOf({{kMpeg2Video}, {kText}, {kMpegAudio}});
  world.Make();
  DebugLines lines;
  ASSERT_EQ(world.builder->RenderFile(MediaFile().c_str()), S_OK);
  EXPECT_EQ(LinesWith(lines, "ProcessDemultiplexerOutputPin - stream skipped: "), 1u);
  EXPECT_EQ(CountOf(world.InGraph(), CLSID_Dump), 1u);
  EXPECT_EQ(CountOf(world.InGraph(), kVideoRenderer), 1u);
  EXPECT_EQ(CountOf(world.InGraph(), kAudioRenderer), 1u);
}

TEST(FailedBuild, AGraphThatDoesNotStopFailsTheEjectWithoutHanging) {
  TBuilderWorld world;
  world.Make();
  ASSERT_EQ(world.builder->RenderFile(MediaFile().c_str()), S_OK);
  world.builder->MediaControl()->Run();
  // Set after the graph is running, so the stop that comes before the next file is what fails.
  world.script->neverStops = true;
  // Cleared so that the count below covers this one attempt to stop.
  world.script->getStateCalls = 0;
  DebugLines lines;
  // RenderFile ejects the previous file first, so the graph that will not stop shows up as a
  // failure of the new build.
  EXPECT_EQ(world.builder->RenderFile(MediaFile().c_str()), E_FAIL);
  EXPECT_EQ(LinesWith(lines, "EjectFile - graph cannot stop."), 1u);
  EXPECT_EQ(LinesWith(lines, "RenderFile - cannot eject previous file."), 1u);
  // The builder asks for the state 50 times and then gives up; a different limit there means a
  // different number here.
  EXPECT_EQ(world.script->getStateCalls, 50);
}

}  // namespace
}  // namespace fake
