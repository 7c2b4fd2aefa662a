#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "ProcessTable.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorix.h"
#include "RegistrySnapshot.h"
#include "platform/com/LocalServer.h"
#include "ServerTestSupport.h"

extern char** environ;

namespace {

constexpr const char* kClassKey = "CLSID\\{22E98C06-A92D-4A79-AE8E-85CE4E7C1E6E}";
constexpr const char* kAppId = "{0F8C9A5C-4CC7-4794-8EED-CEEFFB3B660A}";
const GUID kSomeFilter{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

class LocalServerTest : public TComEnvironment {
 protected:
  // Starts `program` with `arguments`, its standard output going to `output` (when given).
  static pid_t Spawn(const char* program, std::vector<std::string> arguments, const std::string& output = "") {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Runs the server program to its end with one argument; its exit code and what it printed.
  int RunServer(const std::string& argument, std::string* printed = nullptr) {
    const std::string output = folder_ + "/server-output";
    const int code = ExitCode(Spawn(VX_DSVANTORIX_OP, {argument}, output));
    if (printed != nullptr) *printed = ReadFile(output);
    return code;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The validator of the running server, reached by class ID (the server is started when none runs).
  ComPtr<IDSVantorix> Reach() {
    ComPtr<IDSVantorix> validator;
    EXPECT_EQ(CoGetClassObject(CLSID_DSVantorixOP, CLSCTX_LOCAL_SERVER, nullptr, IDSVantorix::kIID,
                               reinterpret_cast<void**>(validator.ReleaseAndGetAddressOf())),
              S_OK);
    return validator;
  }
  pid_t ServerPid(IDSVantorix* validator) {
    uint32_t pid = 0;
    EXPECT_EQ(validator->GetProcessID(&pid), S_OK);
    serversToKill_.push_back(static_cast<pid_t>(pid));
    return static_cast<pid_t>(pid);
  }
  // For a process that is not this one's child (the COM layer reaps the servers it starts).
  static bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }
  static bool ChildGone(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // A second process hosting a validator of its own; killed when the test ends.
  pid_t StartHost() {
    const std::string ready = folder_ + "/host-ready";
    const pid_t host = Spawn(VX_DSVANTORIX_PEER, {"host", ready});
    serversToKill_.push_back(host);
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }));
    return host;
  }

  // Someone else's entries in the keys the server shares with other classes.
  static void WriteForeignEntries() {
    TRegistryStore& store = TRegistryStore::CurrentUser();
    ASSERT_TRUE(store.WriteString("Software\\Classes\\CLSID\\{00000000-0000-0000-0000-0000000000AA}", "", "Other"));
    ASSERT_TRUE(store.WriteString("Software\\Classes\\AppID\\{00000000-0000-0000-0000-0000000000AB}", "", "Other"));
  }

  static std::string Read(const std::string& key, const std::string& name = "") {
    std::string value;
    return TRegistryStore::CurrentUser().ReadString(std::string(vxcom::kClassesRoot) + "\\" + key, name, value) ==
                   TRegistryRead::Ok
               ? value
               : "<missing>";
  }
};

struct TRow {
  std::string key;
  std::string value;
  std::string data;
};

TEST_F(LocalServerTest, RegistersAndUnregistersItselfBeforeAnyValidatorExists) {
  WriteForeignEntries();
  const std::set<std::string> before = RegistrySnapshot();
  const std::string classKey = kClassKey;
  const std::vector<TRow> rows = {
      {std::string("AppID\\") + kAppId, "", "DSVantorixOP"},
      {"AppID\\DSVantorixOP.EXE", "AppID", kAppId},
      {"DSVantorixOP.DSVantorix.1", "", "DSVantorix Class"},
      {"DSVantorixOP.DSVantorix.1\\CLSID", "", "{22E98C06-A92D-4A79-AE8E-85CE4E7C1E6E}"},
      {"DSVantorixOP.DSVantorix", "", "DSVantorix Class"},
      {"DSVantorixOP.DSVantorix\\CLSID", "", "{22E98C06-A92D-4A79-AE8E-85CE4E7C1E6E}"},
      {"DSVantorixOP.DSVantorix\\CurVer", "", "DSVantorixOP.DSVantorix.1"},
      {classKey, "", "DSVantorix Class"},
      {classKey, "AppID", kAppId},
      {classKey + "\\ProgID", "", "DSVantorixOP.DSVantorix.1"},
      {classKey + "\\VersionIndependentProgID", "", "DSVantorixOP.DSVantorix"},
      {classKey + "\\LocalServer32", "", "\"" + std::filesystem::canonical(VX_DSVANTORIX_OP).string() + "\""},
      {classKey + "\\LocalServer32", "ThreadingModel", "Both"},
      {classKey + "\\TypeLib", "", "{F1811BE0-8783-40AE-970C-E8D28CDDE37C}"},
  };
  const std::vector<std::pair<std::string, std::string>> switches = {
      {"-RegServer", "-UnregServer"}, {"/regserver", "/UNREGSERVER"}, {"-REGSERVER", "/unregserver"}};
  for (const auto& [registerSwitch, unregisterSwitch] : switches) {
    SCOPED_TRACE(registerSwitch);
    std::string printed;
    ASSERT_EQ(RunServer(registerSwitch, &printed), 0);
    // A validator would have started a watchdog, which says that there is no flag.
    EXPECT_EQ(printed, "");
    for (const TRow& row : rows) EXPECT_EQ(Read(row.key, row.value), row.data) << row.key << " " << row.value;
    size_t valuesWritten = 0;
    for (const std::string& entry : RegistrySnapshot()) valuesWritten += entry.starts_with("value ") && !before.contains(entry);
    EXPECT_EQ(valuesWritten, rows.size());

    ASSERT_EQ(RunServer(unregisterSwitch, &printed), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(RegistrySnapshot(), before);
  }
}

TEST_F(LocalServerTest, TheSwitchWordWithoutItsSignStartsTheServer) {
  WriteForeignEntries();
  const std::set<std::string> before = RegistrySnapshot();
  const pid_t server = Spawn(VX_DSVANTORIX_OP, {"RegServer"});
  serversToKill_.push_back(server);
  const std::string socket = vxcom::ClassSocketPath(runtimeFolder_ + "/korbelt-com", CLSID_DSVantorixOP);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(socket); }));
  ComPtr<IDSVantorix> validator = Reach();
  ASSERT_TRUE(validator);
  EXPECT_EQ(ServerPid(validator.Get()), server);
  EXPECT_EQ(RegistrySnapshot(), before);
}

TEST_F(LocalServerTest, EveryClientReachesTheOneValidatorByClassId) {
  ASSERT_EQ(RunServer("-RegServer"), 0);
  // Created by class ID...
  ComPtr<IDSVantorix> validator;
  ASSERT_EQ(CoCreateInstance(CLSID_DSVantorixOP, nullptr, CLSCTX_LOCAL_SERVER, IDSVantorix::kIID,
                             reinterpret_cast<void**>(validator.ReleaseAndGetAddressOf())),
            S_OK);
  const pid_t server = ServerPid(validator.Get());
  EXPECT_NE(server, getpid());
  ASSERT_EQ(validator->InitValidator(), S_OK);
  ASSERT_EQ(validator->SetFastRender(1), S_OK);
  ASSERT_EQ(validator->AddFilter(1, kSomeFilter), S_OK);

  // ... or taken from the class object: the same validator.
  ComPtr<IDSVantorix> again = Reach();
  ASSERT_TRUE(again);
  int32_t fastRender = 0;
  EXPECT_EQ(again->GetFastRender(&fastRender), S_OK);
  EXPECT_EQ(fastRender, 1);
  ComPtr<IDSVantorix> createdAgain;
  ASSERT_EQ(CoCreateInstance(CLSID_DSVantorixOP, nullptr, CLSCTX_LOCAL_SERVER, IDSVantorix::kIID,
                             reinterpret_cast<void**>(createdAgain.ReleaseAndGetAddressOf())),
            S_OK);
  uint32_t filters = 0;
  EXPECT_EQ(createdAgain->GetFiltersCount(1, &filters), S_OK);
  EXPECT_EQ(filters, 1u);

  // Another client process sees what this one set.
  const std::string probed = folder_ + "/probed";
  ASSERT_EQ(ExitCode(Spawn(VX_DSVANTORIX_PEER, {"probe", probed})), 0);
  EXPECT_EQ(ReadFile(probed), std::to_string(server) + " 1 1");

  // The detection-control interfaces cross too, on the same object.
  ComPtr<IVXBlackFrameDetectionControl> blackFrames;
  ASSERT_EQ(validator.As(blackFrames), S_OK);
  uint32_t level = 0;
  EXPECT_EQ(blackFrames->GetBFDLevelOfReaction(&level), S_OK);
  EXPECT_EQ(level, 20u);
  ComPtr<IVXFreezeFrameDetectionControl> freezeFrames;
  ASSERT_EQ(blackFrames.As(freezeFrames), S_OK);
  int32_t enabled = -1;
  EXPECT_EQ(freezeFrames->GetFreezeFrameDetectionEnabled(&enabled), S_OK);
  EXPECT_EQ(enabled, 0);
  ExpectOneIdentity(validator.Get());
  ExpectOneIdentity(createdAgain.Get());
}

TEST_F(LocalServerTest, ShutDownProcessEndsTheServerAndTheClientSeesItDisconnected) {
  ASSERT_EQ(RunServer("-RegServer"), 0);
  ComPtr<IDSVantorix> validator = Reach();
  ASSERT_TRUE(validator);
  const pid_t server = ServerPid(validator.Get());

  EXPECT_EQ(validator->ShutDownProcess(), RPC_E_DISCONNECTED);
  EXPECT_TRUE(Eventually([&] { return Gone(server); }));
  uint32_t pid = 0;
  EXPECT_EQ(validator->GetProcessID(&pid), RPC_E_DISCONNECTED);

  // The next client starts a new server.
  ComPtr<IDSVantorix> next = Reach();
  ASSERT_TRUE(next);
  EXPECT_NE(ServerPid(next.Get()), server);
}

TEST_F(LocalServerTest, OneRequestThroughTheFlagEndsExactlyOneHostingProcess) {
  ASSERT_EQ(RunServer("-RegServer"), 0);
  ASSERT_EQ(CreateDestroyFlag(), S_OK);
  ComPtr<IDSVantorix> validator = Reach();
  ASSERT_TRUE(validator);
  const pid_t server = ServerPid(validator.Get());
  const pid_t host = StartHost();

  ASSERT_EQ(RequestDestroy(), S_OK);
  ASSERT_TRUE(Eventually([&] { return Gone(server) || ChildGone(host); }));
  EXPECT_EQ(ReadFlagFile(FlagPath()), 0);
  // The other one saw the flag back at 0 and stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool serverEnded = Gone(server);
  uint32_t pid = 0;
  if (serverEnded) {
    EXPECT_EQ(validator->GetProcessID(&pid), RPC_E_DISCONNECTED);
    EXPECT_FALSE(ChildGone(host));
  } else {
    EXPECT_EQ(validator->GetProcessID(&pid), S_OK);  // the host ended (and was reaped)
  }

  ASSERT_EQ(RequestDestroy(), S_OK);
  EXPECT_TRUE(Eventually([&] { return serverEnded ? ChildGone(host) : Gone(server); }));
  EXPECT_EQ(ReadFlagFile(FlagPath()), 0);
}

// A client gives up the server it started (the deadline passes exactly at
// its ShutDownProcess) while another client holds it: the server is left to
// that client, and the next client gets a server of its own.
TEST_F(LocalServerTest, GivingUpTheServerLeavesItToAnotherClientHoldingIt) {
  ASSERT_EQ(RunServer("-RegServer"), 0);
  ComPtr<IDSVantorix> validator = Reach();
  ASSERT_TRUE(validator);
  const pid_t server = ServerPid(validator.Get());
  const std::string ready = folder_ + "/visit-ready", go = folder_ + "/visit-go";
  const pid_t visitor = Spawn(VX_DSVANTORIX_PEER, {"visit", ready, go});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }));

  CoSetTimeouts({10000, 20000, std::chrono::steady_clock::now()});
  EXPECT_EQ(validator->ShutDownProcess(), RPC_E_TIMEOUT);
  CoSetTimeouts({10000, 20000});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // an end would have come by now
  EXPECT_FALSE(Ended(server));
  std::ofstream{go};
  EXPECT_EQ(ExitCode(visitor), 0) << "the other client is still served";

  ComPtr<IDSVantorix> next = Reach();
  ASSERT_TRUE(next);
  EXPECT_NE(ServerPid(next.Get()), server);
}

// A request left from before (made when no process hosted a validator, and
// taken by none) ends neither the server started after it nor another
// process hosting a validator; once left for a while it is withdrawn, and the
// next request ends one of them.
TEST_F(LocalServerTest, ARequestLeftFromBeforeEndsNoProcessThatCameAfterIt) {
  ASSERT_EQ(RunServer("-RegServer"), 0);
  ASSERT_EQ(CreateDestroyFlag(), S_OK);
  ASSERT_EQ(RequestDestroy(), S_OK);
  ComPtr<IDSVantorix> validator = Reach();
  ASSERT_TRUE(validator);
  const pid_t server = ServerPid(validator.Get());
  const pid_t host = StartHost();

  ASSERT_TRUE(Eventually([&] { return ReadFlagFile(FlagPath()) == 0; }));
  uint32_t pid = 0;
  EXPECT_EQ(validator->GetProcessID(&pid), S_OK);
  EXPECT_FALSE(ChildGone(host));

  ASSERT_EQ(RequestDestroy(), S_OK);
  EXPECT_TRUE(Eventually([&] { return Gone(server) || ChildGone(host); }));
  EXPECT_EQ(ReadFlagFile(FlagPath()), 0);
}

struct TUntrustedFlagCase {
  const char* name;
  std::function<void(const std::string& path)> beforeStart;
  std::function<void(const std::string& path)> afterStart;
};

// The watchdog opens the flag once, when the validator is created: a flag
// that is missing or refused then is never watched.
TEST_F(LocalServerTest, ServerWithoutATrustedFlagAtItsStartKeepsRunning) {
  ASSERT_EQ(RunServer("-RegServer"), 0);
  const std::vector<TUntrustedFlagCase> cases = {
      {"created later", [](const std::string&) {}, [](const std::string&) { ASSERT_EQ(CreateDestroyFlag(), S_OK); }},
      {"open to others", [](const std::string& p) { WriteFlagFile(p, 4, 0644); }, [](const std::string&) {}},
      {"too small at first", [](const std::string& p) { WriteFlagFile(p, 2, 0600); },
       [](const std::string& p) { WriteFlagFile(p, 4, 0600); }},
  };
  for (const TUntrustedFlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = FlagPath();
    unlink(path.c_str());
    c.beforeStart(path);
    ComPtr<IDSVantorix> validator = Reach();
    ASSERT_TRUE(validator);
    const pid_t server = ServerPid(validator.Get());
    c.afterStart(path);
    WriteFlagValue(path, 1);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a watchdog acts within a millisecond
    uint32_t pid = 0;
    EXPECT_EQ(validator->GetProcessID(&pid), S_OK);
    EXPECT_EQ(ReadFlagFile(path), 1);

    EXPECT_EQ(validator->ShutDownProcess(), RPC_E_DISCONNECTED);
    ASSERT_TRUE(Eventually([&] { return Gone(server); }));
  }
}

}  // namespace
