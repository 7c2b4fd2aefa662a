// vxplaycheck: checks one media file by playing it in the playback validator
// and prints what it found, one fact a line (PlayCheckClient.h).

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>

#include "tools/vxplaycheck/PlayCheck.h"

namespace {

// How long past the time-out the program may take to end. Out of process,
// the calls that end the check take their allowance, and a server they could
// not end in order is then ended by force. In process, those calls run in
// this program: they end within moments, or not at all.
std::chrono::milliseconds EndAllowance(const TPlayCheckOptions& options) {
  using std::chrono::milliseconds;
  return options.inProcess ? milliseconds(300) : kPlayCheckCleanupAllowance + milliseconds(400);
}

// The check, on a thread of its own: the in-process build runs the
// validator's calls on this program's threads, where no call time-out of
// the COM layer bounds them. The program ends at the time-out whether the
// check has ended or not.
int RunBounded(const TPlayCheckOptions& options, std::string& output, std::string& failure) {
  const auto deadline = PlayCheckDeadline(options);
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int status = 1;
  std::thread check([&] {
    std::string checkOutput;
    std::string checkFailure;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int checkStatus = RunPlayCheck(options, deadline, checkOutput, checkFailure);
    CoUninitialize();
    std::lock_guard lock(mutex);
    output = std::move(checkOutput);
    failure = std::move(checkFailure);
    status = checkStatus;
    done = true;
    ended.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!ended.wait_until(lock, deadline + EndAllowance(options), [&] { return done; })) {
    std::fputs(FormatPlayCheckResult(RPC_E_TIMEOUT).c_str(), stdout);
    std::fputs("vxplaycheck: the check did not end within the time-out\n", stderr);
    std::fflush(stdout);
    // The check's thread is still inside the validator: nothing of this
    // process may be taken down under it.
    _exit(1);
  }
  lock.unlock();
  check.join();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<TPlayCheckOptions> options =
      ParsePlayCheckArguments(std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1)), error);
  if (!options) {
    std::fprintf(stderr, "vxplaycheck: %s\n%s\n", error.c_str(), kPlayCheckUsage);
    return 2;
  }
  std::string output;
  std::string failure;
  const int status = RunBounded(*options, output, failure);
  std::fputs(output.c_str(), stdout);
  if (!failure.empty()) std::fprintf(stderr, "vxplaycheck: %s\n", failure.c_str());
  return status;
}
