#pragma once
// TVantorix, the module host: finds the module libraries ("*.vxl") in the
// modules folder, loads each through its entry function GetVantorixControl,
// keeps at most 16 of them, and forwards every contract call to the module
// the caller names by index.
//
// Locks: CallLock is held for every call into a module and while the table
// is built or emptied, so that no two calls reach modules at once; TableLock
// guards names, enabled flags and the count. The two are never nested.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "platform/DynamicLibrary.h"
#include "platform/Sync.h"

struct TVantorixModule {
  std::string Name;
  std::string FileName;
  DynamicLibrary Handle;
  ComPtr<IVantorixControl> Control;
  ComPtr<IVantorixVideoControl> VideoControl;  // empty when the module lacks it
  ComPtr<IVantorixReportSet> ReportSet;        // empty when the module lacks it
  int32_t Enabled = -1;                        // any non-zero value counts as enabled
};

class TVantorix {
 public:
  static constexpr size_t kMaxModules = 16;

  TVantorix();
  virtual ~TVantorix();
  TVantorix(const TVantorix&) = delete;
  TVantorix& operator=(const TVantorix&) = delete;

  // Empties the table and loads the modules of `modulesFolder`.
  HRESULT Initialize(const std::string& modulesFolder);
  // Releases every module's interfaces and unloads its library.
  HRESULT Uninitialize();

  // Table operations (TableLock). An index not below the count gives
  // E_INVALIDARG.
  int32_t GetModulesCount();
  HRESULT GetModuleName(uint32_t index, std::string& name);
  HRESULT GetModuleEnabled(uint32_t index, int32_t& enabled);
  HRESULT SetModuleEnabled(uint32_t index, int32_t enabled);

  // Forwarding operations (CallLock): the module's own result, unchanged.
  HRESULT LoadFile(uint32_t index, const std::string& fileName);
  HRESULT UnloadFile(uint32_t index);
  HRESULT GetMediaDuration(uint32_t index, REFERENCE_TIME& duration);
  HRESULT GetMediaPosition(uint32_t index, REFERENCE_TIME& position);
  HRESULT Play(uint32_t index);
  HRESULT Stop(uint32_t index);
  HRESULT GetProgress(uint32_t index, double& progress);
  HRESULT Configure(uint32_t index, HWND parentWindow);
  HRESULT GetVideoWindowsCount(uint32_t index, int32_t& count);
  HRESULT GetVideoWindow(uint32_t index, int32_t windowIndex, ComPtr<IVideoWindow>& window);

  // Hands `report` to every module that accepts one, in table order. Takes
  // no lock: the manager thread calls it once, before any other call.
  HRESULT SetVantorixReport(IVantorixReport* report);

  const std::string& ModulesFolder() const { return modulesFolder_; }

 private:
  HRESULT LoadModules();
  bool LoadModule(const std::string& name);
  HRESULT FreeModules();

  template <class Call>
  HRESULT GuardedCall(const char* operation, TCriticalSection& lock, uint32_t index, Call&& call);
  template <class Call>
  HRESULT ForwardCall(const char* operation, uint32_t index, Call&& call);
  template <class Call>
  HRESULT TableCall(const char* operation, uint32_t index, Call&& call);

  std::string modulesFolder_;
  std::vector<TVantorixModule> modules_;
  TCriticalSection callLock_;
  TCriticalSection tableLock_;
  std::atomic<int32_t> initialized_{0};
};
