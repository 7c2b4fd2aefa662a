// The playback validator end to end: a client in this process, the local
// server in its own, the committed clips played through it; then the same
// through the program vxplaycheck.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../dshow/DShowTestSupport.h"
#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"
#include "ExternalPlugins/VideoAnalyzeFilter/VideoAnalyzeFilter.h"
#include "PlaybackSandbox.h"
#include "ProcessTable.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/LocalServer.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

std::string ClipFile(const std::string& name) { return std::string(VX_DSHOW_TEST_DATA) + "/" + name; }

constexpr int32_t kUnknown = -1, kAvi = 0, kPs = 2, kTs = 3, kMp4 = 4, kMxf = 5, kMkv = 6, kWav = 7;

// The container each committed clip is (raw DV, WebM, Ogg, FLV, Y4M, FLAC and MPEG audio are of no type the
// validator sniffs).
const std::map<std::string, int32_t>& ClipTypes() {
  static const std::map<std::string, int32_t> types{
      {"mp4-h264-aac.mp4", kMp4}, {"ts-mpeg2-mp2.ts", kTs},   {"avi-mjpeg-pcm.avi", kAvi},
      {"mkv-h264-ac3.mkv", kMkv}, {"mxf-mpeg2-pcm.mxf", kMxf}, {"wav-pcm.wav", kWav},
      {"ps-mpeg2-mp2.mpg", kPs},  {"dv-pal.dv", kUnknown},     {"black-second.mp4", kMp4},
      {"frozen-second.mp4", kMp4}, {"dropped-frame.mp4", kMp4}, {"mp4-h264-mp3.mp4", kMp4},
      {"avi-mpeg4-mp3.avi", kAvi}, {"mkv-hevc-aac.mkv", kMkv},   {"mp4-hevc-aac.mp4", kMp4},
      {"mkv-vp8-vorbis.mkv", kMkv}, {"webm-vp9-opus.webm", kUnknown}, {"mkv-av1.mkv", kMkv},
      {"mov-prores-pcm24.mov", kMp4}, {"mxf-dnxhr-pcm.mxf", kMxf}, {"mkv-h264-flac.mkv", kMkv},
      {"wav-pcm24.wav", kWav},     {"ogg-theora-vorbis.ogg", kUnknown}, {"flv-flv1-mp3.flv", kUnknown},
      {"ts-clock-wrap.ts", kTs},   {"mkv-h264-srt.mkv", kMkv},  {"avi-i420.avi", kAvi},
      {"y4m-i420.y4m", kUnknown},  {"mov-v210.mov", kMp4},      {"wav-float.wav", kWav},
      {"audio-flac.flac", kUnknown}, {"ps-mpeg2-ac3.vob", kPs},   {"audio-mp3.mp3", kUnknown},
      {"audio-mp2.mp2", kUnknown},
      // A pack start code turns up in their first 2 kB, and the program-stream
      // sniffer is asked before the MP4 one: their demultiplexer is found all the same.
      {"mp4-fragmented.mp4", kPs}, {"asf-wmv2-wma.wmv", kPs}};
  return types;
}

// One server for the suite, reached by the client as any other client reaches it.
class PlayCheckServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = new TPlaybackSandbox;
    ASSERT_EQ(sandbox_->Open(VX_DSVANTORIX_SERVER, VX_VIDEO_ANALYZE_FILTER), "");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoSetTimeouts({20000, 30000});
    ASSERT_EQ(CreateDestroyFlag(), S_OK);
    ComPtr<IDSVantorix> validator;
    ASSERT_EQ(TPlayCheckClient::Create(false, validator), S_OK);
    client_ = new TPlayCheckClient(validator);
    ASSERT_EQ(validator->GetProcessID(&serverPid_), S_OK);
  }

  static void TearDownTestSuite() {
    if (client_) {
      EXPECT_EQ(client_->ShutDown(), S_OK);
    }
    delete client_;
    client_ = nullptr;
    CoUninitialize();
    sandbox_->Close();
    delete sandbox_;
  }

  static TPlayCheckReport Check(const std::string& file, bool noClock, bool black = false, bool freeze = false,
                                std::chrono::seconds limit = 30s) {
    TPlayCheckOptions options;
    options.noClock = noClock;
    options.black = black;
    options.freeze = freeze;
    EXPECT_EQ(client_->Configure(options), S_OK);
    return client_->Check(file, std::chrono::steady_clock::now() + limit);
  }

  // The server that served the suite so far still serves, and plays a good clip.
  static void ExpectTheServerServesTheNextFile() {
    const TPlayCheckReport next = Check(ClipFile("mp4-h264-aac.mp4"), true);
    EXPECT_TRUE(next.Succeeded()) << FormatPlayCheckReport(next);
  }

  static TPlaybackSandbox* sandbox_;
  static TPlayCheckClient* client_;
  static uint32_t serverPid_;
};

TPlaybackSandbox* PlayCheckServer::sandbox_ = nullptr;
TPlayCheckClient* PlayCheckServer::client_ = nullptr;
uint32_t PlayCheckServer::serverPid_ = 0;

struct PlayCase {
  ClipFacts clip;
  bool noClock;
};

class PlayingClips : public PlayCheckServer, public testing::WithParamInterface<PlayCase> {};

TEST_P(PlayingClips, ReachTheEndWithTheFiguresOfTheFile) {
  const ClipFacts& clip = GetParam().clip;
  const TPlayCheckReport report = Check(ClipFile(clip.file), GetParam().noClock);
  ASSERT_TRUE(report.Succeeded()) << FormatPlayCheckReport(report) << report.failure;
  EXPECT_EQ(DetectPlayCheckFileType(ClipFile(clip.file)), ClipTypes().at(clip.file));
  const REFERENCE_TIME frame = clip.videoFrames > 0 ? clip.duration / clip.videoFrames : 100000;
  EXPECT_NEAR(static_cast<double>(report.duration), static_cast<double>(clip.duration), static_cast<double>(frame));
  EXPECT_GE(report.progress, 100.0);
  EXPECT_TRUE(report.events.empty());
}

// The renderer figures come with the captured video windows, which need an
// X display: CI runs this test once more under a virtual X server.
TEST_F(PlayCheckServer, DrawsEveryFrameOfTheClip) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display";
  for (const ClipFacts& clip : Clips()) {
    if (clip.videoFrames == 0) continue;
    const TPlayCheckReport report = Check(ClipFile(clip.file), true);
    ASSERT_EQ(report.renderers.size(), 1u) << clip.file;
    EXPECT_EQ(report.renderers[0].drawn, clip.videoFrames) << clip.file << "\n" << FormatPlayCheckReport(report);
  }
}

std::vector<PlayCase> PlayCases() {
  std::vector<PlayCase> cases;
  for (const ClipFacts& clip : Clips()) cases.push_back({clip, true});
  // With the clock: a clip of each kind of stream timing.
  for (const ClipFacts& clip : Clips()) {
    const std::string file = clip.file;
    if (file == "mp4-h264-aac.mp4" || file == "ts-mpeg2-mp2.ts" || file == "wav-pcm.wav") cases.push_back({clip, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Clips, PlayingClips, testing::ValuesIn(PlayCases()),
                         [](const testing::TestParamInfo<PlayCase>& info) {
                           return TestName(info.param.clip.file) + (info.param.noClock ? "_NoClock" : "_Clocked");
                         });

struct DetectionCase {
  const char* name;
  const char* file;
  bool black;
  bool freeze;
  std::vector<TAnalysisFact> events;
};

class DetectingClips : public PlayCheckServer, public testing::WithParamInterface<DetectionCase> {};

// The clips are 10 frames a second: black-second.mp4 is black from frame 10;
// in frozen-second.mp4, frame 9 stands still to the end.
TEST_P(DetectingClips, ReportTheEventsOfTheAskedKindsInOrder) {
  const DetectionCase& c = GetParam();
  const TPlayCheckReport report = Check(ClipFile(c.file), true, c.black, c.freeze);
  ASSERT_TRUE(report.Succeeded()) << FormatPlayCheckReport(report);
  ASSERT_EQ(report.events.size(), c.events.size()) << FormatPlayCheckReport(report);
  for (size_t i = 0; i < c.events.size(); ++i) {
    EXPECT_EQ(report.events[i].black, c.events[i].black) << i;
    EXPECT_EQ(report.events[i].start, c.events[i].start) << i;
    EXPECT_EQ(report.events[i].end, c.events[i].end) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, DetectingClips,
    testing::Values(DetectionCase{"BlackSecond", "black-second.mp4", true, false, {{true, 10000000, 20000000}}},
                    DetectionCase{"FrozenSecond", "frozen-second.mp4", false, true, {{false, 9000000, 20000000}}},
                    DetectionCase{"PlainClip", "mp4-h264-aac.mp4", true, true, {}},
                    DetectionCase{"BlackClipWithoutDetection", "black-second.mp4", false, false, {}}),
    CaseName());

// The road of the events from the analysis filter in the server to the
// client, independent of the detector: the filter raises scripted events.
class ScriptedEvents : public PlayCheckServer {
 protected:
  static void SetUpTestSuite() {
    // Read by the filter in the server, which inherits this environment.
    setenv(kAnalysisScriptVariable, "FREEZE:0:3000000;BLACK:5000000:6000000;BLACK:15000000:16000000", 1);
    PlayCheckServer::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    PlayCheckServer::TearDownTestSuite();
    unsetenv(kAnalysisScriptVariable);
  }
};

TEST_F(ScriptedEvents, ArriveAtTheClientInOrderOfTheirStart) {
  const TPlayCheckReport report = Check(ClipFile("mp4-h264-aac.mp4"), true, true, true);
  ASSERT_TRUE(report.Succeeded()) << FormatPlayCheckReport(report);
  ASSERT_EQ(report.events.size(), 3u) << FormatPlayCheckReport(report);
  EXPECT_EQ(FormatPlayCheckReport(report).find("EVENT\tFREEZE\t0\t3000000\n"
                                               "EVENT\tBLACK\t5000000\t6000000\n"
                                               "EVENT\tBLACK\t15000000\t16000000\n"),
            FormatPlayCheckReport(report).find("EVENT\t"));
}

TEST_F(ScriptedEvents, OfADisabledKindStayAway) {
  const TPlayCheckReport report = Check(ClipFile("mp4-h264-aac.mp4"), true, true, false);
  ASSERT_TRUE(report.Succeeded()) << FormatPlayCheckReport(report);
  ASSERT_EQ(report.events.size(), 2u);
  EXPECT_TRUE(report.events[0].black && report.events[1].black);
}

// Bad input: each fails with a clear result, nothing hangs, and the same
// server serves the next file.
class BadInput : public PlayCheckServer {
 protected:
  std::string Scratch(const std::string& name) { return sandbox_->Folder() + "/" + name; }

  void ExpectFailureAndRecovery(const std::string& file) {
    const auto started = std::chrono::steady_clock::now();
    const TPlayCheckReport report = Check(file, true, false, false, 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(FAILED(report.result)) << FormatPlayCheckReport(report);
    EXPECT_FALSE(report.Succeeded());
    EXPECT_FALSE(report.failure.empty());
    ExpectTheSameServerAnswers();
  }

  static void ExpectTheSameServerAnswers() {
    ComPtr<IDSVantorix> validator;
    ASSERT_EQ(CoGetClassObject(CLSID_DSVantorixOP, CLSCTX_LOCAL_SERVER, nullptr, IDSVantorix::kIID,
                               reinterpret_cast<void**>(validator.ReleaseAndGetAddressOf())),
              S_OK);
    uint32_t pid = 0;
    ASSERT_EQ(validator->GetProcessID(&pid), S_OK);
    EXPECT_EQ(pid, serverPid_);
  }
};

TEST_F(BadInput, AFileThatIsNotMedia) {
  std::ofstream(Scratch("notes.mp4")) << "These are not the frames you are looking for.\n";
  ExpectFailureAndRecovery(Scratch("notes.mp4"));
  ExpectTheServerServesTheNextFile();
}

// A RenderFile that failed inside the graph leaves nothing behind that
// would fail the next file.
TEST_F(BadInput, TheServerServesTheNextFileAfterADamagedClip) {
  ExpectFailureAndRecovery(ClipFile("damaged.mp4"));
  ExpectTheServerServesTheNextFile();
}

TEST_F(BadInput, ADamagedClip) { ExpectFailureAndRecovery(ClipFile("damaged.mp4")); }

TEST_F(BadInput, ADirectory) { ExpectFailureAndRecovery(sandbox_->Folder()); }

TEST_F(BadInput, AFifo) {
  ASSERT_EQ(mkfifo(Scratch("pipe.mp4").c_str(), 0600), 0);
  ExpectFailureAndRecovery(Scratch("pipe.mp4"));
}

TEST_F(BadInput, AFileThatDoesNotExist) { ExpectFailureAndRecovery(Scratch("gone.mp4")); }

// A file removed while it plays: the graph holds it open, so the check ends
// as the file would have; what matters is that it ends and the server goes on.
TEST_F(BadInput, AFileDeletedDuringPlayback) {
  const std::string copy = Scratch("doomed.mp4");
  std::filesystem::copy_file(ClipFile("mp4-h264-aac.mp4"), copy);
  std::thread remover([&] {
    std::this_thread::sleep_for(500ms);
    std::filesystem::remove(copy);
  });
  const auto started = std::chrono::steady_clock::now();
  const TPlayCheckReport report = Check(copy, false, false, false, 20s);
  remover.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(report.Succeeded() || FAILED(report.result)) << FormatPlayCheckReport(report);
  ExpectTheSameServerAnswers();
}

// ---------------------------------------------------------------------------
// The program. Each test has a world of its own: the program ends the server
// it used.

class VxPlayCheckProgram : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sandbox_.Open(VX_DSVANTORIX_SERVER, VX_VIDEO_ANALYZE_FILTER), ""); }
  void TearDown() override { sandbox_.Close(); }

  static std::vector<std::string> Lines(const std::string& output, const std::string& key) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(key + "\t", 0) == 0) lines.push_back(line.substr(key.size() + 1));
    }
    return lines;
  }

  TPlaybackSandbox sandbox_;
};

struct ProgramCase {
  const char* name;
  std::vector<std::string> arguments;  // the file last
  int status;
  std::vector<std::string> expected;  // "KEY\tvalue" lines the output holds, in this order
};

class VxPlayCheckRuns : public VxPlayCheckProgram, public testing::WithParamInterface<ProgramCase> {};

TEST_P(VxPlayCheckRuns, PrintOneFactALineAndExitWithTheOutcome) {
  const ProgramCase& c = GetParam();
  std::vector<std::string> arguments = c.arguments;
  arguments.back() = ClipFile(arguments.back());
  const ProgramRun run = RunProgram(VX_PLAYCHECK_PROGRAM, arguments);
  EXPECT_EQ(run.status, c.status) << run.output;
  size_t from = 0;
  for (const std::string& line : c.expected) {
    const size_t at = run.output.find(line + "\n", from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << run.output;
    from = at + line.size();
  }
  EXPECT_EQ(Lines(run.output, "RESULT").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VxPlayCheckRuns,
    testing::Values(
        ProgramCase{"BlackSecondUnclocked",
                    {"--no-clock", "--black", "black-second.mp4"},
                    0,
                    {"FILETYPE\t4", "DURATION\t20000000", "PROGRESS\t100.00", "EVENT\tBLACK\t10000000\t20000000",
                     "RESULT\t0x00000000"}},
        ProgramCase{"FrozenSecondWithTheClock",
                    {"--freeze", "--timeout", "20", "frozen-second.mp4"},
                    0,
                    {"FILETYPE\t4", "PROGRESS\t100.00", "EVENT\tFREEZE\t9000000\t20000000", "RESULT\t0x00000000"}},
        ProgramCase{"TransportStream", {"--no-clock", "ts-mpeg2-mp2.ts"}, 0, {"FILETYPE\t3", "RESULT\t0x00000000"}},
        ProgramCase{"DamagedClip", {"--no-clock", "--timeout", "15", "damaged.mp4"}, 1, {"FILETYPE\t4"}},
        // Played to no end: no frame decodes, with the clock as without, also
        // where a subtitle stream would start the position.
        ProgramCase{"UndecodableVideoUnclocked",
                    {"--no-clock", "--timeout", "15", "mp4-h264-undecodable.mp4"},
                    1,
                    {"FILETYPE\t4", "RESULT\t0x80004005"}},
        ProgramCase{"UndecodableVideoWithTheClock",
                    {"--timeout", "15", "mp4-h264-undecodable.mp4"},
                    1,
                    {"FILETYPE\t4", "RESULT\t0x80004005"}},
        ProgramCase{"UndecodableVideoBesideASubtitle",
                    {"--timeout", "15", "mp4-undecodable-text.mp4"},
                    1,
                    {"FILETYPE\t4", "RESULT\t0x80004005"}},
        // An encrypted video track is video nothing decodes, not data: the
        // clear audio beside it does not pass the file.
        ProgramCase{"EncryptedVideoBesideClearAudio",
                    {"--no-clock", "mov-encrypted-video.mov"},
                    1,
                    {"FILETYPE\t4", "RESULT\t0x80040218"}},
        // The in-process build's calls run on the program's own threads: the
        // time-out bounds them all the same.
        ProgramCase{"InProcessOutOfTime",
                    {"--in-process", "--timeout", "1", "mxf-mpeg2-pcm.mxf"},
                    1,
                    {"RESULT\t0x8001011F"}},
        ProgramCase{"InProcessBuild",
                    {"--in-process", "--no-clock", "mp4-h264-aac.mp4"},
                    0,
                    {"FILETYPE\t4", "DURATION\t20000000", "PROGRESS\t100.00", "RESULT\t0x00000000"}}),
    CaseName());

// Every clip, through the program: to its end, with the file's duration.
class VxPlayCheckClips : public VxPlayCheckProgram, public testing::WithParamInterface<ClipFacts> {};

TEST_P(VxPlayCheckClips, PlayToTheEndWithTheDurationOfTheFile) {
  const ClipFacts& clip = GetParam();
  const ProgramRun run = RunProgram(VX_PLAYCHECK_PROGRAM, {"--no-clock", ClipFile(clip.file)});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Lines(run.output, "RESULT"), std::vector<std::string>{"0x00000000"});
  EXPECT_EQ(Lines(run.output, "PROGRESS"), std::vector<std::string>{"100.00"});
  const std::vector<std::string> duration = Lines(run.output, "DURATION");
  ASSERT_EQ(duration.size(), 1u);
  const REFERENCE_TIME frame = clip.videoFrames > 0 ? clip.duration / clip.videoFrames : 100000;
  EXPECT_NEAR(std::stod(duration[0]), static_cast<double>(clip.duration), static_cast<double>(frame));
}

INSTANTIATE_TEST_SUITE_P(Clips, VxPlayCheckClips, testing::ValuesIn(Clips()), FileCaseName());

// The process `parent` started as `name`, or 0.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  const std::vector<pid_t> children = LiveChildrenRunning(parent, name);
  return children.empty() ? 0 : children.front();
}

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The server stops in the middle of the check: the program still ends
// within its time-out and the allowance for ending the check (a second in
// all), with a failing result, and ends the server it started. Before, each
// call after the first that hung waited the whole time-out again.
// What starting and ending the program may add under load to a run bounded
// by its time-out; far less than a second time-out.
constexpr auto kStartAndExit = 1500ms;

// The program checking a clip within `timeout`; `server` gets its first
// DSVantorixOP child (its server, or the registration of it) once there,
// and `thenWhileRunning` runs after that.
ProgramRun RunWithTimeOut(std::chrono::seconds timeout, pid_t& server,
                          const std::function<void()>& thenWhileRunning = {}) {
  return RunProgram(VX_PLAYCHECK_PROGRAM, {"--timeout", std::to_string(timeout.count()), ClipFile("mp4-h264-aac.mp4")},
                    90s, [&](pid_t program) {
                      ASSERT_TRUE(Eventually([&] { return (server = ChildNamed(program, "DSVantorixOP")) != 0; }));
                      if (thenWhileRunning) thenWhileRunning();
                    });
}

TEST_F(VxPlayCheckProgram, EndsWithinItsTimeOutWhenTheServerStopsMidPlay) {
  constexpr auto kTimeout = 3s;
  const std::string socket = vxcom::ClassSocketPath(sandbox_.Folder() + "/run/korbelt-com", CLSID_DSVantorixOP);
  pid_t server = 0;
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = RunWithTimeOut(kTimeout, server, [&] {
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(socket); }));
    std::this_thread::sleep_for(500ms);  // into the check; where exactly does not matter
    ASSERT_EQ(kill(server, SIGSTOP), 0);
  });
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.status, 1) << run.output << run.errors;
  // Whichever call meets the stopped server (a sanitizer build may still be
  // configuring the validator), its time-out is the result: the calls after
  // it, which answer that the server is gone, do not replace it.
  EXPECT_EQ(Lines(run.output, "RESULT"), std::vector<std::string>{"0x8001011F"}) << run.output << run.errors;
  EXPECT_LT(took, kTimeout + 1s + kStartAndExit);
  ASSERT_NE(server, 0);
  EXPECT_TRUE(Eventually([&] { return Ended(server); })) << "the program started the server: it ends it";
  if (!Ended(server)) kill(server, SIGKILL);
}

// A demultiplexer that never presents a stream and never ends (a test
// plug-in's, which takes files beginning with "VXSTALL") holds the build
// until the build's own deadline, past the check's time-out. In process the
// program ends all the same within a second of the time-out; out of process
// too, but for what starting and ending the program and its server add.
TEST_F(VxPlayCheckProgram, ADemultiplexerThatNeverPresentsAStreamEndsWithTheTimeOut) {
  constexpr auto kTimeout = 2s;
  const std::string file = sandbox_.Folder() + "/stalling.bin";
  std::ofstream(file, std::ios::binary) << "VXSTALL" << std::string(8192, '\0');
  const std::vector<std::string> plugins{std::string("GST_PLUGIN_PATH=") + VX_TEST_GST_PLUGINS};
  for (const bool inProcess : {true, false}) {
    std::vector<std::string> arguments{"--timeout", std::to_string(kTimeout.count()), file};
    if (inProcess) arguments.insert(arguments.begin(), "--in-process");
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram(VX_PLAYCHECK_PROGRAM, arguments, 30s, {}, plugins);
    const auto took = std::chrono::steady_clock::now() - started;
    const char* mode = inProcess ? "in process\n" : "out of process\n";
    EXPECT_EQ(run.status, 1) << mode << run.output << run.errors;
    EXPECT_EQ(Lines(run.output, "RESULT"), std::vector<std::string>{"0x8001011F"}) << mode << run.output << run.errors;
    EXPECT_LT(took, kTimeout + 1s + (inProcess ? 0ms : kStartAndExit)) << mode;
  }
}

// A client of the server in this process, as vxplaycheck is one: the
// shutdown flag made, the validator created and configured.
class TTestClient {
 public:
  TTestClient() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoSetTimeouts({20000, 30000});
    EXPECT_EQ(CreateDestroyFlag(), S_OK);
    ComPtr<IDSVantorix> validator;
    EXPECT_EQ(TPlayCheckClient::Create(false, validator), S_OK);
    if (!validator) return;
    EXPECT_EQ(validator->GetProcessID(&server), S_OK);
    client = std::make_unique<TPlayCheckClient>(validator);
    TPlayCheckOptions options;
    options.noClock = true;
    EXPECT_EQ(client->Configure(options), S_OK);
  }
  ~TTestClient() {
    client = nullptr;
    CoUninitialize();
  }

  // The deadline passes exactly at the call that ends the server.
  HRESULT ShutDownPastTheDeadline() {
    CoSetTimeouts({20000, 30000, std::chrono::steady_clock::now()});
    const HRESULT result = client->ShutDown();
    CoSetTimeouts({20000, 30000});
    return result;
  }

  std::unique_ptr<TPlayCheckClient> client;
  uint32_t server = 0;
};

int32_t ShutdownFlagValue() {
  std::string path;
  std::unique_ptr<TDestroyFlagView> view;
  TDestroyFlagView::TStage stage;
  if (FAILED(DestroyFlagPath(path)) || TDestroyFlagView::Open(path, geteuid(), view, stage) != 0) return -1;
  return view->Value();
}

struct NextCheckCase {
  const char* name;
  std::vector<std::string> arguments;  // before the file
};

// The deadline passes exactly at the call that ends the server: the client
// gives the server up, ends it (it started it and holds it alone) and leaves
// no request in the shutdown flag; the next check, by a server or in
// process, plays its file whole.
TEST_F(VxPlayCheckProgram, TheNextCheckRunsAfterACheckWhoseDeadlinePassedAtTheShutdownCall) {
  const NextCheckCase cases[] = {{"by a server", {"--no-clock"}}, {"in process", {"--in-process", "--no-clock"}}};
  for (const NextCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TTestClient first;
      ASSERT_TRUE(first.client);
      const TPlayCheckReport report =
          first.client->Check(ClipFile("mp4-h264-aac.mp4"), std::chrono::steady_clock::now() + 30s);
      EXPECT_TRUE(report.Succeeded()) << FormatPlayCheckReport(report);
      EXPECT_EQ(first.ShutDownPastTheDeadline(), S_OK);
      EXPECT_TRUE(Eventually([&] { return Ended(static_cast<pid_t>(first.server)); }));
      EXPECT_EQ(ShutdownFlagValue(), 0);
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(ClipFile("mp4-h264-aac.mp4"));
    const ProgramRun run = RunProgram(VX_PLAYCHECK_PROGRAM, arguments);
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(Lines(run.output, "PROGRESS"), std::vector<std::string>{"100.00"}) << run.output;
  }
}

// The settings store held by another program in a write transaction: the
// server's registration waits for it. The program still ends within its
// time-out and a second, with the registration stopped.
TEST(VxPlayCheckOnAFreshAccount, ARegistrationThatHangsEndsWithTheTimeOut) {
  constexpr auto kTimeout = 1s;
  TPlaybackSandbox sandbox;
  ASSERT_EQ(sandbox.OpenFresh(), "");
  // An account whose store is in use, with nothing of the validator in it.
  ASSERT_TRUE(TRegistryStore::CurrentUser().WriteString("Software\\Other", "", "in use"));
  sqlite3* store = nullptr;
  ASSERT_EQ(sqlite3_open(TRegistryStore::DatabasePath().c_str(), &store), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(store, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  pid_t registering = 0;
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = RunWithTimeOut(kTimeout, registering);
  const auto took = std::chrono::steady_clock::now() - started;
  sqlite3_exec(store, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(store);
  EXPECT_EQ(run.status, 1);
  EXPECT_LT(took, kTimeout + 1s + kStartAndExit);
  EXPECT_EQ(run.output, "RESULT\t0x80040154\n");
  EXPECT_NE(run.errors.find("still registering at the time-out"), std::string::npos) << run.errors;
  EXPECT_NE(registering, 0);
  EXPECT_TRUE(Ended(registering)) << "the registration is stopped";
  sandbox.Close();
}

// A fresh account: nothing registered, or the server's class left pointing
// at a program that is gone. The program registers the server that ships
// beside it and plays the clip whole, with no other command before it.
TEST(VxPlayCheckOnAFreshAccount, PlaysTheClipWholeWithNoOtherCommandBeforeIt) {
  const std::vector<std::pair<const char*, bool>> cases = {{"nothing registered", false},
                                                           {"registered to a program that is gone", true}};
  for (const auto& [name, stale] : cases) {
    SCOPED_TRACE(name);
    TPlaybackSandbox sandbox;
    ASSERT_EQ(sandbox.OpenFresh(), "");
    if (stale) {
      const vxcom::TRegistryScript script = vxcom::ClassScript(
          {GuidToString(CLSID_DSVantorixOP), "DSVantorix Class", "", "", "", "", vxcom::TServerKind::LocalServer});
      ASSERT_EQ(vxcom::RegisterScript(script, {{"MODULE", "\"" + sandbox.Folder() + "/gone/DSVantorixOP\""}}), S_OK);
    }
    const ProgramRun run = RunProgram(VX_PLAYCHECK_PROGRAM, {"--no-clock", ClipFile("mp4-h264-aac.mp4")});
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("PROGRESS\t100.00\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("RESULT\t0x00000000\n"), std::string::npos) << run.output;
    sandbox.Close();
  }
}

// Nothing could be created: no file was looked at, so the result alone, and
// on the error output what to do.
TEST(VxPlayCheckOnAFreshAccount, WithoutTheServerBesideItPrintsTheResultAloneAndWhatToDo) {
  TPlaybackSandbox sandbox;
  ASSERT_EQ(sandbox.OpenFresh(), "");
  const std::filesystem::path alone = std::filesystem::path(sandbox.Folder()) / "alone" / "vxplaycheck";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(VX_PLAYCHECK_PROGRAM, alone);
  const ProgramRun run = RunProgram(alone.string(), {"--no-clock", ClipFile("mp4-h264-aac.mp4")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "RESULT\t0x80040154\n");
  EXPECT_NE(run.errors.find("DSVantorixOP -RegServer"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(alone.parent_path().string()), std::string::npos) << run.errors;
  sandbox.Close();
}

TEST_F(VxPlayCheckProgram, RefusesAWrongCommandLine) {
  const ProgramRun run = RunProgram(VX_PLAYCHECK_PROGRAM, {"--sideways", ClipFile("mp4-h264-aac.mp4")});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.output.empty()) << "the usage goes to the error output";
}

}  // namespace
