#pragma once
// A manager that has loaded the engine tests' modules "Alpha" (index 0) and
// "Beta" (index 1), for the tests of what the program keeps of modules.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "engine/VantorixManager.h"

class TestModulesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    manager_ = std::make_unique<TVantorixManager>(HOST_MODULES_DIR);
    ASSERT_EQ(manager_->GetModulesCount(), 2);
    std::string name;
    ASSERT_EQ(manager_->GetModuleName(0, name), S_OK);
    ASSERT_EQ(name, "Alpha");
  }

  // The enabled flags of Alpha and Beta.
  std::vector<int32_t> Flags() {
    std::vector<int32_t> flags(2);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(manager_->GetModuleEnabled(i, flags[i]), S_OK);
    return flags;
  }

  std::unique_ptr<TVantorixManager> manager_;
};
