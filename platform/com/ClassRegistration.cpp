/*
 * Turns a class or AppID description into registry rows and writes or removes those rows below the
 * current user's classes root. ClassScript and AppIdScript build the rows; RegisterScript walks
 * them forwards and UnregisterScript backwards, each inside one transaction. Unregistration needs
 * the replacements used at registration wherever a key or value name holds one, since both work
 * the names out afresh. ReadClassServer is the reading side, through which activation finds a
 * class's library or program.
 */
#include "ClassRegistration.h"

#include <algorithm>

#include "platform/Registry.h"

namespace vxcom {

namespace {

// Scans left to right for pairs of percent signs; inserted text is not scanned again. With MODULE
// given as /a.so, "50%% %MODULE%" becomes "50% /a.so": the empty name between the first two signs
// yields one sign. An unpaired sign ends the loop and the rest is copied as it stands.
std::string Replaced(std::string_view text, const TReplacements& replacements) {
  std::string result;
  while (!text.empty()) {
    const size_t start = text.find('%');
    const size_t end = start == std::string_view::npos ? std::string_view::npos : text.find('%', start + 1);
    if (end == std::string_view::npos) break;
    result.append(text.substr(0, start));
    const std::string_view name = text.substr(start + 1, end - start - 1);
    const auto found = std::find_if(replacements.begin(), replacements.end(),
                                    [&](const auto& replacement) { return replacement.first == name; });
    if (name.empty()) {
      result += '%';
    } else if (found != replacements.end()) {
      result += found->second;
    } else {
      // Both signs are used up here: in "%X%MODULE%" with X unknown, the second sign does not open
      // MODULE, and the whole text stays unchanged.
      result.append(text.substr(start, end - start + 1));  // not ours to replace
    }
    text.remove_prefix(end + 1);
  }
  result.append(text);
  return result;
}

std::string KeyOf(const TRegistryRow& row, const TReplacements& replacements) {
  return std::string(kClassesRoot) + "\\" + Replaced(row.key, replacements);
}

}  // namespace

HRESULT RegisterScript(const TRegistryScript& script, const TReplacements& replacements) {
  TRegistryStore& store = TRegistryStore::CurrentUser();
  TRegistryTransaction transaction(store);
  std::vector<std::string> cleared;
  bool written = true;
  for (const TRegistryRow& row : script) {
    const std::string key = KeyOf(row, replacements);
    // Each key is cleared once per script, so a second ForceRemove row on it does not wipe what
    // earlier rows wrote.
    if (row.removal == TRegistryRemoval::ForceRemove &&
        std::find(cleared.begin(), cleared.end(), key) == cleared.end()) {
      written = written && store.DeleteKey(key);
      cleared.push_back(key);
    }
    written = written && store.CreateKey(key);
    if (row.value) {
      written = written && store.WriteString(key, Replaced(*row.value, replacements), Replaced(row.data, replacements));
    }
  }
  return written && transaction.Commit() ? S_OK : E_FAIL;
}

HRESULT UnregisterScript(const TRegistryScript& script, const TReplacements& replacements) {
  TRegistryStore& store = TRegistryStore::CurrentUser();
  TRegistryTransaction transaction(store);
  bool removed = true;
  // ClassScript lists a key before its subkeys; going backwards removes the subkeys first, so the
  // parent can be empty when its own row comes up.
  for (auto row = script.rbegin(); row != script.rend(); ++row) {
    const std::string key = KeyOf(*row, replacements);
    switch (row->removal) {
      case TRegistryRemoval::Keep:
        break;
      case TRegistryRemoval::ForceRemove:
        removed = removed && store.DeleteKey(key);
        break;
      case TRegistryRemoval::Remove:
        if (row->value) removed = removed && store.DeleteValue(key, Replaced(*row->value, replacements));
        // A key with two rows goes at the second: for InprocServer32, ThreadingModel is deleted
        // while the default value still holds the key, then the default value and the key itself.
        if (store.KeyIsEmpty(key)) removed = removed && store.DeleteKey(key);
        break;
    }
  }
  return removed && transaction.Commit() ? S_OK : E_FAIL;
}

TRegistryScript ClassScript(const TClassDescription& d) {
  using enum TRegistryRemoval;
  const std::string classKey = "CLSID\\" + d.clsid;
  TRegistryScript script;
  if (!d.progId.empty()) {
    script.push_back({d.progId, "", d.name});
    script.push_back({d.progId + "\\CLSID", "", d.clsid});
  }
  if (!d.versionIndependentProgId.empty()) {
    script.push_back({d.versionIndependentProgId, "", d.name});
    script.push_back({d.versionIndependentProgId + "\\CLSID", "", d.clsid});
    if (!d.progId.empty()) script.push_back({d.versionIndependentProgId + "\\CurVer", "", d.progId});
  }
  script.push_back({"CLSID", std::nullopt, "", Keep});
  // Must stay ahead of the other rows of the class key: RegisterScript deletes the key whole here,
  // with whatever was already written in it.
  script.push_back({classKey, "", d.name, ForceRemove});
  if (!d.appId.empty()) script.push_back({classKey, "AppID", d.appId});
  if (!d.progId.empty()) script.push_back({classKey + "\\ProgID", "", d.progId});
  if (!d.versionIndependentProgId.empty()) {
    script.push_back({classKey + "\\VersionIndependentProgID", "", d.versionIndependentProgId});
  }
  if (d.programmable) script.push_back({classKey + "\\Programmable", std::nullopt, ""});
  const std::string serverKey = classKey + (d.server == TServerKind::InProcess ? "\\InprocServer32" : "\\LocalServer32");
  script.push_back({serverKey, "", "%MODULE%"});
  script.push_back({serverKey, "ThreadingModel", d.threadingModel});
  if (!d.typeLib.empty()) script.push_back({classKey + "\\TypeLib", "", d.typeLib});
  return script;
}

TRegistryScript AppIdScript(std::string_view appId, std::string_view name, std::string_view moduleFileName) {
  return {
      {"AppID", std::nullopt, "", TRegistryRemoval::Keep},
      {"AppID\\" + std::string(appId), "", std::string(name)},
      {"AppID\\" + std::string(moduleFileName), "AppID", std::string(appId)},
  };
}

HRESULT ReadClassServer(REFCLSID clsid, std::string_view serverKey, std::string& data) {
  const std::string key = std::string(kClassesRoot) + "\\CLSID\\" + GuidToString(clsid) + "\\" + std::string(serverKey);
  // Any failed read becomes REGDB_E_CLASSNOTREG, the one result on which CoGetClassObject goes on
  // to the next kind of server.
  return TRegistryStore::CurrentUser().ReadString(key, "", data) == TRegistryRead::Ok ? S_OK : REGDB_E_CLASSNOTREG;
}

}  // namespace vxcom
