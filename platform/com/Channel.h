#pragma once
// One peer-to-peer D-Bus connection and the objects this process exports on
// it. Both ends are alike: each exports the objects it passes to the other
// (class objects, created objects, callbacks) under "/o/<n>", one path per
// object identity, whose D-Bus interfaces are the COM interfaces passed of
// it; and each holds one proxy manager per path it receives.
//
// Each export counts the references the peer holds; the peer's Release of
// the last one drops the export and with it our reference. A connection
// that closes (the peer ended or vanished) drops every export on it, and
// calls through its proxies answer RPC_E_DISCONNECTED at once. Calls on one
// object are serialised, whichever connection they arrive on; an object is
// therefore not re-entrant: a call that makes its peer call the same object
// again before it returns waits for itself.

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Marshal.h"

namespace vxcom {

class TServerHold;
class TServerProcess;

class TChannel : public std::enable_shared_from_this<TChannel> {
 public:
  // The path of the object a server offers on every connection.
  static constexpr const char* kRootPath = "/o/0";
  static constexpr const char* kUnknownInterface = "org.korbelt.Com.Unknown";

  // Serves the exports on `connection` (taking a reference to it) until it
  // closes. `root`, when given, is exported at kRootPath for as long as the
  // connection lives. Runs on the runtime thread.
  static std::shared_ptr<TChannel> Open(GDBusConnection* connection, IUnknown* root);
  ~TChannel();
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  // Exports `object`, a pointer of interface `iid` (a reference of its
  // own), for one more reference held by the peer; "/" for null. Empty with
  // `failure` set when the interface has no table.
  std::string Export(IUnknown* object, const IID& iid, HRESULT& failure);

  // Calls `method` of `interfaceName` at `path` with the tuple `in`
  // (consumed) and waits up to `timeoutMs` (-1: without a limit), and never
  // past the deadline of CoGetTimeouts, for the reply of type `replyType`.
  // S_OK with the reply, or the transport's failure. A call that times out
  // abandons the connection: the peer counts as gone.
  HRESULT Call(const std::string& path, const std::string& interfaceName, const char* method, GVariant* in,
               const GVariantType* replyType, int timeoutMs, GVariant** reply);
  // Gives back the reference a proxy of `path` held, without waiting.
  void SendRelease(const std::string& path);

  // This client's hold on the server at the other end, let go when the
  // connection closes.
  void SetServerHold(std::unique_ptr<TServerHold> hold);
  // The process at the other end, when this process started it.
  void SetServerProcess(std::shared_ptr<TServerProcess> process);
  // Treats the peer as gone: the server is given up (no later client is
  // handed it), the connection is closed, the exports dropped, calls in
  // flight and later ones answer RPC_E_DISCONNECTED, and a server process
  // of ours is ended unless another client holds it.
  void Abandon();

  // The proxy manager of the object at `path`: `choose` is given the live
  // one (or null) and answers the one to keep. True when it kept the live one.
  bool FindOrAddProxy(const std::string& path, const std::function<TProxyManager*(TProxyManager* live)>& choose);
  // Forgets the manager of `path` when it is still `manager`.
  void ForgetProxy(const std::string& path, const TProxyManager* manager);

  // True once the connection closed, also when the peer has hung up and the
  // runtime thread has not seen it yet.
  bool IsClosed() const;
  // Number of exports the peer holds (the root included).
  size_t ExportCount() const;

 private:
  struct TExport {
    ComPtr<IUnknown> identity;  // the object's IUnknown
    // The interface pointers passed of the object, by table.
    std::vector<std::pair<const TInterfaceTable*, ComPtr<IUnknown>>> interfaces;
    uint32_t peerReferences;
    bool permanent;  // the root: not given back by Release
    std::shared_ptr<std::mutex> callLock;

    // The interface pointer of the D-Bus interface `dbusName`, with its table.
    IUnknown* Interface(const char* dbusName, const TInterfaceTable*& table) const;
  };

  explicit TChannel(GDBusConnection* connection);
  // Exports `object` (of the interface of `table`; nullptr for IUnknown).
  std::string ExportLocked(IUnknown* object, const TInterfaceTable* table, bool permanent);
  bool FindExport(const char* path, TExport& found) const;
  void OnClosed();
  void HandleCall(const char* path, const char* interfaceName, const char* method, GDBusMethodInvocation* invocation);
  void HandleRelease(const char* path, GDBusMethodInvocation* invocation);
  void HandleQueryInterface(const TExport& target, GDBusMethodInvocation* invocation);
  void HandleMethod(ComPtr<IUnknown> object, std::shared_ptr<std::mutex> callLock, const TMethodEntry& method,
                    GDBusMethodInvocation* invocation);

  static gchar** Enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer channel);
  static GDBusInterfaceInfo** Introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node,
                                         gpointer channel);
  static const GDBusInterfaceVTable* Dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* node, gpointer* callData, gpointer channel);
  static void MethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                         const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer channel);
  static void Closed(GDBusConnection*, gboolean, GError*, gpointer channel);
  static gboolean HungUp(GSocket*, GIOCondition, gpointer channel);
  void WatchForHangUp();

  GDBusConnection* connection_;
  guint subtree_ = 0;
  gulong closedHandler_ = 0;
  GSource* hangUp_ = nullptr;
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::map<std::string, TExport> exports_;
  std::unique_ptr<TServerHold> serverHold_;
  std::shared_ptr<TServerProcess> serverProcess_;
  std::mutex proxyMutex_;
  std::map<std::string, TProxyManager*> proxies_;  // one identity per remote object
  uint64_t nextExport_ = 0;
};

// The values of one call: the tuple being written and the one being read.
struct TWireFrame {
  GVariantBuilder out;
  GVariant* in = nullptr;  // the tuple being read, not owned
  gsize next = 0;

  TWireFrame() { g_variant_builder_init(&out, G_VARIANT_TYPE_TUPLE); }
  ~TWireFrame() { g_variant_builder_clear(&out); }
  TWireFrame(const TWireFrame&) = delete;
  TWireFrame& operator=(const TWireFrame&) = delete;
  // The written tuple (floating); the builder is empty afterwards.
  GVariant* End() { return g_variant_builder_end(&out); }
};

// HRESULT of a failed GDBus call.
HRESULT ResultOfCallError(GDBusConnection* connection, const GError* error);

}  // namespace vxcom
