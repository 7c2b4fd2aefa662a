#pragma once
// The registry scripts of the test servers.

#include "TestInterfaces.h"
#include "platform/com/Atl.h"

inline constexpr const char* kTestAppId = "{5C0F1E21-3A57-4B0E-9D11-2E6A10774400}";

// The class script of the test server program, with the class ID spelled in
// lower case, as a script may.
inline vxcom::TRegistryScript TestServerClassScript() {
  return vxcom::ClassScript({"{5c0f1e21-3a57-4b0e-9d11-2e6a10774301}", "TestObject Class", "VantorixTest.TestObject.1",
                             "VantorixTest.TestObject", "%APPID%", "{5C0F1E21-3A57-4B0E-9D11-2E6A10774500}",
                             vxcom::TServerKind::LocalServer, "Both", true});
}

TModuleSettings TestServerModuleSettings();
