#pragma once
// A private world for the end-to-end tests of the playback validator: its
// own runtime folder (the server's socket and the shutdown flag) and settings
// store (the registrations), inherited by the servers and programs the tests
// start; the local server and the video analysis filter registered in it.
// Shared by the end-to-end tests and the speed benchmark.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../ProgramRun.h"
#include "platform/DynamicLibrary.h"
#include "platform/Registry.h"
#include "tools/vxplaycheck/PlayCheck.h"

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

