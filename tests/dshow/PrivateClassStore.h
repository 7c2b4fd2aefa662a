#pragma once
// A fixture for tests that register classes: a settings store of the test's
// own, and COM initialised on the test thread.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "platform/Registry.h"
#include "platform/com/ComApi.h"

class PrivateClassStore : public testing::Test {
 protected:
  void SetUp() override {
    TRegistryStore::SetDatabasePath(scratch_.Path() + "registry.db");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    TRegistryStore::SetDatabasePath("");
  }

 private:
  TScratchFolder scratch_{"vx-classes"};
};

// Calls the export `name` (one without arguments, such as DllRegisterServer)
// of the library at `library`, as a setup program does.
inline HRESULT CallExport(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  if (!handle) return E_FAIL;
  auto* call = reinterpret_cast<HRESULT (*)()>(dlsym(handle, name));
  const HRESULT result = call ? call() : E_FAIL;
  dlclose(handle);
  return result;
}
