#pragma once
// The test class, built into the test server program and the test server
// library.

#include <atomic>

#include "TestInterfaces.h"
#include "platform/com/Atl.h"

class TTestObject : public CComObjectRootEx<ITestObject> {
 public:
  TTestObject();
  ~TTestObject() override;

  HRESULT Echo(int32_t result, int32_t i, uint32_t u, int64_t x, double d, GUID g, const char* s, int32_t* iOut,
               uint32_t* uOut, int64_t* xOut, double* dOut, GUID* gOut, char** sOut) override;
  HRESULT GetProcessID(uint32_t* processId) override;
  HRESULT CreateChild(ITestObject** child) override;
  HRESULT GetLiveObjects(int32_t* count) override;
  HRESULT CallBack(ITestCallback* callback, int32_t value) override;
  HRESULT Subscribe(ITestCallback* callback) override;
  HRESULT Notify(int32_t value) override;
  HRESULT Busy(int32_t milliseconds, int32_t* overlapped) override;
  HRESULT SetValue(int32_t value) override;
  HRESULT GetValue(int32_t* value) override;
  HRESULT Create(REFIID iid, void** object) override;

 private:
  ComPtr<ITestCallback> subscriber_;
  std::atomic<int32_t> running_{0};
  std::atomic<int32_t> value_{0};
};

template <const CLSID& Clsid>
class TTestClass : public TTestObject, public CComCoClass<TTestClass<Clsid>, Clsid> {};
