/*
 * Carries interface calls over a channel as D-Bus tuples. The WirePut functions append arguments
 * to the outgoing tuple and the WireGet functions read values from the incoming one in order, so
 * both sides must handle values in the same sequence. Interface tables, kept in one process-wide
 * list under a mutex, give the reply signatures and make the proxies. An outgoing call goes
 * through Begin, the puts, Exchange or Finish, the gets and then End; a failure noted in the frame
 * while arguments are put stops it before anything is sent. Interface pointers travel as object
 * paths, and a proxy manager stands for the object at such a path and owns its interface proxies.
 */
#include "Marshal.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Channel.h"

namespace vxcom {

namespace {

// The next value of the tuple being read when it has type `type` (a new reference), else nullptr.
GVariant* NextValue(TCallFrame& frame, const GVariantType* type) {
  TWireFrame& wire = frame.wire;
  if (wire.in == nullptr || wire.next >= g_variant_n_children(wire.in)) return nullptr;
  // The position moves on even when the type turns out wrong, so a failed read cannot be retried
  // as another type.
  GVariant* value = g_variant_get_child_value(wire.in, wire.next++);
  if (g_variant_is_of_type(value, type)) return value;
  g_variant_unref(value);
  return nullptr;
}

// The type string doubles as the format for g_variant_get, which writes through an untyped
// pointer: T must have exactly the width of the D-Bus type, such as 32 bits for "i".
template <class T>
bool GetBasic(TCallFrame& frame, const GVariantType* type, T& out) {
  GVariant* value = NextValue(frame, type);
  if (value == nullptr) return false;
  g_variant_get(value, g_variant_type_peek_string(type), &out);
  g_variant_unref(value);
  return true;
}

// The builder takes over the floating reference of a newly made value, so callers have nothing to
// release.
void Add(TCallFrame& frame, GVariant* value) { g_variant_builder_add_value(&frame.wire.out, value); }

constexpr size_t kGuidBytes = 16;

// The 16 bytes of a GUID in the order of its text form.
std::array<uint8_t, kGuidBytes> GuidBytes(const GUID& guid) {
  std::array<uint8_t, kGuidBytes> bytes{};
  // Most significant byte first, whatever the byte order of the machine: a Data1 of 0x00112233
  // gives 00 11 22 33, with shifts of 24, 16, 8 and 0.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  bytes[5] = static_cast<uint8_t>(guid.Data2);
  bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  bytes[7] = static_cast<uint8_t>(guid.Data3);
  std::copy(guid.Data4.begin(), guid.Data4.end(), bytes.begin() + 8);
  return bytes;
}

// The reverse of GuidBytes; `bytes` must point to at least 16 bytes, which the caller checks.
GUID GuidFromBytes(const uint8_t* bytes) {
  GUID guid;
  for (int i = 0; i < 4; ++i) guid.Data1 = (guid.Data1 << 8) | bytes[i];
  guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::copy(bytes + 8, bytes + kGuidBytes, guid.Data4.begin());
  return guid;
}

std::mutex tablesMutex;
// A local static, so that a table built during static initialization in another source file finds
// the list ready. The list is complete before the first table's constructor ends, and so outlives
// static tables.
std::vector<const TInterfaceTable*>& Tables() {
  static std::vector<const TInterfaceTable*> tables;
  return tables;
}

// The caller holds tablesMutex, which lets the constructor look up and add in one step.
const TInterfaceTable* FindTableLocked(const IID& iid) {
  const auto& tables = Tables();
  const auto found = std::find_if(tables.begin(), tables.end(), [&](const TInterfaceTable* t) { return t->Iid() == iid; });
  return found != tables.end() ? *found : nullptr;
}

}  // namespace

void WirePut(TCallFrame& frame, int32_t value) { Add(frame, g_variant_new_int32(value)); }
void WirePut(TCallFrame& frame, uint32_t value) { Add(frame, g_variant_new_uint32(value)); }
void WirePut(TCallFrame& frame, int64_t value) { Add(frame, g_variant_new_int64(value)); }
void WirePut(TCallFrame& frame, uint64_t value) { Add(frame, g_variant_new_uint64(value)); }
void WirePut(TCallFrame& frame, double value) { Add(frame, g_variant_new_double(value)); }

void WirePut(TCallFrame& frame, const GUID& value) {
  const std::array<uint8_t, kGuidBytes> bytes = GuidBytes(value);
  Add(frame, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
}

void WirePut(TCallFrame& frame, std::string_view value) {
  // D-Bus text is UTF-8; anything else cannot cross, and the call fails rather than sending other text.
  if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
    frame.failure = E_INVALIDARG;
    // The tuple still gets a value in this place, so its shape stays the same; the noted failure
    // is what Exchange returns.
    Add(frame, g_variant_new_string(""));
    return;
  }
  // The view need not end in a NUL, so a terminated copy is made, which the variant then owns.
  Add(frame, g_variant_new_take_string(g_strndup(value.data(), value.size())));
}

void WirePutInterface(TCallFrame& frame, IUnknown* object, const IID& iid) {
  HRESULT failure = S_OK;
  std::string path = frame.channel.Export(object, iid, failure);
  if (path.empty()) {
    frame.failure = failure;
    // An empty string is no valid object path, so "/" fills the place; WireGetInterface reads it
    // as a null pointer.
    path = "/";
  }
  Add(frame, g_variant_new_object_path(path.c_str()));
}

bool WireGet(TCallFrame& frame, int32_t& value) { return GetBasic(frame, G_VARIANT_TYPE_INT32, value); }
bool WireGet(TCallFrame& frame, uint32_t& value) { return GetBasic(frame, G_VARIANT_TYPE_UINT32, value); }
bool WireGet(TCallFrame& frame, int64_t& value) {
  gint64 wide = 0;
  if (!GetBasic(frame, G_VARIANT_TYPE_INT64, wide)) return false;
  value = wide;
  return true;
}
bool WireGet(TCallFrame& frame, uint64_t& value) {
  guint64 wide = 0;
  if (!GetBasic(frame, G_VARIANT_TYPE_UINT64, wide)) return false;
  value = wide;
  return true;
}
bool WireGet(TCallFrame& frame, double& value) { return GetBasic(frame, G_VARIANT_TYPE_DOUBLE, value); }

// Only an array of exactly 16 bytes is accepted; with any other length `value` is left as it was.
bool WireGet(TCallFrame& frame, GUID& value) {
  GVariant* bytes = NextValue(frame, G_VARIANT_TYPE_BYTESTRING);
  if (bytes == nullptr) return false;
  gsize count = 0;
  const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &count, 1));
  const bool complete = count == kGuidBytes;
  // The data lies inside the variant, so it is converted before the reference is dropped.
  if (complete) value = GuidFromBytes(data);
  g_variant_unref(bytes);
  return complete;
}

bool WireGet(TCallFrame& frame, std::string& value) {
  GVariant* text = NextValue(frame, G_VARIANT_TYPE_STRING);
  if (text == nullptr) return false;
  gsize length = 0;
  const gchar* data = g_variant_get_string(text, &length);
  value.assign(data, length);
  g_variant_unref(text);
  return true;
}

// True with a null object for "/", which is a valid null pointer. Any other path brings a
// reference of the peer's, which Take accounts for; the proxy is made without asking the peer
// again. If that fails, the temporary manager drops its reference at the end of the statement.
bool WireGetInterface(TCallFrame& frame, const IID& iid, void** object) {
  *object = nullptr;
  GVariant* pathValue = NextValue(frame, G_VARIANT_TYPE_OBJECT_PATH);
  if (pathValue == nullptr) return false;
  const std::string path = g_variant_get_string(pathValue, nullptr);
  g_variant_unref(pathValue);
  if (path == "/") return true;
  return SUCCEEDED(TProxyManager::Take(frame.channel, path)->LocalInterface(iid, object, true));
}

// The copy is NUL-terminated and belongs to the caller, to be freed with CoTaskMemFree; null when
// memory runs out.
char* CoTaskMemDuplicate(std::string_view text) {
  auto* copy = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

TInterfaceTable::TInterfaceTable(const IID& iid, std::string dbusName, std::vector<TMethodEntry> methods,
                                 TProxyFactory makeProxy)
    : iid_(iid), dbusName_(std::move(dbusName)), methods_(std::move(methods)), makeProxy_(makeProxy) {
  for (TMethodEntry& method : methods_) {
    // A reply is the HRESULT followed by the out arguments in their order: one in argument "ay"
    // and one out argument "o" give "(io)".
    method.replySignature = "(i";
    for (const auto& [type, out] : method.args) {
      if (out) method.replySignature += type;
    }
    method.replySignature += ")";
  }
  std::lock_guard lock(tablesMutex);
  // The first table of an IID stays in use: a library loaded later may carry a copy of it.
  if (FindTableLocked(iid_) == nullptr) Tables().push_back(this);
}

TInterfaceTable::~TInterfaceTable() {
  std::lock_guard lock(tablesMutex);
  // Does nothing for a table that was never listed because another had its IID first.
  std::erase(Tables(), this);
}

const TMethodEntry* TInterfaceTable::Find(std::string_view method) const {
  const auto found = std::find_if(methods_.begin(), methods_.end(), [&](const TMethodEntry& m) { return m.name == method; });
  return found != methods_.end() ? &*found : nullptr;
}

const TInterfaceTable* TInterfaceTable::Find(const IID& iid) {
  std::lock_guard lock(tablesMutex);
  return FindTableLocked(iid);
}

std::string TInterfaceTable::IntrospectionXml() const {
  std::string xml = "<node><interface name='" + dbusName_ + "'>";
  for (const TMethodEntry& method : methods_) {
    xml += "<method name='" + method.name + "'>";
    for (const auto& [type, out] : method.args) {
      if (!out) xml += "<arg type='" + type + "' direction='in'/>";
    }
    // The HRESULT comes before the out arguments, in the same order as in replySignature.
    xml += "<arg type='i' direction='out'/>";
    for (const auto& [type, out] : method.args) {
      if (out) xml += "<arg type='" + type + "' direction='out'/>";
    }
    xml += "</method>";
  }
  return xml + "</interface></node>";
}

// State of one call. The frame works on the `wire` beside it, and the reply is kept until End
// because the out values are read from it after Exchange returns.
struct TProxyCore::TOutgoing {
  TWireFrame wire;
  TCallFrame frame;
  GVariant* reply = nullptr;

  explicit TOutgoing(TChannel& channel) : frame{channel, wire} {}
  ~TOutgoing() {
    if (reply != nullptr) g_variant_unref(reply);
  }
};

TProxyCore::TOutgoing* TProxyCore::Begin(TChannel& channel) { return new TOutgoing(channel); }

TCallFrame& TProxyCore::Frame(TOutgoing& call) { return call.frame; }

void TProxyCore::End(TOutgoing* call) { delete call; }

// The return value mixes local failures with the HRESULT of the remote method; frame.failure tells
// them apart. While it is S_OK a reply has arrived and its out values can be read, even if the
// method itself failed.
HRESULT TProxyCore::Exchange(TChannel& channel, const std::string& path, TOutgoing& call,
                             const std::string& interfaceName, const char* method, const char* replySignature,
                             int timeoutMs) {
  TCallFrame& frame = call.frame;
  if (frame.failure != S_OK) return frame.failure;
  const HRESULT sent = channel.Call(path, interfaceName, method, call.wire.End(), G_VARIANT_TYPE(replySignature),
                                    timeoutMs < 0 ? CoGetTimeouts().callMs : timeoutMs, &call.reply);
  if (FAILED(sent)) {
    frame.failure = sent;
    return sent;
  }
  call.wire.in = call.reply;
  int32_t result = 0;
  // Reading the HRESULT first leaves the position at the first out value for the caller.
  if (!WireGet(frame, result)) frame.failure = RPC_E_INVALID_DATA;
  return frame.failure != S_OK ? frame.failure : result;
}

// `method` must be a name listed in the table, since its entry is used without a check.
HRESULT TProxyCore::Finish(TOutgoing& call, const char* method) {
  const TMethodEntry* entry = table_.Find(method);
  return Exchange(manager_.Channel(), manager_.Path(), call, table_.DBusName(), method, entry->replySignature.c_str(),
                  -1);
}

TProxyManager::TProxyManager(std::shared_ptr<TChannel> channel, std::string path)
    : channel_(std::move(channel)), path_(std::move(path)) {}

TProxyManager::~TProxyManager() = default;

// Takes over the one peer reference that came with `path`. A live manager is shared; one whose
// count has reached zero but which is still registered cannot be revived, so a new one takes its
// place.
ComPtr<TProxyManager> TProxyManager::Take(TChannel& channel, const std::string& path) {
  ComPtr<TProxyManager> manager;
  const bool known = channel.FindOrAddProxy(path, [&](TProxyManager* live) {
    if (live != nullptr && live->TryAddRef()) {
      manager.Attach(live);
      return live;
    }
    manager.Attach(new TProxyManager(channel.shared_from_this(), path));
    return manager.Get();
  });
  // The live manager holds a reference of the peer's already.
  if (known) channel.SendRelease(path);
  return manager;
}

bool TProxyManager::TryAddRef() {
  uint32_t count = refCount_.load(std::memory_order_relaxed);
  while (count != 0) {
    // On failure the exchange reloads `count`, so the loop sees a concurrent drop to zero and
    // never raises the count from there.
    if (refCount_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

uint32_t TProxyManager::Release() {
  const uint32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  // Unregistered before deletion, so that Take cannot find a dead pointer. `this` is passed too,
  // because Take may already have put a newer manager under the same path.
  channel_->ForgetProxy(path_, this);
  channel_->SendRelease(path_);
  delete this;
  return 0;
}

HRESULT TProxyManager::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Without `make`, only interfaces that already have a proxy are answered here; for others the
  // peer must say whether the object has them.
  if (LocalInterface(iid, object, false) == S_OK) return S_OK;
  return RemoteQueryInterface(iid, object);
}

HRESULT TProxyManager::LocalInterface(REFIID iid, void** object, bool make) {
  *object = nullptr;
  if (iid == IUnknown::kIID) {
    // IUnknown is always the manager itself, so that pointers to the same object compare equal, as
    // COM identity requires.
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
  }
  const TInterfaceTable* table = TInterfaceTable::Find(iid);
  if (table == nullptr) return E_NOINTERFACE;
  // Held from the search to the insertion, so that two threads asking at once do not make two
  // proxies for one interface.
  std::lock_guard lock(mutex_);
  auto found = std::find_if(proxies_.begin(), proxies_.end(), [&](const auto& proxy) { return proxy.first == iid; });
  if (found == proxies_.end()) {
    if (!make) return E_NOINTERFACE;
    found = proxies_.insert(proxies_.end(), {iid, std::unique_ptr<TInterfaceProxy>(table->MakeProxy(*this))});
  }
  // The reference is counted on the manager, which owns the proxy and keeps it until its own end.
  AddRef();
  *object = found->second->Interface();
  return S_OK;
}

HRESULT TProxyManager::RemoteQueryInterface(REFIID iid, void** object, int timeoutMs) {
  *object = nullptr;
  const std::unique_ptr<TProxyCore::TOutgoing, void (*)(TProxyCore::TOutgoing*)> call(TProxyCore::Begin(*channel_),
                                                                                     &TProxyCore::End);
  TCallFrame& frame = TProxyCore::Frame(*call);
  WirePut(frame, iid);
  const HRESULT result =
      TProxyCore::Exchange(*channel_, path_, *call, TChannel::kUnknownInterface, "QueryInterface", "(io)", timeoutMs);
  // Tests the frame and not `result`: a refusal by the object also comes with a path, which is
  // still read below.
  if (frame.failure != S_OK) return frame.failure;
  if (!WireGetInterface(frame, iid, object)) return RPC_E_INVALID_DATA;
  // The object has the interface, but it has no table here: as if it had not.
  if (SUCCEEDED(result) && *object == nullptr) return E_NOINTERFACE;
  return result;
}

// The methods of IClassFactory (ComApi.h) in its order.
#define VX_ICLASSFACTORY_METHODS(METHOD)                                           \
  METHOD(CreateInstance, (IUnknown * outer, REFIID iid, void** object), (outer, iid, object)) \
  METHOD(LockServer, (int32_t lock), (lock))
VX_COM_INTERFACE_TABLE(IClassFactory, "org.korbelt.Com.IClassFactory", VX_ICLASSFACTORY_METHODS)

}  // namespace vxcom
