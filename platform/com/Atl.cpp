#include "Atl.h"

#include <strings.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

HRESULT CAtlModule::RegisterServer(const std::string& modulePath) {
  // Activation loads servers by absolute path only: a registration that
  // could not tell where its binary lies writes nothing.
  if (!modulePath.starts_with('/')) return E_FAIL;
  const vxcom::TReplacements replacements = Replacements(modulePath);
  HRESULT result = vxcom::RegisterScript(settings_.appIdScript, replacements);
  for (const TObjectEntry& entry : settings_.objects) {
    if (SUCCEEDED(result)) result = vxcom::RegisterScript(entry.script, replacements);
  }
  return result;
}

HRESULT CAtlModule::UnregisterServer(const std::string& modulePath) {
  const vxcom::TReplacements replacements = Replacements(modulePath);
  HRESULT result = S_OK;
  for (const TObjectEntry& entry : settings_.objects) {
    if (SUCCEEDED(result)) result = vxcom::UnregisterScript(entry.script, replacements);
  }
  return SUCCEEDED(result) ? vxcom::UnregisterScript(settings_.appIdScript, replacements) : result;
}

vxcom::TReplacements CAtlModule::Replacements(const std::string& modulePath) const {
  vxcom::TReplacements replacements = settings_.replacements;
  replacements.emplace_back("MODULE", ModuleReplacement(modulePath));
  return replacements;
}

int CAtlExeModule::WinMain(int argc, char** argv) {
  const std::optional<HRESULT> registration = HandleRegistrationSwitch(argc, argv);
  return registration ? *registration : Run();
}

std::optional<HRESULT> CAtlExeModule::HandleRegistrationSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-' && argument[0] != '/') continue;
    if (strcasecmp(argument + 1, "UnregServer") == 0) return UnregisterServer(vxcom::ProgramPath());
    if (strcasecmp(argument + 1, "RegServer") == 0) return RegisterServer(vxcom::ProgramPath());
  }
  return std::nullopt;
}

HRESULT CAtlExeModule::Run() {
  std::vector<uint32_t> cookies;
  HRESULT result = S_OK;
  for (const TObjectEntry& entry : Settings().objects) {
    if (entry.createFactory == nullptr) continue;
    ComPtr<IClassFactory> factory;
    uint32_t cookie = 0;
    if (SUCCEEDED(result)) result = entry.createFactory(factory);
    if (SUCCEEDED(result)) {
      result = CoRegisterClassObject(entry.clsid, factory.Get(), CLSCTX_LOCAL_SERVER,
                                     REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
    }
    if (SUCCEEDED(result)) cookies.push_back(cookie);
  }
  if (SUCCEEDED(result)) result = CoResumeClassObjects();
  if (SUCCEEDED(result)) {
    std::unique_lock lock(mutex_);
    std::chrono::steady_clock::time_point wakeAt;
    while (!ShouldStop(wakeAt)) {
      if (idle_) {
        changed_.wait_until(lock, wakeAt);
      } else {
        changed_.wait(lock);
      }
    }
  }
  for (const uint32_t cookie : cookies) {
    const HRESULT revoked = CoRevokeClassObject(cookie);
    if (SUCCEEDED(result)) result = revoked;
  }
  std::this_thread::sleep_for(times_.pause);
  return result;
}

bool CAtlExeModule::ShouldStop(std::chrono::steady_clock::time_point& wakeAt) const {
  if (quit_) return true;
  if (!idle_ || GetLockCount() != 0) return false;
  wakeAt = idleSince_ + times_.idleTimeout;
  return std::chrono::steady_clock::now() >= wakeAt;
}

void CAtlExeModule::PostQuit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  changed_.notify_all();
}

int32_t CAtlExeModule::Unlock() {
  const int32_t left = CAtlModule::Unlock();
  if (left == 0) {
    std::lock_guard lock(mutex_);
    // The idle time-out counts from the last Unlock to 0; a Lock in between keeps the server running.
    if (times_.delayShutdown) {
      idle_ = true;
      idleSince_ = std::chrono::steady_clock::now();
    } else {
      quit_ = true;
    }
    changed_.notify_all();
  }
  return left;
}

HRESULT CAtlDllModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  std::lock_guard lock(mutex_);
  for (const auto& [served, factory] : factories_) {
    if (served == clsid) return factory->QueryInterface(iid, object);
  }
  for (const TObjectEntry& entry : Settings().objects) {
    if (entry.clsid != clsid || entry.createFactory == nullptr) continue;
    ComPtr<IClassFactory> factory;
    const HRESULT result = entry.createFactory(factory);
    if (FAILED(result)) return result;
    factories_.emplace_back(clsid, factory);
    return factory->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

namespace vxcom {

// The file the kernel mapped at `address`, from /proc/self/maps: always the
// absolute path, however the binary was loaded (dladdr answers the name it
// was opened by, which may be relative to a working folder the process has
// left since). Empty when no file is mapped there.
std::string ModulePathOf(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto wanted = reinterpret_cast<uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &begin, &end, &pathAt) < 2) continue;
    if (wanted < begin || wanted >= end || pathAt <= 0) continue;
    const std::string path = line.substr(static_cast<size_t>(pathAt));
    return path.starts_with('/') ? path : std::string();
  }
  return {};
}

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace vxcom
