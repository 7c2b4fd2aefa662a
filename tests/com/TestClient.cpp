// A second client process for the tests.
//   com_test_client set <value>: sets the value of the shared test object.
//   com_test_client hold <ready file>: creates an object and a child,
//     subscribes a callback, writes the ready file and then sits in a long
//     call, until it is killed.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TestInterfaces.h"

namespace {

class TCallback final : public TComObject<ITestCallback> {
 public:
  HRESULT OnValue(int32_t) override { return S_OK; }
};

int SetSharedValue(int32_t value) {
  ComPtr<ITestObject> shared;
  if (FAILED(CoGetClassObject(CLSID_SharedTestObject, CLSCTX_LOCAL_SERVER, nullptr, ITestObject::kIID,
                              reinterpret_cast<void**>(shared.ReleaseAndGetAddressOf())))) {
    return 2;
  }
  return SUCCEEDED(shared->SetValue(value)) ? 0 : 3;
}

int HoldUntilKilled(const char* readyFile) {
  ComPtr<ITestObject> object;
  ComPtr<ITestObject> child;
  if (FAILED(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_LOCAL_SERVER, ITestObject::kIID,
                              reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()))) ||
      FAILED(object->CreateChild(child.ReleaseAndGetAddressOf())) ||
      FAILED(object->Subscribe(MakeComObject<TCallback>().Get()))) {
    return 2;
  }
  if (FILE* ready = std::fopen(readyFile, "w")) std::fclose(ready);
  int32_t overlapped = 0;
  child->Busy(1500, &overlapped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (argc == 3 && std::strcmp(argv[1], "set") == 0) return SetSharedValue(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return HoldUntilKilled(argv[2]);
  return 1;
}
