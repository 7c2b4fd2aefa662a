#include "TestRegistration.h"

#include "TestObject.h"

TModuleSettings TestServerModuleSettings() {
  return {{ObjectEntry<TTestClass<CLSID_TestObject>>(TestServerClassScript())},
          vxcom::AppIdScript("%APPID%", "VantorixTestServer", "com_test_server"),
          {{"APPID", kTestAppId}}};
}
