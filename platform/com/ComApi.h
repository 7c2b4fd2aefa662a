#pragma once
// COM activation: class objects registered by a process or found through the
// settings store, created in process (a shared library's DllGetClassObject)
// or in a local server process reached over a private D-Bus connection; the
// task allocator and the text forms of class IDs.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/Unknown.h"

using REFCLSID = const CLSID&;

// Where a class object may live.
enum : uint32_t {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
};

// How a registered class object may be used.
enum : uint32_t {
  REGCLS_MULTIPLEUSE = 1,
  // Registered, but not reachable by other processes until CoResumeClassObjects.
  REGCLS_SUSPENDED = 4,
};

inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_OBJISREG = static_cast<HRESULT>(0x800401FCu);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005u);
inline constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);
inline constexpr HRESULT RPC_E_TIMEOUT = static_cast<HRESULT>(0x8001011Fu);
inline constexpr HRESULT RPC_E_INVALID_DATA = static_cast<HRESULT>(0x8001010Fu);

struct IClassFactory : IUnknown {
  static constexpr IID kIID{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  // A true `lock` keeps the server loaded (or running) until the matching false one.
  virtual HRESULT LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The class object of `clsid` for `iid`. Tried in this order, as `context`
// allows: a class object this process registered, the library named by the
// class's InprocServer32 (an absolute path; a relative one is refused with
// E_ACCESSDENIED), the program named by its LocalServer32 (reached over its
// socket, started with "-Embedding" when it is not running).
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* serverInfo, REFIID iid, void** object);

// A new object of `clsid`: its class object's IClassFactory::CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object);

// Makes `object` the class object of `clsid` for this process and, with
// CLSCTX_LOCAL_SERVER, for other processes of the same user. `cookie`
// receives the number CoRevokeClassObject takes.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, uint32_t context, uint32_t flags, uint32_t* cookie);
HRESULT CoRevokeClassObject(uint32_t cookie);
// Makes the class objects registered with REGCLS_SUSPENDED reachable.
HRESULT CoResumeClassObjects();

// Unloads the in-process server libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// The task allocator: memory that passes between a caller and a callee.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* memory);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into `text` of `capacity`
// characters; the count written with the terminating zero, 0 when it does not
// fit.
int StringFromGUID2(const GUID& guid, char* text, int capacity);
// The text form in memory of the task allocator.
HRESULT StringFromCLSID(REFCLSID clsid, char** text);
// CO_E_CLASSSTRING for anything but the text form (either letter case).
HRESULT CLSIDFromString(const char* text, CLSID* clsid);

// Time limits of out-of-process activation and calls, in milliseconds.
// Activation covers starting the server, connecting and reaching the class
// object; a call without a limit waits for its answer as long as the
// connection lives. Neither waits past `deadline`, the bound of a whole task
// made of many calls. A call that times out leaves its server for gone: the
// later calls on it fail at once, and a server process this process started
// is ended.
struct TComTimeouts {
  int activationMs = 30000;
  int callMs = -1;  // no limit
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};
void CoSetTimeouts(const TComTimeouts& timeouts);
TComTimeouts CoGetTimeouts();

namespace vxcom {
// How long a wait limited to `limitMs` (negative: no limit) may last under
// the deadline of CoGetTimeouts: -1 for no limit, 0 when the deadline has
// passed, else whole milliseconds rounded up.
int BoundedWaitMs(int limitMs);
}  // namespace vxcom
