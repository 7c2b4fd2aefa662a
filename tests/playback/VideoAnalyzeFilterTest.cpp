// The video analysis filter: its interfaces and settings, its script, and
// its detections on the committed clips in a real graph (decoder, filter,
// video renderer), with the events it raises on a recording callback.

#include "ExternalPlugins/VideoAnalyzeFilter/VideoAnalyzeFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "../dshow/DShowTestSupport.h"
#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"
#include "ScratchFolder.h"
#include "TestSupport.h"
#include "platform/DynamicLibrary.h"
#include "platform/Registry.h"
#include "platform/dshow/FilterRegistry.h"

namespace {

// The builder's settings and the filter's live in one program (the server
// links both): each has a name of its own, and a detection the builder
// leaves at its default starts from the filter's default.
TEST(VideoAnalyzeFilterSettings, LiveBesideTheBuildersUnderANameOfTheirOwn) {
  // Both are default-constructed, so changing either of these defaults on one side alone fails
  // here.
  const TDetectionSettings builder;
  const TAnalysisFilterSettings filter;
  EXPECT_EQ(builder.Enabled, filter.enabled);
  EXPECT_EQ(builder.MinimumTime, filter.minimumTime);
}

// The tests fill this by position, so the field order must stay as it is. Times are in units of
// 100 nanoseconds: 10000000 is one second.
struct Event {
  uint32_t owner;
  uint32_t streamType;
  uint32_t channel;
  uint32_t eventType;
  REFERENCE_TIME start;
  REFERENCE_TIME end;
  uint32_t flags;
  bool operator==(const Event&) const = default;
};

// Lets a failed comparison print the events in words instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{owner " << e.owner << " stream " << e.streamType << " channel " << e.channel << " type "
             << e.eventType << " " << e.start << ".." << e.end << " flags " << e.flags << "}";
}

// Stores events in the order of arrival, which the tests compare as well. The lock is there
// because a graph delivers samples on its own streaming threads while the test thread reads the
// list.
class TRecordingCallback final : public TComObject<IVXAnalysisCallback> {
 public:
  HRESULT OnAnalysisEvent(uint32_t Owner, uint32_t Streamtype, uint32_t Channel, uint32_t EventType,
                          int64_t StartTime, int64_t EndTime, uint32_t Flags) override {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{Owner, Streamtype, Channel, EventType, StartTime, EndTime, Flags});
    return S_OK;
  }
  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can go through it while further events
    // arrive.
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

class VideoAnalyzeFilterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The class must be registered before a test creates the filter by class ID. A failure here is
    // fatal, so the test body does not run.
    ASSERT_EQ(RegisterFactoryTemplates(g_VideoAnalyzeTemplates, 1, true), S_OK);
  }
  // The library tests further down begin by expecting this class to be unavailable, so the
  // registration must not outlive the test.
  void TearDown() override { RegisterFactoryTemplates(g_VideoAnalyzeTemplates, 1, false); }

  // Uses EXPECT because the ASSERT macros need a function that returns void. A failed creation is
  // recorded, yet the empty pointer still goes back to the caller.
  static ComPtr<IBaseFilter> NewAnalyzer() {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateFilter(CLSID_VideoAnalyzeFilter, filter.ReleaseAndGetAddressOf()), S_OK);
    return filter;
  }

  // Asks the filter for another of its interfaces and holds a reference to it. When the result is
  // used as a temporary, that reference lasts until the end of the full expression.
  template <class Interface>
  static ComPtr<Interface> Control(const ComPtr<IBaseFilter>& filter) {
    ComPtr<Interface> control;
    EXPECT_EQ(filter.As(control), S_OK);
    return control;
  }

  static ComPtr<IBaseFilter> Add(IGraphBuilder* graph, const CLSID& classId, const wchar_t* name) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateFilter(classId, filter.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(graph->AddFilter(filter.Get(), name), S_OK);
    return filter;
  }

  // Plays `clip` unclocked through decoder, `analyzer` and video renderer to its end.
  static void PlayThrough(const std::string& clip, const ComPtr<IBaseFilter>& analyzer) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    // A fatal failure inside Build only leaves Build, so without this wrapper the test would go on
    // to run a half-connected graph.
    ASSERT_NO_FATAL_FAILURE(Build(graph, clip, analyzer));
    // Without a clock the renderer does not wait for each picture's time, so a clip plays as fast
    // as it decodes. The times in the events still come out in stream time.
    ASSERT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
    // Run may report success while the change of state is still under way, hence SUCCEEDED rather
    // than a comparison with S_OK.
    ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));
    int32_t code = 0;
    // Gives up after 20 seconds, so a stuck graph fails the test instead of hanging it. A
    // completion code other than EC_COMPLETE, such as an abort, fails on the next line.
    ASSERT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    As<IMediaControl>(graph)->Stop();
  }

  // Source, demultiplexer, decoder, `analyzer`, video renderer.
  static void Build(const ComPtr<IGraphBuilder>& graph, const std::string& clip, const ComPtr<IBaseFilter>& analyzer) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(ClipPath(clip).c_str(), L"Source", source.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IBaseFilter> demux = Add(graph.Get(), CLSID_MP4Splitter, L"Demultiplexer");
    // ConnectDirect puts no filter in between, and the null type leaves the pins to agree on one
    // themselves.
    ASSERT_EQ(graph->ConnectDirect(PinsOf(source.Get(), PINDIR_OUTPUT).at(0).Get(),
                                   PinsOf(demux.Get(), PINDIR_INPUT).at(0).Get(), nullptr),
              S_OK);
    ComPtr<IBaseFilter> decoder = Add(graph.Get(), CLSID_H264Decoder, L"Decoder");
    bool decoding = false;
    for (auto& pin : PinsOf(demux.Get(), PINDIR_OUTPUT)) {
      // Offers the demultiplexer's outputs to the decoder one by one until one is accepted. An
      // audio pin is expected to fail here, so single failures are ignored and only the absence of
      // any success is fatal. The short circuit keeps later pins from being tried once the
      // decoder's input is taken.
      decoding = decoding ||
                 SUCCEEDED(graph->ConnectDirect(pin.Get(), PinsOf(decoder.Get(), PINDIR_INPUT).at(0).Get(), nullptr));
    }
    ASSERT_TRUE(decoding);
    ASSERT_EQ(graph->AddFilter(analyzer.Get(), L"Video Analyze Filter"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinsOf(decoder.Get(), PINDIR_OUTPUT).at(0).Get(),
                                   PinsOf(analyzer.Get(), PINDIR_INPUT).at(0).Get(), nullptr),
              S_OK);
    ComPtr<IBaseFilter> renderer = Add(graph.Get(), CLSID_VideoRenderer, L"Renderer");
    // Connect, unlike ConnectDirect, may insert further filters if the renderer does not take the
    // analyzer's output as it is. The analyzer still sits directly behind the decoder.
    ASSERT_EQ(graph->Connect(PinsOf(analyzer.Get(), PINDIR_OUTPUT).at(0).Get(),
                             PinsOf(renderer.Get(), PINDIR_INPUT).at(0).Get()),
              S_OK);
  }

  // Enables the kinds asked for, each raising on `callback` with its own owner and channel.
  static void Enable(const ComPtr<IBaseFilter>& analyzer, bool black, bool freeze, IVXAnalysisCallback* callback) {
    // Black events carry owner 7 and channel 0, freeze events owner 8 and channel 1, so the
    // expected lists also show that each kind uses its own registration. Call this before the
    // graph runs, as the tests do, so that no picture passes unobserved.
    if (black) {
      auto control = Control<IVXBlackFrameDetectionControl>(analyzer);
      control->SetBlackFrameDetectionEnabled(1);
      control->SetBlackAnalysisCallback(7, 0, callback);
    }
    if (freeze) {
      auto control = Control<IVXFreezeFrameDetectionControl>(analyzer);
      control->SetFreezeFrameDetectionEnabled(1);
      control->SetFreezeAnalysisCallback(8, 1, callback);
    }
  }
};

TEST_F(VideoAnalyzeFilterTest, IsRegisteredByClassIdButNeverPickedByIntelligentConnection) {
  const std::optional<FilterEntry> entry = FindFilterEntry(CLSID_VideoAnalyzeFilter);
  ASSERT_TRUE(entry.has_value());
  // This merit keeps intelligent connection from considering the filter, so it enters a graph only
  // when someone adds it explicitly.
  EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
  EXPECT_EQ(entry->name, "Video Analyze Filter");
  ComPtr<IBaseFilter> filter = NewAnalyzer();
  ASSERT_TRUE(filter);
  EXPECT_EQ(ClassOf(filter.Get()), CLSID_VideoAnalyzeFilter);
  EXPECT_EQ(PinsOf(filter.Get(), PINDIR_INPUT).size(), 1u);
  EXPECT_EQ(PinsOf(filter.Get(), PINDIR_OUTPUT).size(), 1u);
}

TEST_F(VideoAnalyzeFilterTest, BothControlInterfacesAreTheSameObjectAsTheFilter) {
  ComPtr<IBaseFilter> filter = NewAnalyzer();
  auto black = Control<IVXBlackFrameDetectionControl>(filter);
  auto freeze = Control<IVXFreezeFrameDetectionControl>(filter);
  ComPtr<IBaseFilter> back;
  ASSERT_EQ(freeze.As(back), S_OK);
  EXPECT_EQ(back.Get(), filter.Get());
  // COM guarantees one IUnknown pointer per object, while other interfaces of the same object may
  // have different addresses. Identity is therefore compared through IUnknown and not through the
  // control pointers.
  ComPtr<IUnknown> fromBlack;
  ComPtr<IUnknown> fromFilter;
  ASSERT_EQ(black.As(fromBlack), S_OK);
  ASSERT_EQ(filter.As(fromFilter), S_OK);
  EXPECT_EQ(fromBlack.Get(), fromFilter.Get());
  // The callback is something the filter calls, not something it offers, so asking for it must
  // fail.
  ComPtr<IVXAnalysisCallback> none;
  EXPECT_EQ(filter.As(none), E_NOINTERFACE);
}

// One shape for both kinds of detection, so that their four settings can be compared in the same
// way.
struct SettingsView {
  int32_t enabled;
  uint32_t level;
  double percent;
  int64_t minimum;
};

SettingsView BlackSettings(IVXBlackFrameDetectionControl* control) {
  // Zeroed first, so a getter that fails leaves a defined value behind for the comparisons that
  // follow.
  SettingsView view{};
  EXPECT_EQ(control->GetBlackFrameDetectionEnabled(&view.enabled), S_OK);
  EXPECT_EQ(control->GetBFDLevelOfReaction(&view.level), S_OK);
  EXPECT_EQ(control->GetBFDPercentDifferenceReaction(&view.percent), S_OK);
  EXPECT_EQ(control->GetMinimumBlackTime(&view.minimum), S_OK);
  return view;
}

SettingsView FreezeSettings(IVXFreezeFrameDetectionControl* control) {
  SettingsView view{};
  EXPECT_EQ(control->GetFreezeFrameDetectionEnabled(&view.enabled), S_OK);
  EXPECT_EQ(control->GetFFDLevelOfReaction(&view.level), S_OK);
  EXPECT_EQ(control->GetFFDPercentDifferenceReaction(&view.percent), S_OK);
  EXPECT_EQ(control->GetMinimumFreezeTime(&view.minimum), S_OK);
  return view;
}

TEST_F(VideoAnalyzeFilterTest, SettingsStartAtTheValidatorsDefaultsAndKeepWhatIsSet) {
  ComPtr<IBaseFilter> filter = NewAnalyzer();
  auto black = Control<IVXBlackFrameDetectionControl>(filter);
  auto freeze = Control<IVXFreezeFrameDetectionControl>(filter);
  SettingsView b = BlackSettings(black.Get());
  SettingsView f = FreezeSettings(freeze.Get());
  // The doubles are compared exactly, which works because the values are stored and returned
  // without any arithmetic on them.
  EXPECT_EQ(std::tie(b.enabled, b.level, b.percent, b.minimum), std::make_tuple(0, 20u, 0.5, int64_t{10000000}));
  EXPECT_EQ(std::tie(f.enabled, f.level, f.percent, f.minimum), std::make_tuple(0, 1u, 0.01, int64_t{10000000}));

  // Any nonzero value enables the detection, but it reads back as 1: the 5 set here is expected as
  // 1 below.
  black->SetBlackFrameDetectionEnabled(5);
  black->SetBFDLevelOfReaction(30);
  black->SetBFDPercentDifferenceReaction(2.5);
  black->SetMinimumBlackTime(5000000);
  b = BlackSettings(black.Get());
  EXPECT_EQ(std::tie(b.enabled, b.level, b.percent, b.minimum), std::make_tuple(1, 30u, 2.5, int64_t{5000000}));
  f = FreezeSettings(freeze.Get());
  EXPECT_EQ(f.enabled, 0) << "the kinds keep separate settings";

  // A null output pointer is refused with an error code instead of being written through.
  EXPECT_EQ(black->GetBFDLevelOfReaction(nullptr), E_POINTER);
  EXPECT_EQ(freeze->GetFreezeFrameDetectionEnabled(nullptr), E_POINTER);
}

TEST_F(VideoAnalyzeFilterTest, KeepsNoEventsOfItsOwn) {
  ComPtr<IBaseFilter> filter = NewAnalyzer();
  // A marker value: still finding 99 at the end shows that the call left the output untouched. The
  // other outputs can share variables because nobody looks at them.
  uint32_t owner = 99;
  uint32_t value = 0;
  int64_t time = 0;
  EXPECT_EQ(Control<IVXBlackFrameDetectionControl>(filter)->GetNextBFDAnalysisEvent(&owner, &value, &value, &value,
                                                                                    &time, &time, &value),
            S_FALSE);
  EXPECT_EQ(Control<IVXFreezeFrameDetectionControl>(filter)->GetNextFFDAnalysisEvent(&owner, &value, &value, &value,
                                                                                     &time, &time, &value),
            S_FALSE);
  EXPECT_EQ(owner, 99u);
}

struct ClipCase {
  const char* name;
  const char* clip;
  bool black;
  bool freeze;
  std::vector<Event> events;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DetectionOnClips : public VideoAnalyzeFilterTest, public testing::WithParamInterface<ClipCase> {};

// The clips are 10 frames a second. black-second.mp4: frames 10 to 19 are
// black; frozen-second.mp4: frame 9 stands still until the end.
TEST_P(DetectionOnClips, RaisesTheRunsOfTheEnabledKinds) {
  const ClipCase& c = GetParam();
  ComPtr<IBaseFilter> analyzer = NewAnalyzer();
  auto callback = MakeComObject<TRecordingCallback>();
  // The detections are switched on before the graph is built, so the first picture is already
  // analyzed.
  Enable(analyzer, c.black, c.freeze, callback.Get());
  PlayThrough(c.clip, analyzer);
  EXPECT_EQ(callback->Events(), c.events);
}

// A frame lasts 1000000 units at 10 frames a second. Black frames 10 to 19 therefore run from
// 10000000 to 20000000, where frame 20 would begin; that is exactly the default minimum of
// 10000000, so a run of just the minimum counts. The freeze starts with frame 9 at 9000000 and is
// closed by the end of the stream at 20000000.
INSTANTIATE_TEST_SUITE_P(
    Clips, DetectionOnClips,
    testing::Values(
        ClipCase{"BlackSecond", "black-second.mp4", true, false,
                 {{7, kAnalysisStreamVideo, 0, kAnalysisEventBlack, 10000000, 20000000, 0}}},
        ClipCase{"FrozenSecond", "frozen-second.mp4", false, true,
                 {{8, kAnalysisStreamVideo, 1, kAnalysisEventFreeze, 9000000, 20000000, 0}}},
        ClipCase{"FrozenSecondIsNotBlack", "frozen-second.mp4", true, false, {}},
        ClipCase{"PlainClipHasNeither", "mp4-h264-aac.mp4", true, true, {}},
        ClipCase{"NothingWhenDisabled", "black-second.mp4", false, false, {}}),
    CaseName());

TEST_F(VideoAnalyzeFilterTest, ALongerMinimumTimeLetsAShorterRunPass) {
  ComPtr<IBaseFilter> analyzer = NewAnalyzer();
  auto callback = MakeComObject<TRecordingCallback>();
  Enable(analyzer, true, false, callback.Get());
  // One unit more than the black run of 10000000 lasts, so this together with the BlackSecond case
  // fixes the limit to the unit.
  Control<IVXBlackFrameDetectionControl>(analyzer)->SetMinimumBlackTime(10000001);
  PlayThrough("black-second.mp4", analyzer);
  EXPECT_TRUE(callback->Events().empty());
}

TEST_F(VideoAnalyzeFilterTest, AScriptRaisesItsEventsInsteadOfTheDetectorsForTheEnabledKinds) {
  ComPtr<IBaseFilter> analyzer = NewAnalyzer();
  auto callback = MakeComObject<TRecordingCallback>();
  Enable(analyzer, true, true, callback.Get());
  // SetScript belongs to the class and not to an interface, hence the cast. It is unchecked and
  // relies on the class ID having created a CVideoAnalyzeFilter in this same program.
  static_cast<CVideoAnalyzeFilter*>(analyzer.Get())
      ->SetScript({{kAnalysisEventFreeze, 1000000, 3000000},
                   {kAnalysisEventBlack, 4000000, 5000000},
                   {kAnalysisEventBlack, 25000000, 30000000}});  // past the end: raised at the end of the stream
  PlayThrough("black-second.mp4", analyzer);  // whose real black second is not reported
  // Owner and channel are those given in Enable for the kind, not part of the script. The events
  // arrive in script order, and the last one keeps its times of 25000000 to 30000000 although the
  // clip is only 20000000 long.
  EXPECT_EQ(callback->Events(), (std::vector<Event>{{8, 0, 1, kAnalysisEventFreeze, 1000000, 3000000, 0},
                                                    {7, 0, 0, kAnalysisEventBlack, 4000000, 5000000, 0},
                                                    {7, 0, 0, kAnalysisEventBlack, 25000000, 30000000, 0}}));
}

TEST_F(VideoAnalyzeFilterTest, AScriptRaisesNothingOfAStreamThatStoppedBeforeItsEnd) {
  ComPtr<IBaseFilter> analyzer = NewAnalyzer();
  auto callback = MakeComObject<TRecordingCallback>();
  Enable(analyzer, true, false, callback.Get());
  // The event lies at 1.5 seconds, well after the first picture, so it is not yet due when the
  // paused graph is torn down.
  static_cast<CVideoAnalyzeFilter*>(analyzer.Get())->SetScript({{kAnalysisEventBlack, 15000000, 16000000}});
  {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_NO_FATAL_FAILURE(Build(graph, "mp4-h264-aac.mp4", analyzer));
    ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Pause()));
    OAFilterState state;
    // Waits up to five seconds for the pause to complete, which happens once the renderer holds
    // its first picture. Without the wait the graph might go before anything had streamed, and the
    // test would show nothing.
    ASSERT_EQ(As<IMediaControl>(graph)->GetState(5000, &state), S_OK);
  }  // the graph goes, and streaming stops at the first picture
  EXPECT_TRUE(callback->Events().empty());
}

TEST_F(VideoAnalyzeFilterTest, AScriptedKindThatIsDisabledRaisesNothing) {
  ComPtr<IBaseFilter> analyzer = NewAnalyzer();
  auto callback = MakeComObject<TRecordingCallback>();
  Enable(analyzer, false, true, callback.Get());
  // Only freeze detection is on while the script names only black. The clip has no freeze of its
  // own, so an event here could only come from the script ignoring the switch.
  static_cast<CVideoAnalyzeFilter*>(analyzer.Get())->SetScript({{kAnalysisEventBlack, 0, 1000000}});
  PlayThrough("mp4-h264-aac.mp4", analyzer);
  EXPECT_TRUE(callback->Events().empty());
}

TEST_F(VideoAnalyzeFilterTest, TheScriptCanComeFromTheEnvironment) {
  // The variable must be set before the filter is created and is removed right afterwards. That
  // the script still plays shows it is read at creation, and filters created later do not inherit
  // it.
  ASSERT_EQ(setenv(kAnalysisScriptVariable, "FREEZE:0:500", 1), 0);
  ComPtr<IBaseFilter> analyzer = NewAnalyzer();
  unsetenv(kAnalysisScriptVariable);
  auto callback = MakeComObject<TRecordingCallback>();
  Enable(analyzer, false, true, callback.Get());
  PlayThrough("mp4-h264-aac.mp4", analyzer);
  EXPECT_EQ(callback->Events(), (std::vector<Event>{{8, 0, 1, kAnalysisEventFreeze, 0, 500, 0}}));
}

struct ScriptCase {
  const char* name;
  const char* text;
  // No value means the text was refused, while an empty list is a valid script without events; the
  // empty text gives the latter.
  std::optional<std::vector<TScriptedEvent>> events;
};

class AnalysisScripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(AnalysisScripts, ParseOrAreRefusedWhole) {
  EXPECT_EQ(ParseAnalysisScript(GetParam().text), GetParam().events);
}

// Start and end may be equal, so BLACK:10:10 is accepted and BLACK:6:5 is not. The last text has
// twenty digits and exceeds a signed 64-bit number, whose largest value has nineteen; it is
// refused rather than clamped. One bad entry discards the good ones before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, AnalysisScripts,
    testing::Values(
        ScriptCase{"Empty", "", std::vector<TScriptedEvent>{}},
        ScriptCase{"One", "BLACK:10:20", std::vector<TScriptedEvent>{{kAnalysisEventBlack, 10, 20}}},
        ScriptCase{"TwoInOrder", "FREEZE:0:5;BLACK:10:10",
                   std::vector<TScriptedEvent>{{kAnalysisEventFreeze, 0, 5}, {kAnalysisEventBlack, 10, 10}}},
        ScriptCase{"UnknownKind", "GREEN:0:5", std::nullopt},
        ScriptCase{"LowerCaseKind", "black:0:5", std::nullopt},
        ScriptCase{"EndBeforeStart", "BLACK:6:5", std::nullopt},
        ScriptCase{"NegativeTime", "BLACK:-1:5", std::nullopt},
        ScriptCase{"MissingEnd", "BLACK:1", std::nullopt},
        ScriptCase{"TrailingText", "BLACK:1:5x", std::nullopt},
        ScriptCase{"OneBadEntrySpoilsAll", "BLACK:1:5;FREEZE", std::nullopt},
        ScriptCase{"TimeOutOfRange", "BLACK:0:99999999999999999999", std::nullopt}),
    CaseName());

}  // namespace

namespace {

// The filter as the validator's server gets it: its library registered,
// then created by class ID through COM.
class VideoAnalyzeFilterLibrary : public testing::Test {
 protected:
  void SetUp() override {
    // Points the registry at a scratch database before COM starts and the library loads, so what
    // the library registers stays out of the usual one.
    TRegistryStore::SetDatabasePath(scratch_.Path() + "registry.db");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_TRUE(library_.Load(VX_VIDEO_ANALYZE_FILTER)) << library_.LastError();
  }
  void TearDown() override {
    // By now the test body has ended and its filter pointers are released. That matters because a
    // filter still alive would run code from an unloaded library.
    library_.Unload();
    CoFreeUnusedLibraries();
    CoUninitialize();
    TRegistryStore::SetDatabasePath("");
  }
  HRESULT Call(const char* exported) {
    auto* function = library_.Bind<HRESULT()>(exported);
    // A missing export becomes E_FAIL, so it fails the caller's comparison instead of calling a
    // null pointer.
    return function ? function() : E_FAIL;
  }

  // Members are destroyed in reverse order, so the library goes before the folder that holds its
  // registry database.
  TScratchFolder scratch_{"vx-analyzelib"};
  DynamicLibrary library_;
};

TEST_F(VideoAnalyzeFilterLibrary, RegistersItselfAndIsCreatedByClassIdUntilUnregistered) {
  ComPtr<IBaseFilter> filter;
  // Shows the starting point: merely loading the library does not register the class.
  EXPECT_EQ(CreateFilter(CLSID_VideoAnalyzeFilter, filter.ReleaseAndGetAddressOf()), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  const std::optional<FilterEntry> entry = FindFilterEntry(CLSID_VideoAnalyzeFilter);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
  ASSERT_EQ(CreateFilter(CLSID_VideoAnalyzeFilter, filter.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(ClassOf(filter.Get()), CLSID_VideoAnalyzeFilter);
  ComPtr<IVXFreezeFrameDetectionControl> control;
  EXPECT_EQ(filter.As(control), S_OK);
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE) << "a filter of the library lives";
  // Both pointers hold a reference to the same filter, so both must be cleared before the library
  // can report that it may be unloaded.
  control = nullptr;
  filter = nullptr;
  EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  // After unregistration the class is unavailable again although the library is still loaded, so
  // creation depends on the registration and not on the loaded code.
  EXPECT_EQ(CreateFilter(CLSID_VideoAnalyzeFilter, filter.ReleaseAndGetAddressOf()), CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
