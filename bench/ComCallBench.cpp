// Calls per second across the process boundary: a client calling an object
// of the test server program over its private D-Bus connection.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestInterfaces.h"
#include "platform/Registry.h"
#include "platform/com/ClassRegistration.h"

namespace {

// A private runtime folder and settings store with the test server registered; removed at exit.
class TBenchEnvironment {
 public:
  TBenchEnvironment() {
    char pattern[] = "/tmp/vxcom-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    mkdir((folder_ + "/run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    TRegistryStore::SetDatabasePath("");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    vxcom::RegisterScript(vxcom::ClassScript({GuidToString(CLSID_TestObject), "Test Class", "", "", "", "",
                                              vxcom::TServerKind::LocalServer}),
                          {{"MODULE", std::string("\"") + VX_COM_TEST_SERVER + "\" --idle-ms=300"}});
  }
  ~TBenchEnvironment() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

 private:
  std::string folder_;
};

ComPtr<ITestObject> CreateRemoteObject(benchmark::State& state) {
  static TBenchEnvironment environment;
  ComPtr<ITestObject> object;
  if (FAILED(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_LOCAL_SERVER, ITestObject::kIID,
                              reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())))) {
    state.SkipWithError("the test server could not be activated");
  }
  return object;
}

// The smallest call: no in value, one out value.
void BM_RemoteCallGetValue(benchmark::State& state) {
  ComPtr<ITestObject> object = CreateRemoteObject(state);
  if (!object) return;
  int32_t value = 0;
  for (auto _ : state) {
    object->GetValue(&value);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoteCallGetValue)->UseRealTime();

// Every parameter kind, in and out, with a 64-byte text.
void BM_RemoteCallEcho(benchmark::State& state) {
  ComPtr<ITestObject> object = CreateRemoteObject(state);
  if (!object) return;
  const std::string text(64, 't');
  const GUID guid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (auto _ : state) {
    int32_t i;
    uint32_t u;
    int64_t x;
    double d;
    GUID g;
    char* s = nullptr;
    object->Echo(S_OK, 1, 2, 3, 4.0, guid, text.c_str(), &i, &u, &x, &d, &g, &s);
    CoTaskMemFree(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoteCallEcho)->UseRealTime();

}  // namespace
