#include "tools/vxplaycheck/PlayCheck.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "ExternalPlugins/DSVantorixOP/ContainerSniffers.h"
#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"
#include "platform/DynamicLibrary.h"
#include "platform/WaitUntil.h"
#include "platform/com/Atl.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/LocalServer.h"

extern char** environ;

namespace {

// How often a registration is looked at until it ends or the time-out passes.
constexpr std::chrono::milliseconds kRegistrationPoll{10};

constexpr const char* kServerProgram = "DSVantorixOP";
constexpr const char* kInProcessLibrary = "DSVantorixIP.so";
constexpr const char* kAnalysisFilterLibrary = "VideoAnalyzeFilter.so";

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// The file `fileName` in this program's folder: the validator's parts ship beside it.
std::string Beside(const char* fileName) {
  return (std::filesystem::path(vxcom::ProgramPath()).parent_path() / fileName).string();
}

// Ends the server by its own call. A server that does not answer in time
// is given up by the COM layer instead, which ends it when this program
// started it and no other client holds it. (The shutdown flag is not for
// this: a request in it ends whichever process hosting a validator takes it
// first, maybe another client's.)
void EndServer(TPlayCheckClient& client, std::string& failure) {
  const HRESULT ended = client.ShutDown();
  if (FAILED(ended)) failure += "; the server could not be ended (" + Hex(ended) + ")";
}

// The analysis filter, which the server creates by class ID for detection,
// and the in-process validator register themselves (again: registering is
// idempotent).
HRESULT RegisterLibraryBeside(const char* fileName) {
  DynamicLibrary server;
  if (!server.Load(Beside(fileName))) return CO_E_DLLNOTFOUND;
  auto* registerServer = server.Bind<HRESULT()>("DllRegisterServer");
  return registerServer ? registerServer() : E_FAIL;
}

// True when the local server's class names a program that exists.
bool ServerIsRegistered() {
  std::string commandLine;
  if (FAILED(vxcom::ReadClassServer(CLSID_DSVantorixOP, "LocalServer32", commandLine))) return false;
  const std::vector<std::string> arguments = vxcom::SplitCommandLine(commandLine);
  return !arguments.empty() && access(arguments[0].c_str(), X_OK) == 0;
}

// The local server registers itself when run with -RegServer; its exit code is the result. A registration still
// running at `deadline` (the settings store held by another program) is stopped: RPC_E_TIMEOUT.
HRESULT RegisterServerBeside(std::chrono::steady_clock::time_point deadline) {
  std::string program = Beside(kServerProgram);
  std::string switchText = "-RegServer";
  char* argv[] = {program.data(), switchText.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return CO_E_SERVER_EXEC_FAILURE;
  int status = 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                 std::max(left, std::chrono::milliseconds(0)), kRegistrationPoll)) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return RPC_E_TIMEOUT;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
}

// Registers what the options need that is not registered yet, the server by `deadline`; what could not be, for
// the failure text.
std::string RegisterWhatIsMissing(const TPlayCheckOptions& options, std::chrono::steady_clock::time_point deadline) {
  std::string missing;
  if ((options.black || options.freeze) && FAILED(RegisterLibraryBeside(kAnalysisFilterLibrary))) {
    missing += "the video analysis filter cannot be registered; ";
  }
  if (options.inProcess && FAILED(RegisterLibraryBeside(kInProcessLibrary))) {
    missing += "the in-process validator cannot be registered; ";
  }
  if (!options.inProcess && !ServerIsRegistered()) {
    const HRESULT registered = RegisterServerBeside(deadline);
    if (FAILED(registered)) {
      missing += registered == RPC_E_TIMEOUT ? "the validator's server was still registering at the time-out; "
                                             : "the validator's server cannot be registered; ";
    }
  }
  return missing;
}

// What the user can do when no validator could be created.
std::string WhatToDo(const TPlayCheckOptions& options, HRESULT created) {
  const std::string reason = "the validator cannot be created (" + Hex(created) + "): ";
  if (options.inProcess) {
    return reason + "put " + kInProcessLibrary + " beside vxplaycheck (" + Beside("") + ") and check the file again";
  }
  return reason + "put " + kServerProgram + " beside vxplaycheck (" + Beside("") + "), or register it with \"" +
         kServerProgram + " -RegServer\", and check the file again";
}

}  // namespace

int32_t DetectPlayCheckFileType(const std::string& file) { return DetectFileType(file.c_str()); }

int RunPlayCheck(const TPlayCheckOptions& options, std::chrono::steady_clock::time_point deadline, std::string& output,
                 std::string& failure) {
  const int milliseconds = static_cast<int>(options.timeout.count());
  // No call, however many there are, waits past the time-out and the allowance for ending the check.
  CoSetTimeouts({milliseconds, milliseconds, deadline + kPlayCheckCleanupAllowance});
  // The server's watchdog watches the flag only when it exists before the
  // validator: then a request through it can end the server.
  if (!options.inProcess && FAILED(CreateDestroyFlag())) failure = "the shutdown flag cannot be created; ";
  failure += RegisterWhatIsMissing(options, deadline);

  TPlayCheckReport report;
  ComPtr<IDSVantorix> validator;
  report.result = TPlayCheckClient::Create(options.inProcess, validator);
  if (FAILED(report.result)) {
    // Nothing was looked at: the result alone, and what to do about it.
    failure += WhatToDo(options, report.result);
    output = FormatPlayCheckResult(report.result);
    return 1;
  }
  TPlayCheckClient client(validator);
  report.result = client.Configure(options);
  if (FAILED(report.result)) {
    failure += "the validator does not take the settings (" + Hex(report.result) + ")";
  } else {
    report = client.Check(options.file, deadline);
    failure += report.failure;
  }
  report.fileType = DetectPlayCheckFileType(options.file);
  // The in-process build lives in this process: ending its host would end this program.
  if (!options.inProcess) EndServer(client, failure);
  output = FormatPlayCheckReport(report);
  return report.Succeeded() ? 0 : 1;
}
