#pragma once
// Runs a program of the build as a test's child process: its standard output
// and error captured, killed when it outlives its limit.

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct ProgramRun {
  int status = -1;  // exit status; -1 when it had to be killed
  std::string output;
  std::string errors;  // its standard error
};

// Everything written into the pipe's read end `fd` until it closes, or
// until nothing came for a second after `programEnded` was set: a process
// the program started and left behind (a stopped server) may hold the
// pipe's write end open for good.
inline std::thread CollectPipe(int fd, std::string& into, const std::atomic<bool>& programEnded) {
  return std::thread([fd, &into, &programEnded] {
    using Clock = std::chrono::steady_clock;
    constexpr auto kQuietAfterTheEnd = std::chrono::seconds(1);
    constexpr int kPollMilliseconds = 50;
    std::optional<Clock::time_point> giveUpAt;
    char buffer[4096];
    for (;;) {
      pollfd readable{fd, POLLIN, 0};
      const int ready = poll(&readable, 1, kPollMilliseconds);
      if (ready > 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        into.append(buffer, static_cast<size_t>(got));
        giveUpAt.reset();
        continue;
      }
      if (ready < 0 && errno != EINTR) break;
      if (!programEnded) continue;
      if (!giveUpAt) giveUpAt = Clock::now() + kQuietAfterTheEnd;
      if (Clock::now() > *giveUpAt) break;
    }
    close(fd);
  });
}

// This process's environment with `settings` ("NAME=value") put in: each
// replaces the variable of its name.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  const auto named = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    for (const std::string& setting : settings) replaced = replaced || named(setting) == named(variable);
    if (!replaced) environment.push_back(variable);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// Runs `program` with `arguments`, its standard output and error captured;
// killed after `limit`, so that a hanging program fails the test instead of
// stopping the run. `whileRunning`, when given, is called with the
// program's process ID once it runs. The program has this process's
// environment, with `settings` ("NAME=value") put in.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             std::chrono::seconds limit = std::chrono::seconds(90),
                             const std::function<void(pid_t)>& whileRunning = {},
                             const std::vector<std::string>& settings = {}) {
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
  std::vector<std::string> environment = EnvironmentWith(settings);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outputPipe[1]);
  close(errorPipe[1]);
  std::atomic<bool> ended{false};
  std::thread outputReader = CollectPipe(outputPipe[0], run.output, ended);
  std::thread errorReader = CollectPipe(errorPipe[0], run.errors, ended);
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
  ended = true;
  outputReader.join();
  errorReader.join();
  run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
