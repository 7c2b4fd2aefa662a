#pragma once
// A client of the playback validator: creates it (its local server, or its
// in-process build), fills its preference lists with the stock filters, sets
// its switches and detection settings, and checks files by playing them:
// RenderFile, duration, Play, polling position, progress and the event
// queues until the end or the deadline, the video windows and renderer
// figures, Stop and EjectFile. Every wait is bounded by the deadline; the
// calls themselves by the COM layer's time-outs (CoSetTimeouts).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ExternalPlugins/DSVantorixOP/DSVantorixClassIds.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorixInterfaces.h"
#include "tools/vxplaycheck/PlayCheckOptions.h"


struct TRendererFacts {
  int32_t drawn = 0;
  int32_t dropped = 0;
  int32_t avgFrameRate = 0;  // frames per 100 seconds, as the renderer counts it
};

struct TAnalysisFact {
  bool black = true;  // else freeze
  int64_t start = 0;
  int64_t end = 0;
};

// What a check found; `result` is the last HRESULT that decided it.
struct TPlayCheckReport {
  int32_t fileType = -1;
  int64_t duration = 0;
  int64_t position = 0;
  double progress = 0;
  std::vector<TRendererFacts> renderers;
  std::vector<TAnalysisFact> events;
  HRESULT result = E_FAIL;
  std::string failure;  // why the check failed, for a person
  bool Succeeded() const { return SUCCEEDED(result) && progress >= 100.0; }
};

// The report as KEY<TAB>value lines: FILETYPE, DURATION, POSITION, PROGRESS,
// RENDERER per video renderer, EVENT per event in order, RESULT.
std::string FormatPlayCheckReport(const TPlayCheckReport& report);
// The RESULT line alone.
std::string FormatPlayCheckResult(HRESULT result);

// How often the client polls, and how long a position may stand still
// before the playback counts as stopped short of the end.
struct TPlayCheckPacing {
  std::chrono::milliseconds poll{20};
  std::chrono::milliseconds stall{5000};
};

class TPlayCheckClient {
 public:

  // Creates and initialises the validator; REGDB_E_CLASSNOTREG when the
  // asked build is not registered.
  static HRESULT Create(bool inProcess, ComPtr<IDSVantorix>& validator);

  explicit TPlayCheckClient(ComPtr<IDSVantorix> validator, TPlayCheckPacing pacing = {});

  // Preference lists, switches and detection settings; E_NOINTERFACE when
  // detection is asked of a build that has none.
  HRESULT Configure(const TPlayCheckOptions& options);
  // Plays `file` to its end, or until `deadline`, and ejects it.
  TPlayCheckReport Check(const std::string& file, std::chrono::steady_clock::time_point deadline);
  // Ends the server process (which answers RPC_E_DISCONNECTED, as it is
  // gone), or gives up a server that does not answer in time: the COM layer
  // then takes it away from later clients and ends it when this client
  // started it and no other client holds it. S_OK either way.
  HRESULT ShutDown();

 private:
  HRESULT FillPreferenceLists();
  // Enables or disables one detection; `control` is kept for polling its queue.
  template <class Control>
  HRESULT ConfigureDetection(bool enable, ComPtr<Control>& control, HRESULT (Control::*setEnabled)(int32_t),
                             HRESULT (Control::*setCallback)(uint32_t, uint32_t, IVXAnalysisCallback*));
  HRESULT Play(std::chrono::steady_clock::time_point deadline, TPlayCheckReport& report);
  void DrainEvents(std::vector<TAnalysisFact>& events);
  void ReadRenderers(TPlayCheckReport& report);
  // A video stream whose renderer drew no frame was not played: the check fails.
  static HRESULT CheckEveryVideoDrew(TPlayCheckReport& report);

  ComPtr<IDSVantorix> validator_;
  ComPtr<IVXBlackFrameDetectionControl> black_;
  ComPtr<IVXFreezeFrameDetectionControl> freeze_;
  const TPlayCheckPacing pacing_;
};
