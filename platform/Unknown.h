#pragma once
// The COM base interface and the two helpers built on it: ComPtr, a smart
// reference, and TComObject, a reference-counted implementation of one or
// more interfaces.
//
// Binary layout: an interface is a struct of pure virtual methods whose
// vtable begins with QueryInterface, AddRef and Release (slots 0 to 2). The
// destructor is protected and non-virtual, because a virtual destructor would
// add vtable slots and break the slot order other libraries rely on.
//
// Every interface declares its identifier as `static constexpr IID kIID`.

#include <atomic>
#include <tuple>
#include <cstdint>
#include <utility>

#include "platform/Guid.h"
#include "platform/HResult.h"

struct IUnknown {
  static constexpr IID kIID{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Per-thread COM bookkeeping. The first CoInitializeEx of a thread answers
// S_OK and fixes its concurrency model; each further one with the same model
// answers S_FALSE and must be balanced by a CoUninitialize as well; one with
// the other model answers RPC_E_CHANGED_MODE and changes nothing. Apartments
// have no further meaning here: every object may be called from any thread.
enum { COINIT_MULTITHREADED = 0, COINIT_APARTMENTTHREADED = 2 };
HRESULT CoInitializeEx(void* reserved, int model);
void CoUninitialize();
// True while the calling thread has COM initialised.
bool CoIsInitializedOnThread();

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference of its own.
  explicit ComPtr(T* p) : p_(p) { AddRefHeld(); }
  ComPtr(const ComPtr& other) : p_(other.p_) { AddRefHeld(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases the held reference and returns the slot for an out parameter.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &p_;
  }

  // Takes over a reference the caller already owns.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Gives the held reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  // QueryInterface for another interface of the same object.
  template <class U>
  HRESULT As(ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIID, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
  }

  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

 private:
  void AddRefHeld() {
    if (p_) p_->AddRef();
  }
  T* p_ = nullptr;
};

// Reference-counted implementation of `Interfaces...`. The count is atomic:
// references are taken and dropped on several threads. QueryInterface
// answers IUnknown (through the first interface) and each listed interface.
template <class... Interfaces>
class TComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0);
  using Primary = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::kIID) {
      *object = static_cast<IUnknown*>(static_cast<Primary*>(this));
    } else {
      ((iid == Interfaces::kIID ? (*object = static_cast<Interfaces*>(this), true) : false) || ...);
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  uint32_t AddRef() override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

  uint32_t Release() override {
    const uint32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  TComObject() = default;
  virtual ~TComObject() = default;

 private:
  std::atomic<uint32_t> refCount_{0};
};

// Creates a TComObject-derived object and returns its first reference.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}
