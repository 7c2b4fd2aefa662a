#include "TestObject.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {
std::atomic<int32_t> liveObjects{0};
}  // namespace

TTestObject::TTestObject() { ++liveObjects; }

TTestObject::~TTestObject() { --liveObjects; }

HRESULT TTestObject::Echo(int32_t result, int32_t i, uint32_t u, int64_t x, double d, GUID g, const char* s,
                          int32_t* iOut, uint32_t* uOut, int64_t* xOut, double* dOut, GUID* gOut, char** sOut) {
  *iOut = i;
  *uOut = u;
  *xOut = x;
  *dOut = d;
  *gOut = g;
  *sOut = static_cast<char*>(CoTaskMemAlloc(std::strlen(s) + 1));
  std::strcpy(*sOut, s);
  return result;
}

HRESULT TTestObject::GetProcessID(uint32_t* processId) {
  *processId = static_cast<uint32_t>(getpid());
  return S_OK;
}

HRESULT TTestObject::CreateChild(ITestObject** child) {
  ComPtr<CComObject<TTestObject>> created;
  const HRESULT result = CComObject<TTestObject>::CreateInstance(created);
  if (FAILED(result)) return result;
  *child = created.Detach();
  return S_OK;
}

HRESULT TTestObject::GetLiveObjects(int32_t* count) {
  *count = liveObjects.load();
  return S_OK;
}

HRESULT TTestObject::CallBack(ITestCallback* callback, int32_t value) {
  return callback != nullptr ? callback->OnValue(value) : E_POINTER;
}

HRESULT TTestObject::Subscribe(ITestCallback* callback) {
  subscriber_ = ComPtr<ITestCallback>(callback);
  return S_OK;
}

HRESULT TTestObject::Notify(int32_t value) { return subscriber_ ? subscriber_->OnValue(value) : S_FALSE; }

HRESULT TTestObject::Busy(int32_t milliseconds, int32_t* overlapped) {
  *overlapped = running_.fetch_add(1) != 0 ? 1 : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  if (running_.fetch_sub(1) != 1) *overlapped = 1;
  return S_OK;
}

HRESULT TTestObject::SetValue(int32_t value) {
  value_ = value;
  return S_OK;
}

HRESULT TTestObject::GetValue(int32_t* value) {
  *value = value_;
  return S_OK;
}

HRESULT TTestObject::Create(REFIID iid, void** object) {
  ComPtr<ITestObject> child;
  const HRESULT result = CreateChild(child.ReleaseAndGetAddressOf());
  return FAILED(result) ? result : child->QueryInterface(iid, object);
}
