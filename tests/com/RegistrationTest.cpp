#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>
#include <string>

#include "ComTestSupport.h"
#include "RegistrySnapshot.h"
#include "TestRegistration.h"

extern char** environ;

namespace {

int RunTestServer(const char* argument) {
  char* argv[] = {const_cast<char*>(VX_COM_TEST_SERVER), const_cast<char*>(argument), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const std::string& key, const std::string& name = "") {
  std::string value;
  return TRegistryStore::CurrentUser().ReadString(std::string(vxcom::kClassesRoot) + "\\" + key, name, value) ==
                 TRegistryRead::Ok
             ? value
             : "<missing>";
}

using RegistrationTest = TComEnvironment;

// Things that were there before and are not the server's: the shared keys with other classes in them, and a
// value of someone else's in a key the server writes to.
void WriteForeignEntries() {
  TRegistryStore& store = TRegistryStore::CurrentUser();
  ASSERT_TRUE(store.WriteString("Software\\Classes\\CLSID\\{00000000-0000-0000-0000-0000000000AA}", "", "Other"));
  ASSERT_TRUE(store.WriteString("Software\\Classes\\AppID\\{00000000-0000-0000-0000-0000000000AB}", "", "Other"));
  ASSERT_TRUE(store.WriteString("Software\\Classes\\VantorixTest.TestObject", "Foreign", "kept"));
}

TEST_F(RegistrationTest, ServerProgramSwitchesRegisterAndUnregisterExactlyWhatTheScriptsWrite) {
  WriteForeignEntries();
  const std::set<std::string> before = RegistrySnapshot();

  for (const char* registerSwitch : {"-RegServer", "/regserver", "/REGSERVER"}) {
    ASSERT_EQ(RunTestServer(registerSwitch), 0) << registerSwitch;
    const std::string classKey = "CLSID\\{5C0F1E21-3A57-4B0E-9D11-2E6A10774301}";  // written in lower case
    EXPECT_EQ(Read(classKey), "TestObject Class");
    EXPECT_EQ(Read(classKey, "AppID"), kTestAppId);
    EXPECT_EQ(Read(classKey + "\\LocalServer32"), std::string("\"") + VX_COM_TEST_SERVER + "\"");
    EXPECT_EQ(Read(classKey + "\\LocalServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(Read(classKey + "\\ProgID"), "VantorixTest.TestObject.1");
    EXPECT_EQ(Read(classKey + "\\VersionIndependentProgID"), "VantorixTest.TestObject");
    EXPECT_EQ(Read(classKey + "\\TypeLib"), "{5C0F1E21-3A57-4B0E-9D11-2E6A10774500}");
    EXPECT_TRUE(TRegistryStore::CurrentUser().KeyExists(std::string(vxcom::kClassesRoot) + "\\" + classKey + "\\Programmable"));
    EXPECT_EQ(Read("VantorixTest.TestObject\\CurVer"), "VantorixTest.TestObject.1");
    EXPECT_EQ(Read("VantorixTest.TestObject.1\\CLSID"), "{5c0f1e21-3a57-4b0e-9d11-2e6a10774301}");
    EXPECT_EQ(Read(std::string("AppID\\") + kTestAppId), "VantorixTestServer");
    EXPECT_EQ(Read("AppID\\com_test_server", "AppID"), kTestAppId);

    std::string found;
    EXPECT_EQ(vxcom::ReadClassServer(CLSID_TestObject, "LocalServer32", found), S_OK);

    ASSERT_EQ(RunTestServer("-UnregServer"), 0);
    EXPECT_EQ(RegistrySnapshot(), before) << registerSwitch;
  }
}

TEST_F(RegistrationTest, ForceRemoveKeyIsClearedBeforeItIsWritten) {
  const std::string stale = "Software\\Classes\\CLSID\\{5C0F1E21-3A57-4B0E-9D11-2E6A10774301}\\Stale";
  ASSERT_TRUE(TRegistryStore::CurrentUser().WriteString(stale, "", "left over"));
  ASSERT_EQ(vxcom::RegisterScript(TestServerClassScript(), {{"MODULE", "/x"}}), S_OK);
  EXPECT_FALSE(TRegistryStore::CurrentUser().KeyExists(stale));
}

TEST_F(RegistrationTest, ReplacementsAndUnknownNamesInRows) {
  const vxcom::TRegistryScript script = {{"Test\\%NAME%", "v%NAME%", "%NAME% 100%% %OTHER%"}};
  ASSERT_EQ(vxcom::RegisterScript(script, {{"NAME", "x"}}), S_OK);
  EXPECT_EQ(Read("Test\\x", "vx"), "x 100% %OTHER%");
  ASSERT_EQ(vxcom::UnregisterScript(script, {{"NAME", "x"}}), S_OK);
  EXPECT_FALSE(TRegistryStore::CurrentUser().KeyExists("Software\\Classes\\Test\\x"));
}

TEST_F(RegistrationTest, UnregisteringWhatWasNeverRegisteredChangesNothing) {
  WriteForeignEntries();
  const std::set<std::string> before = RegistrySnapshot();
  EXPECT_EQ(vxcom::UnregisterScript(TestServerClassScript(), {{"MODULE", "/x"}, {"APPID", kTestAppId}}), S_OK);
  EXPECT_EQ(RegistrySnapshot(), before);
}

}  // namespace
