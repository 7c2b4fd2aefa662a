#pragma once
// The thread that owns every GDBus object of the process (servers,
// connections, exported objects) and the workers on which incoming calls
// run. Work is handed over through queues guarded by our own mutex, so that
// what one thread writes before handing over is seen by the next.

#include <glib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vxcom {

class TComRuntime {
 public:
  // Started at first use and kept to the end of the process: connections
  // and the exports on them live as long as their peers want them.
  static TComRuntime& Instance();

  GMainContext* Context() const { return context_; }
  static bool OnRuntimeThread();

  // Runs `task` on the runtime thread and waits for it (at once when called
  // there).
  void Run(const std::function<void()>& task);
  // Runs `task` on a worker thread.
  void Post(std::function<void()> task);

 private:
  TComRuntime();
  static gboolean RunPending(gpointer runtime);
  void RunLoop();
  void WorkerLoop();

  struct TPending {
    const std::function<void()>* task;
    bool done = false;
  };

  GMainContext* context_;
  GMainLoop* loop_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TPending*> pending_;
  std::deque<std::function<void()>> work_;
  size_t idleWorkers_ = 0;
};

}  // namespace vxcom
