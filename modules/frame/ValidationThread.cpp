#include "modules/frame/ValidationThread.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstdlib>

#include "platform/GuardedCall.h"

namespace {

// Keeps the library that holds this code loaded until the process ends, so
// that a thread still running in it survives the host's unloading.
void PinThisLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PinThisLibrary), &info) == 0 || info.dli_fname == nullptr) return;
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The let-go workers of this library against the program's exit. Once the
// program exits (from the first handler registered after a worker was let
// go, before the static objects built until then are destroyed), a let-go
// worker runs no more of its job and does not free itself: that runs module
// code, and the job's destructors, while the objects they may use are being
// destroyed. Such a worker stops where it comes back to the frame (a report
// line, the end of its step, its end) and waits there until the process is
// gone. The exit waits for the workers already freeing themselves.
class TLetGoWorkers {
 public:
  // Never destroyed: let-go threads still use it while the program exits.
  static TLetGoWorkers& Instance() {
    static TLetGoWorkers* const workers = new TLetGoWorkers;
    return *workers;
  }

  // A worker is let go: the program's exit is watched from now on.
  void Arm() {
    static const bool armed = std::atexit(&ProgramExits) == 0;
    static_cast<void>(armed);
  }
  // Returns at once unless the program is exiting; then never.
  void StopIfExiting() {
    std::unique_lock lock(mutex_);
    WaitForTheEndIfExiting(lock);
  }
  // Around a let-go worker's freeing of itself.
  void BeginFreeing() {
    std::unique_lock lock(mutex_);
    WaitForTheEndIfExiting(lock);
    ++freeing_;
  }
  void EndFreeing() {
    std::lock_guard lock(mutex_);
    --freeing_;
    changed_.notify_all();
  }

 private:
  void WaitForTheEndIfExiting(std::unique_lock<std::mutex>& lock) {
    while (exiting_) changed_.wait(lock);
  }
  static void ProgramExits() {
    TLetGoWorkers& workers = Instance();
    std::unique_lock lock(workers.mutex_);
    workers.exiting_ = true;
    workers.changed_.wait(lock, [&] { return workers.freeing_ == 0; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int freeing_ = 0;
  bool exiting_ = false;
};

}  // namespace

TValidationThread::TValidationThread(const TModuleParameters& parameters)
    : parameters_(parameters), thread_([this] { Run(); }) {}

TValidationThread::~TValidationThread() {
  RequestEnd();
  if (thread_.joinable()) thread_.join();
}

void TValidationThread::Run() {
  Execute();
  if (halfLetGo_.exchange(true)) EndLetGo();
}

void TValidationThread::EndLetGo() {
  TLetGoWorkers& workers = TLetGoWorkers::Instance();
  workers.BeginFreeing();
  delete this;
  workers.EndFreeing();
}

void TValidationThread::StopIfLetGoAndExiting() {
  if (letGo_.load()) TLetGoWorkers::Instance().StopIfExiting();
}

void TValidationThread::Abandon(std::unique_ptr<TValidationThread> worker) {
  worker->RequestEnd();
  {
    std::lock_guard guard(worker->reportLock_);
    worker->validationSettings_ = nullptr;
  }
  // The worker's thread never touches this reference: it goes here, on the host's side.
  worker->hostReport_ = nullptr;
  PinThisLibrary();
  TLetGoWorkers::Instance().Arm();
  worker->letGo_.store(true);
  worker->thread_.detach();
  TValidationThread* released = worker.release();
  if (released->halfLetGo_.exchange(true)) delete released;
}

void TValidationThread::RequestEnd() {
  loadCancel_.request_stop();
  endRequest_.request_stop();
  stopEvent_.Set();
}

bool TValidationThread::PostCommand(TWorkerCommand command, const std::string& fileName,
                                    const TDeadline& deadline) {
  if (!WaitUntil([this] { return command_.load() == wcIdle; }, deadline)) return false;
  if (command == wcLoad) fileName_ = fileName;
  // State before Command: the worker reads Command and then sets State, so a step's result is never overwritten by
  // the posting of the command it answers.
  state_.store(command);
  command_.store(command);
  return true;
}

HRESULT TValidationThread::SetVantorixReport(IVantorixReport* report) {
  return GuardedCall(parameters_.WorkerClassName, "SetVantorixReport", E_FAIL, [&] {
    if (!report) {
      WriteErrorLine(std::string(parameters_.WorkerClassName) + ".SetVantorixReport", " - invalid argument.");
      return E_INVALIDARG;
    }
    hostReport_ = ComPtr<IVantorixReport>(report);
    return S_OK;
  });
}

HRESULT TValidationThread::SetValidationSettings(TValidationSettingList* list) {
  if (!list) return E_INVALIDARG;
  std::lock_guard guard(reportLock_);
  validationSettings_ = list;
  return S_OK;
}

HRESULT TValidationThread::ReportFunction(void* context, int32_t moduleID, int32_t reportType, const char* msg,
                                          int32_t ruleID) {
  auto* worker = static_cast<TValidationThread*>(context);
  if (!worker) return E_INVALIDARG;
  worker->StopIfLetGoAndExiting();
  return GuardedCall(worker->parameters_.WorkerClassName, "ReportFunction", E_FAIL, [&] {
    std::lock_guard guard(worker->reportLock_);
    if (!worker->validationSettings_) return E_FAIL;
    return worker->validationSettings_->Report(moduleID, reportType, msg, ruleID);
  });
}

void TValidationThread::Execute() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  while (!stopEvent_.Wait(1)) {
    GuardedCall(parameters_.WorkerClassName, "Execute", [this] { RunCommand(command_.load()); });
  }
  CoUninitialize();
  endedEvent_.Set();
}

void TValidationThread::RunCommand(int32_t command) {
  switch (command) {
    case wcLoad:
      LoadStep();
      break;
    case wcUnload:
      UnloadStep();
      break;
    case wcPlay:
      PlayStep();
      break;
    case wcStop:
      StopStep();
      break;
    default:
      break;
  }
}

// A load that throws ends as a failed load, so that the control object's wait ends at once and the next command
// is taken.
void TValidationThread::LoadStep() {
  job_.reset();
  bool loaded = false;
  REFERENCE_TIME duration = 0;
  try {
    loaded = LoadJob();
    if (loaded) duration = job_->GetDuration();
  } catch (...) {
    StopIfLetGoAndExiting();
    WriteStepFailure();
    loaded = false;
  }
  StopIfLetGoAndExiting();
  // Only a loaded job is kept: a check never runs on a job whose file did not load.
  if (!loaded) job_.reset();
  Publish(duration, 0, 0.0);
  state_.store(loaded ? wsLoaded : wsLoadFailed);
  command_.store(wcIdle);
}

// The job's load step runs the module's sniffer itself: the worker does not
// run it a second time.
bool TValidationThread::LoadJob() {
  job_ = parameters_.CreateJob(&ReportFunction, this);
  if (!job_) return false;
  job_->SetGiveUpRequest(loadCancel_.get_token());
  return job_->Load(fileName_);
}

void TValidationThread::UnloadStep() {
  job_.reset();
  Publish(0, 0, 0.0);
  state_.store(wsUnloaded);
  command_.store(wcIdle);
}

// State 103 is set as the play is taken, so that Play returns while the check runs. A play without a loaded job,
// or a check that throws, ends with State 203 and Progress 100, so that both the play wait and the host's progress
// poll end.
void TValidationThread::PlayStep() {
  if (!job_) {
    state_.store(wsPlayFailed);
    command_.store(wcIdle);
    SetProgress(100.0);
    return;
  }
  state_.store(wsPlaying);
  command_.store(wcIdle);
  job_->SetGiveUpRequest(endRequest_.get_token());
  try {
    job_->Check([this] { return TakePendingStop(); });
  } catch (...) {
    StopIfLetGoAndExiting();
    WriteStepFailure();
    // Only the play's own result is replaced: a command posted since then keeps its state.
    int32_t playing = wsPlaying;
    state_.compare_exchange_strong(playing, wsPlayFailed);
  }
  StopIfLetGoAndExiting();
  SetProgress(100.0);
}

void TValidationThread::StopStep() {
  state_.store(wsStopped);
  command_.store(wcIdle);
}

bool TValidationThread::TakePendingStop() {
  if (stopEvent_.Wait(0)) return true;
  if (command_.load() != wcStop) return false;
  StopStep();
  return true;
}

void TValidationThread::Publish(REFERENCE_TIME duration, REFERENCE_TIME position, double progress) {
  TLockGuard guard(lock_);
  duration_ = duration;
  position_ = position;
  progress_ = progress;
}

void TValidationThread::SetProgress(double progress) {
  TLockGuard guard(lock_);
  progress_ = progress;
}

void TValidationThread::WriteStepFailure() { WriteCallFailure(parameters_.WorkerClassName, "Execute"); }
