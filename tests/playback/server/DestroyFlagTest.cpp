#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "ComTestSupport.h"
#include "ExternalPlugins/DSVantorixOP/Thread.h"
#include "ServerTestSupport.h"

namespace {

using DestroyFlagTest = TComEnvironment;

struct TOpenCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  uid_t ownerOffset;  // the owner the opener expects: this user's ID plus this
  int error;
  TDestroyFlagView::TStage failedAt;
};

TEST_F(DestroyFlagTest, OnlyThisUsersPrivateFileOfAtLeastFourBytesIsOpened) {
  using enum TDestroyFlagView::TStage;
  const std::vector<TOpenCase> cases = {
      {"four bytes, 0600", [](const std::string& p) { WriteFlagFile(p, 4, 0600); }, 0, 0, Map},
      {"longer", [](const std::string& p) { WriteFlagFile(p, 4096, 0600); }, 0, 0, Map},
      {"missing", [](const std::string&) {}, 0, ENOENT, Open},
      {"three bytes", [](const std::string& p) { WriteFlagFile(p, 3, 0600); }, 0, EINVAL, Map},
      {"empty", [](const std::string& p) { WriteFlagFile(p, 0, 0600); }, 0, EINVAL, Map},
      {"group may read", [](const std::string& p) { WriteFlagFile(p, 4, 0640); }, 0, EACCES, Open},
      {"others may write", [](const std::string& p) { WriteFlagFile(p, 4, 0602); }, 0, EACCES, Open},
      {"another user's", [](const std::string& p) { WriteFlagFile(p, 4, 0600); }, 1, EACCES, Open},
      {"a link to a good flag",
       [](const std::string& p) {
         WriteFlagFile(p + ".target", 4, 0600);
         ASSERT_EQ(symlink((p + ".target").c_str(), p.c_str()), 0);
       },
       0, ELOOP, Open},
      {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, 0, EISDIR, Open},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 0, EACCES, Open},
  };
  for (const TOpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = runtimeFolder_ + "/flag-" + std::to_string(&c - cases.data());
    c.make(path);
    std::unique_ptr<TDestroyFlagView> view;
    TDestroyFlagView::TStage failedAt = Open;
    EXPECT_EQ(TDestroyFlagView::Open(path, geteuid() + c.ownerOffset, view, failedAt), c.error);
    EXPECT_EQ(view != nullptr, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(failedAt, c.failedAt);
    }
  }
}

TEST_F(DestroyFlagTest, TheClientCreatesAPrivateZeroFlagAndAsksThroughIt) {
  const mode_t previousMask = umask(0);  // the mode must not depend on the umask
  ASSERT_EQ(CreateDestroyFlag(), S_OK);
  umask(previousMask);
  const std::string path = FlagPath();
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_size, kDestroyFlagSize);
  EXPECT_EQ(ReadFlagFile(path), 0);

  ASSERT_EQ(RequestDestroy(), S_OK);
  EXPECT_EQ(ReadFlagFile(path), 1);
  // Creating it again keeps the request that is pending.
  ASSERT_EQ(CreateDestroyFlag(), S_OK);
  EXPECT_EQ(ReadFlagFile(path), 1);
}

TEST_F(DestroyFlagTest, TheClientRefusesAFlagItCannotTrust) {
  EXPECT_EQ(RequestDestroy(), E_ACCESSDENIED);  // none yet
  WriteFlagFile(FlagPath(), 4, 0644);
  EXPECT_EQ(CreateDestroyFlag(), E_ACCESSDENIED);
  EXPECT_EQ(RequestDestroy(), E_ACCESSDENIED);
  EXPECT_EQ(ReadFlagFile(FlagPath()), 0);
}

TEST_F(DestroyFlagTest, OnlyTheValueOneIsARequestAndOnlyOneTakerGetsIt) {
  const std::string path = FlagPath();
  for (const int32_t value : {0, 2, -1}) {
    WriteFlagFile(path, 4, 0600, value);
    std::unique_ptr<TDestroyFlagView> view;
    TDestroyFlagView::TStage failedAt;
    ASSERT_EQ(TDestroyFlagView::Open(path, geteuid(), view, failedAt), 0);
    EXPECT_FALSE(view->TakeRequest()) << value;
    EXPECT_EQ(view->Value(), value);
  }

  // Several watchdogs, each with its own mapping, race for every request.
  WriteFlagFile(path, 4, 0600);
  constexpr int kTakers = 4;
  constexpr int kRequests = 200;
  std::vector<std::unique_ptr<TDestroyFlagView>> views(kTakers + 1);
  for (auto& view : views) {
    TDestroyFlagView::TStage failedAt;
    ASSERT_EQ(TDestroyFlagView::Open(path, geteuid(), view, failedAt), 0);
  }
  std::atomic<int> taken = 0;
  std::atomic<bool> done = false;
  std::vector<std::thread> takers;
  for (int i = 0; i < kTakers; ++i) {
    takers.emplace_back([&, i] {
      while (!done) {
        if (views[i]->TakeRequest()) ++taken;
      }
    });
  }
  for (int request = 1; request <= kRequests; ++request) {
    views[kTakers]->Store(1);
    while (views[kTakers]->Value() != 0) std::this_thread::yield();
    // Taken exactly once: a second taker that saw the same 1 must not count.
    while (taken < request) std::this_thread::yield();
  }
  done = true;
  for (std::thread& taker : takers) taker.join();
  EXPECT_EQ(taken, kRequests);
}

struct TWatchStep {
  std::optional<int32_t> write;  // into the flag before the look, as another process would
  bool taken;                    // what the look answers
  int32_t after;                 // the flag after the look
};

struct TRequestWatchCase {
  const char* name;
  int32_t atStart;
  std::chrono::milliseconds leftoverAge;
  std::vector<TWatchStep> steps;
};

// A watchdog obeys the requests made after it began to watch; one pending
// before is never obeyed, and is withdrawn once it has been left too long.
TEST_F(DestroyFlagTest, AWatchObeysOnlyTheRequestsMadeAfterItBegan) {
  constexpr std::chrono::hours kNever{1};
  const std::vector<TRequestWatchCase> cases = {
      {"nothing pending", 0, kNever, {{{}, false, 0}, {1, true, 0}, {{}, false, 0}}},
      {"no request pending", 2, kNever, {{{}, false, 2}, {1, true, 0}}},
      {"a request from before, taken by a process that was there",
       1,
       kNever,
       {{{}, false, 1}, {{}, false, 1}, {0, false, 0}, {1, true, 0}}},
      {"a request from before, withdrawn by its maker", 1, kNever, {{{}, false, 1}, {0, false, 0}, {1, true, 0}}},
      {"a request from before that nobody took", 1, std::chrono::milliseconds(0), {{{}, false, 0}, {1, true, 0}}},
  };
  const std::string path = FlagPath();
  for (const TRequestWatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFlagFile(path, 4, 0600, c.atStart);
    std::unique_ptr<TDestroyFlagView> view;
    TDestroyFlagView::TStage failedAt;
    ASSERT_EQ(TDestroyFlagView::Open(path, geteuid(), view, failedAt), 0);
    TDestroyRequestWatch watch(*view, c.leftoverAge);
    for (const TWatchStep& step : c.steps) {
      SCOPED_TRACE(&step - c.steps.data());
      if (step.write) WriteFlagValue(path, *step.write);
      EXPECT_EQ(watch.Poll(), step.taken);
      EXPECT_EQ(ReadFlagFile(path), step.after);
    }
  }
}

struct TWatchdogCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* printed;
};

// The watchdog of a validator whose flag cannot be used says why on the
// standard output and ends; the validator goes on without it.
TEST_F(DestroyFlagTest, WatchdogWithoutAUsableFlagSaysWhyAndEnds) {
  std::vector<TWatchdogCase> cases = {
      {"missing", [](const std::string&) {}, "Could not open file mapping object (2).\n"},
      {"open to others", [](const std::string& p) { WriteFlagFile(p, 4, 0666); },
       "Could not open file mapping object (13).\n"},
      {"too small", [](const std::string& p) { WriteFlagFile(p, 2, 0600); }, "Could not map view of file (22).\n"},
      {"usable", [](const std::string& p) { WriteFlagFile(p, 4, 0600); }, ""},
  };
  // Only root can give a file away; CI runs as root.
  if (geteuid() == 0) {
    cases.push_back({"another user's",
                     [](const std::string& p) {
                       WriteFlagFile(p, 4, 0600);
                       ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
                     },
                     "Could not open file mapping object (13).\n"});
  }
  for (const TWatchdogCase& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(FlagPath().c_str());
    c.make(FlagPath());
    testing::internal::CaptureStdout();
    { CDestroyThread watchdog; }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

// Destruction signals the poll to stop; it must not wait for a request
// that never comes.
TEST_F(DestroyFlagTest, DestroyingAPollingWatchdogReturns) {
  ASSERT_EQ(CreateDestroyFlag(), S_OK);
  auto destroyed = std::async(std::launch::async, [] {
    for (int i = 0; i < 20; ++i) {
      CDestroyThread watchdog;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ReadFlagFile(FlagPath()), 0);
}

}  // namespace
