#include "tools/vxplaycheck/PlayCheckClient.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <thread>
#include <tuple>

#include "tools/vxplaycheck/StockPreferences.h"


namespace {

std::string Line(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

std::string FormatPlayCheckReport(const TPlayCheckReport& report) {
  std::string lines = Line("FILETYPE\t%" PRId32 "\n", report.fileType);
  lines += Line("DURATION\t%" PRId64 "\n", report.duration);
  lines += Line("POSITION\t%" PRId64 "\n", report.position);
  lines += Line("PROGRESS\t%.2f\n", report.progress);
  for (size_t i = 0; i < report.renderers.size(); ++i) {
    const TRendererFacts& renderer = report.renderers[i];
    lines += Line("RENDERER\t%zu\t%" PRId32 "\t%" PRId32 "\t%.2f\n", i, renderer.drawn, renderer.dropped,
                  renderer.avgFrameRate / 100.0);
  }
  for (const TAnalysisFact& event : report.events) {
    lines += Line("EVENT\t%s\t%" PRId64 "\t%" PRId64 "\n", event.black ? "BLACK" : "FREEZE", event.start, event.end);
  }
  return lines + FormatPlayCheckResult(report.result);
}

std::string FormatPlayCheckResult(HRESULT result) { return Line("RESULT\t0x%08" PRIX32 "\n", static_cast<uint32_t>(result)); }

HRESULT TPlayCheckClient::Create(bool inProcess, ComPtr<IDSVantorix>& validator) {
  void** out = reinterpret_cast<void**>(validator.ReleaseAndGetAddressOf());
  // The local server offers its one validator as the class object itself (no
  // factory), so that every client reaches the same object; the in-process
  // build makes a new one through its factory.
  const HRESULT created = inProcess
                              ? CoCreateInstance(CLSID_DSVantorixIP, nullptr, CLSCTX_INPROC_SERVER, IDSVantorix::kIID, out)
                              : CoGetClassObject(CLSID_DSVantorixOP, CLSCTX_LOCAL_SERVER, nullptr, IDSVantorix::kIID, out);
  if (FAILED(created)) return created;
  return validator->InitValidator();
}

TPlayCheckClient::TPlayCheckClient(ComPtr<IDSVantorix> validator, TPlayCheckPacing pacing)
    : validator_(std::move(validator)), pacing_(pacing) {}

HRESULT TPlayCheckClient::Configure(const TPlayCheckOptions& options) {
  HRESULT result = FillPreferenceLists();
  if (FAILED(result)) return result;
  const HRESULT switches[] = {
      validator_->SetDecodeVideoStreams(1),
      validator_->SetDecodeAudioStreams(1),
      validator_->SetRenderVideoStreams(1),
      // Unclocked playback needs the audio renderer out of the graph: it
      // would pace the graph by its device.
      validator_->SetRenderAudioStreams(options.noClock ? 0 : 1),
      validator_->SetFastRender(options.noClock ? 1 : 0),
  };
  for (HRESULT set : switches) {
    if (FAILED(set)) return set;
  }
  if (FAILED(result = ConfigureDetection(options.black, black_, &IVXBlackFrameDetectionControl::SetBlackFrameDetectionEnabled,
                                         &IVXBlackFrameDetectionControl::SetBlackAnalysisCallback)) ||
      FAILED(result = ConfigureDetection(options.freeze, freeze_,
                                         &IVXFreezeFrameDetectionControl::SetFreezeFrameDetectionEnabled,
                                         &IVXFreezeFrameDetectionControl::SetFreezeAnalysisCallback))) {
    return result;
  }
  return S_OK;
}

template <class Control>
HRESULT TPlayCheckClient::ConfigureDetection(bool enable, ComPtr<Control>& control,
                                             HRESULT (Control::*setEnabled)(int32_t),
                                             HRESULT (Control::*setCallback)(uint32_t, uint32_t, IVXAnalysisCallback*)) {
  control = nullptr;
  const HRESULT found = validator_.As(control);
  // A build without detection is fine as long as none is asked of it; any
  // other failure (a call that timed out) is the configuration's own.
  if (FAILED(found)) return enable || found != E_NOINTERFACE ? found : S_OK;
  HRESULT result = (control.Get()->*setEnabled)(enable ? 1 : 0);
  // The validator routes the events into its own queue whatever callback is given.
  if (SUCCEEDED(result) && enable) result = (control.Get()->*setCallback)(0, 0, nullptr);
  return result;
}

HRESULT TPlayCheckClient::FillPreferenceLists() {
  for (const TPreferenceRow& row : StockPreferences()) {
    uint32_t count = 0;
    HRESULT result = validator_->GetFiltersCount(row.filterType, &count);
    // A list that already holds entries (an earlier Configure) is left as it is.
    if (SUCCEEDED(result) && count == 0) result = validator_->AddFilter(row.filterType, row.filter);
    if (FAILED(result)) return result;
  }
  return S_OK;
}

TPlayCheckReport TPlayCheckClient::Check(const std::string& file, std::chrono::steady_clock::time_point deadline) {
  TPlayCheckReport report;
  // Events left from an earlier file are not this file's.
  std::vector<TAnalysisFact> earlier;
  DrainEvents(earlier);
  report.result = validator_->RenderFile(file.c_str());
  if (FAILED(report.result)) {
    report.failure = "the validator cannot build a graph for the file";
    validator_->EjectFile();
    return report;
  }
  report.result = validator_->GetMediaDuration(&report.duration);
  if (SUCCEEDED(report.result)) report.result = Play(deadline, report);
  ReadRenderers(report);
  if (SUCCEEDED(report.result)) report.result = CheckEveryVideoDrew(report);
  const HRESULT stopped = validator_->Stop();
  const HRESULT ejected = validator_->EjectFile();
  // Events raised up to the end of the stream arrive by the time the graph stopped.
  DrainEvents(report.events);
  if (SUCCEEDED(report.result)) report.result = FAILED(stopped) ? stopped : ejected;
  // Each queue is in raising order; merged, the events go by their start
  // (then end, black before freeze), whichever poll brought them.
  std::stable_sort(report.events.begin(), report.events.end(), [](const TAnalysisFact& a, const TAnalysisFact& b) {
    return std::tuple(a.start, a.end, !a.black) < std::tuple(b.start, b.end, !b.black);
  });
  return report;
}

HRESULT TPlayCheckClient::Play(std::chrono::steady_clock::time_point deadline, TPlayCheckReport& report) {
  HRESULT result = validator_->Play();
  if (FAILED(result)) return result;
  auto lastMove = std::chrono::steady_clock::now();
  int64_t lastPosition = -1;
  for (;;) {
    if (FAILED(result = validator_->GetMediaPosition(&report.position))) return result;
    if (FAILED(result = validator_->GetProgress(&report.progress))) return result;
    DrainEvents(report.events);
    if (report.progress >= 100.0) return S_OK;
    const auto now = std::chrono::steady_clock::now();
    if (report.position != lastPosition) {
      lastPosition = report.position;
      lastMove = now;
    }
    if (now >= deadline) {
      report.failure = "the playback did not end within the time-out";
      return RPC_E_TIMEOUT;
    }
    if (now - lastMove >= pacing_.stall) {
      report.failure = "the playback stopped short of the end";
      return E_FAIL;
    }
    std::this_thread::sleep_for(pacing_.poll);
  }
}

HRESULT TPlayCheckClient::CheckEveryVideoDrew(TPlayCheckReport& report) {
  for (size_t i = 0; i < report.renderers.size(); ++i) {
    if (report.renderers[i].drawn > 0) continue;
    report.failure = "video renderer " + std::to_string(i) + " drew no frame: its stream was not played";
    return E_FAIL;
  }
  return S_OK;
}

void TPlayCheckClient::DrainEvents(std::vector<TAnalysisFact>& events) {
  uint32_t owner = 0, streamType = 0, channel = 0, eventType = 0, flags = 0;
  int64_t start = 0, end = 0;
  while (black_ && black_->GetNextBFDAnalysisEvent(&owner, &streamType, &channel, &eventType, &start, &end, &flags) ==
                       S_OK) {
    events.push_back(TAnalysisFact{true, start, end});
  }
  while (freeze_ && freeze_->GetNextFFDAnalysisEvent(&owner, &streamType, &channel, &eventType, &start, &end,
                                                     &flags) == S_OK) {
    events.push_back(TAnalysisFact{false, start, end});
  }
}

void TPlayCheckClient::ReadRenderers(TPlayCheckReport& report) {
  uint32_t count = 0;
  if (FAILED(validator_->GetVideoWindowsCount(&count))) return;
  for (uint32_t i = 0; i < count; ++i) {
    // The windows are taken and let go: this client shows no pictures.
    ComPtr<IVideoWindow> window;
    validator_->GetVideoWindow(i, window.ReleaseAndGetAddressOf());
    TRendererFacts facts;
    validator_->get_FramesDrawn(i, &facts.drawn);
    validator_->get_FramesDroppedInRenderer(i, &facts.dropped);
    validator_->get_AvgFrameRate(i, &facts.avgFrameRate);
    report.renderers.push_back(facts);
  }
}

HRESULT TPlayCheckClient::ShutDown() {
  const HRESULT result = validator_->ShutDownProcess();
  validator_ = nullptr;
  black_ = nullptr;
  freeze_ = nullptr;
  // The call never returns from a server that ended; a server that does not
  // answer it in time is given up (and ended, when it is ours alone).
  return result == RPC_E_DISCONNECTED || result == RPC_E_TIMEOUT ? S_OK : result;
}
