// A second client process for the tests.
//   com_test_client set <value>: sets the value of the shared test object.
//   com_test_client hold <ready file>: creates an object and a child,
//     subscribes a callback, writes the ready file and then sits in a long
//     call, until it is killed.
//   com_test_client connect <socket> <uid>: becomes user <uid> and opens a
//     connection to the server socket; exit code 0 when it was let in, 4
//     when it was turned away.
//   com_test_client visit <shared|object> <ready file> <go file>: reaches
//     the shared test object (or creates a test object), writes the ready
//     file, waits up to half a minute for the go file and calls the object
//     once more; exit code 0 when the server still answered.

#include <gio/gio.h>
#include <unistd.h>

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

int Visit(const char* kind, const char* readyFile, const char* goFile) {
  ComPtr<ITestObject> object;
  void** out = reinterpret_cast<void**>(object.ReleaseAndGetAddressOf());
  const HRESULT reached =
      std::strcmp(kind, "shared") == 0
          ? CoGetClassObject(CLSID_SharedTestObject, CLSCTX_LOCAL_SERVER, nullptr, ITestObject::kIID, out)
          : CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_LOCAL_SERVER, ITestObject::kIID, out);
  if (FAILED(reached)) return 2;
  if (FILE* ready = std::fopen(readyFile, "w")) std::fclose(ready);
  for (int wait = 0; wait < 3000 && access(goFile, F_OK) != 0; ++wait) usleep(10000);
  int32_t value = 0;
  return SUCCEEDED(object->GetValue(&value)) ? 0 : 3;
}

int ConnectAs(const char* socketPath, uid_t user) {
  if (setgid(user) != 0 || setuid(user) != 0) return 5;
  gchar* escaped = g_dbus_address_escape_value(socketPath);
  gchar* address = g_strconcat("unix:path=", escaped, nullptr);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, nullptr);
  g_free(address);
  g_free(escaped);
  if (connection == nullptr) return 4;
  g_object_unref(connection);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (argc == 3 && std::strcmp(argv[1], "set") == 0) return SetSharedValue(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return HoldUntilKilled(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "visit") == 0) return Visit(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "connect") == 0) {
    return ConnectAs(argv[2], static_cast<uid_t>(std::atoi(argv[3])));
  }
  return 1;
}
