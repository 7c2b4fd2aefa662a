/*
 * Drives one in-process validator through its COM-style calls and checks the result codes, the
 * values written back and the debug lines. The fixture makes a new validator for each test, and
 * almost every test then calls InitValidator, since the settings, filter lists and rendering live
 * in the graph builder which that call creates. Some tests put their own builder factory in place
 * to make creation fail or to watch what is released, and others reach into the builder to raise
 * analysis events as a filter would. DebugLines objects collect what is logged while they are in
 * scope, so where one is declared decides which calls a test judges.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ComTestSupport.h"
#include "ServerTestSupport.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorix.h"
#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"
#include "TestSupport.h"
#include "platform/dshow/FilterGraph.h"

namespace {

// These two only have to differ from each other: they are put into preference lists and read back,
// and no test renders a file with them listed.
const GUID kFilterA{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kFilterB{0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
// DirectShow media times count 100-nanosecond units, so 20,000,000 is two seconds.
constexpr int64_t kClipDuration = 20'000'000;  // mp4-h264-aac.mp4, as ffprobe gives it

std::string Clip(const char* file) { return std::string(VX_DSHOW_TEST_DATA) + "/" + file; }

// Matches a whole line, not a part of one, so trailing blanks count, as in "m_MediaDuration == 0
// ". Tests use it where a call may log other lines as well; where the exact output matters they
// compare the whole vector instead.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A validator in process, with a shutdown flag in place so that its
// watchdog polls as it does in a server.
class ValidatorObjectTest : public TComEnvironment {
 protected:
  // The fatal assertions keep the test body from running when the flag or the validator cannot be
  // made, so V() does not dereference a null pointer there. TearDown still runs after such a
  // failure.
  void SetUp() override {
    TComEnvironment::SetUp();
    ASSERT_EQ(CreateDestroyFlag(), S_OK);
    ASSERT_EQ(CComObject<CDSVantorix>::CreateInstance(validator_), S_OK);
  }
  // The validator is released while the base class's environment still stands. Left to the
  // fixture's destructor, it would outlive that environment's TearDown.
  void TearDown() override {
    validator_ = nullptr;
    TComEnvironment::TearDown();
  }

  // Looks the object up on each use, because a test may put a new validator into validator_. A
  // reference kept across such a change would refer to the released object.
  CDSVantorix& V() { return *validator_.Get(); }

  ComPtr<CComObject<CDSVantorix>> validator_;
};

// One row of the table of calls below. The name is also pasted into the expected log line, so it
// must be spelled exactly as the validator logs it.
struct TCall {
  const char* method;
  std::function<HRESULT(CDSVantorix&)> call;
};

// Each row is called on a validator that has no builder yet. It must return E_FAIL and log exactly
// one line naming itself: for Play that is "rqx: Error in CDSVantorix::Play - VantorixGraphEx not
// initialized." A method added to the interfaces that needs the builder belongs in this table too.
TEST_F(ValidatorObjectTest, EveryMethodBeforeInitValidatorFailsWithItsNotInitializedLine) {
  // The results share these variables, which start without a value; the calls in the table are
  // expected to fail, so nothing is read from them. Only window is set beforehand, to show after
  // the loop that GetVideoWindow left it alone.
  int32_t i;
  uint32_t u;
  int64_t x;
  double d;
  GUID g;
  IVideoWindow* window = nullptr;
  const std::vector<TCall> calls = {
      {"RenderFile", [&](CDSVantorix& v) { return v.RenderFile(Clip("mp4-h264-aac.mp4").c_str()); }},
      {"EjectFile", [&](CDSVantorix& v) { return v.EjectFile(); }},
      {"GetMediaDuration", [&](CDSVantorix& v) { return v.GetMediaDuration(&x); }},
      {"GetMediaPosition", [&](CDSVantorix& v) { return v.GetMediaPosition(&x); }},
      {"Play", [&](CDSVantorix& v) { return v.Play(); }},
      {"Pause", [&](CDSVantorix& v) { return v.Pause(); }},
      {"Stop", [&](CDSVantorix& v) { return v.Stop(); }},
      {"GetProgress", [&](CDSVantorix& v) { return v.GetProgress(&d); }},
      {"GetVideoWindowsCount", [&](CDSVantorix& v) { return v.GetVideoWindowsCount(&u); }},
      {"GetVideoWindow", [&](CDSVantorix& v) { return v.GetVideoWindow(0, &window); }},
      {"get_FramesDroppedInRenderer", [&](CDSVantorix& v) { return v.get_FramesDroppedInRenderer(0, &i); }},
      {"get_FramesDrawn", [&](CDSVantorix& v) { return v.get_FramesDrawn(0, &i); }},
      {"get_AvgFrameRate", [&](CDSVantorix& v) { return v.get_AvgFrameRate(0, &i); }},
      {"get_Jitter", [&](CDSVantorix& v) { return v.get_Jitter(0, &i); }},
      {"get_AvgSyncOffset", [&](CDSVantorix& v) { return v.get_AvgSyncOffset(0, &i); }},
      {"get_DevSyncOffset", [&](CDSVantorix& v) { return v.get_DevSyncOffset(0, &i); }},
      {"GetFiltersCount", [&](CDSVantorix& v) { return v.GetFiltersCount(1, &u); }},
      {"GetFilterGUID", [&](CDSVantorix& v) { return v.GetFilterGUID(1, 0, &g); }},
      {"AddFilter", [&](CDSVantorix& v) { return v.AddFilter(1, kFilterA); }},
      {"DeleteFilter", [&](CDSVantorix& v) { return v.DeleteFilter(1, 0); }},
      {"GetFastRender", [&](CDSVantorix& v) { return v.GetFastRender(&i); }},
      {"SetFastRender", [&](CDSVantorix& v) { return v.SetFastRender(1); }},
      {"GetDecodeVideoStreams", [&](CDSVantorix& v) { return v.GetDecodeVideoStreams(&i); }},
      {"SetDecodeVideoStreams", [&](CDSVantorix& v) { return v.SetDecodeVideoStreams(1); }},
      {"GetDecodeAudioStreams", [&](CDSVantorix& v) { return v.GetDecodeAudioStreams(&i); }},
      {"SetDecodeAudioStreams", [&](CDSVantorix& v) { return v.SetDecodeAudioStreams(1); }},
      {"GetRenderVideoStreams", [&](CDSVantorix& v) { return v.GetRenderVideoStreams(&i); }},
      {"SetRenderVideoStreams", [&](CDSVantorix& v) { return v.SetRenderVideoStreams(1); }},
      {"GetRenderAudioStreams", [&](CDSVantorix& v) { return v.GetRenderAudioStreams(&i); }},
      {"SetRenderAudioStreams", [&](CDSVantorix& v) { return v.SetRenderAudioStreams(1); }},
      {"GetUsedFiltersCount", [&](CDSVantorix& v) { return v.GetUsedFiltersCount(&u); }},
      {"GetUsedFilterGUID", [&](CDSVantorix& v) { return v.GetUsedFilterGUID(0, &g); }},
      {"GetFirstVideoAvgTimePerFrame", [&](CDSVantorix& v) { return v.GetFirstVideoAvgTimePerFrame(&x); }},
      {"GetBlackFrameDetectionEnabled", [&](CDSVantorix& v) { return v.GetBlackFrameDetectionEnabled(&i); }},
      {"SetBlackFrameDetectionEnabled", [&](CDSVantorix& v) { return v.SetBlackFrameDetectionEnabled(1); }},
      {"GetBFDLevelOfReaction", [&](CDSVantorix& v) { return v.GetBFDLevelOfReaction(&u); }},
      {"SetBFDLevelOfReaction", [&](CDSVantorix& v) { return v.SetBFDLevelOfReaction(1); }},
      {"GetBFDPercentDifferenceReaction", [&](CDSVantorix& v) { return v.GetBFDPercentDifferenceReaction(&d); }},
      {"SetBFDPercentDifferenceReaction", [&](CDSVantorix& v) { return v.SetBFDPercentDifferenceReaction(1); }},
      {"GetMinimumBlackTime", [&](CDSVantorix& v) { return v.GetMinimumBlackTime(&x); }},
      {"SetMinimumBlackTime", [&](CDSVantorix& v) { return v.SetMinimumBlackTime(1); }},
      {"SetBlackAnalysisCallback", [&](CDSVantorix& v) { return v.SetBlackAnalysisCallback(1, 0, nullptr); }},
      {"GetNextBFDAnalysisEvent", [&](CDSVantorix& v) { return v.GetNextBFDAnalysisEvent(&u, &u, &u, &u, &x, &x, &u); }},
      {"GetFreezeFrameDetectionEnabled", [&](CDSVantorix& v) { return v.GetFreezeFrameDetectionEnabled(&i); }},
      {"SetFreezeFrameDetectionEnabled", [&](CDSVantorix& v) { return v.SetFreezeFrameDetectionEnabled(1); }},
      {"GetFFDLevelOfReaction", [&](CDSVantorix& v) { return v.GetFFDLevelOfReaction(&u); }},
      {"SetFFDLevelOfReaction", [&](CDSVantorix& v) { return v.SetFFDLevelOfReaction(1); }},
      {"GetFFDPercentDifferenceReaction", [&](CDSVantorix& v) { return v.GetFFDPercentDifferenceReaction(&d); }},
      {"SetFFDPercentDifferenceReaction", [&](CDSVantorix& v) { return v.SetFFDPercentDifferenceReaction(1); }},
      {"GetMinimumFreezeTime", [&](CDSVantorix& v) { return v.GetMinimumFreezeTime(&x); }},
      {"SetMinimumFreezeTime", [&](CDSVantorix& v) { return v.SetMinimumFreezeTime(1); }},
      {"SetFreezeAnalysisCallback", [&](CDSVantorix& v) { return v.SetFreezeAnalysisCallback(1, 0, nullptr); }},
      {"GetNextFFDAnalysisEvent", [&](CDSVantorix& v) { return v.GetNextFFDAnalysisEvent(&u, &u, &u, &u, &x, &x, &u); }},
  };
  for (const TCall& c : calls) {
    // Made anew in each round, so that the exact comparison sees the lines of this one call and
    // not those of the rows before it.
    DebugLines lines;
    EXPECT_EQ(c.call(V()), E_FAIL) << c.method;
    EXPECT_EQ(lines.Lines(), std::vector<std::string>{std::string("rqx: Error in CDSVantorix::") + c.method +
                                                      " - VantorixGraphEx not initialized."});
  }
  EXPECT_EQ(window, nullptr);

  // The process ID needs no builder.
  ASSERT_EQ(V().GetProcessID(&u), S_OK);
  EXPECT_EQ(u, static_cast<uint32_t>(getpid()));
}

// A way for builder creation to fail: either the factory yields no builder at all, or the builder
// it yields cannot get its filter graph. The second passes every other class on to
// DShowCreateInstance, so the filter graph is the only object refused.
struct TBuilderFailure {
  const char* name;
  TGraphBuilderFactory factory;
};

// A failed InitValidator must not fall back on the builder that was there before. Each case first
// gets a working builder with a changed setting, then swaps in the failing factory and initializes
// again, after which the validator has to behave as if it had never been initialized.
TEST_F(ValidatorObjectTest, InitValidatorFailsWhenItCannotMakeABuilderAndKeepsNoneOfTheOldOne) {
  const std::vector<TBuilderFailure> failures = {
      {"no memory", [] { return std::unique_ptr<CVantorixGraphEx>(); }},
      {"no filter graph",
       [] {
         return std::make_unique<CVantorixGraphEx>([](const CLSID& clsid, REFIID iid, void** object) {
           return clsid == CLSID_FilterGraph ? E_OUTOFMEMORY : DShowCreateInstance(clsid, iid, object);
         });
       }},
  };
  for (const TBuilderFailure& failure : failures) {
    SCOPED_TRACE(failure.name);
    V().SetGraphBuilderFactory({});
    // Each case starts from a new object, so the failing factory of the case before cannot make
    // the first InitValidator fail.
    ASSERT_EQ(CComObject<CDSVantorix>::CreateInstance(validator_), S_OK);
    ASSERT_EQ(V().InitValidator(), S_OK);
    ASSERT_EQ(V().SetFastRender(1), S_OK);

    V().SetGraphBuilderFactory(failure.factory);
    DebugLines lines;
    EXPECT_EQ(V().InitValidator(), E_FAIL);
    EXPECT_TRUE(Contains(lines.Lines(), "rqx: Error in CDSVantorix::CDSVantorix - cannot create graph."));
    int32_t fastRender = -1;
    EXPECT_EQ(V().GetFastRender(&fastRender), E_FAIL);
    // The null pointer is deliberate: E_FAIL is expected here, so the missing builder has to be
    // noticed before the argument is looked at.
    EXPECT_EQ(V().GetBFDLevelOfReaction(nullptr), E_FAIL);
    EXPECT_EQ(V().GraphBuilder(), nullptr);
  }
}

// Changes a setting, a filter list, a detection level and the event routing, then initializes
// again and expects the defaults back. The factory wraps object creation to keep a reference to
// each filter graph, which lets the test see whether the first builder let go of its own.
TEST_F(ValidatorObjectTest, ASecondInitValidatorReleasesTheFirstBuilderAndStartsAfresh) {
  std::vector<ComPtr<IUnknown>> graphs;  // every filter graph a builder made
  V().SetGraphBuilderFactory([&graphs] {
    return std::make_unique<CVantorixGraphEx>([&graphs](const CLSID& clsid, REFIID iid, void** object) {
      const HRESULT result = DShowCreateInstance(clsid, iid, object);
      if (clsid == CLSID_FilterGraph && SUCCEEDED(result)) graphs.emplace_back(static_cast<IUnknown*>(*object));
      return result;
    });
  });
  ASSERT_EQ(V().InitValidator(), S_OK);
  ASSERT_EQ(V().SetFastRender(1), S_OK);
  ASSERT_EQ(V().AddFilter(1, kFilterA), S_OK);
  ASSERT_EQ(V().SetBFDLevelOfReaction(3), S_OK);
  ASSERT_EQ(V().SetBlackAnalysisCallback(5, 0, nullptr), S_OK);
  IVXAnalysisCallback* firstQueue = V().GraphBuilder()->BlackFrameDetection().AnalysisCallback;
  ASSERT_NE(firstQueue, nullptr);
  // Puts an event into the queue before the second InitValidator. Without it, the S_FALSE at the
  // end of the test would prove nothing, as the queue would have been empty anyway.
  ASSERT_EQ(firstQueue->OnAnalysisEvent(5, 1, 0, 1, 0, 10, 0), S_OK);

  ASSERT_EQ(V().InitValidator(), S_OK);
  // One graph for each InitValidator, so graphs[0] belongs to the first builder and graphs[1] to
  // the one in use.
  ASSERT_EQ(graphs.size(), 2u);
  // The first builder is gone: its graph is held by this test alone.
  EXPECT_EQ(graphs[0]->AddRef(), 2u);
  // Gives back the reference taken just to read the count. The expected 2 was the one held in
  // graphs plus that temporary one; a first builder still alive would have made it at least 3.
  graphs[0]->Release();

  int32_t fastRender = -1;
  uint32_t filters = 99, level = 0, u;
  int64_t x;
  EXPECT_EQ(V().GetFastRender(&fastRender), S_OK);
  EXPECT_EQ(fastRender, 0);
  EXPECT_EQ(V().GetFiltersCount(1, &filters), S_OK);
  EXPECT_EQ(filters, 0u);
  EXPECT_EQ(V().GetBFDLevelOfReaction(&level), S_OK);
  EXPECT_EQ(level, 20u);
  EXPECT_EQ(V().GraphBuilder()->BlackFrameDetection().AnalysisCallback, nullptr);
  EXPECT_EQ(V().GetNextBFDAnalysisEvent(&u, &u, &u, &u, &x, &x, &u), S_FALSE);
}

// The helper tries the three interfaces from each of the three, nine steps in all, and compares
// the IUnknown reached each time. The cast settles which base the object is handed over as.
TEST_F(ValidatorObjectTest, EveryInterfaceAnswersTheOneIdentity) {
  ExpectOneIdentity(static_cast<IDSVantorix*>(validator_.Get()));
}

// With no file rendered there is nothing to divide by, and the call must still succeed: it writes
// 0 and logs the reason. The start value of -1 shows that the 0 was really written.
TEST_F(ValidatorObjectTest, GetProgressWithoutADurationAnswersZero) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  DebugLines lines;
  double progress = -1;
  EXPECT_EQ(V().GetProgress(&progress), S_OK);
  EXPECT_EQ(progress, 0.0);
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{"m_MediaDuration == 0 "});
}

// A getter and setter pair with the value expected right after InitValidator. The pointers to
// members let one loop exercise all the switches.
struct TSwitch {
  const char* name;
  HRESULT (CDSVantorix::*get)(int32_t*);
  HRESULT (CDSVantorix::*set)(int32_t);
  int32_t initially;
};

// Checks that switches are normalized to 0 or 1 rather than kept as given: after 5 or -1 the
// getter answers 1, after 0 it answers 0. The sequence goes back to 0 in the middle and at the
// end, so a switch that could only be turned on would be caught.
TEST_F(ValidatorObjectTest, SwitchesStoreAnyNonZeroValueAsOne) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  const std::vector<TSwitch> switches = {
      {"FastRender", &CDSVantorix::GetFastRender, &CDSVantorix::SetFastRender, 0},
      {"DecodeVideoStreams", &CDSVantorix::GetDecodeVideoStreams, &CDSVantorix::SetDecodeVideoStreams, 1},
      {"DecodeAudioStreams", &CDSVantorix::GetDecodeAudioStreams, &CDSVantorix::SetDecodeAudioStreams, 1},
      {"RenderVideoStreams", &CDSVantorix::GetRenderVideoStreams, &CDSVantorix::SetRenderVideoStreams, 1},
      {"RenderAudioStreams", &CDSVantorix::GetRenderAudioStreams, &CDSVantorix::SetRenderAudioStreams, 1},
      {"BlackFrameDetectionEnabled", &CDSVantorix::GetBlackFrameDetectionEnabled,
       &CDSVantorix::SetBlackFrameDetectionEnabled, 0},
      {"FreezeFrameDetectionEnabled", &CDSVantorix::GetFreezeFrameDetectionEnabled,
       &CDSVantorix::SetFreezeFrameDetectionEnabled, 0},
  };
  for (const TSwitch& s : switches) {
    SCOPED_TRACE(s.name);
    int32_t value = -7;
    EXPECT_EQ((V().*s.get)(&value), S_OK);
    EXPECT_EQ(value, s.initially);
    for (const auto& [set, expected] : std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {0, 0}, {-1, 1}, {1, 1}, {0, 0}}) {
      ASSERT_EQ((V().*s.set)(set), S_OK);
      EXPECT_EQ((V().*s.get)(&value), S_OK);
      EXPECT_EQ(value, expected) << "after " << set;
    }
  }
}

// Like TSwitch, but for values that are kept exactly as given. The changed value must differ from
// the initial one, or reading it back would not show that the setter did anything.
template <class T>
struct TSetting {
  const char* name;
  HRESULT (CDSVantorix::*get)(T*);
  HRESULT (CDSVantorix::*set)(T);
  T initially;
  T changed;
};

// Callers name T themselves, as it cannot be deduced from the braced lists they pass. The default
// is checked before the change, so this needs a builder on which these settings have not been
// touched.
template <class T>
void ExpectSettings(CDSVantorix& v, const std::vector<TSetting<T>>& settings) {
  for (const TSetting<T>& s : settings) {
    SCOPED_TRACE(s.name);
    T value{};
    EXPECT_EQ((v.*s.get)(&value), S_OK);
    EXPECT_EQ(value, s.initially);
    ASSERT_EQ((v.*s.set)(s.changed), S_OK);
    EXPECT_EQ((v.*s.get)(&value), S_OK);
    EXPECT_EQ(value, s.changed);
  }
}

// The changed values sit at or beyond what looks sensible, such as 0xFFFFFFFF, INT64_MAX, -3.5 and
// a time of -1. All are expected back unaltered, so a setter that clamps or rejects values would
// fail here.
TEST_F(ValidatorObjectTest, DetectionSettingsStartAtTheirDefaultsAndKeepWhatIsSet) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  ExpectSettings<uint32_t>(V(), {{"BFD level", &CDSVantorix::GetBFDLevelOfReaction, &CDSVantorix::SetBFDLevelOfReaction, 20, 0xFFFFFFFFu},
                                 {"FFD level", &CDSVantorix::GetFFDLevelOfReaction, &CDSVantorix::SetFFDLevelOfReaction, 1, 0}});
  ExpectSettings<double>(V(), {{"BFD percent", &CDSVantorix::GetBFDPercentDifferenceReaction,
                                &CDSVantorix::SetBFDPercentDifferenceReaction, 0.5, 12.25},
                               {"FFD percent", &CDSVantorix::GetFFDPercentDifferenceReaction,
                                &CDSVantorix::SetFFDPercentDifferenceReaction, 0.01, -3.5}});
  ExpectSettings<int64_t>(V(), {{"black time", &CDSVantorix::GetMinimumBlackTime, &CDSVantorix::SetMinimumBlackTime,
                                 10'000'000, INT64_MAX},
                                {"freeze time", &CDSVantorix::GetMinimumFreezeTime, &CDSVantorix::SetMinimumFreezeTime,
                                 10'000'000, -1}});
  // Both kinds live in the builder, where the analysis filters get them from.
  const CVantorixGraphEx& builder = *V().GraphBuilder();
  EXPECT_EQ(const_cast<CVantorixGraphEx&>(builder).BlackFrameDetection().LevelOfReaction, 0xFFFFFFFFu);
  EXPECT_EQ(const_cast<CVantorixGraphEx&>(builder).FreezeFrameDetection().MinimumTime, -1);
}

// Type 9 is refused with a line from the list manager. In list 1, filters A and B take indexes 0
// and 1; deleting index 0 moves B down to 0, and index 1 then lies past the end and fails. List 2
// stays empty throughout, which shows that the lists are separate.
TEST_F(ValidatorObjectTest, PreferenceListsAreServedThroughTheObject) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  {
    DebugLines lines;
    EXPECT_EQ(V().AddFilter(9, kFilterA), E_FAIL);
    EXPECT_TRUE(Contains(lines.Lines(), "rqx: Error in CVXFilterListManager::FLAddFilter - unknown filter type."));
  }
  ASSERT_EQ(V().AddFilter(1, kFilterA), S_OK);
  ASSERT_EQ(V().AddFilter(1, kFilterB), S_OK);
  uint32_t count = 0;
  EXPECT_EQ(V().GetFiltersCount(1, &count), S_OK);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(V().DeleteFilter(1, 0), S_OK);
  GUID guid{};
  EXPECT_EQ(V().GetFilterGUID(1, 0, &guid), S_OK);
  EXPECT_EQ(guid, kFilterB);
  EXPECT_EQ(V().GetFilterGUID(1, 1, &guid), E_FAIL);
  EXPECT_EQ(V().GetFiltersCount(2, &count), S_OK);
  EXPECT_EQ(count, 0u);
}

// Ejected, the progress still divides by the file's duration; a failed
// build leaves no duration behind.
TEST_F(ValidatorObjectTest, AFileIsRenderedWithItsDurationAndAFailedRenderClearsIt) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  // As a client does: the preferred demultiplexer of the file's container.
  ASSERT_EQ(V().AddFilter(DemultiplexerListFor(FT_MP4), CLSID_MP4Splitter), S_OK);
  ASSERT_EQ(V().RenderFile(Clip("mp4-h264-aac.mp4").c_str()), S_OK);
  int64_t duration = 0;
  EXPECT_EQ(V().GetMediaDuration(&duration), S_OK);
  EXPECT_EQ(duration, kClipDuration);
  // The windows the builder captured (none without a display), and no index past them.
  uint32_t windows = 0;
  EXPECT_EQ(V().GetVideoWindowsCount(&windows), S_OK);
  ComPtr<IVideoWindow> window;
  // The count is itself the first index past the end, so this holds however many windows were
  // captured; with none, it asks for index 0.
  EXPECT_EQ(V().GetVideoWindow(windows, window.ReleaseAndGetAddressOf()), E_INVALIDARG);
  EXPECT_FALSE(window);

  ASSERT_EQ(V().EjectFile(), S_OK);
  {
    DebugLines lines;
    double progress = -1;
    // The result is ignored, because only the log matters here: the zero-duration line must be
    // absent, as the duration outlives the eject. The list of used filters has to survive it too.
    V().GetProgress(&progress);
    EXPECT_FALSE(Contains(lines.Lines(), "m_MediaDuration == 0 "));
    uint32_t used = 0;
    EXPECT_EQ(V().GetUsedFiltersCount(&used), S_OK);
    EXPECT_GT(used, 0u);
  }
  DebugLines lines;
  // The earlier render left a duration of 20,000,000. Progress answering 0 together with the
  // zero-duration line shows that this failed render cleared it.
  EXPECT_TRUE(FAILED(V().RenderFile((TestFolder() + "missing.mp4").c_str())));
  double progress = -1;
  EXPECT_EQ(V().GetProgress(&progress), S_OK);
  EXPECT_EQ(progress, 0.0);
  EXPECT_TRUE(Contains(lines.Lines(), "m_MediaDuration == 0 "));
}

// Covers a missing file, a text file with a media extension, a folder and an empty name. All must
// fail with the same log line, while the exact code is left open. A null name is a separate case,
// answered with E_POINTER.
TEST_F(ValidatorObjectTest, RenderFileOfWhatIsNoMediaFileFailsWithItsLine) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  const std::string folder = TestFolder();
  const std::string notMedia = folder + "not-media.mp4";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // RenderFile opens it.
  std::ofstream(notMedia) << "this is no media file, only text that looks like nothing a demultiplexer takes\n";
  const std::vector<std::pair<const char*, std::string>> badInputs = {
      {"missing", folder + "missing.mp4"}, {"not media", notMedia}, {"a folder", folder}, {"no name", ""}};
  for (const auto& [name, bad] : badInputs) {
    SCOPED_TRACE(name);
    DebugLines lines;
    EXPECT_TRUE(FAILED(V().RenderFile(bad.c_str())));
    EXPECT_TRUE(Contains(lines.Lines(), "rqx: Error in CDSVantorix::RenderFile - cannot render file."));
  }
  EXPECT_EQ(V().RenderFile(nullptr), E_POINTER);
}

// The callback a client passes in is not what the filters get: they are given a queue inside the
// validator, one for black and one for freeze events, and the client fetches events with the
// GetNext calls. The owner given when routing is stored beside the queue for the filters to put on
// their events.
TEST_F(ValidatorObjectTest, AnalysisEventsGoIntoTheValidatorsOwnQueuesTaggedWithTheOwner) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  CVantorixGraphEx& builder = *V().GraphBuilder();
  // Until the client routes them, the analysis filters get no callback.
  EXPECT_EQ(builder.BlackFrameDetection().AnalysisCallback, nullptr);
  EXPECT_EQ(builder.FreezeFrameDetection().AnalysisCallback, nullptr);

  // Passed in for black events only, to show at the end that it received nothing. Freeze routing
  // is given a null callback and must work just the same.
  ComPtr<CVXAnalysisCallback> clientsOwn = MakeComObject<CVXAnalysisCallback>();
  ASSERT_EQ(V().SetBlackAnalysisCallback(7, 3, clientsOwn.Get()), S_OK);
  ASSERT_EQ(V().SetFreezeAnalysisCallback(9, 0, nullptr), S_OK);
  IVXAnalysisCallback* black = builder.BlackFrameDetection().AnalysisCallback;
  IVXAnalysisCallback* freeze = builder.FreezeFrameDetection().AnalysisCallback;
  ASSERT_NE(black, nullptr);
  ASSERT_NE(freeze, nullptr);
  EXPECT_NE(black, static_cast<IVXAnalysisCallback*>(clientsOwn.Get()));
  EXPECT_NE(black, freeze);
  EXPECT_EQ(builder.BlackFrameDetection().Owner, 7u);
  EXPECT_EQ(builder.FreezeFrameDetection().Owner, 9u);

  // As the analysis filters raise them; they stay queued across an eject.
  ASSERT_EQ(black->OnAnalysisEvent(7, 1, 0, 1, 100, 200, 0), S_OK);
  ASSERT_EQ(freeze->OnAnalysisEvent(9, 1, 1, 2, 300, 400, 4), S_OK);
  ASSERT_EQ(black->OnAnalysisEvent(7, 1, 1, 1, 500, 600, 0), S_OK);
  ASSERT_EQ(V().EjectFile(), S_OK);

  uint32_t owner, streamtype, channel, eventType, flags;
  int64_t start, end;
  ASSERT_EQ(V().GetNextBFDAnalysisEvent(&owner, &streamtype, &channel, &eventType, &start, &end, &flags), S_OK);
  // Events come out in the order they went in, so the one for channel 0 at 100 to 200 is first and
  // the one for channel 1 at 500 to 600 second. The freeze event raised between them must not show
  // up here.
  EXPECT_EQ(std::vector<int64_t>({owner, channel, start, end}), std::vector<int64_t>({7, 0, 100, 200}));
  ASSERT_EQ(V().GetNextBFDAnalysisEvent(&owner, &streamtype, &channel, &eventType, &start, &end, &flags), S_OK);
  EXPECT_EQ(std::vector<int64_t>({owner, channel, start, end}), std::vector<int64_t>({7, 1, 500, 600}));
  EXPECT_EQ(V().GetNextBFDAnalysisEvent(&owner, &streamtype, &channel, &eventType, &start, &end, &flags), S_FALSE);
  EXPECT_EQ(start, 500);  // untouched

  ASSERT_EQ(V().GetNextFFDAnalysisEvent(&owner, &streamtype, &channel, &eventType, &start, &end, &flags), S_OK);
  EXPECT_EQ(std::vector<int64_t>({owner, streamtype, channel, eventType, start, end, flags}),
            std::vector<int64_t>({9, 1, 1, 2, 300, 400, 4}));
  EXPECT_EQ(V().GetNextFFDAnalysisEvent(&owner, &streamtype, &channel, &eventType, &start, &end, &flags), S_FALSE);

  // Nothing went to the client's callback.
  EXPECT_EQ(clientsOwn->GetNextEvent(&owner, &streamtype, &channel, &eventType, &start, &end, &flags), S_FALSE);
}

// The server's threads call one validator at once; a builder replaced by
// InitValidator must never be seen half-made or already gone.
TEST_F(ValidatorObjectTest, CallsFromSeveralThreadsAreServedOneAtATime) {
  ASSERT_EQ(V().InitValidator(), S_OK);
  std::atomic<int> failures = 0;
  // The count and the call are copied into the thread, since the parameters of repeat are gone by
  // the time it runs; only failures is shared, and it is atomic. Failures are counted here and
  // checked once at the end.
  auto repeat = [&](int times, const std::function<HRESULT()>& call) {
    return std::thread([&failures, times, call] {
      for (int i = 0; i < times; ++i) {
        if (call() != S_OK) ++failures;
      }
    });
  };
  // Each of these is written by one thread only, so the test adds no data race of its own to those
  // it looks for.
  int32_t fastRender;
  uint32_t level, count;
  double progress;
  std::vector<std::thread> threads;
  threads.push_back(repeat(20, [&] { return V().InitValidator(); }));
  threads.push_back(repeat(2000, [&] { return V().SetFastRender(1); }));
  threads.push_back(repeat(2000, [&] { return V().GetFastRender(&fastRender); }));
  threads.push_back(repeat(2000, [&] { return V().GetFiltersCount(1, &count); }));
  threads.push_back(repeat(2000, [&] { return V().SetBFDLevelOfReaction(4); }));
  threads.push_back(repeat(2000, [&] { return V().GetBFDLevelOfReaction(&level); }));
  threads.push_back(repeat(500, [&] { return V().GetProgress(&progress); }));
  // All threads must be joined before failures is read and before the locals they refer to go
  // away. Destroying a thread that is still joinable would end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
