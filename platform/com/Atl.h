#pragma once
// The class library servers are written with: an object base with an
// interface map and final construction, the object that counts references
// and keeps its module loaded, a class factory, and the two modules: one for
// a server program (lock count, idle shutdown, RegServer/UnregServer, run
// loop) and one for a server library (DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ClassRegistration.h"
#include "platform/com/ComApi.h"

class CAtlModule;

// The module of the binary this header is compiled into: each program and
// each server library has its own, however the libraries are loaded.
inline CAtlModule* gAtlModule __attribute__((visibility("hidden"))) = nullptr;

// One class a module serves: its class ID, how to make its class factory
// (none: the class is only registered, its object is offered some other
// way) and its registry script.
struct TObjectEntry {
  CLSID clsid;
  HRESULT (*createFactory)(ComPtr<IClassFactory>& factory);
  vxcom::TRegistryScript script;
};

struct TModuleSettings {
  std::vector<TObjectEntry> objects;
  vxcom::TRegistryScript appIdScript;    // registered before the classes, removed after them
  vxcom::TReplacements replacements;     // besides %MODULE%, which the module adds
};

class CAtlModule {
 public:
  explicit CAtlModule(TModuleSettings settings) : settings_(std::move(settings)) { gAtlModule = this; }
  virtual ~CAtlModule() {
    if (gAtlModule == this) gAtlModule = nullptr;
  }
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  virtual int32_t Lock() { return lockCount_.fetch_add(1) + 1; }
  virtual int32_t Unlock() { return lockCount_.fetch_sub(1) - 1; }
  int32_t GetLockCount() const { return lockCount_.load(); }

  // The AppID script, then (when that succeeded) every class script.
  HRESULT RegisterServer(const std::string& modulePath);
  // Every class script, then (when that succeeded) the AppID script.
  HRESULT UnregisterServer(const std::string& modulePath);

 protected:
  // The replacement text of %MODULE%: the module's path, quoted for a program.
  virtual std::string ModuleReplacement(const std::string& modulePath) const = 0;
  const TModuleSettings& Settings() const { return settings_; }

 private:
  vxcom::TReplacements Replacements(const std::string& modulePath) const;

  TModuleSettings settings_;
  std::atomic<int32_t> lockCount_{0};
};

// The interface map of a class: QueryInterface answers IUnknown and each of
// `Interfaces`. FinalConstruct runs once the object is complete, FinalRelease
// before it is destroyed.
template <class... Interfaces>
class CComObjectRootEx : public TComObject<Interfaces...> {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
};

// The class's identity.
template <class T, const CLSID& Clsid>
class CComCoClass {
 public:
  static const CLSID& GetObjectCLSID() { return Clsid; }
};

// An object of class `Base`, keeping its module loaded (or its server
// running) while it lives.
template <class Base>
class CComObject final : public Base {
 public:
  // A new object with one reference, after its FinalConstruct; a failing
  // FinalConstruct destroys it again and is answered.
  static HRESULT CreateInstance(ComPtr<CComObject>& object) {
    object = ComPtr<CComObject>(new CComObject);
    const HRESULT result = object->FinalConstruct();
    if (FAILED(result)) object = nullptr;
    return result;
  }

 private:
  CComObject() {
    if (gAtlModule != nullptr) gAtlModule->Lock();
  }
  ~CComObject() override {
    this->FinalRelease();
    if (gAtlModule != nullptr) gAtlModule->Unlock();
  }
};

template <class T>
class CComClassFactory final : public TComObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ComPtr<CComObject<T>> created;
    const HRESULT result = CComObject<T>::CreateInstance(created);
    return FAILED(result) ? result : created->QueryInterface(iid, object);
  }
  HRESULT LockServer(int32_t lock) override {
    if (gAtlModule != nullptr) lock ? gAtlModule->Lock() : gAtlModule->Unlock();
    return S_OK;
  }

  static HRESULT Create(ComPtr<IClassFactory>& factory) {
    factory = ComPtr<IClassFactory>(new CComClassFactory);
    return S_OK;
  }
};

// The entry of class T (a CComCoClass) with its script.
template <class T>
TObjectEntry ObjectEntry(vxcom::TRegistryScript script) {
  return {T::GetObjectCLSID(), &CComClassFactory<T>::Create, std::move(script)};
}

struct TExeModuleTimes {
  std::chrono::milliseconds idleTimeout{5000};  // no lock for this long ends the run loop
  std::chrono::milliseconds pause{1000};        // after the class objects are revoked
  bool delayShutdown = true;                    // false: the last Unlock ends the run loop at once
};

// The module of a server program.
class CAtlExeModule : public CAtlModule {
 public:
  CAtlExeModule(TModuleSettings settings, TExeModuleTimes times) : CAtlModule(std::move(settings)), times_(times) {}

  // The program's entry: "-RegServer" or "/RegServer" registers,
  // "-UnregServer" or "/UnregServer" unregisters (any letter case), and the
  // exit code is the HRESULT; anything else runs the server.
  int WinMain(int argc, char** argv);
  // The registration part of WinMain on its own, for a program that must
  // know before it creates anything: the HRESULT of the registration a
  // switch asked for, none when the command line asks to run the server.
  std::optional<HRESULT> HandleRegistrationSwitch(int argc, char** argv);

  // Offers the class objects, runs until the idle time-out passes without a
  // lock or PostQuit is called, revokes them and pauses. The revocation's
  // result.
  HRESULT Run();
  void PostQuit();

  int32_t Unlock() override;

 protected:
  std::string ModuleReplacement(const std::string& modulePath) const override { return "\"" + modulePath + "\""; }

 private:
  bool ShouldStop(std::chrono::steady_clock::time_point& wakeAt) const;

  TExeModuleTimes times_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool quit_ = false;
  bool idle_ = false;  // the lock count went to 0 at idleSince_
  std::chrono::steady_clock::time_point idleSince_;
};

// The module of a server library.
class CAtlDllModule : public CAtlModule {
 public:
  explicit CAtlDllModule(TModuleSettings settings) : CAtlModule(std::move(settings)) {}

  // The class factory of `clsid`, created once and kept; CLASS_E_CLASSNOTAVAILABLE
  // for a class the library does not serve.
  HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
  // S_OK when no object and no server lock is left, else S_FALSE.
  HRESULT DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }

 protected:
  std::string ModuleReplacement(const std::string& modulePath) const override { return modulePath; }

 private:
  std::mutex mutex_;
  std::vector<std::pair<CLSID, ComPtr<IClassFactory>>> factories_;
};

namespace vxcom {
// The path of the loaded binary holding `address`.
std::string ModulePathOf(const void* address);
// The path of the running program.
std::string ProgramPath();
}  // namespace vxcom

// The four exports of a server library whose module is `module`.
#define VX_COM_DLL_EXPORTS(module)                                                                     \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, \
                                                                              void** object) {          \
    return (module).DllGetClassObject(clsid, iid, object);                                             \
  }                                                                                                    \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return (module).DllCanUnloadNow(); } \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                      \
    return (module).RegisterServer(::vxcom::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer))); \
  }                                                                                                    \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                    \
    return (module).UnregisterServer(::vxcom::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer))); \
  }
