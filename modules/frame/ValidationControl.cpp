#include "modules/frame/ValidationControl.h"

#include <cmath>

#include "common/ValidationUtils.h"
#include "modules/frame/SetupForm.h"
#include "platform/Clock.h"
#include "platform/GuardedCall.h"
#include "platform/Registry.h"

namespace {

TValidationSetting FrameRule(TFrameRule id, const char* name, TReportType type, bool typeEditable) {
  return {id, name, type, -1, name, typeEditable ? -1 : 0, -1};
}

const TValidationSetting kFrameValidationSettings[] = {
    FrameRule(frStartValidation, "Start validation information", rtInfo, false),
    FrameRule(frLoadingFile, "Loading file information", rtInfo, false),
    FrameRule(frUnloadingFile, "Unloading file information", rtInfo, false),
    FrameRule(frLoadingTimeout, "Loading timeout", rtError, true),
    FrameRule(frUnloadingTimeout, "Unloading timeout", rtError, true),
    FrameRule(frPlayTimeout, "Play timeout", rtError, true),
    FrameRule(frStopTimeout, "Stop timeout", rtError, true),
};

}  // namespace

std::span<const TValidationSetting> FrameValidationSettings() { return kFrameValidationSettings; }

double ClampProgress(double progress) {
  if (std::isnan(progress) || progress < 0.0) return 0.0;
  return progress > 100.0 ? 100.0 : progress;
}

// One command of the control object: what it posts, the time-out it waits
// for, the worker states that answer it, and what its time-out reports.
struct TValidationControl::TCommandWait {
  const char* Operation;
  TWorkerCommand Command;
  int32_t TValidationControl::*Timeout;
  TWorkerState SuccessState;
  TWorkerState FailureState;
  TFrameRule TimeoutRule;
  const char* TimeoutText;
};

// clang-format off
const TValidationControl::TCommandWait TValidationControl::kLoad{
    "LoadFile",   wcLoad,   &TValidationControl::loadTimeout_,   wsLoaded,   wsLoadFailed,   frLoadingTimeout,
    "Loading timeout."};
const TValidationControl::TCommandWait TValidationControl::kUnload{
    "UnloadFile", wcUnload, &TValidationControl::unloadTimeout_, wsUnloaded, wsUnloadFailed, frUnloadingTimeout,
    "Unloading timeout."};
const TValidationControl::TCommandWait TValidationControl::kPlay{
    "Play",       wcPlay,   &TValidationControl::playTimeout_,   wsPlaying,  wsPlayFailed,   frPlayTimeout,
    "Play timeout."};
const TValidationControl::TCommandWait TValidationControl::kStop{
    "Stop",       wcStop,   &TValidationControl::stopTimeout_,   wsStopped,  wsStopFailed,   frStopTimeout,
    "Stop timeout."};
// clang-format on

template <class Body>
HRESULT TValidationControl::Guarded(const char* operation, Body&& body) {
  return GuardedCall(parameters_.ControlClassName, operation, E_FAIL, std::forward<Body>(body));
}

TValidationControl::TValidationControl(const TModuleParameters& parameters) : parameters_(parameters) {
  GuardedCall(parameters_.ControlClassName, "Create", [&] {
    moduleName_ = parameters_.ModuleName;
    for (const TValidationSetting& record : FrameValidationSettings()) validationSettings_.AddItem(record);
    for (const TValidationSetting& record : parameters_.ModuleRules) validationSettings_.AddItem(record);
    validationSettings_.LoadFromRegistry(TRegistryStore::CurrentUser(), ValidationSettingsKey());
    LoadRegistry();
  });
}

TValidationControl::~TValidationControl() {
  GuardedCall(parameters_.ControlClassName, "Destroy", [&] {
    // The host's release waits for the worker no longer than a stop would: a worker still busy then (a step that
    // does not look at the request to give up) is let go and ends on its own.
    if (!FreeWorker(TDeadline(QueryPerformanceCounter(), stopTimeout_))) TValidationThread::Abandon(std::move(worker_));
    hostReport_ = nullptr;
    SaveRegistry();
    validationSettings_.SaveToRegistry(TRegistryStore::CurrentUser(), ValidationSettingsKey());
  });
}

std::string TValidationControl::ValidationSettingsKey() const {
  return std::string(parameters_.RegistryKey) + "ValidationSettings\\";
}

std::array<std::pair<const char*, int32_t*>, 4> TValidationControl::TimeoutFields() {
  return {{{"LOAD_FILE_TIMEOUT_MS", &loadTimeout_},
           {"UNLOAD_FILE_TIMEOUT_MS", &unloadTimeout_},
           {"PLAY_TIMEOUT_MS", &playTimeout_},
           {"STOP_TIMEOUT_MS", &stopTimeout_}}};
}

HRESULT TValidationControl::LoadRegistry() {
  return Guarded("LoadRegistry", [&] {
    TRegistryStore& store = TRegistryStore::CurrentUser();
    const std::string key = parameters_.RegistryKey;
    if (!store.CreateKey(key)) return S_OK;
    TRegistryTransaction transaction(store);
    for (const auto& [name, field] : TimeoutFields()) {
      *field = ReadIntegerOrWriteBack(store, key, name, *field).value_or(*field);
    }
    transaction.Commit();
    return S_OK;
  });
}

HRESULT TValidationControl::SaveRegistry() {
  return Guarded("SaveRegistry", [&] {
    TRegistryStore& store = TRegistryStore::CurrentUser();
    const std::string key = parameters_.RegistryKey;
    if (!store.CreateKey(key)) return S_OK;
    TRegistryTransaction transaction(store);
    for (const auto& [name, field] : TimeoutFields()) store.WriteInteger(key, name, *field);
    return transaction.Commit() ? S_OK : E_FAIL;
  });
}

HRESULT TValidationControl::Report(int32_t reportType, const std::string& msg, int32_t ruleID) {
  return validationSettings_.Report(parameters_.ModuleID, reportType, msg.c_str(), ruleID);
}

HRESULT TValidationControl::GetModuleName(const char** name) {
  return Guarded("GetModuleName", [&] {
    if (!name) return E_POINTER;
    *name = moduleName_.c_str();
    return S_OK;
  });
}

HRESULT TValidationControl::LoadFile(const char* fileName) {
  return Guarded("LoadFile", [&] {
    // A file the module cannot take is declined without a line: the host offers it to the next module.
    if (!fileName || !parameters_.IsModuleFile(fileName)) return E_FAIL;
    Report(rtInfo, "Start validation at " + DateTimeNowText(), frStartValidation);
    Report(rtInfo, std::string("Loading File: ") + fileName, frLoadingFile);
    const int64_t start = QueryPerformanceCounter();
    // The previous worker may still be busy with a step that timed out: waiting for it counts against the load.
    if (!FreeWorker(TimeoutSince(kLoad, start))) return TimeoutPath(kLoad);
    worker_ = std::make_unique<TValidationThread>(parameters_);
    if (hostReport_) {
      worker_->SetVantorixReport(hostReport_.Get());
      worker_->SetValidationSettings(&validationSettings_);
    }
    const TCommandResult result = RunCommand(kLoad, start, fileName);
    // A load its caller has given up on stops, so that it leaves nothing running.
    if (result == TCommandResult::TimedOut) worker_->CancelLoad();
    return ResultOf(result, kLoad);
  });
}

HRESULT TValidationControl::UnloadFile() {
  return Guarded("UnloadFile", [&] {
    if (!worker_) return E_FAIL;
    worker_->CancelLoad();
    const TCommandResult result = RunCommand(kUnload, QueryPerformanceCounter());
    // A worker that did not answer in time is kept: it is freed at the next load or at destruction.
    if (result != TCommandResult::TimedOut) worker_.reset();
    Report(rtInfo, "Unloading File.", frUnloadingFile);
    return ResultOf(result, kUnload);
  });
}

HRESULT TValidationControl::Play() {
  return Guarded("Play", [&] { return SimpleCommand(kPlay); });
}

HRESULT TValidationControl::Stop() {
  return Guarded("Stop", [&] {
    if (worker_) worker_->CancelLoad();
    return SimpleCommand(kStop);
  });
}

HRESULT TValidationControl::SimpleCommand(const TCommandWait& command) {
  if (!worker_) return E_FAIL;
  return ResultOf(RunCommand(command, QueryPerformanceCounter()), command);
}

HRESULT TValidationControl::GetMediaDuration(REFERENCE_TIME* duration) {
  return Guarded("GetMediaDuration", [&] {
    if (!duration) return E_POINTER;
    return worker_ ? worker_->GetMediaDuration(*duration) : E_FAIL;
  });
}

HRESULT TValidationControl::GetMediaPosition(REFERENCE_TIME* position) {
  return Guarded("GetMediaPosition", [&] {
    if (!position) return E_POINTER;
    return worker_ ? worker_->GetMediaPosition(*position) : E_FAIL;
  });
}

HRESULT TValidationControl::GetProgress(double* progress) {
  return Guarded("GetProgress", [&] {
    if (!progress) return E_POINTER;
    if (!worker_) return E_FAIL;
    double value = 0.0;
    const HRESULT result = worker_->GetProgress(value);
    *progress = ClampProgress(value);
    return result;
  });
}

HRESULT TValidationControl::Configure(HWND parentWindow) {
  return Guarded("Configure", [&] {
    RequireWidgetApplication();
    // The handle is the owner's window identifier; the widget of this process that has it, if any, is the parent.
    TSetupFrm form(parentWindow ? QWidget::find(static_cast<WId>(WindowIdOfHwnd(parentWindow))) : nullptr,
                   parameters_.SetupCaption);
    form.LoadTimeout = loadTimeout_;
    form.UnloadTimeout = unloadTimeout_;
    form.PlayTimeout = playTimeout_;
    form.StopTimeout = stopTimeout_;
    // The list itself: rule edits confirmed in the rule editor stay even when this dialog is cancelled.
    form.ValidationSettings = &validationSettings_;
    if (form.exec() == QDialog::Accepted) {
      loadTimeout_ = form.LoadTimeout;
      unloadTimeout_ = form.UnloadTimeout;
      playTimeout_ = form.PlayTimeout;
      stopTimeout_ = form.StopTimeout;
    }
    return S_OK;
  });
}

HRESULT TValidationControl::GetVideoWindowsCount(int32_t* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT TValidationControl::GetVideoWindow(int32_t /*index*/, IVideoWindow** window) {
  if (window) *window = nullptr;
  return E_NOTIMPL;
}

HRESULT TValidationControl::SetVantorixReport(IVantorixReport* report) {
  return Guarded("SetVantorixReport", [&] {
    if (!report) {
      WriteCallFailure(parameters_.ControlClassName, "SetVantorixReport");
      return E_INVALIDARG;
    }
    hostReport_ = ComPtr<IVantorixReport>(report);
    if (worker_) worker_->SetVantorixReport(report);
    validationSettings_.SetVantorixReport(report);
    return S_OK;
  });
}

bool TValidationControl::FreeWorker(const TDeadline& deadline) {
  if (!worker_) return true;
  worker_->RequestEnd();
  if (!WaitUntil([this] { return worker_->Ended(); }, deadline)) return false;
  worker_.reset();
  return true;
}

TDeadline TValidationControl::TimeoutSince(const TCommandWait& command, int64_t start) const {
  return TDeadline(start, this->*command.Timeout);
}

TValidationControl::TCommandResult TValidationControl::RunCommand(const TCommandWait& command, int64_t start,
                                                                  const std::string& fileName) {
  // Posting waits for the worker to take its previous command; that wait counts against this command's time-out,
  // so that a worker stuck in a step cannot hold the caller beyond it.
  const TDeadline deadline = TimeoutSince(command, start);
  if (!worker_->PostCommand(command.Command, fileName, deadline)) return TCommandResult::TimedOut;
  int32_t state = wsNew;
  const auto answered = [&] {
    state = worker_->GetVGThreadStatus();
    return state == command.SuccessState || state == command.FailureState;
  };
  if (!WaitUntil(answered, deadline)) return TCommandResult::TimedOut;
  return state == command.SuccessState ? TCommandResult::Succeeded : TCommandResult::Failed;
}

HRESULT TValidationControl::ResultOf(TCommandResult result, const TCommandWait& command) {
  switch (result) {
    case TCommandResult::Succeeded:
      return S_OK;
    case TCommandResult::Failed:
      return E_FAIL;
    case TCommandResult::TimedOut:
      break;
  }
  return TimeoutPath(command);
}

// The worker is neither stopped nor freed: it may still finish its step.
HRESULT TValidationControl::TimeoutPath(const TCommandWait& command) {
  Report(rtError, command.TimeoutText, command.TimeoutRule);
  WriteErrorLine(std::string(parameters_.ControlClassName) + "." + command.Operation, " - timeout.");
  return E_FAIL;
}

int32_t CreateVantorixControl(const TModuleParameters& parameters, IVantorixControl** control) {
  if (!control) return -1;
  *control = nullptr;
  try {
    *control = MakeComObject<TValidationControl>(parameters).Detach();
    return 0;
  } catch (...) {
    WriteErrorLine("GetVantorixControl", std::string(" - cannot load ") + parameters.ModuleName + " module.");
    return -1;
  }
}
