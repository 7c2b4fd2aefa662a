#include "Channel.h"

#include <algorithm>
#include <cinttypes>
#include <unordered_set>
#include <vector>

#include "ComRuntime.h"
#include "LocalServer.h"

namespace vxcom {

namespace {

constexpr const char* kInvalidArgsError = "org.korbelt.Com.Error.InvalidArgs";
constexpr const char* kExportPrefix = "/o/";

constexpr const char* kUnknownXml =
    "<node><interface name='org.korbelt.Com.Unknown'>"
    "<method name='QueryInterface'><arg type='ay' direction='in'/>"
    "<arg type='i' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='Release'/>"
    "</interface></node>";

// Parsed introspection data, kept for the life of the process: GDBus holds on to it while objects are served.
GDBusInterfaceInfo* ParseInterface(const std::string& xml) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  if (node == nullptr || node->interfaces == nullptr || node->interfaces[0] == nullptr) return nullptr;
  GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return info;
}

GDBusInterfaceInfo* UnknownInfo() {
  static GDBusInterfaceInfo* const info = ParseInterface(kUnknownXml);
  return info;
}

GDBusInterfaceInfo* InfoOf(const TInterfaceTable& table) {
  static std::mutex mutex;
  // Never destroyed, like the data in it.
  static auto* const infos = new std::map<const TInterfaceTable*, GDBusInterfaceInfo*>;
  std::lock_guard lock(mutex);
  GDBusInterfaceInfo*& info = (*infos)[&table];
  if (info == nullptr) info = ParseInterface(table.IntrospectionXml());
  return info;
}

// The object's IUnknown: the one pointer that stands for it whichever of its interfaces is passed.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  object->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(identity.ReleaseAndGetAddressOf()));
  return identity ? identity : ComPtr<IUnknown>(object);
}

// One lock per object, found by the object's identity, shared by all exports of it on all connections: calls on
// one object never overlap.
std::shared_ptr<std::mutex> CallLockOf(IUnknown* identity) {
  static std::mutex mutex;
  static auto& locks = *new std::map<IUnknown*, std::weak_ptr<std::mutex>>;
  std::lock_guard lock(mutex);
  std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::mutex>& slot = locks[identity];
  std::shared_ptr<std::mutex> callLock = slot.lock();
  if (!callLock) {
    callLock = std::make_shared<std::mutex>();
    slot = callLock;
  }
  return callLock;
}

// Orders what a thread did before it sent a message before whatever the runtime thread does for a message received
// after it: the peer may answer through another path (its Release of a callback we passed it arrives as a call of
// its own), and an order that travels through a socket is invisible to ThreadSanitizer.
std::atomic<uint64_t> messagesSent{0};

void MarkSending() { messagesSent.fetch_add(1, std::memory_order_release); }
void MarkReceived() { static_cast<void>(messagesSent.load(std::memory_order_acquire)); }

// Channels whose connections are open; each leaves when its connection closes. Never destroyed: the runtime
// thread works on them to the end of the process.
std::mutex liveMutex;
auto& liveChannels = *new std::unordered_set<std::shared_ptr<TChannel>>;

}  // namespace

HRESULT ResultOfCallError(GDBusConnection* connection, const GError* error) {
  if (g_dbus_connection_is_closed(connection) || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
    return RPC_E_DISCONNECTED;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return RPC_E_TIMEOUT;
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    const std::string remote = name != nullptr ? name : "";
    g_free(name);
    if (remote == kInvalidArgsError || remote == "org.freedesktop.DBus.Error.InvalidArgs") return E_INVALIDARG;
    // The object is no longer exported: as a server does for an object it disconnected.
    if (remote == "org.freedesktop.DBus.Error.UnknownObject" || remote == "org.freedesktop.DBus.Error.UnknownMethod") {
      return RPC_E_DISCONNECTED;
    }
  }
  return RPC_E_INVALID_DATA;
}

TChannel::TChannel(GDBusConnection* connection) : connection_(G_DBUS_CONNECTION(g_object_ref(connection))) {}

TChannel::~TChannel() {
  if (hangUp_ != nullptr) {
    g_source_destroy(hangUp_);
    g_source_unref(hangUp_);
  }
  if (closedHandler_ != 0) g_signal_handler_disconnect(connection_, closedHandler_);
  g_object_unref(connection_);
}

std::shared_ptr<TChannel> TChannel::Open(GDBusConnection* connection, IUnknown* root) {
  static const GDBusSubtreeVTable vtable = {&TChannel::Enumerate, &TChannel::Introspect, &TChannel::Dispatch, {}};
  std::shared_ptr<TChannel> channel(new TChannel(connection));
  if (root != nullptr) channel->ExportLocked(root, nullptr, true);
  channel->subtree_ = g_dbus_connection_register_subtree(connection, "/o", &vtable,
                                                         G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                                         channel.get(), nullptr, nullptr);
  channel->closedHandler_ = g_signal_connect(connection, "closed", G_CALLBACK(&TChannel::Closed), channel.get());
  channel->WatchForHangUp();
  {
    std::lock_guard lock(liveMutex);
    liveChannels.insert(channel);
  }
  // A connection may have closed before the handler was connected.
  if (g_dbus_connection_is_closed(connection)) channel->OnClosed();
  return channel;
}

std::string TChannel::Export(IUnknown* object, const IID& iid, HRESULT& failure) {
  if (object == nullptr) return "/";
  // IUnknown has no methods beyond those every export answers.
  const TInterfaceTable* table = iid == IUnknown::kIID ? nullptr : TInterfaceTable::Find(iid);
  if (table == nullptr && iid != IUnknown::kIID) {
    failure = E_NOINTERFACE;
    return {};
  }
  if (closed_) {
    failure = RPC_E_DISCONNECTED;
    return {};
  }
  return ExportLocked(object, table, false);
}

std::string TChannel::ExportLocked(IUnknown* object, const TInterfaceTable* table, bool permanent) {
  ComPtr<IUnknown> identity = IdentityOf(object);
  std::shared_ptr<std::mutex> callLock = CallLockOf(identity.Get());
  std::lock_guard lock(mutex_);
  // The same object passed again, through any of its interfaces, is the same export with one more reference.
  auto found = std::find_if(exports_.begin(), exports_.end(), [&](const auto& entry) {
    return !permanent && !entry.second.permanent && entry.second.identity.Get() == identity.Get();
  });
  if (found != exports_.end()) {
    ++found->second.peerReferences;
  } else {
    const std::string path = kExportPrefix + std::to_string(nextExport_++);
    found = exports_.emplace(path, TExport{std::move(identity), {}, 1, permanent, std::move(callLock)}).first;
  }
  auto& interfaces = found->second.interfaces;
  if (table != nullptr &&
      std::none_of(interfaces.begin(), interfaces.end(), [&](const auto& known) { return known.first == table; })) {
    interfaces.emplace_back(table, ComPtr<IUnknown>(object));
  }
  return found->first;
}

IUnknown* TChannel::TExport::Interface(const char* dbusName, const TInterfaceTable*& table) const {
  for (const auto& [candidate, pointer] : interfaces) {
    if (candidate->DBusName() == dbusName) {
      table = candidate;
      return pointer.Get();
    }
  }
  return nullptr;
}

bool TChannel::FindExport(const char* path, TExport& found) const {
  std::lock_guard lock(mutex_);
  const auto entry = exports_.find(path);
  if (entry == exports_.end()) return false;
  found = entry->second;
  return true;
}

bool TChannel::IsClosed() const {
  if (closed_.load() || g_dbus_connection_is_closed(connection_)) return true;
  GIOStream* stream = g_dbus_connection_get_stream(connection_);
  return G_IS_SOCKET_CONNECTION(stream) &&
         g_socket_condition_check(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)),
                                  static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR)) != 0;
}

size_t TChannel::ExportCount() const {
  std::lock_guard lock(mutex_);
  return exports_.size();
}

HRESULT TChannel::Call(const std::string& path, const std::string& interfaceName, const char* method, GVariant* in,
                       const GVariantType* replyType, int timeoutMs, GVariant** reply) {
  *reply = nullptr;
  const int waitMs = BoundedWaitMs(timeoutMs);
  if (closed_ || waitMs == 0) {
    g_variant_unref(g_variant_ref_sink(in));
    // Past the deadline of the whole task a call fails for want of time, also
    // on a connection given up when an earlier call ran into that deadline.
    if (waitMs != 0) return RPC_E_DISCONNECTED;
    if (!closed_) Abandon();
    return RPC_E_TIMEOUT;
  }
  GError* error = nullptr;
  MarkSending();
  *reply = g_dbus_connection_call_sync(connection_, nullptr, path.c_str(), interfaceName.c_str(), method, in,
                                       replyType, G_DBUS_CALL_FLAGS_NONE, waitMs < 0 ? G_MAXINT : waitMs, nullptr,
                                       &error);
  if (*reply != nullptr) return S_OK;
  const HRESULT result = ResultOfCallError(connection_, error);
  g_error_free(error);
  // A peer that does not answer in time is stopped or stuck: no later call may wait for it again.
  if (result == RPC_E_TIMEOUT) Abandon();
  return result;
}

bool TChannel::FindOrAddProxy(const std::string& path,
                              const std::function<TProxyManager*(TProxyManager* live)>& choose) {
  std::lock_guard lock(proxyMutex_);
  TProxyManager*& slot = proxies_[path];
  TProxyManager* const live = slot;
  slot = choose(live);
  return slot == live;
}

void TChannel::ForgetProxy(const std::string& path, const TProxyManager* manager) {
  std::lock_guard lock(proxyMutex_);
  const auto found = proxies_.find(path);
  if (found != proxies_.end() && found->second == manager) proxies_.erase(found);
}

void TChannel::SetServerHold(std::unique_ptr<TServerHold> hold) {
  std::lock_guard lock(mutex_);
  serverHold_ = std::move(hold);
}

void TChannel::SetServerProcess(std::shared_ptr<TServerProcess> process) {
  std::lock_guard lock(mutex_);
  serverProcess_ = std::move(process);
}

void TChannel::Abandon() {
  std::unique_ptr<TServerHold> hold;
  std::shared_ptr<TServerProcess> process;
  {
    std::lock_guard lock(mutex_);
    hold = std::move(serverHold_);
    process = serverProcess_;
  }
  const bool heldByOthers = hold && !hold->GiveUp();
  if (process && !heldByOthers) process->Kill();
  // Calls still waiting on the connection fail at once when it closes.
  g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
  OnClosed();
}

void TChannel::SendRelease(const std::string& path) {
  if (closed_) return;
  MarkSending();
  g_dbus_connection_call(connection_, nullptr, path.c_str(), kUnknownInterface, "Release", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// A connection announces its closing in the main context it was made in, which need not be one that runs; the
// socket itself tells the runtime thread at once when the peer goes.
void TChannel::WatchForHangUp() {
  GIOStream* stream = g_dbus_connection_get_stream(connection_);
  if (!G_IS_SOCKET_CONNECTION(stream)) return;
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
  hangUp_ = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(hangUp_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&TChannel::HungUp)), this,
                        nullptr);
  g_source_attach(hangUp_, TComRuntime::Instance().Context());
}

gboolean TChannel::HungUp(GSocket*, GIOCondition, gpointer channel) {
  static_cast<TChannel*>(channel)->OnClosed();
  return G_SOURCE_REMOVE;
}

void TChannel::OnClosed() {
  if (closed_.exchange(true)) return;
  if (hangUp_ != nullptr) g_source_destroy(hangUp_);
  g_dbus_connection_unregister_subtree(connection_, subtree_);
  // The peer is gone: everything it held is given back, outside the lock (a release may run a destructor).
  std::map<std::string, TExport> dropped;
  std::unique_ptr<TServerHold> hold;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(exports_);
    hold = std::move(serverHold_);
  }
  dropped.clear();
  std::shared_ptr<TChannel> self = shared_from_this();
  std::lock_guard lock(liveMutex);
  liveChannels.erase(self);
}

void TChannel::Closed(GDBusConnection*, gboolean, GError*, gpointer channel) {
  static_cast<TChannel*>(channel)->OnClosed();
}

gchar** TChannel::Enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  // Exports are not listed: their paths are handed out one by one.
  return g_new0(gchar*, 1);
}

GDBusInterfaceInfo** TChannel::Introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node,
                                          gpointer channel) {
  TExport found;
  if (node == nullptr || !static_cast<TChannel*>(channel)->FindExport((std::string(kExportPrefix) + node).c_str(), found)) {
    return nullptr;
  }
  GDBusInterfaceInfo** infos = g_new0(GDBusInterfaceInfo*, found.interfaces.size() + 2);
  infos[0] = g_dbus_interface_info_ref(UnknownInfo());
  for (size_t i = 0; i < found.interfaces.size(); ++i) {
    infos[i + 1] = g_dbus_interface_info_ref(InfoOf(*found.interfaces[i].first));
  }
  return infos;
}

const GDBusInterfaceVTable* TChannel::Dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                               const gchar*, gpointer* callData, gpointer channel) {
  static const GDBusInterfaceVTable vtable = {&TChannel::MethodCall, nullptr, nullptr, {}};
  *callData = channel;
  return &vtable;
}

void TChannel::MethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                          const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer channel) {
  static_cast<TChannel*>(channel)->HandleCall(path, interfaceName, method, invocation);
}

// Runs on the runtime thread. GDBus has already checked the method and its argument types against the
// interface's introspection data; the work itself goes to a worker, except Release, which is done here so that
// it takes effect before any call the peer sends after it.
void TChannel::HandleCall(const char* path, const char* interfaceName, const char* method,
                          GDBusMethodInvocation* invocation) {
  MarkReceived();
  if (g_strcmp0(interfaceName, kUnknownInterface) == 0 && g_strcmp0(method, "Release") == 0) {
    HandleRelease(path, invocation);
    return;
  }
  TExport target;
  if (!FindExport(path, target)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", path);
    return;
  }
  if (g_strcmp0(interfaceName, kUnknownInterface) == 0) {
    TComRuntime::Instance().Post([self = shared_from_this(), target, invocation] {
      self->HandleQueryInterface(target, invocation);
    });
    return;
  }
  const TInterfaceTable* table = nullptr;
  ComPtr<IUnknown> object(target.Interface(interfaceName, table));
  const TMethodEntry* entry = object ? table->Find(method) : nullptr;
  if (entry == nullptr) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  TComRuntime::Instance().Post([self = shared_from_this(), object, callLock = target.callLock, entry, invocation] {
    self->HandleMethod(object, callLock, *entry, invocation);
  });
}

void TChannel::HandleRelease(const char* path, GDBusMethodInvocation* invocation) {
  ComPtr<IUnknown> dropped;
  {
    std::lock_guard lock(mutex_);
    const auto entry = exports_.find(path);
    if (entry != exports_.end() && !entry->second.permanent && --entry->second.peerReferences == 0) {
      dropped = std::move(entry->second.identity);
      exports_.erase(entry);
    }
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // `dropped` lets go of the object here, outside the lock.
}

void TChannel::HandleQueryInterface(const TExport& target, GDBusMethodInvocation* invocation) {
  TWireFrame wire;
  wire.in = g_dbus_method_invocation_get_parameters(invocation);
  TCallFrame frame{*this, wire};
  IID iid;
  if (!WireGet(frame, iid)) {
    g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgsError, "an interface ID is 16 bytes");
    return;
  }
  ComPtr<IUnknown> found;
  HRESULT result;
  {
    std::lock_guard lock(*target.callLock);
    result = target.identity->QueryInterface(iid, reinterpret_cast<void**>(found.ReleaseAndGetAddressOf()));
  }
  // An interface without a table cannot cross: as if the object did not have it.
  if (SUCCEEDED(result) && TInterfaceTable::Find(iid) == nullptr && iid != IUnknown::kIID) {
    result = E_NOINTERFACE;
    found = nullptr;
  }
  WirePut(frame, static_cast<int32_t>(result));
  WirePutInterface(frame, SUCCEEDED(result) ? found.Get() : nullptr, iid);
  g_dbus_method_invocation_return_value(invocation, wire.End());
}

void TChannel::HandleMethod(ComPtr<IUnknown> object, std::shared_ptr<std::mutex> callLock, const TMethodEntry& method,
                            GDBusMethodInvocation* invocation) {
  TWireFrame wire;
  wire.in = g_dbus_method_invocation_get_parameters(invocation);
  TCallFrame frame{*this, wire};
  bool read;
  {
    std::lock_guard lock(*callLock);
    read = method.invoke(object.Get(), frame);
  }
  if (!read || frame.failure != S_OK) {
    g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgsError, method.name.c_str());
    return;
  }
  g_dbus_method_invocation_return_value(invocation, wire.End());
}

}  // namespace vxcom
