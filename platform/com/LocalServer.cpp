#include "LocalServer.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Channel.h"
#include "ComRuntime.h"

extern char** environ;

namespace vxcom {

namespace {

gboolean AllowExternalOnly(GDBusAuthObserver*, const gchar* mechanism, gpointer) {
  return g_strcmp0(mechanism, "EXTERNAL") == 0;
}

bool IsOurUser(uid_t peer) { return peer == geteuid(); }

gboolean AuthorizeOurUser(GDBusAuthObserver*, GIOStream*, GCredentials* credentials, gpointer) {
  if (credentials == nullptr) return FALSE;
  GError* error = nullptr;
  const uid_t peer = g_credentials_get_unix_user(credentials, &error);
  if (error != nullptr) {
    g_error_free(error);
    return FALSE;
  }
  return IsOurUser(peer);
}

GDBusAuthObserver* NewAuthObserver() {
  GDBusAuthObserver* observer = g_dbus_auth_observer_new();
  g_signal_connect(observer, "allow-mechanism", G_CALLBACK(AllowExternalOnly), nullptr);
  g_signal_connect(observer, "authorize-authenticated-peer", G_CALLBACK(AuthorizeOurUser), nullptr);
  return observer;
}

std::string UnixAddress(const std::string& socketPath) {
  gchar* escaped = g_dbus_address_escape_value(socketPath.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// True when a process accepts connections on the socket (a stopped one does too: the kernel queues them).
bool SocketAnswers(const std::string& socketPath) {
  sockaddr_un address{};
  if (socketPath.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return answers;
}

// Makes room for a new socket: nothing there, or a stale socket (its server is gone) or any other leftover,
// which is removed. CO_E_OBJISREG when a server answers there.
HRESULT ClearSocketPath(const std::string& socketPath) {
  struct stat status {};
  if (lstat(socketPath.c_str(), &status) != 0) return errno == ENOENT ? S_OK : E_ACCESSDENIED;
  if (S_ISSOCK(status.st_mode) && SocketAnswers(socketPath)) return CO_E_OBJISREG;
  return unlink(socketPath.c_str()) == 0 ? S_OK : E_ACCESSDENIED;
}

std::optional<TFileId> IdOfName(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return std::nullopt;
  return TFileId{status.st_dev, status.st_ino};
}

TFileId IdOfOpenFile(int fd) {
  struct stat status {};
  fstat(fd, &status);
  return TFileId{status.st_dev, status.st_ino};
}

// Removes `path` when it still names the file `id`. (A name handed on between the look and the removal would need a
// second server to come up in that instant, which only a server gone or given up lets happen.)
void RemoveIfStill(const std::string& path, const TFileId& id) {
  if (IdOfName(path) == id) unlink(path.c_str());
}

// A new holders file naming this process, in place of any left by an earlier server; its identity.
std::optional<TFileId> CreateHoldersFile(const std::string& path) {
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const int32_t pid = getpid();
  const bool written = write(fd, &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid);
  const TFileId id = IdOfOpenFile(fd);
  close(fd);
  if (written) return id;
  unlink(path.c_str());
  return std::nullopt;
}

// The peer of a client connection (the folder is private, but the socket is checked as well): its process, or 0
// when it is not this user's.
pid_t PeerOfOurUser(GDBusConnection* connection) {
  GIOStream* stream = g_dbus_connection_get_stream(connection);
  if (!G_IS_SOCKET_CONNECTION(stream)) return 0;
  GError* error = nullptr;
  GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), &error);
  if (credentials == nullptr) {
    g_error_free(error);
    return 0;
  }
  const uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
  const pid_t pid = g_credentials_get_unix_pid(credentials, nullptr);
  g_object_unref(credentials);
  return IsOurUser(peer) && pid > 0 ? pid : 0;
}

// One asynchronous connection attempt, shared by the waiting caller and the completion on the runtime thread.
struct TConnectAttempt {
  explicit TConnectAttempt(std::string path) : socketPath(std::move(path)) {}

  const std::string socketPath;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // the caller gave up waiting
  HRESULT result = E_FAIL;
  std::shared_ptr<TChannel> channel;
  GCancellable* cancellable = g_cancellable_new();

  ~TConnectAttempt() { g_object_unref(cancellable); }
};

void OnConnected(GObject*, GAsyncResult* asyncResult, gpointer data) {
  std::unique_ptr<std::shared_ptr<TConnectAttempt>> owned(static_cast<std::shared_ptr<TConnectAttempt>*>(data));
  TConnectAttempt& attempt = **owned;
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(asyncResult, &error);
  std::lock_guard lock(attempt.mutex);
  if (connection == nullptr) {
    attempt.result = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? RPC_E_TIMEOUT : CO_E_SERVER_EXEC_FAILURE;
    g_error_free(error);
  } else if (const pid_t peer = PeerOfOurUser(connection); attempt.abandoned || peer == 0) {
    attempt.result = attempt.abandoned ? RPC_E_TIMEOUT : E_ACCESSDENIED;
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
  } else if (std::unique_ptr<TServerHold> hold = TServerHold::Find(attempt.socketPath, peer); !hold || !hold->Hold()) {
    // A client is giving this server up: it answers no one new.
    attempt.result = CO_E_SERVER_EXEC_FAILURE;
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
  } else {
    attempt.channel = TChannel::Open(connection, nullptr);
    attempt.channel->SetServerHold(std::move(hold));
    attempt.result = S_OK;
  }
  if (connection != nullptr) g_object_unref(connection);
  attempt.done = true;
  attempt.finished.notify_all();
}

// Open client connections by socket path. Never destroyed: the runtime thread works on them to the end.
std::mutex clientsMutex;
auto& clients = *new std::map<std::string, std::shared_ptr<TChannel>>;

}  // namespace

HRESULT PrivateSocketFolder(std::string& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  folder = runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/korbelt-com"
                                                 : "/tmp/korbelt-com-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return E_ACCESSDENIED;
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0) {
    return E_ACCESSDENIED;
  }
  return S_OK;
}

std::string ClassSocketPath(const std::string& folder, REFCLSID clsid) {
  const std::string text = GuidToString(clsid);
  return folder + "/" + text.substr(1, text.size() - 2);  // without the braces
}

std::string HoldersPath(const std::string& socketPath) { return socketPath + ".holders"; }

// What the connections of a listening socket need, also for a handshake that ends after the server stopped.
struct TListener {
  ComPtr<IUnknown> root;
  GDBusAuthObserver* observer = NewAuthObserver();
  gchar* guid = g_dbus_generate_guid();

  explicit TListener(IUnknown* object) : root(object) {}
  ~TListener() {
    g_object_unref(observer);
    g_free(guid);
  }
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;
};

namespace {

void OnAccepted(GObject*, GAsyncResult* asyncResult, gpointer data) {
  const std::unique_ptr<std::shared_ptr<TListener>> listener(static_cast<std::shared_ptr<TListener>*>(data));
  // A peer that went, or was turned away, during the handshake leaves nothing behind.
  GDBusConnection* connection = g_dbus_connection_new_finish(asyncResult, nullptr);
  if (connection == nullptr) return;
  TChannel::Open(connection, (*listener)->root.Get());
  g_dbus_connection_start_message_processing(connection);
  g_object_unref(connection);
}

// The server end of a D-Bus peer connection, as a GDBusServer makes it; the channel is open before any message
// is processed.
gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  const std::shared_ptr<TListener>& listener = *static_cast<std::shared_ptr<TListener>*>(data);
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                                                       G_DBUS_CONNECTION_FLAGS_DELAY_MESSAGE_PROCESSING);
  g_dbus_connection_new(G_IO_STREAM(connection), listener->guid, flags, listener->observer, nullptr, &OnAccepted,
                        new std::shared_ptr<TListener>(listener));
  return TRUE;
}

}  // namespace

HRESULT TClassObjectServer::Start(REFCLSID clsid, IUnknown* object, std::unique_ptr<TClassObjectServer>& server) {
  std::string folder;
  HRESULT result = PrivateSocketFolder(folder);
  if (FAILED(result)) return result;
  const std::string socketPath = ClassSocketPath(folder, clsid);
  result = ClearSocketPath(socketPath);
  if (FAILED(result)) return result;
  std::unique_ptr<TClassObjectServer> created(new TClassObjectServer);
  TComRuntime::Instance().Run([&] { result = created->Listen(socketPath, object); });
  if (SUCCEEDED(result)) server = std::move(created);
  return result;
}

// Runs on the runtime thread, whose loop accepts the connections. The holders file is made before the loop can
// complete a handshake, so that every client finds it.
HRESULT TClassObjectServer::Listen(const std::string& socketPath, IUnknown* object) {
  socketPath_ = socketPath;
  service_ = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socketPath.c_str());
  GError* error = nullptr;
  const bool bound = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                                   G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!bound) {
    // Another server came up between the look at the socket and now.
    const HRESULT result =
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE) ? CO_E_OBJISREG : E_ACCESSDENIED;
    g_error_free(error);
    return result;
  }
  socket_ = IdOfName(socketPath);
  holders_ = CreateHoldersFile(HoldersPath(socketPath));
  if (!socket_ || !holders_) return E_ACCESSDENIED;
  listener_ = new std::shared_ptr<TListener>(std::make_shared<TListener>(object));
  g_signal_connect(service_, "incoming", G_CALLBACK(OnIncoming), listener_);
  return S_OK;
}

TClassObjectServer::~TClassObjectServer() {
  // Stopped on the runtime thread, so that no handler runs after this.
  TComRuntime::Instance().Run([this] {
    if (service_ == nullptr) return;
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    if (listener_ != nullptr) g_signal_handlers_disconnect_by_data(service_, listener_);
    g_object_unref(service_);
  });
  delete listener_;
  if (socket_) RemoveIfStill(socketPath_, *socket_);
  if (holders_) RemoveIfStill(HoldersPath(socketPath_), *holders_);
}

std::unique_ptr<TServerHold> TServerHold::Find(const std::string& socketPath, pid_t serverPid) {
  const int fd = open(HoldersPath(socketPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  int32_t named = 0;
  const std::optional<TFileId> socket = IdOfName(socketPath);
  if (pread(fd, &named, sizeof named, 0) != static_cast<ssize_t>(sizeof named) || named <= 0 || !socket ||
      (serverPid != 0 && named != serverPid)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<TServerHold>(new TServerHold(fd, socketPath, named, *socket, IdOfOpenFile(fd)));
}

TServerHold::TServerHold(int fd, std::string socketPath, pid_t serverPid, TFileId socket, TFileId holders)
    : fd_(fd), socketPath_(std::move(socketPath)), serverPid_(serverPid), socket_(socket), holders_(holders) {}

TServerHold::~TServerHold() { close(fd_); }

bool TServerHold::Hold() {
  // The names are checked after the lock: a client that gave the server up has taken them away by then.
  return flock(fd_, LOCK_SH | LOCK_NB) == 0 && IdOfName(HoldersPath(socketPath_)) == holders_;
}

bool TServerHold::GiveUp() {
  // The socket goes first: a client that finds the holders file gone knows the socket is gone too.
  RemoveIfStill(socketPath_, socket_);
  RemoveIfStill(HoldersPath(socketPath_), holders_);
  return flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

HRESULT ConnectToClassServer(const std::string& socketPath, int timeoutMs, std::shared_ptr<TChannel>& channel) {
  {
    std::lock_guard lock(clientsMutex);
    const auto open = clients.find(socketPath);
    if (open != clients.end() && !open->second->IsClosed()) {
      channel = open->second;
      return S_OK;
    }
  }
  if (!SocketAnswers(socketPath)) return CO_E_SERVER_EXEC_FAILURE;
  auto attempt = std::make_shared<TConnectAttempt>(socketPath);
  TComRuntime::Instance().Run([&] {
    GDBusAuthObserver* observer = NewAuthObserver();
    g_dbus_connection_new_for_address(UnixAddress(socketPath).c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
                                      observer, attempt->cancellable, &OnConnected,
                                      new std::shared_ptr<TConnectAttempt>(attempt));
    g_object_unref(observer);
  });
  std::unique_lock lock(attempt->mutex);
  if (!attempt->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return attempt->done; })) {
    // The handshake hangs (a stopped server): give up, and let the completion close what arrives late.
    attempt->abandoned = true;
    lock.unlock();
    g_cancellable_cancel(attempt->cancellable);
    return RPC_E_TIMEOUT;
  }
  if (FAILED(attempt->result)) return attempt->result;
  channel = attempt->channel;
  std::lock_guard clientsLock(clientsMutex);
  clients[socketPath] = channel;
  return S_OK;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (const char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::shared_ptr<TServerProcess> TServerProcess::Watch(pid_t pid) {
  std::shared_ptr<TServerProcess> process(new TServerProcess(pid));
  std::thread([process] { process->AwaitEnd(); }).detach();
  return process;
}

// Waits for the end without reaping first, so that Kill never meets a process ID already given to another process.
void TServerProcess::AwaitEnd() {
  siginfo_t info{};
  while (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  exited_ = true;
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool TServerProcess::HasExited() const {
  std::lock_guard lock(mutex_);
  return exited_;
}

void TServerProcess::Kill() {
  std::lock_guard lock(mutex_);
  if (!exited_) kill(pid_, SIGKILL);
}

void GiveUpActivation(const std::string& socketPath, bool unanswered, const std::shared_ptr<TServerProcess>& started) {
  if (!unanswered && !started) return;
  const std::unique_ptr<TServerHold> server = TServerHold::Find(socketPath, unanswered ? 0 : started->Pid());
  // A server stopped between binding its socket and making its holders file answers there all the same.
  if (unanswered && !server) unlink(socketPath.c_str());
  const bool heldByOthers = server && !server->GiveUp();
  if (started && !(heldByOthers && server->ServerPid() == started->Pid())) started->Kill();
}

HRESULT StartServerProcess(std::string_view commandLine, std::shared_ptr<TServerProcess>& process) {
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty()) return REGDB_E_CLASSNOTREG;
  // A relative program would be looked up from whatever folder the client happens to be in.
  if (arguments[0].front() != '/') return E_ACCESSDENIED;
  arguments.emplace_back("-Embedding");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return CO_E_SERVER_EXEC_FAILURE;
  process = TServerProcess::Watch(pid);
  return S_OK;
}

}  // namespace vxcom
