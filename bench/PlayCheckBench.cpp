// Speed of a check by playback without the clock: a 1080p H.264 clip played
// through the local server as vxplaycheck --no-clock plays it. The figure
// "realtime" is the clip's duration over the wall time of a check: how many
// times faster than real time the validator works.
//
// The clip is PLAYCHECK_BENCH_CLIP when set, else made here with ffmpeg
// (10 seconds of 1920x1080, 25 frames a second); without either the
// benchmark is skipped.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"
#include "tests/playback/PlaybackSandbox.h"

namespace {

// Makes the clip in `folder` with ffmpeg; empty when that is not possible.
std::string MakeClip(const std::string& folder) {
  const std::string clip = folder + "/bench-1080p.mp4";
  const ProgramRun run = RunProgram("/usr/bin/ffmpeg",
                                    {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=1920x1080:rate=25:duration=10", "-c:v", "libx264", "-preset",
                                     "veryfast", "-pix_fmt", "yuv420p", clip},
                                    std::chrono::seconds(300));
  return run.status == 0 ? clip : std::string();
}

void BM_CheckWithoutClock1080p(benchmark::State& state) {
  TPlaybackSandbox sandbox;
  const std::string opened = sandbox.Open(VX_DSVANTORIX_SERVER, VX_VIDEO_ANALYZE_FILTER);
  if (!opened.empty()) {
    state.SkipWithError(opened.c_str());
    return;
  }
  const char* given = std::getenv("PLAYCHECK_BENCH_CLIP");
  const std::string clip = given ? std::string(given) : MakeClip(sandbox.Folder());
  if (clip.empty()) {
    sandbox.Close();
    state.SkipWithError("no clip: set PLAYCHECK_BENCH_CLIP or install ffmpeg");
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

}  // namespace
