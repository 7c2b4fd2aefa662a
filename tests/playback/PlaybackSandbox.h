#pragma once
// A private world for the end-to-end tests of the playback validator: its
// own runtime folder (the server's socket and the shutdown flag) and settings
// store (the registrations), inherited by the servers and programs the tests
// start; the local server and the video analysis filter registered in it.
// Shared by the end-to-end tests and the speed benchmark.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/Registry.h"
#include "tools/vxplaycheck/PlayCheck.h"

extern char** environ;

struct ProgramRun {
  int status = -1;  // exit status; -1 when it had to be killed
  std::string output;
  std::string errors;  // its standard error
};

// Everything written into the pipe's read end `fd` until it closes.
inline std::thread CollectPipe(int fd, std::string& into) {
  return std::thread([fd, &into] {
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<size_t>(got));
    close(fd);
  });
}

// Runs `program` with `arguments`, its standard output and error captured;
// killed after `limit`, so that a hanging program fails the test instead of
// stopping the run. `whileRunning`, when given, is called with the
// program's process ID once it runs.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             std::chrono::seconds limit = std::chrono::seconds(90),
                             const std::function<void(pid_t)>& whileRunning = {}) {
  ProgramRun run;
  int outputPipe[2];
  int errorPipe[2];
  if (pipe(outputPipe) != 0) return run;
  if (pipe(errorPipe) != 0) {
    close(outputPipe[0]);
    close(outputPipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, outputPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errorPipe[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outputPipe[1]);
  close(errorPipe[1]);
  std::thread outputReader = CollectPipe(outputPipe[0], run.output);
  std::thread errorReader = CollectPipe(errorPipe[0], run.errors);
  int status = -1;
  if (spawned == 0) {
    if (whileRunning) whileRunning(pid);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  outputReader.join();
  errorReader.join();
  run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class TPlaybackSandbox {
 public:
  // Makes the folders, points this process and its children at them and
  // registers the server and the analysis filter; what failed, or empty.
  std::string Open(const std::string& server, const std::string& filterLibrary) {
    std::string failure = OpenFresh();
    if (!failure.empty()) return failure;
    if (RunProgram(server, {"-RegServer"}).status != 0) return "the server does not register";
    DynamicLibrary filter;
    if (!filter.Load(filterLibrary)) return "the analysis filter does not load: " + filter.LastError();
    auto* registerServer = filter.Bind<HRESULT()>("DllRegisterServer");
    if (!registerServer || registerServer() != S_OK) return "the analysis filter does not register";
    return {};
  }

  // Makes the folders and points this process and its children at them:
  // a fresh account, with nothing registered. What failed, or empty.
  std::string OpenFresh() {
    char pattern[] = "/tmp/vxplay-XXXXXX";  // short: socket paths hold at most 107 bytes
    if (!mkdtemp(pattern)) return "no temporary folder";
    folder_ = pattern;
    const std::string runtime = folder_ + "/run";
    if (mkdir(runtime.c_str(), 0700) != 0) return "no runtime folder";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    TRegistryStore::SetDatabasePath("");
    return {};
  }

  void Close() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    folder_.clear();
  }

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

