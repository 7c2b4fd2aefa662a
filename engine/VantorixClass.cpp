/*
 * Loads module libraries from a folder into a table and passes calls on to them by table index.
 * Initialize and Uninitialize rebuild or empty the table under callLock_, which also covers the
 * calls forwarded into modules. tableLock_ is held just for short work on the table, so a name or
 * a flag can be read while a module is busy. Entries are added and removed with both locks held,
 * so either one is enough to read the table. Calls made while the object is not initialized are
 * refused with an error line.
 */
#include "engine/VantorixClass.h"

#include <string_view>
#include <utility>

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/GuardedCall.h"

namespace {

void ReportFailure(std::string_view operation, std::string_view reason) {
  WriteErrorLine("TVantorix." + std::string(operation), reason);
}

void ReportCallFailure(std::string_view operation) { WriteCallFailure("TVantorix", operation); }
void ReportNotInitialized(std::string_view operation) { ReportFailure(operation, " - not initialized."); }

}  // namespace

// COM is set up per thread, so the object has to be destroyed on the thread that created it.
TVantorix::TVantorix() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

TVantorix::~TVantorix() {
  // The modules' interfaces have to be released while COM is still running.
  Uninitialize();
  CoUninitialize();
}

HRESULT TVantorix::Initialize(const std::string& modulesFolder) {
  try {
    TLockGuard guard(callLock_);
    // A repeated call starts from an empty table instead of adding the same libraries again.
    FreeModules();
    modulesFolder_ = IncludeTrailingSlash(modulesFolder);
    const HRESULT result = LoadModules();
    // Set even if LoadModules reports a failure, so the modules loaded before it can be used.
    initialized_ = -1;
    return result;
  } catch (...) {
    ReportCallFailure("Initialize");
    return E_FAIL;
  }
}

HRESULT TVantorix::Uninitialize() {
  try {
    TLockGuard guard(callLock_);
    // Cleared before the modules go, so that new calls turn back at the flag. A call that is
    // already waiting for callLock_ finds an empty table afterwards and gets E_INVALIDARG.
    initialized_ = 0;
    FreeModules();
    return S_OK;
  } catch (...) {
    ReportCallFailure("Uninitialize");
    return E_FAIL;
  }
}

HRESULT TVantorix::LoadModules() {
  try {
    for (const std::string& name : ListFolder(modulesFolder_, "*.vxl")) {
      if (modules_.size() == kMaxModules) {
        ReportFailure("LoadModules", " - the module table is full; " + name + " and the libraries after it are not loaded.");
        break;
      }
      // The result is ignored on purpose of the loop: a library that is no module is skipped and
      // the rest still load.
      LoadModule(name);
    }
    return S_OK;
  } catch (...) {
    ReportCallFailure("LoadModules");
    return E_FAIL;
  }
}

// Loads one library and appends its module; false (and nothing kept) when it
// is no module library.
bool TVantorix::LoadModule(const std::string& name) {
  const std::string path = modulesFolder_ + name;
  if (!IsRegularFile(path)) return false;

  TVantorixModule module;
  if (!module.Handle.Load(path)) return false;
  auto* getControl = module.Handle.Bind<TGetVantorixControl>(kGetVantorixControlName);
  if (!getControl) return false;

  IVantorixControl* control = nullptr;
  const int32_t result = getControl(&control);
  // Attached before the result is checked, so that an interface handed out along with an error
  // code is released too.
  module.Control.Attach(control);
  if (result != 0 || !module.Control) {
    module.Control.Reset();  // before the library goes
    return false;
  }

  const char* moduleName = nullptr;
  module.Control->GetModuleName(&moduleName);
  module.Name = moduleName ? moduleName : "";
  module.FileName = path;
  // Both interfaces are optional. They stay null if the module lacks them, and the methods that
  // use them test for that.
  module.Control.As(module.VideoControl);
  module.Control.As(module.ReportSet);
  module.Enabled = -1;

  // Taken for the append alone. The library's own code has run by now, so a slow module does not
  // hold up readers of the table.
  TLockGuard guard(tableLock_);
  modules_.push_back(std::move(module));
  return true;
}

// Releases each module's interfaces before its library goes, and drops each
// entry as soon as it is released, so that a failure half-way never leaves
// an entry that points into an unloaded library.
HRESULT TVantorix::FreeModules() {
  try {
    // Initialize and Uninitialize call this with callLock_ held, so no forwarded call is inside a
    // module while its library is unloaded.
    while (!modules_.empty()) {
      TVantorixModule& module = modules_.front();
      module.VideoControl.Reset();
      module.Control.Reset();
      module.ReportSet.Reset();
      module.Handle.Unload();
      // Until the erase, a table query can still read this entry's name and flag, which the steps
      // above leave alone. The reference to the entry is invalid afterwards, so the loop fetches
      // the front again.
      TLockGuard guard(tableLock_);
      modules_.erase(modules_.begin());
    }
    return S_OK;
  } catch (...) {
    ReportCallFailure("FreeModules");
    return E_FAIL;
  }
}

// Checks the initialised flag (before any lock), then the index under
// `lock`, then runs `call` on the module; failures become E_FAIL and a line.
template <class Call>
HRESULT TVantorix::GuardedCall(const char* operation, TCriticalSection& lock, uint32_t index, Call&& call) {
  if (!initialized_) {
    ReportNotInitialized(operation);
    return E_FAIL;
  }
  try {
    TLockGuard guard(lock);
    // Checked under the lock, because the table may have shrunk while the call was waiting.
    if (index >= modules_.size()) return E_INVALIDARG;
    return call(modules_[index]);
  } catch (...) {
    ReportCallFailure(operation);
    return E_FAIL;
  }
}

// For quick access to an entry's stored values; it does not wait for a module call in progress.
template <class Call>
HRESULT TVantorix::TableCall(const char* operation, uint32_t index, Call&& call) {
  return GuardedCall(operation, tableLock_, index, std::forward<Call>(call));
}

// For calls that enter a module. One lock serves the whole table, so a long call into one module
// holds up calls into the others, as well as Initialize and Uninitialize.
template <class Call>
HRESULT TVantorix::ForwardCall(const char* operation, uint32_t index, Call&& call) {
  return GuardedCall(operation, callLock_, index, std::forward<Call>(call));
}

int32_t TVantorix::GetModulesCount() {
  if (!initialized_) {
    ReportNotInitialized("GetModulesCount");
    return 0;
  }
  TLockGuard guard(tableLock_);
  return static_cast<int32_t>(modules_.size());
}

HRESULT TVantorix::GetModuleName(uint32_t index, std::string& name) {
  // Cleared first, so that the caller gets an empty name on failure.
  name.clear();
  return TableCall("GetModuleName", index, [&](TVantorixModule& module) {
    name = module.Name;
    return S_OK;
  });
}

HRESULT TVantorix::GetModuleEnabled(uint32_t index, int32_t& enabled) {
  return TableCall("GetModuleEnabled", index, [&](TVantorixModule& module) {
    enabled = module.Enabled;
    return S_OK;
  });
}

// Stores the flag and nothing more: ForwardCall does not look at it, so a caller that wants to
// pass over disabled modules has to ask GetModuleEnabled.
HRESULT TVantorix::SetModuleEnabled(uint32_t index, int32_t enabled) {
  return TableCall("SetModuleEnabled", index, [&](TVantorixModule& module) {
    module.Enabled = enabled;
    return S_OK;
  });
}

// Like the forwarding methods below, returns the module's own result; E_FAIL can also mean that
// the object is not initialized or that the call threw.
HRESULT TVantorix::LoadFile(uint32_t index, const std::string& fileName) {
  return ForwardCall("LoadFile", index,
                     [&](TVantorixModule& module) { return module.Control->LoadFile(fileName.c_str()); });
}

HRESULT TVantorix::UnloadFile(uint32_t index) {
  return ForwardCall("UnloadFile", index, [](TVantorixModule& module) { return module.Control->UnloadFile(); });
}

HRESULT TVantorix::GetMediaDuration(uint32_t index, REFERENCE_TIME& duration) {
  return ForwardCall("GetMediaDuration", index,
                     [&](TVantorixModule& module) { return module.Control->GetMediaDuration(&duration); });
}

HRESULT TVantorix::GetMediaPosition(uint32_t index, REFERENCE_TIME& position) {
  return ForwardCall("GetMediaPosition", index,
                     [&](TVantorixModule& module) { return module.Control->GetMediaPosition(&position); });
}

HRESULT TVantorix::Play(uint32_t index) {
  return ForwardCall("Play", index, [](TVantorixModule& module) { return module.Control->Play(); });
}

HRESULT TVantorix::Stop(uint32_t index) {
  return ForwardCall("Stop", index, [](TVantorixModule& module) { return module.Control->Stop(); });
}

HRESULT TVantorix::GetProgress(uint32_t index, double& progress) {
  return ForwardCall("GetProgress", index,
                     [&](TVantorixModule& module) { return module.Control->GetProgress(&progress); });
}

HRESULT TVantorix::Configure(uint32_t index, HWND parentWindow) {
  return ForwardCall("Configure", index,
                     [&](TVantorixModule& module) { return module.Control->Configure(parentWindow); });
}

HRESULT TVantorix::GetVideoWindowsCount(uint32_t index, int32_t& count) {
  return ForwardCall("GetVideoWindowsCount", index, [&](TVantorixModule& module) {
    // E_NOTIMPL tells a module without video support apart from a bad index, which gives
    // E_INVALIDARG.
    if (!module.VideoControl) return E_NOTIMPL;
    return module.VideoControl->GetVideoWindowsCount(&count);
  });
}

HRESULT TVantorix::GetVideoWindow(uint32_t index, int32_t windowIndex, ComPtr<IVideoWindow>& window) {
  // Releases the caller's old window even if the call then fails, so no stale window is left
  // behind.
  window.Reset();
  return ForwardCall("GetVideoWindow", index, [&](TVantorixModule& module) {
    if (!module.VideoControl) return E_NOTIMPL;
    return module.VideoControl->GetVideoWindow(windowIndex, window.ReleaseAndGetAddressOf());
  });
}

HRESULT TVantorix::SetVantorixReport(IVantorixReport* report) {
  try {
    for (TVantorixModule& module : modules_) {
      // Modules without this interface are passed over and the results of the others are dropped,
      // so S_OK does not mean that each module took the report.
      if (module.ReportSet) module.ReportSet->SetVantorixReport(report);
    }
    return S_OK;
  } catch (...) {
    ReportCallFailure("SetVantorixReport");
    return E_FAIL;
  }
}
