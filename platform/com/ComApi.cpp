/*
 * Finds or creates class objects and keeps the tables behind them: this process's registrations,
 * the loaded server libraries and the time limits, each under its own mutex. CoGetClassObject asks
 * the registrations, then a library, then a local server process, and moves on only while the
 * answer is REGDB_E_CLASSNOTREG. CoCreateInstance builds on it by asking the class object for a
 * new instance. For a local server, one deadline covers starting, connecting and the first query.
 * A thread must have initialised COM before it activates anything.
 */
#include "ComApi.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Channel.h"
#include "ClassRegistration.h"
#include "LocalServer.h"
#include "platform/DynamicLibrary.h"

namespace {

using namespace vxcom;
using TClock = std::chrono::steady_clock;

// ---- class objects registered by this process

struct TRegistration {
  uint32_t cookie;
  CLSID clsid;
  ComPtr<IUnknown> object;
  uint32_t context;
  bool suspended;
  // Declared after `object`, so destruction ends the server before the registration's reference to
  // the object is released.
  std::unique_ptr<TClassObjectServer> server;  // while other processes can reach it
};

// Never destroyed: a registration left at exit keeps serving while the process ends.
std::mutex registrationsMutex;
auto& registrations = *new std::vector<std::unique_ptr<TRegistration>>;
// Guarded by registrationsMutex. Starts at 1, so a cookie left at zero matches no registration
// unless the counter wraps.
uint32_t nextCookie = 1;

// The loop runs on after a match, so the latest of several matching registrations wins, and
// revoking it uncovers the one before. Suspended ones match too: suspension only hides a class
// object from other processes. `found` holds a reference of its own, so QueryInterface can run
// outside the lock even if the registration is revoked meanwhile.
HRESULT RegisteredClassObject(REFCLSID clsid, uint32_t context, REFIID iid, void** object) {
  ComPtr<IUnknown> found;
  {
    std::lock_guard lock(registrationsMutex);
    for (const auto& registration : registrations) {
      if (registration->clsid == clsid && (registration->context & context) != 0) found = registration->object;
    }
  }
  return found ? found->QueryInterface(iid, object) : REGDB_E_CLASSNOTREG;
}

// ---- in-process servers

using TDllGetClassObject = HRESULT(REFCLSID, REFIID, void**);
using TDllCanUnloadNow = HRESULT();

struct TLoadedLibrary {
  std::string path;
  DynamicLibrary library;
  TDllGetClassObject* getClassObject = nullptr;
  TDllCanUnloadNow* canUnloadNow = nullptr;
};

std::mutex librariesMutex;
std::vector<std::unique_ptr<TLoadedLibrary>> libraries;

// Loads a library at its first use and finds it by path afterwards. An empty or relative path
// answers E_ACCESSDENIED rather than REGDB_E_CLASSNOTREG, which ends the search: the class's local
// server is not tried in its place.
HRESULT InprocClassObject(REFCLSID clsid, REFIID iid, void** object) {
  std::string path;
  HRESULT result = ReadClassServer(clsid, "InprocServer32", path);
  if (FAILED(result)) return result;
  // A relative path would load whatever library the current folder offers.
  if (path.empty() || path.front() != '/') return E_ACCESSDENIED;
  // Held until getClassObject returns, so that CoFreeUnusedLibraries cannot unload the library
  // while its code is running.
  std::lock_guard lock(librariesMutex);
  auto loaded = std::find_if(libraries.begin(), libraries.end(), [&](const auto& l) { return l->path == path; });
  if (loaded == libraries.end()) {
    auto library = std::make_unique<TLoadedLibrary>();
    library->path = path;
    if (!library->library.Load(path)) return CO_E_DLLNOTFOUND;
    library->getClassObject = library->library.Bind<TDllGetClassObject>("DllGetClassObject");
    library->canUnloadNow = library->library.Bind<TDllCanUnloadNow>("DllCanUnloadNow");
    if (library->getClassObject == nullptr) return CO_E_DLLNOTFOUND;
    loaded = libraries.insert(libraries.end(), std::move(library));
  }
  return (*loaded)->getClassObject(clsid, iid, object);
}

// ---- local servers

// Rounded up: a wait of the remaining whole milliseconds must not end
// before the deadline.
int RemainingMs(TClock::time_point deadline) {
  // With 0.4 ms left this gives 1, and 0 once the deadline has passed. A deadline of
  // time_point::max() is clamped to the largest int.
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return static_cast<int>(std::clamp<decltype(remaining)>(remaining, 0, std::numeric_limits<int>::max()));
}

// Connects to the running server of `clsid`, starting it first when none answers.
HRESULT ConnectToLocalServer(REFCLSID clsid, TClock::time_point deadline, std::shared_ptr<TChannel>& channel) {
  std::string folder;
  HRESULT result = PrivateSocketFolder(folder);
  if (FAILED(result)) return result;
  const std::string socketPath = ClassSocketPath(folder, clsid);
  std::shared_ptr<TServerProcess> started;
  constexpr auto kPoll = std::chrono::milliseconds(10);
  for (;;) {
    const int remaining = RemainingMs(deadline);
    // Connecting comes before any look at the settings store, so a server that is already running
    // is reached even when its class has no LocalServer32 key.
    result = remaining > 0 ? ConnectToClassServer(socketPath, remaining, channel) : RPC_E_TIMEOUT;
    if (result == RPC_E_TIMEOUT) GiveUpActivation(socketPath, remaining > 0, started);
    if (SUCCEEDED(result) && started) channel->SetServerProcess(started);
    if (SUCCEEDED(result) || result == RPC_E_TIMEOUT || result == E_ACCESSDENIED) return result;
    // `started` is set on the first failed attempt and kept, so one activation launches at most
    // one process; later rounds only poll until it answers, exits or the deadline passes.
    if (!started) {
      std::string commandLine;
      result = ReadClassServer(clsid, "LocalServer32", commandLine);
      if (SUCCEEDED(result)) result = StartServerProcess(commandLine, started);
      if (FAILED(result)) return result;
    } else if (started->HasExited()) {
      return CO_E_SERVER_EXEC_FAILURE;  // the server ended without offering the class
    }
    std::this_thread::sleep_for(kPoll);
  }
}

HRESULT LocalClassObject(REFCLSID clsid, REFIID iid, void** object) {
  const TComTimeouts limits = CoGetTimeouts();
  // The earlier bound wins: with 30000 ms for activation and a task deadline 5 seconds away, the
  // whole activation gets 5 seconds.
  const auto deadline = std::min(TClock::now() + std::chrono::milliseconds(limits.activationMs), limits.deadline);
  std::shared_ptr<TChannel> channel;
  const HRESULT result = ConnectToLocalServer(clsid, deadline, channel);
  if (FAILED(result)) return result;
  // Worked out again, because connecting has used up part of the time.
  const int remaining = RemainingMs(deadline);
  if (remaining <= 0) return RPC_E_TIMEOUT;
  return TProxyManager::Take(*channel, TChannel::kRootPath)->RemoteQueryInterface(iid, object, remaining);
}

std::mutex timeoutsMutex;
TComTimeouts timeouts;

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* /*serverInfo*/, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!CoIsInitializedOnThread()) return CO_E_NOTINITIALIZED;
  HRESULT result = RegisteredClassObject(clsid, context, iid, object);
  // A registered object that lacks `iid` ends the search here with its own error; only a class
  // that is not registered goes on to the servers.
  if (result != REGDB_E_CLASSNOTREG) return result;
  if ((context & CLSCTX_INPROC_SERVER) != 0) {
    result = InprocClassObject(clsid, iid, object);
    if (result != REGDB_E_CLASSNOTREG) return result;
  }
  if ((context & CLSCTX_LOCAL_SERVER) != 0) result = LocalClassObject(clsid, iid, object);
  return result;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Dropped on return; the new object does not depend on this reference to its factory.
  ComPtr<IClassFactory> factory;
  const HRESULT result = CoGetClassObject(clsid, context, nullptr, IClassFactory::kIID,
                                          reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
  if (FAILED(result)) return result;
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, uint32_t context, uint32_t flags, uint32_t* cookie) {
  if (object == nullptr || cookie == nullptr) return E_INVALIDARG;
  auto registration = std::make_unique<TRegistration>();
  registration->clsid = clsid;
  registration->object = ComPtr<IUnknown>(object);
  registration->context = context;
  registration->suspended = (flags & REGCLS_SUSPENDED) != 0;
  if ((context & CLSCTX_LOCAL_SERVER) != 0 && !registration->suspended) {
    // Started before the registration is listed: on failure nothing is added and `cookie` is left
    // unwritten.
    const HRESULT result = TClassObjectServer::Start(clsid, object, registration->server);
    if (FAILED(result)) return result;
  }
  std::lock_guard lock(registrationsMutex);
  registration->cookie = nextCookie++;
  *cookie = registration->cookie;
  registrations.push_back(std::move(registration));
  return S_OK;
}

HRESULT CoResumeClassObjects() {
  std::lock_guard lock(registrationsMutex);
  for (const auto& registration : registrations) {
    if (!registration->suspended) continue;
    registration->suspended = false;
    if ((registration->context & CLSCTX_LOCAL_SERVER) == 0) continue;
    const HRESULT result = TClassObjectServer::Start(registration->clsid, registration->object.Get(), registration->server);
    if (FAILED(result)) return result;
  }
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
  std::unique_ptr<TRegistration> revoked;
  {
    std::lock_guard lock(registrationsMutex);
    const auto found = std::find_if(registrations.begin(), registrations.end(),
                                    [&](const auto& registration) { return registration->cookie == cookie; });
    if (found == registrations.end()) return E_INVALIDARG;
    // Moved out so that it is destroyed after the lock is released: letting go of the object can
    // run its destructor, which may call back into functions that take registrationsMutex.
    revoked = std::move(*found);
    registrations.erase(found);
  }
  return S_OK;  // `revoked` stops its server and lets go of the object outside the lock
}

void CoFreeUnusedLibraries() {
  std::lock_guard lock(librariesMutex);
  std::erase_if(libraries, [](const auto& library) {
    // A library without DllCanUnloadNow cannot say that it is idle, so it stays loaded.
    return library->canUnloadNow != nullptr && library->canUnloadNow() == S_OK;
  });
}

void* CoTaskMemAlloc(size_t size) { return std::malloc(size); }
void CoTaskMemFree(void* memory) { std::free(memory); }

int StringFromGUID2(const GUID& guid, char* text, int capacity) {
  const std::string formatted = GuidToString(guid);
  const int needed = static_cast<int>(formatted.size()) + 1;
  // The text form has 38 characters, so 39 is the least capacity; with 38 nothing is written and
  // the answer is 0.
  if (text == nullptr || capacity < needed) return 0;
  std::memcpy(text, formatted.c_str(), static_cast<size_t>(needed));
  return needed;
}

HRESULT StringFromCLSID(REFCLSID clsid, char** text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = CoTaskMemDuplicate(GuidToString(clsid));
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromString(const char* text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  const std::optional<GUID> parsed = GuidFromString(text);
  // `clsid` keeps its old value when the text does not parse.
  if (!parsed) return CO_E_CLASSSTRING;
  *clsid = *parsed;
  return S_OK;
}

void CoSetTimeouts(const TComTimeouts& newTimeouts) {
  std::lock_guard lock(timeoutsMutex);
  timeouts = newTimeouts;
}

TComTimeouts CoGetTimeouts() {
  std::lock_guard lock(timeoutsMutex);
  return timeouts;
}

int vxcom::BoundedWaitMs(int limitMs) {
  const TClock::time_point deadline = CoGetTimeouts().deadline;
  // Handled apart because RemainingMs would turn "no deadline" into a very long but finite wait.
  // With 1200 ms left, a limit of 5000 gives 1200, a limit of 300 stays 300, and a negative one
  // gives 1200.
  if (deadline == TClock::time_point::max()) return limitMs < 0 ? -1 : limitMs;
  const int remaining = RemainingMs(deadline);
  return limitMs < 0 ? remaining : std::min(limitMs, remaining);
}
