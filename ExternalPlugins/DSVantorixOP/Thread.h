#pragma once
// A thread base class and the validator's watchdog, which ends the hosting
// process when the shared shutdown flag asks for it.

#include <cstdint>
#include <thread>

#include "platform/Sync.h"

class CThread {
 public:
  virtual ~CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

 protected:
  CThread() = default;

  virtual uint32_t Run() = 0;

  // Starts the thread. Called by the derived class once it is complete, so
  // that Run never meets a half-built object.
  void Resume();
  // Waits for Run to return; the derived destructor must call it, since
  // Run belongs to the derived class.
  void Join();

 private:
  // The thread's body: Run of `thread`, -1 for none.
  static uint32_t ThreadProc(CThread* thread);

  std::thread m_Thread;
};

// Polls the shutdown flag every millisecond while its validator lives and
// obeys the requests made since (TDestroyRequestWatch). A flag that is
// missing or refused when the validator is created leaves the validator
// without a watchdog, with one line on the standard output.
class CDestroyThread final : public CThread {
 public:
  CDestroyThread();
  // Stops the poll and waits for the thread: returns within about a poll.
  ~CDestroyThread() override;

 protected:
  uint32_t Run() override;

 private:
  TEvent m_StopEvent{TEvent::Reset::Auto, false};
};

// Ends the process at once with `exitCode`, after flushing what it printed,
// without running destructors or exit handlers that could block.
[[noreturn]] void EndHostingProcess(int exitCode);
