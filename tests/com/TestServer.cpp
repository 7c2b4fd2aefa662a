// The test server program. Without options it serves CLSID_TestObject
// through a class factory and ends after its idle time-out; with --shared
// it registers one object as the class object of CLSID_SharedTestObject,
// shared by every client, and runs until it is ended; --late-ms=N makes it
// wait that long before it registers anything (a server slow to come up).

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "TestObject.h"
#include "TestRegistration.h"

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int idleMs = 5000;
  bool shared = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--idle-ms=")) idleMs = std::atoi(argv[i] + std::strlen("--idle-ms="));
    if (argument == "--shared") shared = true;
    if (argument.starts_with("--late-ms=")) {
      usleep(static_cast<useconds_t>(std::atoi(argv[i] + std::strlen("--late-ms="))) * 1000);
    }
  }
  TModuleSettings settings = TestServerModuleSettings();
  ComPtr<CComObject<TTestObject>> sharedObject;
  uint32_t cookie = 0;
  if (shared) {
    settings.objects.clear();
    if (FAILED(CComObject<TTestObject>::CreateInstance(sharedObject)) ||
        FAILED(CoRegisterClassObject(CLSID_SharedTestObject, static_cast<ITestObject*>(sharedObject.Get()),
                                     CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
      return 1;
    }
  }
  CAtlExeModule module(std::move(settings), {std::chrono::milliseconds(idleMs), std::chrono::milliseconds(0), true});
  return module.WinMain(argc, argv);
}
