#include "FileMapping.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace {

// The guarded copy running on a thread: where to jump back to, and the
// mapping it reads from.
struct TGuardedCopy {
  sigjmp_buf* Jump;
  const uint8_t* Begin;
  const uint8_t* End;
};

// Initial-exec, so that the handler reads it without the lazy allocation of
// a dynamically loaded library's thread-local block.
[[gnu::tls_model("initial-exec")]] thread_local const TGuardedCopy* tGuardedCopy = nullptr;

struct sigaction gPreviousBusAction {};

// A SIGBUS that is not ours goes where it went before our handler came: to
// the handler there was. Where there was none, a bus error of the program's
// own gets the default action back and is raised again, so that it ends the
// program as it would have; a SIGBUS sent by someone else (code 0 or below)
// that was ignored stays ignored.
void PassOnBusError(int signal, siginfo_t* info, void* context) {
  if ((gPreviousBusAction.sa_flags & SA_SIGINFO) != 0) {
    gPreviousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  const auto handler = gPreviousBusAction.sa_handler;
  if (handler != SIG_DFL && handler != SIG_IGN) {
    handler(signal);
    return;
  }
  if (handler == SIG_IGN && info->si_code <= 0) return;
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

// The guarded copy saves its place without the signal mask (saving it would
// cost a system call per copy), so the jump back unblocks SIGBUS itself,
// which the handler runs with blocked; a later bus error while it stayed
// blocked would end the program.
void JumpOutOfGuardedCopy(const TGuardedCopy& copy) {
  sigset_t busError;
  sigemptyset(&busError);
  sigaddset(&busError, SIGBUS);
  ::pthread_sigmask(SIG_UNBLOCK, &busError, nullptr);
  ::siglongjmp(*copy.Jump, 1);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const TGuardedCopy* copy = tGuardedCopy;
  const auto* address = static_cast<const uint8_t*>(info->si_addr);
  if (copy != nullptr && address >= copy->Begin && address < copy->End) JumpOutOfGuardedCopy(*copy);
  PassOnBusError(signal, info, context);
}

bool InstallBusErrorHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
  }();
  return installed;
}

uint64_t RoundUpToPages(uint64_t size) {
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

bool TFileMapping::Cover(int fd, int64_t size) {
  if (size > 0 && static_cast<uint64_t>(size) <= length_) {
    covered_ = size;
    return true;
  }
  const uint64_t previousLength = length_;
  Unmap();
  if (size <= 0 || !InstallBusErrorHandler()) return false;
  // Doubling keeps the number of new mappings of a growing file small.
  const uint64_t length = RoundUpToPages(std::max(static_cast<uint64_t>(size), 2 * previousLength));
  if (length > std::numeric_limits<size_t>::max()) return false;
  void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return false;
  base_ = static_cast<const uint8_t*>(base);
  length_ = static_cast<size_t>(length);
  covered_ = size;
  return true;
}

void TFileMapping::Shorten(int64_t size) { covered_ = std::clamp<int64_t>(size, 0, covered_); }

void TFileMapping::Unmap() {
  if (base_ != nullptr) ::munmap(const_cast<uint8_t*>(base_), length_);
  base_ = nullptr;
  length_ = 0;
  covered_ = 0;
}

bool TFileMapping::CopyAt(int64_t offset, void* buffer, int64_t count) const {
  if (base_ == nullptr || offset < 0 || count < 0 || offset > covered_ - count) return false;
  return GuardedCopy(buffer, base_ + offset, static_cast<size_t>(count));
}

// Nothing that changes after sigsetjmp is read after the jump back, as the
// jump leaves such local variables undefined. The signal fences keep the
// compiler from moving the copy out from between the marks.
bool TFileMapping::GuardedCopy(void* to, const uint8_t* from, size_t count) const {
  sigjmp_buf jump;
  const TGuardedCopy copy{&jump, base_, base_ + length_};
  if (sigsetjmp(jump, 0) != 0) {
    tGuardedCopy = nullptr;
    std::memset(to, 0, count);
    return false;
  }
  tGuardedCopy = &copy;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuardedCopy = nullptr;
  return true;
}
