#pragma once
// Out-of-process activation: the private socket folder of the user, the
// server side that offers a registered class object on a socket named after
// its class ID, the client side that starts the server program and connects
// to it.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComApi.h"

typedef struct _GDBusServer GDBusServer;

namespace vxcom {

class TChannel;

// $XDG_RUNTIME_DIR/korbelt-com (or a folder of this user's in /tmp when the
// variable is unset), created with mode 0700. E_ACCESSDENIED when it is no
// folder, is a link, belongs to another user or is open to others: a socket
// there could be someone else's.
HRESULT PrivateSocketFolder(std::string& folder);
std::string ClassSocketPath(const std::string& folder, REFCLSID clsid);

// Listens for connections to the class object of `clsid` for as long as it
// lives; every connection gets `object` as its root. Only peers of this user
// that authenticate with EXTERNAL are let in.
class TClassObjectServer {
 public:
  // CO_E_OBJISREG when a live server already answers on the socket; a stale
  // socket (nobody listening) is replaced.
  static HRESULT Start(REFCLSID clsid, IUnknown* object, std::unique_ptr<TClassObjectServer>& server);
  ~TClassObjectServer();
  TClassObjectServer(const TClassObjectServer&) = delete;
  TClassObjectServer& operator=(const TClassObjectServer&) = delete;

 private:
  explicit TClassObjectServer(IUnknown* object) : object_(object) {}

  ComPtr<IUnknown> object_;
  GDBusServer* server_ = nullptr;
};

// Connects to the server socket at `socketPath` within `timeoutMs`,
// authenticating with EXTERNAL and checking that the peer is this user.
// A connection already open to it is shared. RPC_E_TIMEOUT when the server
// does not complete the handshake in time (a stopped server); a socket
// nobody listens on fails at once.
HRESULT ConnectToClassServer(const std::string& socketPath, int timeoutMs, std::shared_ptr<TChannel>& channel);

// The arguments of a LocalServer32 command line: separated by blanks, a
// double-quoted stretch kept as one argument without its quotes.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// A server process this process started; reaped in the background when it
// ends.
class TServerProcess {
 public:
  static std::shared_ptr<TServerProcess> Watch(pid_t pid);
  bool HasExited() const;
  // Ends the process at once (also a stopped one); nothing once it has
  // ended, so that a reused process ID is never hit.
  void Kill();

 private:
  explicit TServerProcess(pid_t pid) : pid_(pid) {}
  void AwaitEnd();

  const pid_t pid_;
  mutable std::mutex mutex_;
  bool exited_ = false;  // set before the process is reaped, under the mutex
};

// Starts the server program of `commandLine` with "-Embedding" added,
// directly (never through a shell). The program must be named by an
// absolute path (E_ACCESSDENIED otherwise).
HRESULT StartServerProcess(std::string_view commandLine, std::shared_ptr<TServerProcess>& process);

}  // namespace vxcom
