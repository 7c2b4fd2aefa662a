// The client's road through the validator, on a validator in this process
// whose answers each test sets: the call order, the preference lists, the
// switches, the bounded waits, the failures and the events.

#include "tools/vxplaycheck/PlayCheckClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "TestSupport.h"
#include "tools/vxplaycheck/StockPreferences.h"

namespace {

using namespace std::chrono_literals;

// The macro below writes "Ignore args;", where args is the parenthesised list of a method's
// parameters. Being variadic, this takes any number of them, none included, and keeps unused
// parameters from raising warnings.
template <class... Values>
void Ignore(Values&&...) {}

// Every method of the three interfaces records its name and answers S_OK.
#define VX_FAKE_RECORDED_METHOD(name, params, args) \
  HRESULT name params override {                    \
    Ignore args;                                    \
    return Record(#name);                           \
  }

class TRecordingValidator
    : public TComObject<IDSVantorix, IVXBlackFrameDetectionControl, IVXFreezeFrameDetectionControl> {
 public:
  // The interface lists expand to one override for each method. These defaults write no output
  // parameter although they answer S_OK, so a method whose output the client reads needs an
  // override in TFakeValidator.
  VX_IDSVANTORIX_METHODS(VX_FAKE_RECORDED_METHOD)
  VX_IVXBLACKFRAMEDETECTIONCONTROL_METHODS(VX_FAKE_RECORDED_METHOD)
  VX_IVXFREEZEFRAMEDETECTIONCONTROL_METHODS(VX_FAKE_RECORDED_METHOD)

  std::vector<std::string> calls;

 protected:
  // An override has to call this itself if it is to appear in calls.
  HRESULT Record(const char* name) {
    calls.emplace_back(name);
    return S_OK;
  }
};

// A black-frame event if black is set, otherwise a freeze event. One queue holds both kinds, and
// Next picks them apart.
struct QueuedEvent {
  bool black;
  int64_t start;
  int64_t end;
};

// A file of `duration` whose position moves on by `step` at each poll.
class TFakeValidator final : public TRecordingValidator {
 public:
  HRESULT renderResult = S_OK;
  int64_t duration = 20000000;
  // With the defaults the end is reached at the fourth poll: 5000000, 10000000, 15000000,
  // 20000000. A step of 0 is a playback that stands still.
  int64_t step = 5000000;
  int64_t position = 0;
  int32_t framesDrawn = 20;
  HRESULT detectionAnswer = S_OK;  // of QueryInterface for the detection-control interfaces
  // The last value given to each switch, by the setter's name; a setter that was not called has no
  // entry.
  std::map<std::string, int32_t> switches;
  std::map<uint32_t, std::vector<GUID>> lists;
  std::deque<QueuedEvent> queued;
  // Kept apart from queued so that a test can tell events of this file from those already waiting
  // when the check begins.
  std::deque<QueuedEvent> raisedOnRender;  // queued once the file is rendered

  // The class does implement both detection interfaces; a failing detectionAnswer hides them and
  // leaves the others reachable, as with a validator built without detection or one that has
  // stopped answering.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (FAILED(detectionAnswer) &&
        (iid == IVXBlackFrameDetectionControl::kIID || iid == IVXFreezeFrameDetectionControl::kIID)) {
      *object = nullptr;
      return detectionAnswer;
    }
    return TRecordingValidator::QueryInterface(iid, object);
  }
  HRESULT RenderFile(const char*) override {
    Record("RenderFile");
    // The events are queued whatever renderResult says, behind those already waiting.
    // raisedOnRender is not emptied, so a second render raises them again.
    queued.insert(queued.end(), raisedOnRender.begin(), raisedOnRender.end());
    return renderResult;
  }
  HRESULT GetMediaDuration(int64_t* value) override {
    *value = duration;
    return Record("GetMediaDuration");
  }
  HRESULT GetMediaPosition(int64_t* value) override {
    // Capped at the duration. Nothing sets the position back, so a second check on the same
    // validator starts at the end.
    position = std::min(duration, position + step);
    *value = position;
    return Record("GetMediaPosition");
  }
  // Works from the position of the last GetMediaPosition and does not move it: at 10000000 of
  // 20000000 it gives 50. The duration must not be 0.
  HRESULT GetProgress(double* progress) override {
    *progress = static_cast<double>(position) / static_cast<double>(duration) * 100;
    return Record("GetProgress");
  }
  // One window makes the client ask for the figures of one renderer. GetVideoWindow keeps the
  // recorded default, which answers S_OK without handing out a window.
  HRESULT GetVideoWindowsCount(uint32_t* count) override {
    *count = 1;
    return Record("GetVideoWindowsCount");
  }
  HRESULT get_FramesDrawn(uint32_t, int32_t* frames) override {
    *frames = framesDrawn;
    return Record("get_FramesDrawn");
  }
  HRESULT GetFiltersCount(uint32_t type, uint32_t* count) override {
    *count = static_cast<uint32_t>(lists[type].size());
    return Record("GetFiltersCount");
  }
  HRESULT AddFilter(uint32_t type, GUID filter) override {
    // Duplicates are accepted, so a client that filled a list twice would show up as a size of 2.
    lists[type].push_back(filter);
    return Record("AddFilter");
  }
  HRESULT SetFastRender(int32_t value) override { return Switch("SetFastRender", value); }
  HRESULT SetDecodeVideoStreams(int32_t value) override { return Switch("SetDecodeVideoStreams", value); }
  HRESULT SetDecodeAudioStreams(int32_t value) override { return Switch("SetDecodeAudioStreams", value); }
  HRESULT SetRenderVideoStreams(int32_t value) override { return Switch("SetRenderVideoStreams", value); }
  HRESULT SetRenderAudioStreams(int32_t value) override { return Switch("SetRenderAudioStreams", value); }
  HRESULT SetBlackFrameDetectionEnabled(int32_t value) override { return Switch("SetBlackFrameDetectionEnabled", value); }
  HRESULT SetFreezeFrameDetectionEnabled(int32_t value) override {
    return Switch("SetFreezeFrameDetectionEnabled", value);
  }
  // Only the times are written; the other outputs stay as the caller had them.
  HRESULT GetNextBFDAnalysisEvent(uint32_t*, uint32_t*, uint32_t*, uint32_t*, int64_t* start, int64_t* end,
                                  uint32_t*) override {
    return Next(true, start, end);
  }
  HRESULT GetNextFFDAnalysisEvent(uint32_t*, uint32_t*, uint32_t*, uint32_t*, int64_t* start, int64_t* end,
                                  uint32_t*) override {
    return Next(false, start, end);
  }

 private:
  // Keeps the value as well as the call, since the recorded names alone would not show what was
  // switched on.
  HRESULT Switch(const char* name, int32_t value) {
    switches[name] = value;
    return Record(name);
  }
  // Hands out the oldest event of the asked kind and removes it. Fetches are not recorded, so they
  // do not appear in the call order the tests compare. With 5-6 and then 2-4 queued as black, they
  // come in that order, not sorted.
  HRESULT Next(bool black, int64_t* start, int64_t* end) {
    auto found = std::find_if(queued.begin(), queued.end(), [&](const QueuedEvent& e) { return e.black == black; });
    // S_FALSE is a success code, so a caller has to compare with S_OK to notice that the queue
    // holds no more of this kind; start and end are left untouched.
    if (found == queued.end()) return S_FALSE;
    *start = found->start;
    *end = found->end;
    queued.erase(found);
    return S_OK;
  }
};

// Short waits, so that the cases which end by waiting stay well within the five seconds
// PlayCheckEnds allows.
constexpr TPlayCheckPacing kFastPacing{1ms, 200ms};

// The validator lives as long as the run, while each Check makes a new client. What carries over
// from one check to the next is therefore the validator's state: lists, switches, position and
// calls.
struct ClientRun {
  ComPtr<TFakeValidator> validator = MakeComObject<TFakeValidator>();
  TPlayCheckOptions options;

  TPlayCheckReport Check(std::chrono::milliseconds limit = 10s) {
    TPlayCheckClient client(ComPtr<IDSVantorix>(validator.Get()), kFastPacing);
    EXPECT_EQ(client.Configure(options), S_OK);
    // The deadline is computed after Configure, so the time spent configuring does not count
    // against the limit.
    return client.Check("clip.mp4", std::chrono::steady_clock::now() + limit);
  }
  // The calls from the first `from` on, without the polls.
  std::vector<std::string> CallsWithoutPolls(const std::string& from) const {
    // Repeats are compared with the last call kept, so two equal calls with only polls between
    // them become one: Play, GetMediaPosition, Play gives a single Play. The list is empty if from
    // was not called.
    const auto& calls = validator->calls;
    std::vector<std::string> kept;
    for (auto it = std::find(calls.begin(), calls.end(), from); it != calls.end(); ++it) {
      if (*it != "GetMediaPosition" && *it != "GetProgress" && (kept.empty() || kept.back() != *it)) kept.push_back(*it);
    }
    return kept;
  }
};

TEST(PlayCheckClient, PlaysAFileInTheValidatorsCallOrder) {
  ClientRun run;
  const TPlayCheckReport report = run.Check();
  EXPECT_TRUE(report.Succeeded()) << FormatPlayCheckReport(report);
  EXPECT_EQ(report.duration, 20000000);
  EXPECT_EQ(report.position, 20000000);
  ASSERT_EQ(report.renderers.size(), 1u);
  EXPECT_EQ(report.renderers[0].drawn, 20);
  // The figures of the renderer must be read before Stop, and the file is ejected last.
  EXPECT_EQ(run.CallsWithoutPolls("RenderFile"),
            (std::vector<std::string>{"RenderFile", "GetMediaDuration", "Play", "GetVideoWindowsCount",
                                      "GetVideoWindow", "get_FramesDrawn", "get_FramesDroppedInRenderer",
                                      "get_AvgFrameRate", "Stop", "EjectFile"}));
}

TEST(PlayCheckClient, FillsEachEmptyPreferenceListOnceWithTheStockFilters) {
  ClientRun run;
  run.Check();
  for (const TPreferenceRow& row : StockPreferences()) {
    // Equality with a list of one filter also requires StockPreferences to hold no more than one
    // row for each type.
    EXPECT_EQ(run.validator->lists[row.filterType], std::vector<GUID>{row.filter}) << row.filterType;
  }
  // A new client meets lists that are already filled; a size still at 1 shows that it looked at
  // the count before adding.
  run.Check();  // configured again: the lists are kept as they are
  for (const TPreferenceRow& row : StockPreferences()) EXPECT_EQ(run.validator->lists[row.filterType].size(), 1u);
}

struct SwitchCase {
  const char* name;
  bool noClock;
  bool black;
  bool freeze;
  // Compared as a whole, so a switch the client forgets to set fails the test just as a wrong
  // value does.
  std::map<std::string, int32_t> switches;
};

class PlayCheckSwitches : public testing::TestWithParam<SwitchCase> {};

TEST_P(PlayCheckSwitches, FollowTheOptions) {
  ClientRun run;
  run.options.noClock = GetParam().noClock;
  run.options.black = GetParam().black;
  run.options.freeze = GetParam().freeze;
  run.Check();
  EXPECT_EQ(run.validator->switches, GetParam().switches);
}

// Running without the clock takes two switches, fast rendering on and audio rendering off, since
// the graph builder keeps the clock while audio is rendered. Detection that is not wanted is
// switched off explicitly, which clears what an earlier configuration may have left on.
INSTANTIATE_TEST_SUITE_P(
    Options, PlayCheckSwitches,
    testing::Values(SwitchCase{"Clocked",
                               false,
                               false,
                               false,
                               {{"SetDecodeVideoStreams", 1},
                                {"SetDecodeAudioStreams", 1},
                                {"SetRenderVideoStreams", 1},
                                {"SetRenderAudioStreams", 1},
                                {"SetFastRender", 0},
                                {"SetBlackFrameDetectionEnabled", 0},
                                {"SetFreezeFrameDetectionEnabled", 0}}},
                    SwitchCase{"NoClockWithDetection",
                               true,
                               true,
                               true,
                               {{"SetDecodeVideoStreams", 1},
                                {"SetDecodeAudioStreams", 1},
                                {"SetRenderVideoStreams", 1},
                                {"SetRenderAudioStreams", 0},
                                {"SetFastRender", 1},
                                {"SetBlackFrameDetectionEnabled", 1},
                                {"SetFreezeFrameDetectionEnabled", 1}}}),
    CaseName());

struct DetectionAnswerCase {
  const char* name;
  HRESULT answer;      // of the validator asked for a detection-control interface
  HRESULT unasked;     // Configure without detection
  HRESULT asked;       // Configure with freeze detection
};

// A build without detection is fine as long as none is asked of it; a
// validator that cannot be asked (a call that timed out, a server gone)
// fails the configuration with its own result, which a later call could
// only answer with RPC_E_DISCONNECTED.
TEST(PlayCheckClient, DetectionInterfacesAreOptionalOnlyWhereTheBuildHasNone) {
  const DetectionAnswerCase cases[] = {
      {"without detection", E_NOINTERFACE, S_OK, E_NOINTERFACE},
      {"call timed out", RPC_E_TIMEOUT, RPC_E_TIMEOUT, RPC_E_TIMEOUT},
      {"server gone", RPC_E_DISCONNECTED, RPC_E_DISCONNECTED, RPC_E_DISCONNECTED},
  };
  for (const DetectionAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh validator for each row, so nothing set by one answer reaches the next.
    auto validator = MakeComObject<TFakeValidator>();
    validator->detectionAnswer = c.answer;
    TPlayCheckClient client(ComPtr<IDSVantorix>(validator.Get()), kFastPacing);
    TPlayCheckOptions options;
    // The same client is configured twice, first without detection and then asking for freeze
    // frames. Only E_NOINTERFACE makes a difference between the two; the other answers fail both.
    EXPECT_EQ(client.Configure(options), c.unasked);
    options.freeze = true;
    EXPECT_EQ(client.Configure(options), c.asked);
  }
}

struct EndCase {
  const char* name;
  int64_t step;  // per poll
  HRESULT renderResult;
  std::chrono::milliseconds limit;
  HRESULT result;
  bool played;
  // Has a default so that only the row about a video without frames needs to name it.
  int32_t framesDrawn = 20;  // by the file's one video renderer
};

class PlayCheckEnds : public testing::TestWithParam<EndCase> {};

// Every way a check ends is bounded and ejects the file.
TEST_P(PlayCheckEnds, AreBoundedAndEjectTheFile) {
  const EndCase& c = GetParam();
  ClientRun run;
  run.validator->step = c.step;
  run.validator->renderResult = c.renderResult;
  run.validator->framesDrawn = c.framesDrawn;
  const auto started = std::chrono::steady_clock::now();
  const TPlayCheckReport report = run.Check(c.limit);
  // Less than the 10 s limit most rows have: a position that stands still must end the check
  // through the client's own pacing, not by running into the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(report.result, c.result) << FormatPlayCheckReport(report);
  EXPECT_EQ(report.Succeeded(), SUCCEEDED(c.result));
  // The text of the failure and the result must agree: a reason is given exactly when the check
  // failed.
  EXPECT_EQ(report.failure.empty(), SUCCEEDED(c.result));
  const std::vector<std::string> calls = run.CallsWithoutPolls("RenderFile");
  // Also holds when RenderFile itself failed and Play was never called.
  EXPECT_EQ(calls.back(), "EjectFile");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Play"), c.played ? 1 : 0);
}

// OutOfTime moves by 1 of 20000000 at each poll, so it never stands still and only the 300 ms
// limit can end it. In NoGraphForTheFile the result of RenderFile must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Ways, PlayCheckEnds,
    testing::Values(EndCase{"ToTheEnd", 5000000, S_OK, 10s, S_OK, true},
                    EndCase{"PositionStandsStill", 0, S_OK, 10s, E_FAIL, true},
                    EndCase{"OutOfTime", 1, S_OK, 300ms, RPC_E_TIMEOUT, true},
                    EndCase{"NoGraphForTheFile", 5000000, static_cast<HRESULT>(0x80040265u), 10s,
                            static_cast<HRESULT>(0x80040265u), false},
                    // To its end, but the video renderer never got a buffer: not played.
                    EndCase{"AVideoThatDrewNoFrame", 5000000, S_OK, 10s, E_FAIL, true, 0}),
    CaseName());

TEST(PlayCheckClient, ReportsThisFilesEventsOnlyInOrderOfTheirStart) {
  ClientRun run;
  run.options.black = run.options.freeze = true;
  // Must not be reported: the client has to empty the queue before the file is rendered.
  run.validator->queued = {{true, 1, 2}};  // left from an earlier file
  // Raised out of order on purpose, with a black and a freeze event that both start at 5; the
  // report puts the black one first.
  run.validator->raisedOnRender = {{false, 3, 9}, {true, 5, 6}, {true, 2, 4}, {false, 5, 6}};
  const TPlayCheckReport report = run.Check();
  ASSERT_EQ(report.events.size(), 4u) << FormatPlayCheckReport(report);
  // Runs from the first event to the end of the report, so it also checks that only the result
  // line follows. The size assertion before it makes sure that there is an event to find.
  EXPECT_EQ(FormatPlayCheckReport(report).substr(FormatPlayCheckReport(report).find("EVENT")),
            "EVENT\tBLACK\t2\t4\n"
            "EVENT\tFREEZE\t3\t9\n"
            "EVENT\tBLACK\t5\t6\n"
            "EVENT\tFREEZE\t5\t6\n"
            "RESULT\t0x00000000\n");
}

}  // namespace
