#include "Thread.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "DestroyFlag.h"

void CThread::Resume() { m_Thread = std::thread([this] { ThreadProc(this); }); }

void CThread::Join() {
  if (m_Thread.joinable()) m_Thread.join();
}

uint32_t CThread::ThreadProc(CThread* thread) { return thread != nullptr ? thread->Run() : static_cast<uint32_t>(-1); }

CDestroyThread::CDestroyThread() { Resume(); }

CDestroyThread::~CDestroyThread() {
  m_StopEvent.Set();
  Join();
}

uint32_t CDestroyThread::Run() {
  std::string path;
  std::unique_ptr<TDestroyFlagView> view;
  TDestroyFlagView::TStage failedAt = TDestroyFlagView::TStage::Open;
  const int error = FAILED(DestroyFlagPath(path)) ? EACCES : TDestroyFlagView::Open(path, geteuid(), view, failedAt);
  if (error != 0) {
    std::printf(failedAt == TDestroyFlagView::TStage::Open ? "Could not open file mapping object (%d).\n"
                                                             : "Could not map view of file (%d).\n",
                error);
    std::fflush(stdout);
    return 1;
  }
  TDestroyRequestWatch requests(*view);
  for (;;) {
    if (requests.Poll()) EndHostingProcess(0);
    if (m_StopEvent.Wait(1)) return 0;
  }
}

void EndHostingProcess(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}
