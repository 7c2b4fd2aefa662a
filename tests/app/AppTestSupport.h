#pragma once
// Helpers of the program's tests: each test's own settings store, and
// waiting for a condition while the event loop runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "platform/Registry.h"

// Points the settings store at a database in the test's own folder, so that
// no test reads or writes another's settings, or the user's.
class AppTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestFolder();
    TRegistryStore::SetDatabasePath(folder_ + "registry.db");
  }

  std::string folder_;
};

// Runs the event loop until `done` holds; false when it still does not after
// `limit` (a safety net against a hang, not a measurement).
inline bool ProcessEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}
