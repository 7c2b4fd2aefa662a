#pragma once
// A fixture for tests that register classes: a settings store of the test's
// own, and COM initialised on the test thread.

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
