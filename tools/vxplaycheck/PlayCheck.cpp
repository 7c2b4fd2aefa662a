#include "tools/vxplaycheck/PlayCheck.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "ExternalPlugins/DSVantorixOP/ContainerSniffers.h"
#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"
#include "platform/DynamicLibrary.h"
#include "platform/com/Atl.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/LocalServer.h"

extern char** environ;

namespace {

// What the calls that end a check (Stop, EjectFile, ShutDownProcess) may take
// beyond the time-out, so that a live server is still ended in order.
constexpr std::chrono::milliseconds kCleanupAllowance{500};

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

// Ends the server: by its own call, else (a server that does not answer)
// through the shutdown flag, which its watchdog polls.
void EndServer(TPlayCheckClient& client, std::string& failure) {
  if (SUCCEEDED(client.ShutDown())) return;
  if (FAILED(RequestDestroy())) failure += "; the server could not be ended";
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

// The local server registers itself when run with -RegServer; its exit code is the result.
HRESULT RegisterServerBeside() {
  std::string program = Beside(kServerProgram);
  std::string switchText = "-RegServer";
  char* argv[] = {program.data(), switchText.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return CO_E_SERVER_EXEC_FAILURE;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
}

// Registers what the options need that is not registered yet; what could not be, for the failure text.
std::string RegisterWhatIsMissing(const TPlayCheckOptions& options) {
  std::string missing;
  if ((options.black || options.freeze) && FAILED(RegisterLibraryBeside(kAnalysisFilterLibrary))) {
    missing += "the video analysis filter cannot be registered; ";
  }
  if (options.inProcess && FAILED(RegisterLibraryBeside(kInProcessLibrary))) {
    missing += "the in-process validator cannot be registered; ";
  }
  if (!options.inProcess && !ServerIsRegistered() && FAILED(RegisterServerBeside())) {
    missing += "the validator's server cannot be registered; ";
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

int RunPlayCheck(const TPlayCheckOptions& options, std::string& output, std::string& failure) {
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  const int milliseconds = static_cast<int>(options.timeout.count());
  // No call, however many there are, waits past the time-out and the allowance for ending the check.
  CoSetTimeouts({milliseconds, milliseconds, deadline + kCleanupAllowance});
  // The server's watchdog finds the flag only when it exists before the validator.
  if (!options.inProcess && FAILED(CreateDestroyFlag())) failure = "the shutdown flag cannot be created; ";
  failure += RegisterWhatIsMissing(options);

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
