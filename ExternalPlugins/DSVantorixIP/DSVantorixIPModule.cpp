#include "DSVantorixIPModule.h"

#include "ExternalPlugins/DSVantorixOP/DSVantorix.h"

namespace {

// The class script spells the class ID with a lower-case "c" in its third
// group; the store finds keys in any letter case, so unregistration removes
// the key whatever case it was written in.
constexpr const char* kScriptClassId = "{4225D08B-8965-424c-BBD3-6755D89B0284}";

TModuleSettings DSVantorixIPSettings() {
  vxcom::TRegistryScript classScript = vxcom::ClassScript(
      {kScriptClassId, "DSVantorix Class", "DSVantorixIP.DSVantorix.1", "DSVantorixIP.DSVantorix", "%APPID%",
       kDSVantorixIPLibId, vxcom::TServerKind::InProcess, "Both", false});
  return {{ObjectEntry<CDSVantorix>(std::move(classScript))},
          vxcom::AppIdScript("%APPID%", "DSVantorixIP", "DSVantorixIP.DLL"),
          {{"APPID", kDSVantorixIPAppId}}};
}

}  // namespace

CDSVantorixIPModule::CDSVantorixIPModule() : CAtlDllModule(DSVantorixIPSettings()) {}
