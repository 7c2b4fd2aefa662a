#include "LocalServer.h"

#include <gio/gio.h>
#include <spawn.h>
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

gboolean OnNewConnection(GDBusServer*, GDBusConnection* connection, gpointer root) {
  TChannel::Open(connection, static_cast<IUnknown*>(root));
  return TRUE;
}

// The peer of a client connection: the folder is private, but the socket is checked as well.
bool PeerIsOurUser(GDBusConnection* connection) {
  GIOStream* stream = g_dbus_connection_get_stream(connection);
  if (!G_IS_SOCKET_CONNECTION(stream)) return false;
  GError* error = nullptr;
  GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), &error);
  if (credentials == nullptr) {
    g_error_free(error);
    return false;
  }
  const uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
  g_object_unref(credentials);
  return IsOurUser(peer);
}

// One asynchronous connection attempt, shared by the waiting caller and the completion on the runtime thread.
struct TConnectAttempt {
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
  } else if (attempt.abandoned || !PeerIsOurUser(connection)) {
    attempt.result = attempt.abandoned ? RPC_E_TIMEOUT : E_ACCESSDENIED;
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
  } else {
    attempt.channel = TChannel::Open(connection, nullptr);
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

HRESULT TClassObjectServer::Start(REFCLSID clsid, IUnknown* object, std::unique_ptr<TClassObjectServer>& server) {
  std::string folder;
  HRESULT result = PrivateSocketFolder(folder);
  if (FAILED(result)) return result;
  const std::string socketPath = ClassSocketPath(folder, clsid);
  result = ClearSocketPath(socketPath);
  if (FAILED(result)) return result;
  std::unique_ptr<TClassObjectServer> created(new TClassObjectServer(object));
  TComRuntime::Instance().Run([&] {
    GDBusAuthObserver* observer = NewAuthObserver();
    gchar* guid = g_dbus_generate_guid();
    GError* error = nullptr;
    created->server_ = g_dbus_server_new_sync(UnixAddress(socketPath).c_str(), G_DBUS_SERVER_FLAGS_NONE, guid,
                                              observer, nullptr, &error);
    g_free(guid);
    g_object_unref(observer);
    if (created->server_ == nullptr) {
      g_error_free(error);
      result = E_ACCESSDENIED;
      return;
    }
    g_signal_connect(created->server_, "new-connection", G_CALLBACK(OnNewConnection), created->object_.Get());
    g_dbus_server_start(created->server_);
  });
  if (SUCCEEDED(result)) server = std::move(created);
  return result;
}

TClassObjectServer::~TClassObjectServer() {
  if (server_ == nullptr) return;
  // Stopped on the runtime thread, so that no new-connection handler runs after this. Stopping removes the socket.
  TComRuntime::Instance().Run([this] {
    g_dbus_server_stop(server_);
    g_object_unref(server_);
  });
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
  auto attempt = std::make_shared<TConnectAttempt>();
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
