#pragma once
// The worker thread that runs a module's job on one media file. The control
// object drives it through two words: it posts a command (State, then
// Command) and polls State; the worker takes the command, runs the step and
// publishes its result in State before it clears Command.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/VantorixControlInterface.h"
#include "modules/frame/ValidationJob.h"
#include "modules/frame/ValidationSettings.h"
#include "platform/Sync.h"
#include "platform/WaitUntil.h"

// Command: written by the control object when it posts, cleared by the worker when it has taken it.
enum TWorkerCommand : int32_t { wcIdle = 0, wcLoad = 1, wcUnload = 2, wcPlay = 3, wcStop = 4 };

// State: a posted command shows as its own number until the worker sets the step's result.
enum TWorkerState : int32_t {
  wsNew = 0,
  wsLoaded = 101,
  wsUnloaded = 102,
  wsPlaying = 103,
  wsStopped = 104,
  wsLoadFailed = 201,
  wsUnloadFailed = 202,
  wsPlayFailed = 203,
  wsStopFailed = 204,
};


class TValidationThread {
 public:
  // Starts the thread at once.
  explicit TValidationThread(const TModuleParameters& parameters);
  // Asks the thread to end and waits for it: a step that is running is waited for (a job that looks for stops
  // ends its check early).
  ~TValidationThread();
  TValidationThread(const TValidationThread&) = delete;
  TValidationThread& operator=(const TValidationThread&) = delete;

  // Posts `command` (with `fileName` for a load) once the worker has taken the previous command. False when
  // `deadline` passes first; nothing is posted then.
  bool PostCommand(TWorkerCommand command, const std::string& fileName, const TDeadline& deadline);

  int32_t GetVGThreadStatus() const { return state_.load(); }
  HRESULT GetMediaDuration(REFERENCE_TIME& duration) { return ReadPublished(duration_, duration); }
  HRESULT GetMediaPosition(REFERENCE_TIME& position) { return ReadPublished(position_, position); }
  HRESULT GetProgress(double& progress) { return ReadPublished(progress_, progress); }

  // nullptr gives E_INVALIDARG and changes nothing.
  HRESULT SetVantorixReport(IVantorixReport* report);
  HRESULT SetValidationSettings(TValidationSettingList* list);

  // Asks the thread to end: the running step is given up where the job looks
  // for that, and the loop ends after it. Ended tells when it has.
  void RequestEnd();
  bool Ended() { return endedEvent_.Wait(0); }
  // Asks a running load step to give up (the job's load looks at this between
  // its pieces of work); no effect on a load that has ended or on the check.
  void CancelLoad() { loadCancel_.request_stop(); }

  // Lets go of a worker whose thread has not ended. It drops its references
  // to the host's objects first, on the caller's thread: the host's report
  // object is released here, so the host closes its report itself, and the
  // report lines of the running step are dropped (the rule list may go). The
  // thread is detached, the module library stays loaded while it runs, and
  // the worker frees itself when its thread ends - unless the program is
  // exiting by then (see TLetGoWorkers).
  static void Abandon(std::unique_ptr<TValidationThread> worker);

  // The report callback handed to the job: `context` is the worker.
  static HRESULT ReportFunction(void* context, int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID);

 private:
  void Execute();
  void RunCommand(int32_t command);
  void LoadStep();
  bool LoadJob();
  void UnloadStep();
  void PlayStep();
  void StopStep();
  // For a job that checks in steps: true when a stop was posted (taken here: State 104, Command 0) or the thread
  // is asked to end.
  bool TakePendingStop();
  template <class T>
  HRESULT ReadPublished(const T& field, T& value) {
    TLockGuard guard(lock_);
    value = field;
    return S_OK;
  }
  void Publish(REFERENCE_TIME duration, REFERENCE_TIME position, double progress);
  void SetProgress(double progress);
  void WriteStepFailure();
  // The thread's body: the loop, then freeing an abandoned worker.
  void Run();
  // The end of a let-go worker's thread: the worker frees itself.
  void EndLetGo();
  // Where a let-go worker comes back to the frame from its job: it goes no
  // further once the program is exiting.
  void StopIfLetGoAndExiting();

  const TModuleParameters parameters_;
  TEvent stopEvent_{TEvent::Reset::Manual};  // stays set once set, so that a running job can look at it too
  TEvent endedEvent_{TEvent::Reset::Manual};
  TCriticalSection lock_;  // guards duration_, position_ and progress_ only
  REFERENCE_TIME duration_ = 0;
  REFERENCE_TIME position_ = 0;
  std::atomic<int32_t> command_{wcIdle};
  std::atomic<int32_t> state_{wsNew};
  std::string fileName_;  // written by the poster only while command_ is 0
  double progress_ = 0.0;
  ComPtr<IVantorixReport> hostReport_;                    // keeps the host's report object alive until the worker is let go
  std::unique_ptr<TValidationJob> job_;                   // a loaded job, or none
  TValidationSettingList* validationSettings_ = nullptr;  // the control object's, not owned; guarded by reportLock_
  std::mutex reportLock_;                                 // held while a line goes through validationSettings_
  std::stop_source loadCancel_;                           // the load step's request to give up
  std::stop_source endRequest_;                           // the check's request to give up: the worker is being freed
  std::atomic<bool> halfLetGo_{false};  // set by the first of the thread's end and Abandon: the second frees the worker
  std::atomic<bool> letGo_{false};      // set by Abandon
  std::thread thread_;                  // last: started when everything above is ready
};
