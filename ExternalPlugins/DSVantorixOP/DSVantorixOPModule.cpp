#include "DSVantorixOPModule.h"

#include "DSVantorix.h"
#include "platform/DebugOutput.h"

namespace {

// The class table names no class factory: the validator object itself is
// the class object (OfferValidator), and a factory would hand each client a
// validator of its own.
TModuleSettings DSVantorixOPSettings() {
  vxcom::TRegistryScript classScript = vxcom::ClassScript(
      {GuidToString(CLSID_DSVantorix), "DSVantorix Class", "DSVantorixOP.DSVantorix.1", "DSVantorixOP.DSVantorix",
       "%APPID%", kDSVantorixOPLibId, vxcom::TServerKind::LocalServer, "Both", false});
  return {{{CLSID_DSVantorix, nullptr, std::move(classScript)}},
          vxcom::AppIdScript("%APPID%", "DSVantorixOP", "DSVantorixOP.EXE"),
          {{"APPID", kDSVantorixOPAppId}}};
}

}  // namespace

CDSVantorixOPModule::CDSVantorixOPModule()
    : CAtlExeModule(DSVantorixOPSettings(),
                    {std::chrono::milliseconds(5000), std::chrono::milliseconds(1000), true}) {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  m_ComInitialized = SUCCEEDED(result);
  m_Failed = FAILED(result);
}

CDSVantorixOPModule::~CDSVantorixOPModule() {
  if (m_ComInitialized) CoUninitialize();
}

int CDSVantorixOPModule::Main(int argc, char** argv) {
  if (m_Failed) return -1;
  if (const std::optional<HRESULT> registration = HandleRegistrationSwitch(argc, argv)) return *registration;
  // The registration is never revoked: the validator lives as long as the process.
  if (FAILED(OfferValidator())) return -1;
  return Run();
}

HRESULT CDSVantorixOPModule::OfferValidator() {
  ComPtr<CComObject<CDSVantorix>> validator;
  HRESULT result = CComObject<CDSVantorix>::CreateInstance(validator);
  if (FAILED(result)) {
    OutputDebugLine("Error DSVantorix FinalConstruct --");
    return result;
  }
  uint32_t cookie = 0;
  result = CoRegisterClassObject(CLSID_DSVantorix, static_cast<IDSVantorix*>(validator.Get()), CLSCTX_LOCAL_SERVER,
                                 REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(result)) OutputDebugLine("Error DSVantorix CoRegisterClassObject--");
  return result;
}
