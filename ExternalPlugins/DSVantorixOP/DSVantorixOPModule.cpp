#include "DSVantorixOPModule.h"

#include "DSVantorix.h"
#include "platform/DebugOutput.h"

namespace {

// The class object of the server: every creation request, from any client,
// is answered with the one validator, and a client that asks the class
// object itself for the validator's interfaces gets them too. So clients
// that create the validator by class ID and clients that take it from the
// class object all share it.
class CDSVantorixClassObject final : public TComObject<IClassFactory> {
 public:
  explicit CDSVantorixClassObject(ComPtr<CComObject<CDSVantorix>> validator) : validator_(std::move(validator)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    const HRESULT own = TComObject<IClassFactory>::QueryInterface(iid, object);
    return own == E_NOINTERFACE ? validator_->QueryInterface(iid, object) : own;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return validator_->QueryInterface(iid, object);
  }
  HRESULT LockServer(int32_t lock) override {
    lock ? gAtlModule->Lock() : gAtlModule->Unlock();
    return S_OK;
  }

 private:
  ComPtr<CComObject<CDSVantorix>> validator_;
};

// The class table names no class factory of its own: a factory per request
// would hand each client a validator of its own (OfferValidator offers the
// one class object instead).
TModuleSettings DSVantorixOPSettings() {
  vxcom::TRegistryScript classScript = vxcom::ClassScript(
      {GuidToString(CLSID_DSVantorixOP), "DSVantorix Class", "DSVantorixOP.DSVantorix.1", "DSVantorixOP.DSVantorix",
       "%APPID%", kDSVantorixOPLibId, vxcom::TServerKind::LocalServer, "Both", false});
  return {{{CLSID_DSVantorixOP, nullptr, std::move(classScript)}},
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
  ComPtr<CDSVantorixClassObject> classObject = MakeComObject<CDSVantorixClassObject>(validator);
  uint32_t cookie = 0;
  result = CoRegisterClassObject(CLSID_DSVantorixOP, classObject.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                 &cookie);
  if (FAILED(result)) OutputDebugLine("Error DSVantorix CoRegisterClassObject--");
  return result;
}
