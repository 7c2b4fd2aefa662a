#pragma once
// A private environment for each COM test: its own runtime folder (the
// sockets), its own settings store (the registrations), short time-outs,
// COM initialised on the test thread; and the test classes registered.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestInterfaces.h"
#include "platform/Registry.h"
#include "platform/com/ClassRegistration.h"

class TComEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    // Short: a socket path may hold no more than 107 bytes.
    char pattern[] = "/tmp/vxcom-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    runtimeFolder_ = folder_ + "/run";
    ASSERT_EQ(mkdir(runtimeFolder_.c_str(), 0700), 0);
    // Inherited by the servers and clients the tests start.
    setenv("XDG_RUNTIME_DIR", runtimeFolder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    TRegistryStore::SetDatabasePath("");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoSetTimeouts({10000, 20000});
  }

  void TearDown() override {
    for (const pid_t pid : serversToKill_) kill(pid, SIGKILL);
    CoUninitialize();
    std::filesystem::remove_all(folder_);
  }

  // Registers the test server program for CLSID_TestObject (idle time-out
  // 300 ms) and CLSID_SharedTestObject.
  void RegisterTestServers() {
    const std::string server = std::string("\"") + VX_COM_TEST_SERVER + "\"";
    ASSERT_EQ(vxcom::RegisterScript(TestServerClass(CLSID_TestObject), {{"MODULE", server + " --idle-ms=300"}}), S_OK);
    ASSERT_EQ(vxcom::RegisterScript(TestServerClass(CLSID_SharedTestObject), {{"MODULE", server + " --shared"}}), S_OK);
  }

  static vxcom::TRegistryScript TestServerClass(REFCLSID clsid) {
    return vxcom::ClassScript({GuidToString(clsid), "Test Class", "", "", "", "", vxcom::TServerKind::LocalServer});
  }

  template <class I>
  HRESULT Create(REFCLSID clsid, uint32_t context, ComPtr<I>& object) {
    return CoCreateInstance(clsid, nullptr, context, I::kIID, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
  }
  template <class I>
  HRESULT GetClassObject(REFCLSID clsid, ComPtr<I>& object) {
    return CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, I::kIID,
                            reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
  }

  // The process serving `object`; killed when the test ends.
  pid_t ServerOf(ITestObject* object) {
    uint32_t pid = 0;
    EXPECT_EQ(object->GetProcessID(&pid), S_OK);
    serversToKill_.push_back(static_cast<pid_t>(pid));
    return static_cast<pid_t>(pid);
  }

  // Waits up to `limit` for `condition`.
  static bool Eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Stops `pid` and waits until the kernel reports it stopped: a signal
  // takes effect some time after kill() returns, and a call sent before
  // then is still answered.
  static bool StopProcess(pid_t pid) {
    if (kill(pid, SIGSTOP) != 0) return false;
    return Eventually([pid] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
    });
  }

  std::string folder_;
  std::string runtimeFolder_;
  std::vector<pid_t> serversToKill_;
};
