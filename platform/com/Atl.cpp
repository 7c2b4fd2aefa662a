#include "Atl.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

HRESULT CAtlModule::RegisterServer(const std::string& modulePath) {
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

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : path.lexically_normal().string();
}

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace vxcom
