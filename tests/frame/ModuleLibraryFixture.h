#pragma once
// A fixture for the tests that drive a module library through its entry
// function, as the host drives it: the library loaded, its control object,
// and a recording report object handed to the module.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "TestSupport.h"
#include "engine/VantorixControlInterface.h"
#include "frame/FrameTestSupport.h"
#include "platform/DynamicLibrary.h"
#include "platform/Registry.h"

class TModuleLibraryTest : public testing::Test {
 protected:
  explicit TModuleLibraryTest(std::string modulePath) : modulePath_(std::move(modulePath)) {}

  void SetUp() override {
    // The module keeps its settings in the current user's registry: a store of this test's own.
    TRegistryStore::SetDatabasePath(folder_ + "registry.db");
    ASSERT_TRUE(library_.Load(modulePath_)) << library_.LastError();
    getControl_ = library_.Bind<TGetVantorixControl>(kGetVantorixControlName);
    ASSERT_NE(getControl_, nullptr);
    ASSERT_EQ(getControl_(control_.ReleaseAndGetAddressOf()), 0);
    ComPtr<IVantorixReportSet> reportSet;
    ASSERT_EQ(control_.As(reportSet), S_OK);
    ASSERT_EQ(reportSet->SetVantorixReport(report_.Get()), S_OK);
  }

  void TearDown() override {
    control_.Reset();
    TRegistryStore::SetDatabasePath("");
  }

  // The entry function refuses a null pointer; the control object it handed
  // out gives the module's name.
  void ExpectEntryFunctionAndName(const char* expectedName) {
    EXPECT_EQ(getControl_(nullptr), -1);
    const char* name = nullptr;
    EXPECT_EQ(control_->GetModuleName(&name), S_OK);
    EXPECT_STREQ(name, expectedName);
  }

  // Plays the loaded file and waits until the check has run, as the host
  // polls the progress.
  void PlayToTheEnd() {
    ASSERT_EQ(control_->Play(), S_OK);
    double progress = 0.0;
    EXPECT_TRUE(Eventually([&] { return control_->GetProgress(&progress) == S_OK && progress == 100.0; }));
    REFERENCE_TIME position = -1;
    EXPECT_EQ(control_->GetMediaPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
  }

  std::string folder_ = TestFolder();
  DynamicLibrary library_;
  TGetVantorixControl* getControl_ = nullptr;
  ComPtr<IVantorixControl> control_;
  ComPtr<TRecordingReport> report_ = MakeComObject<TRecordingReport>();

 private:
  std::string modulePath_;
};
