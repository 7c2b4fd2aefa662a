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
};

// Runs `program` with `arguments`, its standard output captured; killed
// after `limit`, so that a hanging program fails the test instead of
// stopping the run.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             std::chrono::seconds limit = std::chrono::seconds(90)) {
  ProgramRun run;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return run;
  }
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(got));
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  close(pipeEnds[0]);
  run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class TPlaybackSandbox {
 public:
  // Makes the folders, points this process and its children at them and
  // registers the server and the analysis filter; what failed, or empty.
  std::string Open(const std::string& server, const std::string& filterLibrary) {
    char pattern[] = "/tmp/vxplay-XXXXXX";  // short: socket paths hold at most 107 bytes
    if (!mkdtemp(pattern)) return "no temporary folder";
    folder_ = pattern;
    const std::string runtime = folder_ + "/run";
    if (mkdir(runtime.c_str(), 0700) != 0) return "no runtime folder";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    TRegistryStore::SetDatabasePath("");
    if (RunProgram(server, {"-RegServer"}).status != 0) return "the server does not register";
    DynamicLibrary filter;
    if (!filter.Load(filterLibrary)) return "the analysis filter does not load: " + filter.LastError();
    auto* registerServer = filter.Bind<HRESULT()>("DllRegisterServer");
    if (!registerServer || registerServer() != S_OK) return "the analysis filter does not register";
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

