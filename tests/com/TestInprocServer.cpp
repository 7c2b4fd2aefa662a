// The test server library: CLSID_InprocTestObject in process.

#include "TestObject.h"

namespace {

CAtlDllModule module({{ObjectEntry<TTestClass<CLSID_InprocTestObject>>(vxcom::ClassScript(
                          {"{5C0F1E21-3A57-4B0E-9D11-2E6A10774303}", "InprocTestObject Class",
                           "VantorixTest.InprocTestObject.1", "VantorixTest.InprocTestObject", "%APPID%", "",
                           vxcom::TServerKind::InProcess, "Both", false}))},
                      vxcom::AppIdScript("%APPID%", "VantorixTestInproc", "com_test_inproc.so"),
                      {{"APPID", "{5C0F1E21-3A57-4B0E-9D11-2E6A10774401}"}}});

}  // namespace

VX_COM_DLL_EXPORTS(module)
