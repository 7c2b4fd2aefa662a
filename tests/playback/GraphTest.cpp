// The graph wrapper over the fake graph layer: construction that gives
// everything back, the bounded stop, removal walks that end at a failed
// removal, pin look-ups, frame durations and COM kept per thread.

#include <gtest/gtest.h>
#include <thread>

#include "PlaybackTestSupport.h"

namespace fake {
namespace {

struct ConstructionCase {
  const char* name;
  std::function<void(TScript&)> breakIt;
  const char* line;
};

class GraphConstruction : public testing::TestWithParam<ConstructionCase> {};
void PrintTo(const ConstructionCase& c, std::ostream* os) { *os << c.name; }

TEST_P(GraphConstruction, ThatFailsHoldsNothingAndEveryOperationFails) {
  auto script = StandardScript();
  GetParam().breakIt(*script);
  DebugLines lines;
  CGraph graph(true, Creator(script));
  EXPECT_EQ(graph.GraphBuilder(), nullptr);
  EXPECT_EQ(graph.MediaControl(), nullptr);
  EXPECT_EQ(graph.ReferenceClock(), nullptr);
  EXPECT_EQ(LinesWith(lines, GetParam().line), 1u);
  EXPECT_EQ(graph.Stop(), E_FAIL);
  EXPECT_EQ(LinesWith(lines, "rqx: Error in CGraph::Stop..."), 1u);
  ComPtr<IBaseFilter> slot;
  EXPECT_TRUE(FAILED(graph.AddFilter(kDemux, &slot, L"Demultiplexer")));
  EXPECT_FALSE(slot);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphConstruction,
    testing::Values(ConstructionCase{"noGraph", [](TScript& s) { s.failGraphCreation = true; },
                                     "rqx: Error in CGraph::CGraph - cannot create FilterGraph."},
                    ConstructionCase{"noClock", [](TScript& s) { s.failClockCreation = true; },
                                     "rqx: Error in CGraph::CGraph - cannot create Reference clock."}),
    CaseName());

TEST(GraphConstruction, WithoutAClockTheGraphRunsUnclocked) {
  auto script = StandardScript();
  CGraph graph(false, Creator(script));
  EXPECT_EQ(graph.ReferenceClock(), nullptr);
  EXPECT_EQ(script->calls, std::vector<std::string>{"SetSyncSource(none)"});
}

TEST(GraphStop, GivesUpOnAGraphThatNeverStops) {
  auto script = StandardScript();
  CGraph graph(true, Creator(script));
  graph.MediaControl()->Run();
  script->neverStops = true;
  DebugLines lines;
  EXPECT_EQ(graph.Stop(), E_FAIL);
  EXPECT_EQ(script->getStateCalls, 50);
  EXPECT_EQ(LinesWith(lines, "CGraph::Stop - graph did not reach the stopped state."), 1u);
  script->neverStops = false;
}

TEST(GraphRemoval, AFilterThatWillNotLeaveEndsTheWalk) {
  auto script = StandardScript();
  script->refuseRemoval.insert(kVideoRenderer);
  CGraph graph(true, Creator(script));
  ComPtr<IBaseFilter> a, b, c;
  ASSERT_EQ(graph.AddFilter(kDemux, &a, L"a"), S_OK);
  ASSERT_EQ(graph.AddFilter(kVideoRenderer, &b, L"b"), S_OK);
  ASSERT_EQ(graph.AddFilter(kAudioRenderer, &c, L"c"), S_OK);
  DebugLines lines;
  EXPECT_EQ(graph.DisassembleGraph(), E_FAIL);
  EXPECT_EQ(ClassesInGraph(*script), (std::vector<CLSID>{kVideoRenderer, kAudioRenderer}));
  const std::vector<std::string> expected{"rqx: Error in CGraph::RemoveFilter - cannot remove filter.",
                                          "rqx: Error in CGraph::DisassembleGraph - error while disconnecting filter."};
  EXPECT_EQ(lines.Lines(), expected);
  EXPECT_EQ(graph.RemoveFilter(&b), E_FAIL);
  EXPECT_TRUE(b) << "a filter that did not leave stays in its slot";
  script->refuseRemoval.clear();
}

GUID FirstSubtype(IPin* pin) {
  ComPtr<IEnumMediaTypes> types;
  pin->EnumMediaTypes(types.ReleaseAndGetAddressOf());
  AM_MEDIA_TYPE* type = nullptr;
  if (types->Next(1, &type, nullptr) != S_OK) return GUID_NULL;
  const GUID subtype = type->subtype;
  DeleteMediaType(type);
  return subtype;
}

TEST(GraphPins, FindPinTakesTheFirstOfItsDirectionOrAnswersNone) {
  auto script = StandardScript();
  script->plans[kDemux] = DemuxOf({{kYuy2}, {kPcm}});
  CGraph graph(true, Creator(script));
  ComPtr<IBaseFilter> demux, renderer;
  ASSERT_EQ(graph.AddFilter(kDemux, &demux, L"demux"), S_OK);
  ASSERT_EQ(graph.AddFilter(kVideoRenderer, &renderer, L"render"), S_OK);
  ComPtr<IPin> pin;
  EXPECT_EQ(graph.FindPinOnFilter(demux.Get(), L"", PINDIR_OUTPUT, &pin), S_OK);
  EXPECT_EQ(FirstSubtype(pin.Get()), MEDIASUBTYPE_YUY2);
  EXPECT_EQ(graph.FindPinOnFilter(renderer.Get(), L"", PINDIR_OUTPUT, &pin), S_FALSE);
  EXPECT_FALSE(pin);
  EXPECT_EQ(graph.FindPinOnFilter(renderer.Get(), L"Other", PINDIR_INPUT, &pin), S_FALSE);
  EXPECT_EQ(graph.FindPinOnFilter(renderer.Get(), L"In", PINDIR_INPUT, &pin), S_OK);
  EXPECT_EQ(graph.DisconnectPin(pin.Get()), S_OK) << "an unconnected pin";
  EXPECT_EQ(graph.FindPinOnFilter(nullptr, L"", PINDIR_INPUT, &pin), E_INVALIDARG);
}

// demultiplexer -> decoder -> analysis (a converter here) -> renderer.
struct TChain {
  std::shared_ptr<TScript> script = StandardScript();
  CGraph graph{true, Creator(script)};
  ComPtr<IBaseFilter> demux, decoder, converter, renderer;
  explicit TChain(const TMediaType& stream) {
    script->plans[kDemux] = DemuxOf({{stream}});
    script->plans[kVideoDecoder] = {{In({kAnyVideo}), Out({stream})}};
    script->plans[CLSID_VideoAnalyzeFilter] = {{In({kAnyVideo}), Out({stream})}};
    EXPECT_EQ(graph.AddFilter(kDemux, &demux, L"demux"), S_OK);
    EXPECT_EQ(graph.AddFilter(kVideoDecoder, &decoder, L"decoder"), S_OK);
    EXPECT_EQ(graph.AddFilter(CLSID_VideoAnalyzeFilter, &converter, L"converter"), S_OK);
    EXPECT_EQ(graph.AddFilter(kVideoRenderer, &renderer, L"render"), S_OK);
    Link(demux, decoder);
    Link(decoder, converter);
    Link(converter, renderer);
  }
  void Link(const ComPtr<IBaseFilter>& from, const ComPtr<IBaseFilter>& to) {
    ComPtr<IPin> out, in;
    graph.FindPinOnFilter(from.Get(), L"", PINDIR_OUTPUT, &out);
    graph.FindPinOnFilter(to.Get(), L"", PINDIR_INPUT, &in);
    EXPECT_EQ(graph.GraphBuilder()->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  }
};

TEST(GraphPins, NukeDownLeavesTheFilterWithNothingBehindIt) {
  TChain chain(kYuy2);
  ComPtr<IBaseFilter> upstream;
  EXPECT_EQ(chain.graph.FindUpStreamConnectedFilter(chain.renderer.Get(), &upstream), S_OK);
  EXPECT_EQ(upstream.Get(), chain.converter.Get());
  EXPECT_EQ(chain.graph.NukeDownFilter(chain.decoder.Get()), S_OK);
  EXPECT_EQ(ClassesInGraph(*chain.script), (std::vector<CLSID>{kDemux, kVideoDecoder}));
  EXPECT_EQ(ConnectionCount(*chain.script), 1);
  EXPECT_EQ(chain.graph.FindUpStreamConnectedFilter(chain.demux.Get(), &upstream), S_FALSE);
}

struct FpsCase {
  const char* name;
  TMediaType stream;
  HRESULT result;
  REFERENCE_TIME expected;
};

class FrameDuration : public testing::TestWithParam<FpsCase> {};
void PrintTo(const FpsCase& c, std::ostream* os) { *os << c.name; }

TEST_P(FrameDuration, ComesOnlyFromAVideoConnectionWithAWholeFormatBlock) {
  TChain chain(GetParam().stream);
  chain.script->plans[kVideoRenderer] = {{In()}};
  REFERENCE_TIME avgTimePerFrame = -1;
  EXPECT_EQ(chain.graph.GetVideoRenderFilterFPS(chain.renderer.Get(), &avgTimePerFrame), GetParam().result);
  EXPECT_EQ(avgTimePerFrame, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDuration,
    testing::Values(FpsCase{"video", kYuy2, S_OK, 400000},
                    FpsCase{"blockOf48Bytes", {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 333667, 48}, S_OK, 333667},
                    FpsCase{"blockOf47Bytes", {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 333667, 47}, S_FALSE, 0},
                    FpsCase{"noBlock", {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 333667, 0}, S_FALSE, 0}),
    CaseName());

TEST(FrameDuration, AnAudioConnectionGivesNone) {
  auto script = StandardScript();
  script->plans[kDemux] = DemuxOf({{kPcm}});
  CGraph graph(true, Creator(script));
  ComPtr<IBaseFilter> demux, renderer;
  ASSERT_EQ(graph.AddFilter(kDemux, &demux, L"demux"), S_OK);
  ASSERT_EQ(graph.AddFilter(kAudioRenderer, &renderer, L"render"), S_OK);
  ComPtr<IPin> out, in;
  graph.FindPinOnFilter(demux.Get(), L"", PINDIR_OUTPUT, &out);
  graph.FindPinOnFilter(renderer.Get(), L"", PINDIR_INPUT, &in);
  ASSERT_EQ(graph.GraphBuilder()->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  REFERENCE_TIME avgTimePerFrame = -1;
  EXPECT_EQ(graph.GetVideoRenderFilterFPS(renderer.Get(), &avgTimePerFrame), S_FALSE);
  EXPECT_EQ(avgTimePerFrame, 0);
}

TEST(GraphCom, IsBalancedOnTheThreadThatInitialisedIt) {
  auto script = StandardScript();
  ASSERT_FALSE(CoIsInitializedOnThread());
  {
    CGraph graph(true, Creator(script));
    EXPECT_TRUE(CoIsInitializedOnThread());
  }
  EXPECT_FALSE(CoIsInitializedOnThread());

  // Made on one thread, destroyed on another: the destroying thread's COM
  // is not touched.
  std::unique_ptr<CGraph> graph;
  std::thread([&] { graph = std::make_unique<CGraph>(true, Creator(script)); }).join();
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  graph.reset();
  EXPECT_TRUE(CoIsInitializedOnThread());
  CoUninitialize();
}

}  // namespace
}  // namespace fake
