#pragma once
// Out-of-process activation: the private socket folder of the user, the
// server side that offers a registered class object on a socket named after
// its class ID, the client side that starts the server program and connects
// to it.
//
// Beside its socket a server keeps a holders file ("<socket>.holders",
// holding its process ID): every client holds a shared lock on it while it
// uses the server. A client that gives a server up (a call or a connection
// that timed out) takes both names away, so that no later client is handed
// that server, and learns from the lock whether other clients still hold it:
// a server it started is ended only when none does.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComApi.h"

typedef struct _GSocketService GSocketService;

namespace vxcom {

class TChannel;

// $XDG_RUNTIME_DIR/korbelt-com (or a folder of this user's in /tmp when the
// variable is unset), created with mode 0700. E_ACCESSDENIED when it is no
// folder, is a link, belongs to another user or is open to others: a socket
// there could be someone else's.
HRESULT PrivateSocketFolder(std::string& folder);
std::string ClassSocketPath(const std::string& folder, REFCLSID clsid);
std::string HoldersPath(const std::string& socketPath);

// A file's identity, to tell whether a name still names the file it named.
struct TFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const TFileId&) const = default;
};

struct TListener;

// Listens for connections to the class object of `clsid` for as long as it
// lives; every connection gets `object` as its root. Only peers of this user
// that authenticate with EXTERNAL are let in.
class TClassObjectServer {
 public:
  // CO_E_OBJISREG when a live server already answers on the socket; a stale
  // socket (nobody listening) is replaced, and so is its holders file.
  static HRESULT Start(REFCLSID clsid, IUnknown* object, std::unique_ptr<TClassObjectServer>& server);
  // Stops listening, and removes the socket and the holders file while
  // their names are still this server's (a client that gave the server up
  // may have handed them to a newer one).
  ~TClassObjectServer();
  TClassObjectServer(const TClassObjectServer&) = delete;
  TClassObjectServer& operator=(const TClassObjectServer&) = delete;

 private:
  TClassObjectServer() = default;
  HRESULT Listen(const std::string& socketPath, IUnknown* object);

  std::shared_ptr<TListener>* listener_ = nullptr;  // owned; the data of the service's handler
  GSocketService* service_ = nullptr;
  std::string socketPath_;
  std::optional<TFileId> socket_;   // once bound
  std::optional<TFileId> holders_;  // once made
};

// A client's view of one server through its holders file.
class TServerHold {
 public:
  // The server of `socketPath` whose process is `serverPid` (0: whichever
  // one the holders file names); null when there is none (it was given up,
  // or replaced by another).
  static std::unique_ptr<TServerHold> Find(const std::string& socketPath, pid_t serverPid);
  ~TServerHold();
  TServerHold(const TServerHold&) = delete;
  TServerHold& operator=(const TServerHold&) = delete;

  pid_t ServerPid() const { return serverPid_; }
  // Holds the server for this client; false while a client gives it up.
  bool Hold();
  // Gives the server up: its socket and holders file are taken away while
  // they are still its own, so that no later client is handed it. True when
  // no other client holds it.
  bool GiveUp();

 private:
  TServerHold(int fd, std::string socketPath, pid_t serverPid, TFileId socket, TFileId holders);

  const int fd_;
  const std::string socketPath_;
  const pid_t serverPid_;
  const TFileId socket_;
  const TFileId holders_;
};

// Connects to the server socket at `socketPath` within `timeoutMs`,
// authenticating with EXTERNAL, checking that the peer is this user, and
// holding the server. A connection already open to it is shared.
// RPC_E_TIMEOUT when the server does not complete the handshake in time (a
// stopped server); CO_E_SERVER_EXEC_FAILURE at once for a socket nobody
// listens on, and for a server that is being given up.
HRESULT ConnectToClassServer(const std::string& socketPath, int timeoutMs, std::shared_ptr<TChannel>& channel);

// The arguments of a LocalServer32 command line: separated by blanks, a
// double-quoted stretch kept as one argument without its quotes.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// A server process this process started; reaped in the background when it
// ends.
class TServerProcess {
 public:
  static std::shared_ptr<TServerProcess> Watch(pid_t pid);
  pid_t Pid() const { return pid_; }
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

// Activation gave up: on the server answering at `socketPath` when it did
// not complete the handshake in time (`unanswered`), and on the server
// `started` for it, if any, that did not come up in time. Neither is handed
// to a later client; `started` is ended unless another client holds it.
void GiveUpActivation(const std::string& socketPath, bool unanswered, const std::shared_ptr<TServerProcess>& started);

// Starts the server program of `commandLine` with "-Embedding" added,
// directly (never through a shell). The program must be named by an
// absolute path (E_ACCESSDENIED otherwise).
HRESULT StartServerProcess(std::string_view commandLine, std::shared_ptr<TServerProcess>& process);

}  // namespace vxcom
