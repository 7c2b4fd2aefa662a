#pragma once
// Registration of COM classes in the settings store, under the current
// user's classes root: registry scripts written as tables of rows (key,
// value, data, what unregistration does), applied and removed by the
// registrar. Key names compare without regard to letter case, so a class ID
// written in any case is found by any other.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/ComApi.h"

namespace vxcom {

// The current user's classes root in the settings store.
inline constexpr const char* kClassesRoot = "Software\\Classes";

enum class TRegistryRemoval {
  Remove,       // unregistration removes the row's value, and the key when nothing else is left in it
  Keep,         // the key is shared with others: never removed
  ForceRemove,  // the whole key is removed before it is written, and again at unregistration
};

// One row of a script. Key, value name and data may hold %NAME% replacements.
struct TRegistryRow {
  std::string key;                   // below the classes root
  std::optional<std::string> value;  // "" is the key's default value; none: the row makes the key only
  std::string data;
  TRegistryRemoval removal = TRegistryRemoval::Remove;
};

using TRegistryScript = std::vector<TRegistryRow>;
// %NAME% -> text, e.g. {"MODULE", "/usr/lib/x.so"}; "%%" stands for "%".
using TReplacements = std::vector<std::pair<std::string, std::string>>;

// Writes every row in one transaction: all land, or none (E_FAIL).
HRESULT RegisterScript(const TRegistryScript& script, const TReplacements& replacements);
// Removes what RegisterScript wrote, rows in reverse order: values written,
// keys left empty by that, ForceRemove keys whole; Keep keys and anything
// else in them stay.
HRESULT UnregisterScript(const TRegistryScript& script, const TReplacements& replacements);

enum class TServerKind { InProcess, LocalServer };

// What a class script says about a class.
struct TClassDescription {
  std::string clsid;  // text form, as the script spells it
  std::string name;   // "... Class"
  std::string progId;
  std::string versionIndependentProgId;
  std::string appId;    // text form; empty: no AppID value
  std::string typeLib;  // text form; empty: no TypeLib key
  TServerKind server = TServerKind::InProcess;
  std::string threadingModel = "Both";
  bool programmable = false;
};

// The rows of a class script: the ProgID and version-independent ProgID
// keys (CLSID, CurVer), the shared CLSID key, and the class key (removed
// whole) with its name, AppID, ProgID, VersionIndependentProgID,
// Programmable, InprocServer32 or LocalServer32 (%MODULE%, ThreadingModel)
// and TypeLib. Empty fields leave their rows out.
TRegistryScript ClassScript(const TClassDescription& description);
// The rows of an AppID script: AppID\{appId} named `name`, and the module's
// file name pointing at it; the shared AppID key stays.
TRegistryScript AppIdScript(std::string_view appId, std::string_view name, std::string_view moduleFileName);

// The data of the class's InprocServer32 or LocalServer32 key (`serverKey`).
// REGDB_E_CLASSNOTREG when the class or that key is not registered.
HRESULT ReadClassServer(REFCLSID clsid, std::string_view serverKey, std::string& data);

}  // namespace vxcom
