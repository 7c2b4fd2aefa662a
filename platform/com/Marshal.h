#pragma once
// Marshalling from one table per interface. An interface is declared once, as
// a list of its methods (name, parameters, argument names); from that list
// come the interface's pure virtual methods, the proxy that forwards each
// method over a connection, and the stub table whose introspection XML GDBus
// checks incoming calls against. Parameter kinds and their D-Bus types:
//
//   int32_t "i", uint32_t "u", int64_t "x", double "d", GUID and REFIID "ay"
//   (16 bytes), const char* "s", HWND "t" (a window ID), I* "o" (an exported
//   object, "/" for none); out parameters (T*, char** from the task
//   allocator, I**, and void** of the IID given by the preceding REFIID)
//   travel in the reply after the HRESULT ("i").
//
// Use:
//   #define VX_IFOO_METHODS(METHOD) METHOD(SetLevel, (uint32_t Level), (Level)) METHOD(GetLevel, (uint32_t* Level), (Level))
//   struct IFoo : IUnknown { static constexpr IID kIID{...}; VX_COM_METHODS(VX_IFOO_METHODS) protected: ~IFoo() = default; };
// and once, in a source file:
//   VX_COM_INTERFACE_TABLE(IFoo, "org.korbelt.IFoo", VX_IFOO_METHODS)

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/WindowHandle.h"
#include "platform/com/ComApi.h"

namespace vxcom {

class TChannel;
class TInterfaceTable;

// One call crossing a connection: the values read from the incoming tuple
// and written into the outgoing one, in parameter order. Opaque here.
struct TWireFrame;

struct TCallFrame {
  TChannel& channel;
  TWireFrame& wire;
  IID iid{};                 // the last REFIID parameter, for an iid_is void** parameter
  HRESULT failure = S_OK;    // set when a value could not be marshalled
};

void WirePut(TCallFrame& frame, int32_t value);
void WirePut(TCallFrame& frame, uint32_t value);
void WirePut(TCallFrame& frame, int64_t value);
void WirePut(TCallFrame& frame, uint64_t value);
void WirePut(TCallFrame& frame, double value);
void WirePut(TCallFrame& frame, const GUID& value);
void WirePut(TCallFrame& frame, std::string_view value);
// Exports `object` (a pointer of interface `iid`, or null) on the frame's
// connection and writes its object path.
void WirePutInterface(TCallFrame& frame, IUnknown* object, const IID& iid);

// False when the next value is missing or has the wrong type or size.
bool WireGet(TCallFrame& frame, int32_t& value);
bool WireGet(TCallFrame& frame, uint32_t& value);
bool WireGet(TCallFrame& frame, int64_t& value);
bool WireGet(TCallFrame& frame, uint64_t& value);
bool WireGet(TCallFrame& frame, double& value);
bool WireGet(TCallFrame& frame, GUID& value);
bool WireGet(TCallFrame& frame, std::string& value);
// Reads an object path and hands out the proxy of interface `iid` of the
// remote object there (a new reference in `object`; null for "/").
bool WireGetInterface(TCallFrame& frame, const IID& iid, void** object);

template <class T>
concept ComInterface = std::is_base_of_v<IUnknown, T>;
template <class T>
concept WireScalar = std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
                     std::is_same_v<T, double> || std::is_same_v<T, GUID>;

template <class T>
constexpr const char* WireSignature() {
  if constexpr (std::is_same_v<T, int32_t>) return "i";
  if constexpr (std::is_same_v<T, uint32_t>) return "u";
  if constexpr (std::is_same_v<T, int64_t>) return "x";
  if constexpr (std::is_same_v<T, double>) return "d";
  if constexpr (std::is_same_v<T, GUID>) return "ay";
}

// Parameter kinds. Each says how the proxy sends an in value (Send) or takes
// an out value from the reply (Take), and how the stub holds the value
// (Holder), reads it (Receive), passes it to the method (Arg) and writes an
// out value into the reply (Reply).
template <class T>
struct TParam;

struct TInParam {
  static constexpr bool kOut = false;
  template <class A>
  static bool Valid(const A&) {
    return true;
  }
  template <class A>
  static bool Take(TCallFrame&, const A&) {
    return true;
  }
  template <class H>
  static void Reply(TCallFrame&, H&) {}
};

struct TOutParam {
  static constexpr bool kOut = true;
  static bool Valid(const void* out) { return out != nullptr; }
  template <class A>
  static void Send(TCallFrame&, const A&) {}
  template <class H>
  static bool Receive(TCallFrame&, H&) {
    return true;
  }
};

template <WireScalar T>
struct TParam<T> : TInParam {
  static constexpr const char* kSignature = WireSignature<T>();
  using Holder = T;
  static void Send(TCallFrame& frame, const T& value) { WirePut(frame, value); }
  static bool Receive(TCallFrame& frame, Holder& holder) { return WireGet(frame, holder); }
  static const T& Arg(Holder& holder) { return holder; }
};

// An interface ID parameter; a following void** is of this interface.
template <>
struct TParam<REFIID> : TInParam {
  static constexpr const char* kSignature = "ay";
  using Holder = GUID;
  static void Send(TCallFrame& frame, REFIID value) {
    frame.iid = value;
    WirePut(frame, value);
  }
  static bool Receive(TCallFrame& frame, Holder& holder) {
    frame.iid = GUID_NULL;
    return WireGet(frame, holder) && (frame.iid = holder, true);
  }
  static REFIID Arg(Holder& holder) { return holder; }
};

template <>
struct TParam<const char*> : TInParam {
  static constexpr const char* kSignature = "s";
  using Holder = std::string;
  static void Send(TCallFrame& frame, const char* value) { WirePut(frame, std::string_view(value ? value : "")); }
  static bool Receive(TCallFrame& frame, Holder& holder) { return WireGet(frame, holder); }
  static const char* Arg(Holder& holder) { return holder.c_str(); }
};

// A window handle crosses as the window system's ID of the window.
template <>
struct TParam<HWND> : TInParam {
  static constexpr const char* kSignature = "t";
  using Holder = uint64_t;
  static void Send(TCallFrame& frame, HWND value) { WirePut(frame, WindowIdOfHwnd(value)); }
  static bool Receive(TCallFrame& frame, Holder& holder) { return WireGet(frame, holder); }
  static HWND Arg(Holder& holder) { return HwndOfWindowId(holder); }
};

template <ComInterface I>
struct TParam<I*> : TInParam {
  static constexpr const char* kSignature = "o";
  using Holder = ComPtr<I>;
  static void Send(TCallFrame& frame, I* value) { WirePutInterface(frame, value, I::kIID); }
  static bool Receive(TCallFrame& frame, Holder& holder) {
    return WireGetInterface(frame, I::kIID, reinterpret_cast<void**>(holder.ReleaseAndGetAddressOf()));
  }
  static I* Arg(Holder& holder) { return holder.Get(); }
};

template <WireScalar T>
struct TParam<T*> : TOutParam {
  static constexpr const char* kSignature = WireSignature<T>();
  using Holder = T;
  static T* Arg(Holder& holder) { return &holder; }
  static void Reply(TCallFrame& frame, Holder& holder) { WirePut(frame, holder); }
  static bool Take(TCallFrame& frame, T* out) { return WireGet(frame, *out); }
};

// Text from the task allocator; the caller frees it with CoTaskMemFree.
struct TTaskText {
  char* text = nullptr;
  TTaskText() = default;
  TTaskText(const TTaskText&) = delete;
  TTaskText& operator=(const TTaskText&) = delete;
  ~TTaskText() { CoTaskMemFree(text); }
};
char* CoTaskMemDuplicate(std::string_view text);

template <>
struct TParam<char**> : TOutParam {
  static constexpr const char* kSignature = "s";
  using Holder = TTaskText;
  static char** Arg(Holder& holder) { return &holder.text; }
  static void Reply(TCallFrame& frame, Holder& holder) {
    WirePut(frame, std::string_view(holder.text ? holder.text : ""));
  }
  static bool Take(TCallFrame& frame, char** out) {
    std::string text;
    if (!WireGet(frame, text)) return false;
    *out = CoTaskMemDuplicate(text);
    return true;
  }
};

template <ComInterface I>
struct TParam<I**> : TOutParam {
  static constexpr const char* kSignature = "o";
  using Holder = ComPtr<I>;
  static I** Arg(Holder& holder) { return holder.ReleaseAndGetAddressOf(); }
  static void Reply(TCallFrame& frame, Holder& holder) { WirePutInterface(frame, holder.Get(), I::kIID); }
  static bool Take(TCallFrame& frame, I** out) { return WireGetInterface(frame, I::kIID, reinterpret_cast<void**>(out)); }
};

// An object of the interface named by the preceding REFIID parameter.
template <>
struct TParam<void**> : TOutParam {
  static constexpr const char* kSignature = "o";
  using Holder = ComPtr<IUnknown>;
  static void** Arg(Holder& holder) { return reinterpret_cast<void**>(holder.ReleaseAndGetAddressOf()); }
  static void Reply(TCallFrame& frame, Holder& holder) { WirePutInterface(frame, holder.Get(), frame.iid); }
  static bool Take(TCallFrame& frame, void** out) { return WireGetInterface(frame, frame.iid, out); }
};

// One method of a table: its D-Bus signature and the stub that calls it.
struct TMethodEntry {
  std::string name;
  std::vector<std::pair<std::string, bool>> args;  // D-Bus type and whether it is an out parameter
  // Reads the arguments, calls the method on `target` and writes the HRESULT
  // and the out values. False when an argument could not be read.
  bool (*invoke)(IUnknown* target, TCallFrame& frame);
  std::string replySignature = {};  // "(i...)": the HRESULT, then the out values; set by the table
};

template <class M>
struct TMemberTraits;
template <class I, class... P>
struct TMemberTraits<HRESULT (I::*)(P...)> {
  using Interface = I;
};

template <auto Method, class I, class... P>
bool InvokeStub(IUnknown* target, TCallFrame& frame, HRESULT (I::*)(P...)) {
  std::tuple<typename TParam<P>::Holder...> holders;
  return std::apply(
      [&](auto&... holder) {
        if (!(TParam<P>::Receive(frame, holder) && ...)) return false;
        const HRESULT result = (static_cast<I*>(target)->*Method)(TParam<P>::Arg(holder)...);
        WirePut(frame, static_cast<int32_t>(result));
        (TParam<P>::Reply(frame, holder), ...);
        return true;
      },
      holders);
}

template <auto Method, class I, class... P>
TMethodEntry MakeMethodEntry(const char* name, HRESULT (I::*)(P...)) {
  return {name,
          {{TParam<P>::kSignature, TParam<P>::kOut}...},
          [](IUnknown* target, TCallFrame& frame) { return InvokeStub<Method>(target, frame, Method); }};
}

template <auto Method>
TMethodEntry MethodEntry(const char* name) {
  return MakeMethodEntry<Method>(name, Method);
}

class TProxyManager;

// What every interface proxy is to the proxy manager that owns it.
class TInterfaceProxy {
 public:
  virtual ~TInterfaceProxy() = default;
  // The proxy as a pointer of its interface.
  virtual void* Interface() = 0;
};

// The table of one interface: its IID, its D-Bus interface name, its methods
// and how to make its proxy. Tables register themselves, so that an object
// path received for an IID finds its proxy, and an export its stubs.
class TInterfaceTable {
 public:
  using TProxyFactory = TInterfaceProxy* (*)(TProxyManager& manager, const TInterfaceTable& table);

  TInterfaceTable(const IID& iid, std::string dbusName, std::vector<TMethodEntry> methods, TProxyFactory makeProxy);
  ~TInterfaceTable();
  TInterfaceTable(const TInterfaceTable&) = delete;
  TInterfaceTable& operator=(const TInterfaceTable&) = delete;

  const IID& Iid() const { return iid_; }
  const std::string& DBusName() const { return dbusName_; }
  const std::vector<TMethodEntry>& Methods() const { return methods_; }
  const TMethodEntry* Find(std::string_view method) const;
  // A new proxy of the table's interface, owned by `manager`.
  TInterfaceProxy* MakeProxy(TProxyManager& manager) const { return makeProxy_(manager, *this); }
  // The D-Bus introspection XML of the interface.
  std::string IntrospectionXml() const;

  // The table of `iid`; nullptr when no table was defined for it.
  static const TInterfaceTable* Find(const IID& iid);

 private:
  IID iid_;
  std::string dbusName_;
  std::vector<TMethodEntry> methods_;
  TProxyFactory makeProxy_;
};

// The client side of one remote object, one per object path on a
// connection: the object's identity (QueryInterface for IUnknown answers it
// from every interface) and the proxies of the interfaces asked of it, made
// on first use. The proxies share its reference count; the last Release
// gives the peer's reference back.
class TProxyManager final : public IUnknown {
 public:
  // The manager of the object at `path`, for one reference of the peer's
  // that came with the path: a manager that lives already keeps the one it
  // holds, and this one is given back.
  static ComPtr<TProxyManager> Take(TChannel& channel, const std::string& path);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override;

  // QueryInterface of the remote object, its answer awaited `timeoutMs`
  // (the call time-out when negative).
  HRESULT RemoteQueryInterface(REFIID iid, void** object, int timeoutMs = -1);
  // The proxy of `iid` (or the manager for IUnknown) with a new reference;
  // with `make`, a proxy not made yet is made (the peer handed out the
  // interface), else E_NOINTERFACE. E_NOINTERFACE as well for an interface
  // without a table.
  HRESULT LocalInterface(REFIID iid, void** object, bool make);

  TChannel& Channel() const { return *channel_; }
  const std::string& Path() const { return path_; }

 private:
  TProxyManager(std::shared_ptr<TChannel> channel, std::string path);
  ~TProxyManager();
  // One more reference unless the count already reached 0 (the manager is being destroyed).
  bool TryAddRef();

  std::shared_ptr<TChannel> channel_;
  std::string path_;
  std::atomic<uint32_t> refCount_{1};
  std::mutex mutex_;
  std::vector<std::pair<IID, std::unique_ptr<TInterfaceProxy>>> proxies_;
};

// The part of a proxy that is the same for every interface: the remote calls
// on the manager's object path.
class TProxyCore {
 public:
  TProxyCore(TProxyManager& manager, const TInterfaceTable& table) : manager_(manager), table_(table) {}
  TProxyCore(const TProxyCore&) = delete;
  TProxyCore& operator=(const TProxyCore&) = delete;

  TProxyManager& Manager() const { return manager_; }

  // Sends `method` with the in values `send` writes, then lets `take` read
  // the out values of the reply. Answers the method's HRESULT, or the failure
  // of the transport (RPC_E_DISCONNECTED, RPC_E_TIMEOUT, ...).
  template <class Send, class Take>
  HRESULT Call(const char* method, Send&& send, Take&& take);

  // A call being made: its frame, the values written and the reply.
  struct TOutgoing;
  static TOutgoing* Begin(TChannel& channel);
  static TCallFrame& Frame(TOutgoing& call);
  static void End(TOutgoing* call);
  // Sends what `call` holds to `path` and reads the HRESULT of the reply; a
  // failure to marshal or to reach the object is set as the frame's failure.
  static HRESULT Exchange(TChannel& channel, const std::string& path, TOutgoing& call, const std::string& interfaceName,
                          const char* method, const char* replySignature, int timeoutMs);

 private:
  HRESULT Finish(TOutgoing& call, const char* method);

  TProxyManager& manager_;
  const TInterfaceTable& table_;
};

template <class Send, class Take>
HRESULT TProxyCore::Call(const char* method, Send&& send, Take&& take) {
  const std::unique_ptr<TOutgoing, void (*)(TOutgoing*)> call(Begin(manager_.Channel()), &TProxyCore::End);
  TCallFrame& frame = Frame(*call);
  send(frame);
  const HRESULT result = Finish(*call, method);
  if (frame.failure != S_OK) return frame.failure;
  return take(frame) ? result : RPC_E_INVALID_DATA;
}

// The proxy of interface I; the methods themselves come from the interface's
// method list (VX_COM_INTERFACE_TABLE).
template <ComInterface I>
class TProxy : public I, public TInterfaceProxy {
 public:
  TProxy(TProxyManager& manager, const TInterfaceTable& table) : core_(manager, table) {}

  // The identity and the reference count are the manager's.
  HRESULT QueryInterface(REFIID iid, void** object) override { return core_.Manager().QueryInterface(iid, object); }
  uint32_t AddRef() override { return core_.Manager().AddRef(); }
  uint32_t Release() override { return core_.Manager().Release(); }
  void* Interface() override { return static_cast<I*>(this); }

 protected:
  template <class... P, class... A>
  HRESULT Forward(const char* method, HRESULT (I::*)(P...), A... args) {
    if (!(TParam<P>::Valid(args) && ...)) return E_POINTER;
    return core_.Call(
        method, [&](TCallFrame& frame) { (TParam<P>::Send(frame, args), ...); },
        [&](TCallFrame& frame) { return (TParam<P>::Take(frame, args) && ...); });
  }

  ~TProxy() override = default;

 private:
  TProxyCore core_;
};

}  // namespace vxcom

// Declares the pure virtual methods of an interface from its method list.
#define VX_COM_DECLARE_METHOD(name, params, args) virtual HRESULT name params = 0;
#define VX_COM_METHODS(LIST) LIST(VX_COM_DECLARE_METHOD)

#define VX_COM_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define VX_COM_PROXY_METHOD(name, params, args) \
  HRESULT name params override { return this->Forward(#name, &Interface::name VX_COM_ARGS args); }
#define VX_COM_TABLE_ENTRY(name, params, args) ::vxcom::MethodEntry<&Interface::name>(#name),

// Defines the proxy and the table of `Iface` (once, in one source file).
#define VX_COM_INTERFACE_TABLE(Iface, dbusName, LIST)                                                         \
  namespace {                                                                                                   \
  class Iface##Proxy final : public ::vxcom::TProxy<Iface> {                                                    \
    using Interface = Iface;                                                                                    \
                                                                                                                \
   public:                                                                                                      \
    using ::vxcom::TProxy<Iface>::TProxy;                                                                       \
    LIST(VX_COM_PROXY_METHOD)                                                                                   \
  };                                                                                                            \
  struct Iface##TableHolder {                                                                                   \
    using Interface = Iface;                                                                                    \
    static const ::vxcom::TInterfaceTable& Table() {                                                            \
      static const ::vxcom::TInterfaceTable table(                                                              \
          Iface::kIID, dbusName, {LIST(VX_COM_TABLE_ENTRY)},                                                    \
          [](::vxcom::TProxyManager& manager, const ::vxcom::TInterfaceTable& self) -> ::vxcom::TInterfaceProxy* { \
            return new Iface##Proxy(manager, self);                                                             \
          });                                                                                                   \
      return table;                                                                                             \
    }                                                                                                           \
  };                                                                                                            \
  [[maybe_unused]] const ::vxcom::TInterfaceTable& Iface##Registered = Iface##TableHolder::Table();             \
  }
