#pragma once
// The shutdown flag of the playback validator's servers: one 32-bit integer
// (machine byte order) in a 4-byte file of the user's private runtime
// folder. Its owner, the client, creates it before it creates a validator;
// writing 1 asks one hosting process to end, and the watchdog that acts sets
// it back to 0. Every process maps the same file, so the flag is shared like
// a named memory section.
//
// A request is for the processes that host a validator when it is made: a
// watchdog never obeys one that was pending before it began to watch (a
// request made when no such process was left, which nobody took).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/HResult.h"

inline constexpr const char* kDestroyFlagName = "DirectShow Vantorix Destroy";
inline constexpr int64_t kDestroyFlagSize = 4;
inline constexpr int32_t kDestroyRequest = 1;
// Watchdogs poll every millisecond: a request still pending after this was
// made when no hosting process was left to take it.
inline constexpr std::chrono::milliseconds kLeftoverRequestAge{1000};

// The flag's path in the private runtime folder (mode 0700, owner checked).
HRESULT DestroyFlagPath(std::string& path);

// Client side: creates the flag with mode 0600 and value 0, or keeps the
// one this user already has (its value too). E_ACCESSDENIED when the path
// holds something that is not this user's private regular file.
HRESULT CreateDestroyFlag();
// Client side: writes 1 into the existing flag.
HRESULT RequestDestroy();

// A mapped view of the flag's first 4 bytes. The flag is only ever opened
// through Open, which refuses a file a watchdog must not trust.
class TDestroyFlagView {
 public:
  enum class TStage { Open, Map };

  // Opens the existing flag at `path`: a regular file (not a link) owned by
  // `owner`, neither group nor others with any access, at least 4 bytes.
  // 0, or the system error code of the refusal with the stage that failed
  // (a file too small fails at Map with EINVAL).
  static int Open(const std::string& path, uid_t owner, std::unique_ptr<TDestroyFlagView>& view, TStage& failedAt);

  ~TDestroyFlagView();
  TDestroyFlagView(const TDestroyFlagView&) = delete;
  TDestroyFlagView& operator=(const TDestroyFlagView&) = delete;

  int32_t Value() const;
  void Store(int32_t value);
  // Resets a pending request (1 -> 0) in one atomic step; true for the one
  // process whose reset succeeded, so that one request ends one process.
  bool TakeRequest();

 private:
  explicit TDestroyFlagView(void* mapped) : mapped_(static_cast<int32_t*>(mapped)) {}

  int32_t* mapped_;
};

// What one watchdog obeys: the requests made after it began to watch. One
// pending then is never obeyed; when it is still pending `leftoverAge`
// later, nobody took it, and it is withdrawn so that the next request shows.
class TDestroyRequestWatch {
 public:
  explicit TDestroyRequestWatch(TDestroyFlagView& view, std::chrono::milliseconds leftoverAge = kLeftoverRequestAge);

  // One look at the flag: true when it took a request for this process.
  bool Poll();

 private:
  TDestroyFlagView& view_;
  const std::chrono::steady_clock::time_point leftoverAt_;
  bool armed_;  // false while a request from before is pending
};
