// Speed of a check by playback without the clock: a 1080p H.264 clip played
// through the local server as vxplaycheck --no-clock plays it, beside
// GStreamer's own player (playbin into fake sinks, without the clock) on the
// same clip in the same run. The figure "realtime" is the clip's duration
// over the wall time of a play: how many times faster than real time each
// works; their ratio is the cost of the validator and our graph layer.
//
// The clip is PLAYCHECK_BENCH_CLIP when set, else made here once with ffmpeg
// (10 seconds of 1920x1080, 25 frames a second); without either the
// benchmarks are skipped.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"
#include "tests/playback/PlaybackSandbox.h"

namespace {

// The clip both benchmarks play, made once in a folder of its own that goes
// when the program ends.
class TBenchClip {
 public:
  TBenchClip() {
    if (const char* given = std::getenv("PLAYCHECK_BENCH_CLIP")) {
      path_ = given;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vxbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    const std::string clip = folder_ + "/bench-1080p.mp4";
    const ProgramRun run = RunProgram("/usr/bin/ffmpeg",
                                      {"-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=size=1920x1080:rate=25:duration=10", "-c:v", "libx264", "-preset",
                                       "veryfast", "-pix_fmt", "yuv420p", clip},
                                      std::chrono::seconds(300));
    if (run.status == 0) path_ = clip;
  }
  ~TBenchClip() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  TBenchClip(const TBenchClip&) = delete;
  TBenchClip& operator=(const TBenchClip&) = delete;

  // Empty when there is no clip.
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

const std::string& BenchClip() {
  static const TBenchClip clip;
  return clip.Path();
}

// Opens the sandbox the validator runs in; the benchmark is skipped when it cannot be.
bool OpenSandbox(TPlaybackSandbox& sandbox, benchmark::State& state) {
  const std::string opened = sandbox.Open(VX_DSVANTORIX_SERVER, VX_VIDEO_ANALYZE_FILTER);
  if (!opened.empty()) state.SkipWithError(opened.c_str());
  return opened.empty();
}

constexpr const char* kNoClip = "no clip: set PLAYCHECK_BENCH_CLIP or install ffmpeg";

void BM_CheckWithoutClock1080p(benchmark::State& state) {
  TPlaybackSandbox sandbox;
  if (!OpenSandbox(sandbox, state)) return;
  const std::string& clip = BenchClip();
  if (clip.empty()) {
    sandbox.Close();
    state.SkipWithError(kNoClip);
    return;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CreateDestroyFlag();
  ComPtr<IDSVantorix> validator;
  if (FAILED(TPlayCheckClient::Create(false, validator))) {
    state.SkipWithError("the validator cannot be created");
  } else {
    TPlayCheckClient client(validator);
    TPlayCheckOptions options;
    options.noClock = true;
    client.Configure(options);
    double clipSeconds = 0;
    for (auto _ : state) {
      const TPlayCheckReport report = client.Check(clip, std::chrono::steady_clock::now() + std::chrono::minutes(5));
      if (!report.Succeeded()) {
        state.SkipWithError(("the check failed: " + FormatPlayCheckReport(report)).c_str());
        break;
      }
      clipSeconds += static_cast<double>(report.duration) / 1e7;
    }
    state.counters["realtime"] = benchmark::Counter(clipSeconds, benchmark::Counter::kIsRate);
    client.ShutDown();
  }
  CoUninitialize();
  sandbox.Close();
}
BENCHMARK(BM_CheckWithoutClock1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A fake sink that takes every buffer at once, as the validator's renderers do without the clock.
GstElement* UnclockedSink() {
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  return sink;
}

// Plays `uri` with playbin to its end; the stream's duration in seconds, or a
// negative figure where it did not reach the end.
double PlayToTheEnd(const std::string& uri) {
  GstElement* player = gst_element_factory_make("playbin", nullptr);
  g_object_set(player, "uri", uri.c_str(), "video-sink", UnclockedSink(), "audio-sink", UnclockedSink(), nullptr);
  gst_pipeline_use_clock(GST_PIPELINE(player), nullptr);
  gst_element_set_state(player, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(player);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  double seconds = -1;
  gint64 duration = 0;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && gst_element_query_duration(player, GST_FORMAT_TIME, &duration))
    seconds = static_cast<double>(duration) / GST_SECOND;
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(player, GST_STATE_NULL);
  gst_object_unref(player);
  return seconds;
}

void BM_PlaybinWithoutClock1080p(benchmark::State& state) {
  const std::string& clip = BenchClip();
  if (clip.empty()) {
    state.SkipWithError(kNoClip);
    return;
  }
  gst_init(nullptr, nullptr);
  gchar* uri = gst_filename_to_uri(clip.c_str(), nullptr);
  double clipSeconds = 0;
  for (auto _ : state) {
    const double seconds = PlayToTheEnd(uri);
    if (seconds < 0) {
      state.SkipWithError("playbin did not play the clip to its end");
      break;
    }
    clipSeconds += seconds;
  }
  g_free(uri);
  state.counters["realtime"] = benchmark::Counter(clipSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaybinWithoutClock1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Files a demultiplexer finds little in, or a sniffer takes for another
// container: a transport stream and an MXF file cut short, and a fragmented
// MP4 (taken for a program stream). Each is checked by vxplaycheck out of
// process and in process, and played by playbin, in the same run: the check
// should take no more than twice the player's time.
struct TDamagedFile {
  const char* name;
  const char* clip;  // of the committed clips
  int64_t keptBytes;  // 0: the whole clip
};

constexpr TDamagedFile kDamagedFiles[] = {{"ts-cut-2500.ts", "ts-mpeg2-mp2.ts", 2500},
                                           {"mxf-cut-40000.mxf", "mxf-mpeg2-pcm.mxf", 40000},
                                           {"mp4-fragmented.mp4", "mp4-fragmented.mp4", 0}};

// The file of `index`, made once in a folder that goes when the program ends.
class TDamagedFolder {
 public:
  TDamagedFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxbench-XXXXXX").string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
    for (const TDamagedFile& file : kDamagedFiles) {
      const std::filesystem::path source = std::filesystem::path(VX_DSHOW_TEST_DATA) / file.clip;
      const std::filesystem::path target = std::filesystem::path(folder_) / file.name;
      std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
      if (file.keptBytes > 0) std::filesystem::resize_file(target, static_cast<uintmax_t>(file.keptBytes));
    }
  }
  ~TDamagedFolder() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  TDamagedFolder(const TDamagedFolder&) = delete;
  TDamagedFolder& operator=(const TDamagedFolder&) = delete;
  std::string Path(int64_t index) const { return folder_ + "/" + kDamagedFiles[index].name; }

 private:
  std::string folder_;
};

const TDamagedFolder& DamagedFolder() {
  static const TDamagedFolder folder;
  return folder;
}

// Arguments: the file's index, and 1 for the in-process build.
void BM_CheckDamagedFile(benchmark::State& state) {
  TPlaybackSandbox sandbox;
  if (!OpenSandbox(sandbox, state)) return;
  const std::string file = DamagedFolder().Path(state.range(0));
  std::vector<std::string> arguments{"--no-clock", "--timeout", "30", file};
  if (state.range(1) == 1) arguments.insert(arguments.begin(), "--in-process");
  state.SetLabel(kDamagedFiles[state.range(0)].name);
  for (auto _ : state) RunProgram(VX_PLAYCHECK_PROGRAM, arguments, std::chrono::seconds(60));
  sandbox.Close();
}
BENCHMARK(BM_CheckDamagedFile)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// GStreamer's player as a program, as vxplaycheck is one: playbin into
// fake sinks that take every buffer at once.
void BM_PlaybinDamagedFile(benchmark::State& state) {
  constexpr const char* kPlayer = "/usr/bin/gst-launch-1.0";
  if (access(kPlayer, X_OK) != 0) {
    state.SkipWithError("no gst-launch-1.0 (gstreamer1.0-tools)");
    return;
  }
  gchar* uri = gst_filename_to_uri(DamagedFolder().Path(state.range(0)).c_str(), nullptr);
  const std::vector<std::string> arguments{"-q", "playbin", std::string("uri=") + uri, "video-sink=fakesink sync=false",
                                           "audio-sink=fakesink sync=false"};
  g_free(uri);
  state.SetLabel(kDamagedFiles[state.range(0)].name);
  for (auto _ : state) RunProgram(kPlayer, arguments, std::chrono::seconds(60));
}
BENCHMARK(BM_PlaybinDamagedFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
