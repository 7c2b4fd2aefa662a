#include "ComRuntime.h"

#include "platform/Unknown.h"

namespace vxcom {

namespace {
thread_local bool onRuntimeThread = false;
}  // namespace

bool TComRuntime::OnRuntimeThread() { return onRuntimeThread; }

TComRuntime& TComRuntime::Instance() {
  // Never destroyed: its threads run to the end of the process.
  static TComRuntime* const runtime = new TComRuntime;
  return *runtime;
}

TComRuntime::TComRuntime() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::thread([this] { RunLoop(); }).detach();
}

void TComRuntime::RunLoop() {
  onRuntimeThread = true;
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
}

gboolean TComRuntime::RunPending(gpointer runtime) {
  auto& self = *static_cast<TComRuntime*>(runtime);
  std::unique_lock lock(self.mutex_);
  while (!self.pending_.empty()) {
    TPending* pending = self.pending_.front();
    self.pending_.pop_front();
    lock.unlock();
    (*pending->task)();
    lock.lock();
    pending->done = true;
    self.changed_.notify_all();
  }
  return G_SOURCE_REMOVE;
}

void TComRuntime::Run(const std::function<void()>& task) {
  if (OnRuntimeThread()) {
    task();
    return;
  }
  TPending pending{&task};
  std::unique_lock lock(mutex_);
  pending_.push_back(&pending);
  g_main_context_invoke(context_, &TComRuntime::RunPending, this);
  changed_.wait(lock, [&] { return pending.done; });
}

void TComRuntime::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(task));
  // Every queued task has a thread to run it: a task that waits for a later one never starves it.
  if (work_.size() > idleWorkers_) {
    ++idleWorkers_;  // counted at once, so that the next Post does not count it as missing
    std::thread([this] { WorkerLoop(); }).detach();
  }
  changed_.notify_all();
}

void TComRuntime::WorkerLoop() {
  // Calls arrive on workers as on a server's threads of the multithreaded model.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !work_.empty(); });
    std::function<void()> task = std::move(work_.front());
    work_.pop_front();
    --idleWorkers_;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    ++idleWorkers_;
  }
}

}  // namespace vxcom
