#include "tools/vxplaycheck/PlayCheck.h"

#include <cstdio>
#include <filesystem>

#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"
#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"
#include "platform/DynamicLibrary.h"
#include "platform/com/Atl.h"
#include "platform/dshow/GstFilter.h"

namespace {

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Ends the server: by its own call, else (a server that does not answer)
// through the shutdown flag, which its watchdog polls.
void EndServer(TPlayCheckClient& client, std::string& failure) {
  if (SUCCEEDED(client.ShutDown())) return;
  if (FAILED(RequestDestroy())) failure += "; the server could not be ended";
}

// The libraries this program drives ship beside it: the analysis filter,
// which the server creates by class ID for detection, and the in-process
// validator. Each registers itself (again: registering is idempotent).
HRESULT RegisterLibraryBeside(const char* fileName) {
  const std::filesystem::path library = std::filesystem::path(vxcom::ProgramPath()).parent_path() / fileName;
  DynamicLibrary server;
  if (!server.Load(library.string())) return CO_E_DLLNOTFOUND;
  auto* registerServer = server.Bind<HRESULT()>("DllRegisterServer");
  return registerServer ? registerServer() : E_FAIL;
}

}  // namespace

int32_t DetectPlayCheckFileType(const std::string& file) {
  const CVantorixGraphEx sniffer;
  return sniffer.DetectFileType(WideFromUtf8(file).c_str());
}

int RunPlayCheck(const TPlayCheckOptions& options, std::string& output, std::string& failure) {
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  const int milliseconds = static_cast<int>(options.timeout.count());
  CoSetTimeouts({milliseconds, milliseconds});
  // The server's watchdog finds the flag only when it exists before the validator.
  if (!options.inProcess && FAILED(CreateDestroyFlag())) failure = "the shutdown flag cannot be created; ";

  if ((options.black || options.freeze) && FAILED(RegisterLibraryBeside("VideoAnalyzeFilter.so"))) {
    failure += "the video analysis filter cannot be registered; ";
  }
  if (options.inProcess && FAILED(RegisterLibraryBeside("DSVantorixIP.so"))) {
    failure += "the in-process validator cannot be registered; ";
  }
  TPlayCheckReport report;
  report.fileType = DetectPlayCheckFileType(options.file);
  ComPtr<IDSVantorix> validator;
  report.result = TPlayCheckClient::Create(options.inProcess, validator);
  if (FAILED(report.result)) {
    failure += "the validator cannot be created (" + Hex(report.result) + ")";
    output = FormatPlayCheckReport(report);
    return 1;
  }
  TPlayCheckClient client(validator);
  report.result = client.Configure(options);
  if (FAILED(report.result)) {
    failure += "the validator does not take the settings (" + Hex(report.result) + ")";
  } else {
    const int32_t fileType = report.fileType;
    report = client.Check(options.file, deadline);
    report.fileType = fileType;
    failure += report.failure;
  }
  // The in-process build lives in this process: ending its host would end this program.
  if (!options.inProcess) EndServer(client, failure);
  output = FormatPlayCheckReport(report);
  return report.Succeeded() ? 0 : 1;
}
