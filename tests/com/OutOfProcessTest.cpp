#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "ComTestSupport.h"
#include "ProcessTable.h"
#include "platform/com/LocalServer.h"

extern char** environ;

namespace {

class TCallback final : public TComObject<ITestCallback> {
 public:
  explicit TCallback(std::atomic<bool>* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TCallback() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  HRESULT OnValue(int32_t value) override {
    last = value;
    return value < 0 ? E_INVALIDARG : S_OK;
  }
  std::atomic<int32_t> last{0};

 private:
  std::atomic<bool>* destroyed_;
};

class OutOfProcessTest : public TComEnvironment {
 protected:
  void SetUp() override {
    TComEnvironment::SetUp();
    RegisterTestServers();
  }

  ComPtr<ITestObject> CreateRemote() {
    ComPtr<ITestObject> object;
    EXPECT_EQ(Create(CLSID_TestObject, CLSCTX_LOCAL_SERVER, object), S_OK);
    if (object) ServerOf(object.Get());
    return object;
  }

  int32_t LiveObjects(ITestObject* object) {
    int32_t count = -1;
    EXPECT_EQ(object->GetLiveObjects(&count), S_OK);
    return count;
  }

  std::string SocketPath(REFCLSID clsid) { return vxcom::ClassSocketPath(runtimeFolder_ + "/korbelt-com", clsid); }

  // Starts a helper program with `arguments`; its process ID.
  static pid_t Spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(OutOfProcessTest, CreatedInTheServerProcess) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  uint32_t pid = 0;
  ASSERT_EQ(object->GetProcessID(&pid), S_OK);
  EXPECT_NE(pid, static_cast<uint32_t>(getpid()));

  // QueryInterface crosses too: the same interface, IUnknown, and one the object does not have.
  ComPtr<ITestObject> again;
  EXPECT_EQ(object.As(again), S_OK);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(object.As(unknown), S_OK);
  ComPtr<IUnknown> unknownAgain;
  EXPECT_EQ(again.As(unknownAgain), S_OK);
  EXPECT_EQ(unknown.Get(), unknownAgain.Get()) << "one object, one identity";
  ComPtr<ITestCallback> missing;
  EXPECT_EQ(object.As(missing), E_NOINTERFACE);
  EXPECT_FALSE(missing);
}

TEST_F(OutOfProcessTest, EveryParameterKindRoundTrips) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  struct TCase {
    HRESULT result;
    int32_t i;
    uint32_t u;
    int64_t x;
    double d;
    GUID g;
    std::string s;
  };
  const GUID some{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  const GUID allOnes{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  const std::vector<TCase> cases = {
      {S_OK, 0, 0, 0, 0.0, GUID_NULL, ""},
      {S_FALSE, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(),
       std::numeric_limits<int64_t>::min(), -1.5e300, some, "Gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC"},
      {E_FAIL, std::numeric_limits<int32_t>::max(), 1, std::numeric_limits<int64_t>::max(),
       std::numeric_limits<double>::denorm_min(), allOnes, std::string(100000, 'v')},
      {static_cast<HRESULT>(0x80070002u), -1, 0x80000000u, -1, std::numeric_limits<double>::infinity(), some,
       "line\nbreak\ttab"},
  };
  for (const TCase& c : cases) {
    int32_t i = 7;
    uint32_t u = 7;
    int64_t x = 7;
    double d = 7;
    GUID g{};
    char* s = nullptr;
    EXPECT_EQ(object->Echo(c.result, c.i, c.u, c.x, c.d, c.g, c.s.c_str(), &i, &u, &x, &d, &g, &s), c.result);
    EXPECT_EQ(i, c.i);
    EXPECT_EQ(u, c.u);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(g, c.g);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), c.s);
    CoTaskMemFree(s);
  }

  // NaN keeps being NaN.
  int32_t i;
  uint32_t u;
  int64_t x;
  double d = 0;
  GUID g;
  char* s = nullptr;
  ASSERT_EQ(object->Echo(S_OK, 0, 0, 0, std::nan(""), GUID_NULL, "", &i, &u, &x, &d, &g, &s), S_OK);
  EXPECT_TRUE(std::isnan(d));
  CoTaskMemFree(s);
}

TEST_F(OutOfProcessTest, ValuesThatCannotCrossFailTheCallBeforeItIsSent) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  int32_t i;
  uint32_t u;
  int64_t x;
  double d;
  GUID g;
  char* s = nullptr;
  // Text that is not UTF-8.
  EXPECT_EQ(object->Echo(S_OK, 1, 1, 1, 1, GUID_NULL, "bad \xFF\xFE text", &i, &u, &x, &d, &g, &s), E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
  // An out parameter with nowhere to go.
  EXPECT_EQ(object->Echo(S_OK, 1, 1, 1, 1, GUID_NULL, "", &i, nullptr, &x, &d, &g, &s), E_POINTER);
  // An interface without a table cannot be asked for by IID.
  void* unknown = nullptr;
  const IID noTable{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(object->Create(noTable, &unknown), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  // The object still answers.
  int32_t value = -1;
  EXPECT_EQ(object->GetValue(&value), S_OK);
}

TEST_F(OutOfProcessTest, ReleaseOfTheLastReferenceDropsTheServersExport) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  ASSERT_EQ(LiveObjects(object.Get()), 1);

  ComPtr<ITestObject> child;
  ASSERT_EQ(object->CreateChild(child.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITestObject> viaIid;
  ASSERT_EQ(object->Create(ITestObject::kIID, reinterpret_cast<void**>(viaIid.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(LiveObjects(object.Get()), 3);

  // Local copies share the proxy's one remote reference.
  ComPtr<ITestObject> copy = child;
  child = nullptr;
  EXPECT_EQ(LiveObjects(object.Get()), 3);
  copy = nullptr;
  EXPECT_EQ(LiveObjects(object.Get()), 2);
  viaIid = nullptr;
  EXPECT_EQ(LiveObjects(object.Get()), 1);
}

TEST_F(OutOfProcessTest, ServerCallsTheClientsCallbackAndReleasesIt) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  std::atomic<bool> destroyed = false;
  ComPtr<TCallback> callback = MakeComObject<TCallback>(&destroyed);

  EXPECT_EQ(object->CallBack(callback.Get(), 7), S_OK);
  EXPECT_EQ(callback->last, 7);
  EXPECT_EQ(object->CallBack(callback.Get(), -3), E_INVALIDARG);  // the callback's own answer comes back
  EXPECT_EQ(object->CallBack(nullptr, 1), E_POINTER);

  // The server keeps the callback: our export keeps it alive without our own reference.
  ASSERT_EQ(object->Subscribe(callback.Get()), S_OK);
  TCallback* raw = callback.Get();
  callback = nullptr;
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->Notify(11), S_OK);
  EXPECT_EQ(raw->last, 11);

  // The server lets go: its Release reaches us and the export goes.
  ASSERT_EQ(object->Subscribe(nullptr), S_OK);
  EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
}

TEST_F(OutOfProcessTest, CallsOnOneObjectAreSerialised) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  ComPtr<ITestObject> child;
  ASSERT_EQ(object->CreateChild(child.ReleaseAndGetAddressOf()), S_OK);
  std::atomic<int32_t> overlaps = 0;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      int32_t overlapped = 0;
      // Two threads on the object, two on its child.
      EXPECT_EQ((t % 2 == 0 ? object : child)->Busy(100, &overlapped), S_OK);
      overlaps += overlapped;
      CoUninitialize();
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(overlaps, 0);
}

TEST_F(OutOfProcessTest, TwoClientsShareTheObjectOfOneServer) {
  ComPtr<ITestObject> shared;
  ASSERT_EQ(GetClassObject(CLSID_SharedTestObject, shared), S_OK);
  const pid_t server = ServerOf(shared.Get());
  ASSERT_EQ(shared->SetValue(1), S_OK);

  // Reached again, the object is the same object in this client too.
  ComPtr<ITestObject> reachedAgain;
  ASSERT_EQ(GetClassObject(CLSID_SharedTestObject, reachedAgain), S_OK);
  ComPtr<IUnknown> identity, identityAgain;
  ASSERT_EQ(shared.As(identity), S_OK);
  ASSERT_EQ(reachedAgain.As(identityAgain), S_OK);
  EXPECT_EQ(identity.Get(), identityAgain.Get());

  // Another client process sets the value through its own connection.
  const pid_t client = Spawn({VX_COM_TEST_CLIENT, "set", "42"});
  ASSERT_EQ(ExitCode(client), 0);
  int32_t value = 0;
  ASSERT_EQ(shared->GetValue(&value), S_OK);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(ServerOf(shared.Get()), server);
}

TEST_F(OutOfProcessTest, KilledServerMakesTheNextCallAnswerDisconnectedAtOnce) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  ComPtr<ITestObject> child;
  ASSERT_EQ(object->CreateChild(child.ReleaseAndGetAddressOf()), S_OK);
  CoSetTimeouts({10000, 30000});  // a hanging call would take this long
  ASSERT_EQ(kill(ServerOf(object.Get()), SIGKILL), 0);

  const auto start = std::chrono::steady_clock::now();
  int32_t value = 0;
  EXPECT_EQ(object->GetValue(&value), RPC_E_DISCONNECTED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(child->GetValue(&value), RPC_E_DISCONNECTED);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(child.As(unknown), S_OK);  // answered by the proxy itself
  ComPtr<ITestCallback> other;
  EXPECT_EQ(child.As(other), RPC_E_DISCONNECTED);

  // A new activation starts a new server.
  ComPtr<ITestObject> fresh = CreateRemote();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->GetValue(&value), S_OK);
}

struct TStoppedServerCase {
  const char* name;
  bool startedByCom;  // else by hand: not this client's to end
};

// A server stopped in the middle of the work: the call that times out gives
// it up, no later call waits for it again, and a server COM started for this
// client is ended.
TEST_F(OutOfProcessTest, CallThatTimesOutGivesTheServerUp) {
  for (const TStoppedServerCase& c : {TStoppedServerCase{"by hand", false}, TStoppedServerCase{"started by COM", true}}) {
    SCOPED_TRACE(c.name);
    if (!c.startedByCom) {
      serversToKill_.push_back(Spawn({VX_COM_TEST_SERVER, "-Embedding"}));
      ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(SocketPath(CLSID_TestObject)); }));
    }
    CoSetTimeouts({10000, 300});
    ComPtr<ITestObject> object = CreateRemote();
    ASSERT_TRUE(object);
    ComPtr<ITestObject> child;
    ASSERT_EQ(object->CreateChild(child.ReleaseAndGetAddressOf()), S_OK);
    const pid_t server = ServerOf(object.Get());
    ASSERT_TRUE(StopProcess(server));

    int32_t value = 0;
    EXPECT_EQ(object->GetValue(&value), RPC_E_TIMEOUT);
    CoSetTimeouts({10000, -1});  // a call that waited for the server now would never return
    EXPECT_EQ(child->GetValue(&value), RPC_E_DISCONNECTED);
    EXPECT_EQ(object->SetValue(1), RPC_E_DISCONNECTED);
    ComPtr<ITestCallback> other;
    EXPECT_EQ(object.As(other), RPC_E_DISCONNECTED);
    if (c.startedByCom) {
      EXPECT_TRUE(Eventually([&] { return kill(server, 0) != 0 && errno == ESRCH; }, std::chrono::seconds(30)));
    } else {
      EXPECT_EQ(kill(server, 0), 0) << "someone else's server is left alone";
    }
    // Given up, the server is handed to no later client: the next activation gets a server of its own.
    CoSetTimeouts({10000, 20000});
    ComPtr<ITestObject> next = CreateRemote();
    ASSERT_TRUE(next);
    const pid_t nextServer = ServerOf(next.Get());
    EXPECT_NE(nextServer, server);
    EXPECT_EQ(next->GetValue(&value), S_OK);
    if (!c.startedByCom) {
      kill(server, SIGKILL);
      ExitCode(server);
    }
    kill(nextServer, SIGKILL);
    EXPECT_TRUE(Eventually([&] { return kill(nextServer, 0) != 0; }));
  }
}

struct THeldServerCase {
  const char* name;
  bool otherClient;  // another client process holds the server when this one gives it up
};

// The deadline passes exactly at a call: the client gives up the server it
// started, which it ends only when no other client holds it; another client
// keeps being served. Either way the next activation gets a new server.
TEST_F(OutOfProcessTest, GivingUpEndsTheServerOnlyWhenNoOtherClientHoldsIt) {
  for (const THeldServerCase& c : {THeldServerCase{"alone", false}, THeldServerCase{"held by another client", true}}) {
    SCOPED_TRACE(c.name);
    ComPtr<ITestObject> shared;
    ASSERT_EQ(GetClassObject(CLSID_SharedTestObject, shared), S_OK);
    const pid_t server = ServerOf(shared.Get());
    const std::string ready = folder_ + "/ready", go = folder_ + "/go";
    std::filesystem::remove(ready);
    std::filesystem::remove(go);
    pid_t other = 0;
    if (c.otherClient) {
      other = Spawn({VX_COM_TEST_CLIENT, "visit", "shared", ready, go});
      ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(20)));
    }

    CoSetTimeouts({10000, 20000, std::chrono::steady_clock::now()});
    EXPECT_EQ(shared->SetValue(1), RPC_E_TIMEOUT);
    CoSetTimeouts({10000, 20000});
    if (c.otherClient) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a kill would have taken effect
      EXPECT_EQ(kill(server, 0), 0) << "another client holds it";
      std::ofstream{go};
      EXPECT_EQ(ExitCode(other), 0) << "the other client is still served";
    } else {
      EXPECT_TRUE(Eventually([&] { return kill(server, 0) != 0; }));
    }
    ComPtr<ITestObject> next;
    ASSERT_EQ(GetClassObject(CLSID_SharedTestObject, next), S_OK);
    const pid_t nextServer = ServerOf(next.Get());
    EXPECT_NE(nextServer, server);
    for (const pid_t pid : {server, nextServer}) {
      kill(pid, SIGKILL);
      EXPECT_TRUE(Eventually([&] { return kill(pid, 0) != 0; }));
    }
  }
}

// A server given up but still held by another client comes to its own end
// later (its idle time-out once that client let go); the newer server that
// took its socket in the meantime keeps it.
TEST_F(OutOfProcessTest, AServerGivenUpLeavesItsSocketToTheServerAfterIt) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  const pid_t server = ServerOf(object.Get());
  const std::string ready = folder_ + "/ready", go = folder_ + "/go";
  const pid_t other = Spawn({VX_COM_TEST_CLIENT, "visit", "object", ready, go});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(20)));
  CoSetTimeouts({10000, 20000, std::chrono::steady_clock::now()});
  int32_t value = 0;
  EXPECT_EQ(object->GetValue(&value), RPC_E_TIMEOUT);
  CoSetTimeouts({10000, 20000});
  object = nullptr;

  ComPtr<ITestObject> next = CreateRemote();
  ASSERT_TRUE(next);
  const pid_t nextServer = ServerOf(next.Get());
  ASSERT_NE(nextServer, server);
  std::ofstream{go};
  EXPECT_EQ(ExitCode(other), 0);
  EXPECT_TRUE(Eventually([&] { return kill(server, 0) != 0; })) << "the old server idles out";

  EXPECT_TRUE(std::filesystem::exists(SocketPath(CLSID_TestObject)));
  EXPECT_TRUE(std::filesystem::exists(vxcom::HoldersPath(SocketPath(CLSID_TestObject))));
  ComPtr<ITestObject> again = CreateRemote();
  ASSERT_TRUE(again);
  EXPECT_EQ(ServerOf(again.Get()), nextServer);
}

// The deadline bounds every wait, also of calls without a limit of their own.
TEST_F(OutOfProcessTest, NoCallOrActivationWaitsPastTheDeadline) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  ASSERT_TRUE(StopProcess(ServerOf(object.Get())));
  CoSetTimeouts({10000, -1, std::chrono::steady_clock::now() + std::chrono::milliseconds(300)});
  int32_t value = 0;
  EXPECT_EQ(object->GetValue(&value), RPC_E_TIMEOUT);
  // The connection was given up at the deadline: what fails now fails for want of time.
  EXPECT_EQ(object->SetValue(1), RPC_E_TIMEOUT);
  ComPtr<ITestObject> another;
  EXPECT_EQ(Create(CLSID_TestObject, CLSCTX_LOCAL_SERVER, another), RPC_E_TIMEOUT);
}

TEST_F(OutOfProcessTest, StoppedServerMakesActivationFailAtItsTimeOut) {
  const pid_t server = Spawn({VX_COM_TEST_SERVER, "-Embedding"});
  serversToKill_.push_back(server);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(SocketPath(CLSID_TestObject)); }));
  ASSERT_EQ(kill(server, SIGSTOP), 0);

  CoSetTimeouts({300, 20000});
  const auto start = std::chrono::steady_clock::now();
  ComPtr<ITestObject> object;
  EXPECT_EQ(Create(CLSID_TestObject, CLSCTX_LOCAL_SERVER, object), RPC_E_TIMEOUT);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));

  // Given up, the stopped server is not tried again: the next activation starts a server.
  CoSetTimeouts({10000, 20000});
  ASSERT_EQ(Create(CLSID_TestObject, CLSCTX_LOCAL_SERVER, object), S_OK);
  EXPECT_NE(ServerOf(object.Get()), server);
  EXPECT_EQ(kill(server, 0), 0) << "someone else's server is left alone";
  kill(server, SIGKILL);
  ExitCode(server);
}

// A server started for an activation that gave up before the server came up
// is ended, not left to come up for no one.
TEST_F(OutOfProcessTest, ActivationThatTimesOutEndsTheServerItStarted) {
  const std::string server = std::string("\"") + VX_COM_TEST_SERVER + "\"";
  ASSERT_EQ(vxcom::RegisterScript(TestServerClass(CLSID_TestObject), {{"MODULE", server + " --late-ms=20000"}}), S_OK);
  CoSetTimeouts({300, 20000});
  ComPtr<ITestObject> object;
  EXPECT_EQ(Create(CLSID_TestObject, CLSCTX_LOCAL_SERVER, object), RPC_E_TIMEOUT);
  EXPECT_TRUE(Eventually([] { return LiveChildrenRunning(getpid(), VX_COM_TEST_SERVER).empty(); }));
}

TEST_F(OutOfProcessTest, StaleSocketIsReplaced) {
  const std::string socketPath = SocketPath(CLSID_TestObject);
  std::string folder;
  ASSERT_EQ(vxcom::PrivateSocketFolder(folder), S_OK);
  // A socket left behind by a server that ended without removing it.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(socketPath));

  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  int32_t value = -1;
  EXPECT_EQ(object->GetValue(&value), S_OK);
}

TEST_F(OutOfProcessTest, SocketFolderThatIsNotPrivateIsRefused) {
  const std::string folder = runtimeFolder_ + "/korbelt-com";
  struct TCase {
    const char* name;
    std::function<void()> prepare;
  };
  const std::vector<TCase> cases = {
      {"open to others", [&] { mkdir(folder.c_str(), 0755); }},
      {"a link", [&] {
         std::filesystem::create_directory(folder_ + "/elsewhere");
         chmod((folder_ + "/elsewhere").c_str(), 0700);
         std::filesystem::create_directory_symlink(folder_ + "/elsewhere", folder);
       }},
      {"not a folder", [&] { std::ofstream(folder) << "x"; }},
      {"another user's", [&] {
         mkdir(folder.c_str(), 0700);
         // Needs root (as in CI); as another user the folder stays ours and the case is skipped below.
         if (chown(folder.c_str(), 12345, 12345) != 0) rmdir(folder.c_str());
       }},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(folder);
    c.prepare();
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder))) continue;
    ComPtr<ITestObject> object;
    EXPECT_EQ(Create(CLSID_TestObject, CLSCTX_LOCAL_SERVER, object), E_ACCESSDENIED) << c.name;
    // A server does not listen there either.
    std::unique_ptr<vxcom::TClassObjectServer> server;
    EXPECT_EQ(vxcom::TClassObjectServer::Start(CLSID_TestObject, MakeComObject<TCallback>().Get(), server),
              E_ACCESSDENIED)
        << c.name;
  }
}

TEST_F(OutOfProcessTest, ServerGoesAfterItsIdleTimeOut) {
  pid_t server = 0;
  {
    ComPtr<ITestObject> object = CreateRemote();
    ASSERT_TRUE(object);
    server = ServerOf(object.Get());
  }
  // The last object released: the server ends 300 ms later (and is reaped by the client library).
  EXPECT_TRUE(Eventually([&] { return kill(server, 0) != 0; }));
}

TEST_F(OutOfProcessTest, ClientVanishingMidCallReleasesEverythingItHeld) {
  ComPtr<ITestObject> object = CreateRemote();
  ASSERT_TRUE(object);
  const int32_t before = LiveObjects(object.Get());

  const std::string ready = folder_ + "/ready";
  const pid_t client = Spawn({VX_COM_TEST_CLIENT, "hold", ready});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }));
  EXPECT_EQ(LiveObjects(object.Get()), before + 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the long call is under way
  kill(client, SIGKILL);
  ExitCode(client);
  EXPECT_TRUE(Eventually([&] { return LiveObjects(object.Get()) == before; }));
}

// The socket folder keeps other users out; behind it, the server itself lets in only peers of its own user. The
// folder and the socket are opened up here to reach that second check. Needs root (as in CI) to act as another user.
TEST_F(OutOfProcessTest, ServerTurnsAwayPeersOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ComPtr<ITestObject> shared;
  ASSERT_EQ(GetClassObject(CLSID_SharedTestObject, shared), S_OK);
  ServerOf(shared.Get());
  const std::string socketPath = SocketPath(CLSID_SharedTestObject);
  for (const std::string& folder : {folder_, runtimeFolder_, runtimeFolder_ + "/korbelt-com"}) {
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
  }
  ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);

  struct TCase {
    const char* user;
    int exitCode;  // 0: let in, 4: turned away
  };
  for (const TCase& c : std::vector<TCase>{{"0", 0}, {"65534", 4}}) {
    EXPECT_EQ(ExitCode(Spawn({VX_COM_TEST_CLIENT, "connect", socketPath, c.user})), c.exitCode) << "user " << c.user;
  }
  int32_t value = -1;
  EXPECT_EQ(shared->GetValue(&value), S_OK);
}

// Messages no proxy of ours would send, on a connection of our own.
TEST_F(OutOfProcessTest, BadMessagesGetErrorRepliesAndTheServerGoesOn) {
  ComPtr<ITestObject> shared;
  ASSERT_EQ(GetClassObject(CLSID_SharedTestObject, shared), S_OK);
  ServerOf(shared.Get());
  gchar* address = g_dbus_address_escape_value(SocketPath(CLSID_SharedTestObject).c_str());
  GError* error = nullptr;
  GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
      (std::string("unix:path=") + address).c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr,
      &error);
  g_free(address);
  ASSERT_NE(raw, nullptr) << (error ? error->message : "");

  const guint8 shortIid[3] = {1, 2, 3};
  struct TCase {
    const char* path;
    const char* interfaceName;
    const char* method;
    GVariant* arguments;
  };
  const std::vector<TCase> cases = {
      {"/o/999", "org.korbelt.Com.Unknown", "QueryInterface", nullptr},
      {"/elsewhere", "org.korbelt.Com.Unknown", "Release", nullptr},
      {"/o/0", "org.korbelt.Com.Unknown", "NoSuchMethod", nullptr},
      {"/o/0", "org.korbelt.Com.Unknown", "QueryInterface", g_variant_new("(s)", "not an IID")},
      {"/o/0", "org.korbelt.Com.Unknown", "QueryInterface", g_variant_new("(ayi)", nullptr, 1)},
      {"/o/0", "org.korbelt.Com.Unknown", "QueryInterface",
       g_variant_new("(@ay)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, shortIid, 3, 1))},
      {"/o/0", "org.korbelt.Test.ITestObject", "GetValue", nullptr},  // the root is only IUnknown here
      {"/o/0", "org.korbelt.Nothing", "GetValue", nullptr},
  };
  for (const TCase& c : cases) {
    GVariant* reply = g_dbus_connection_call_sync(raw, nullptr, c.path, c.interfaceName, c.method, c.arguments,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_EQ(reply, nullptr) << c.path << " " << c.method;
    if (reply != nullptr) g_variant_unref(reply);
    EXPECT_NE(error, nullptr);
    g_clear_error(&error);
  }

  // Release of the permanent root does not end it; the server answers as before.
  GVariant* released = g_dbus_connection_call_sync(raw, nullptr, "/o/0", "org.korbelt.Com.Unknown", "Release", nullptr,
                                                   nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(released, nullptr);
  g_variant_unref(released);
  g_dbus_connection_close_sync(raw, nullptr, nullptr);
  g_object_unref(raw);
  int32_t value = -1;
  EXPECT_EQ(shared->GetValue(&value), S_OK);
}

}  // namespace
