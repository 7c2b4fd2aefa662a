#include "app/VantorixSettings.h"

#include <algorithm>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/GuardedCall.h"

namespace {

constexpr const char* kFormClass = "TVantorixForm";

void ThrowUnlessWritten(bool written, std::string_view name) {
  if (!written) throw std::runtime_error("the settings store refused the value " + std::string(name));
}

// A stored folder that is unreadable, empty or gone gives way to the
// temporary folder.
void LoadFolder(TVantorixRegistryKey& key, std::string_view name, std::string& folder) {
  if (!key.ReadText(name, folder)) folder = GetTmpPath();
  if (folder.empty() || !IsExistingFolder(folder)) folder = GetTmpPath();
}

// Reads an integer setting; when it cannot be read, the setting keeps its
// current value, which is written to the store.
void LoadIntegerOrWriteBack(TVantorixRegistryKey& key, std::string_view name, int32_t& value) {
  if (!key.ReadInteger(name, value)) key.WriteInteger(name, value);
}

void LoadFlagOrWriteBack(TVantorixRegistryKey& key, std::string_view name, int32_t& flag) {
  if (!key.ReadFlag(name, flag)) key.WriteFlag(name, flag);
}

void SaveExtensionList(TVantorixRegistryKey& key, const char* countName, const char* itemName,
                       const std::vector<std::string>& list) {
  key.WriteInteger(countName, static_cast<int32_t>(list.size()));
  for (size_t n = 0; n < list.size(); ++n) key.WriteText(itemName + std::to_string(n), list[n]);
}

}  // namespace

std::string_view TrimBlanksAndControls(std::string_view text) {
  const auto isBlankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && isBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// ---------------------------------------------------------------------------
// TVantorixRegistryKey

bool TVantorixRegistryKey::Open() { return store_.CreateKey(kVantorixRegistryKey); }

bool TVantorixRegistryKey::ReadInteger(std::string_view name, int32_t& value) {
  return store_.ReadInteger(kVantorixRegistryKey, name, value) == TRegistryRead::Ok;
}

bool TVantorixRegistryKey::ReadFlag(std::string_view name, int32_t& flag) {
  int32_t value = 0;
  if (!ReadInteger(name, value)) return false;
  flag = value != 0 ? -1 : 0;
  return true;
}

bool TVantorixRegistryKey::ReadText(std::string_view name, std::string& value) {
  switch (store_.ReadString(kVantorixRegistryKey, name, value)) {
    case TRegistryRead::Ok:
      return true;
    case TRegistryRead::Missing:
      value.clear();
      return true;
    default:
      return false;
  }
}

void TVantorixRegistryKey::WriteInteger(std::string_view name, int32_t value) {
  ThrowUnlessWritten(store_.WriteInteger(kVantorixRegistryKey, name, value), name);
}

void TVantorixRegistryKey::WriteFlag(std::string_view name, int32_t flag) { WriteInteger(name, flag != 0 ? 1 : 0); }

void TVantorixRegistryKey::WriteText(std::string_view name, std::string_view value) {
  ThrowUnlessWritten(store_.WriteString(kVantorixRegistryKey, name, value), name);
}

// ---------------------------------------------------------------------------
// TVantorixSettingsStorage

TVantorixSettingsStorage::TVantorixSettingsStorage(TVantorixSettings& settings, TVantorixFormState& form,
                                                   TVantorixManager* manager,
                                                   TIncludeExcludeExtensionsSettings* includeExclude)
    : settings_(settings), form_(form), manager_(manager), includeExclude_(includeExclude) {}

HRESULT TVantorixSettingsStorage::LoadRegistry() {
  return GuardedCall(kFormClass, "LoadRegistry", E_FAIL, [&] {
    TVantorixRegistryKey key;
    if (!key.Open()) return S_OK;
    LoadFormPlace(key);
    key.ReadColumnWidths(kVantorixFormColumns, form_.ColumnWidths);
    key.ReadText("LastMediaAddLocation", form_.LastMediaAddLocation);
    key.ReadText("LastAddedFolder", form_.LastAddedFolder);
    if (manager_) LoadModuleFlags(key);
    LoadRecord(key);
    LoadActivePage(key);
    if (includeExclude_) {
      LoadFlagOrWriteBack(key, "IncludeExtensionsListEnabled", includeExclude_->IncludeEnabled);
      LoadFlagOrWriteBack(key, "ExcludeExtensionsListEnabled", includeExclude_->ExcludeEnabled);
      LoadExtensionList(key, "IncludeExtensionsListCount", "IncludeExtension", includeExclude_->IncludeList);
      LoadExtensionList(key, "ExcludeExtensionsListCount", "ExcludeExtension", includeExclude_->ExcludeList);
    }
    return S_OK;
  });
}

// A stored place is used as it is, also off-screen; without one the window
// is centred on the primary screen and that place is stored at once.
void TVantorixSettingsStorage::LoadFormPlace(TVantorixRegistryKey& key) {
  if (!key.ReadInteger("FormTop", form_.Top)) {
    form_.Top = (form_.ScreenHeight - form_.Height) / 2;
    key.WriteInteger("FormTop", form_.Top);
  }
  if (!key.ReadInteger("FormLeft", form_.Left)) {
    form_.Left = (form_.ScreenWidth - form_.Width) / 2;
    key.WriteInteger("FormLeft", form_.Left);
  }
}

// Stored entries are matched to the loaded modules by name; a module without
// an entry keeps the state the host loaded it in, and a later entry of the
// same name overrides an earlier one.
void TVantorixSettingsStorage::LoadModuleFlags(TVantorixRegistryKey& key) {
  const int32_t count = ReadStoredCount(key, "ModulesCount", false);
  for (int32_t n = 0; n < count; ++n) {
    std::string name;
    int32_t enabled = 0;
    if (!key.ReadText("ModuleName" + std::to_string(n), name)) continue;
    if (!key.ReadFlag("ModuleEnabled" + std::to_string(n), enabled)) continue;
    ApplyStoredModuleFlag(name, enabled);
  }
}

void TVantorixSettingsStorage::ApplyStoredModuleFlag(const std::string& storedName, int32_t enabled) {
  const std::string_view wanted = TrimBlanksAndControls(storedName);
  const int32_t modules = manager_->GetModulesCount();
  for (int32_t i = 0; i < modules; ++i) {
    std::string name;
    if (FAILED(manager_->GetModuleName(static_cast<uint32_t>(i), name))) {
      WriteErrorLine("TVantorixForm.LoadRegistry", " - cannot get validation module name.");
      continue;
    }
    if (TrimBlanksAndControls(name) != wanted) continue;
    if (FAILED(manager_->SetModuleEnabled(static_cast<uint32_t>(i), enabled))) {
      WriteErrorLine("TVantorixForm.LoadRegistry", " - cannot set validation module enabled.");
    }
  }
}

void TVantorixSettingsStorage::LoadRecord(TVantorixRegistryKey& key) {
  LoadFolder(key, "TemporaryFolder", settings_.TemporaryFolder);
  LoadFolder(key, "ReportOutputFolder", settings_.ReportOutputFolder);
  LoadFlagOrWriteBack(key, "EnableIPExternalControl", settings_.EnableIPExternalControl);
  LoadIntegerOrWriteBack(key, "IPExternalControlPort", settings_.IPExternalControlPort);
  LoadFlagOrWriteBack(key, "SeparateXMLReportForEveryFile", settings_.SeparateXMLReportForEveryFile);
  LoadIntegerOrWriteBack(key, "BatchValidationRepeatCount", settings_.BatchValidationRepeatCount);
}

void TVantorixSettingsStorage::LoadActivePage(TVantorixRegistryKey& key) {
  int32_t page = 0;
  form_.ActivePageIndex = key.ReadInteger("ActivePageIndex", page) ? std::clamp(page, 0, 1) : 0;
}

// Appends the stored items to `list`. An item that cannot be read is
// skipped; a missing one reads as empty text and is appended as such.
void TVantorixSettingsStorage::LoadExtensionList(TVantorixRegistryKey& key, const char* countName,
                                                 const char* itemName, std::vector<std::string>& list) {
  const int32_t count = ReadStoredCount(key, countName, true);
  for (int32_t n = 0; n < count; ++n) {
    std::string item;
    if (key.ReadText(itemName + std::to_string(n), item)) list.push_back(std::move(item));
  }
}

// A count that cannot be read is 0 (and stored as 0 when asked); one above
// the cap is cut to the cap, with a line.
int32_t TVantorixSettingsStorage::ReadStoredCount(TVantorixRegistryKey& key, const char* countName,
                                                  bool writeBackWhenUnread) {
  int32_t count = 0;
  if (!key.ReadInteger(countName, count)) {
    count = 0;
    if (writeBackWhenUnread) key.WriteInteger(countName, 0);
  }
  if (count > kMaxStoredListCount) {
    WriteErrorLine("TVantorixForm.LoadRegistry", " - the stored " + std::string(countName) + " " +
                                                     std::to_string(count) + " is above " +
                                                     std::to_string(kMaxStoredListCount) + "; only " +
                                                     std::to_string(kMaxStoredListCount) + " entries are read.");
    count = kMaxStoredListCount;
  }
  return count;
}

HRESULT TVantorixSettingsStorage::SaveRegistry() {
  return GuardedCall(kFormClass, "SaveRegistry", E_FAIL, [&] {
    TVantorixRegistryKey key;
    if (!key.Open()) return S_OK;
    // The manager is asked before the transaction starts, so that the store
    // stays locked for the writes alone.
    const std::vector<TModuleEntry> modules = LoadedModuleEntries();
    TRegistryTransaction transaction(key.Store());
    WriteAll(key, modules);
    if (!transaction.Commit()) throw std::runtime_error("the settings were not committed");
    return S_OK;
  });
}

// The loaded modules' names and flags, in module order; a module whose name
// or flag cannot be read is left out, with a line.
std::vector<TVantorixSettingsStorage::TModuleEntry> TVantorixSettingsStorage::LoadedModuleEntries() {
  std::vector<TModuleEntry> entries;
  if (!manager_) return entries;
  const int32_t modules = manager_->GetModulesCount();
  for (int32_t i = 0; i < modules; ++i) {
    TModuleEntry entry{{}, 0};
    if (FAILED(manager_->GetModuleName(static_cast<uint32_t>(i), entry.Name))) {
      WriteErrorLine("TVantorixForm.SaveRegistry", " - cannot get validation module name.");
      continue;
    }
    if (FAILED(manager_->GetModuleEnabled(static_cast<uint32_t>(i), entry.Enabled))) {
      WriteErrorLine("TVantorixForm.SaveRegistry", " - cannot get validation module enabled.");
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Entries are numbered densely from 0. Values of an earlier, longer save stay
// in the key: the stored counts bound every read.
void TVantorixSettingsStorage::WriteAll(TVantorixRegistryKey& key, const std::vector<TModuleEntry>& modules) {
  key.WriteInteger("FormTop", form_.Top);
  key.WriteInteger("FormLeft", form_.Left);
  key.WriteColumnWidths(kVantorixFormColumns, form_.ColumnWidths);
  key.WriteText("LastMediaAddLocation", form_.LastMediaAddLocation);
  key.WriteText("LastAddedFolder", form_.LastAddedFolder);
  if (manager_) {
    for (size_t k = 0; k < modules.size(); ++k) {
      key.WriteText("ModuleName" + std::to_string(k), modules[k].Name);
      key.WriteFlag("ModuleEnabled" + std::to_string(k), modules[k].Enabled);
    }
    key.WriteInteger("ModulesCount", static_cast<int32_t>(modules.size()));
  }
  key.WriteText("TemporaryFolder", settings_.TemporaryFolder);
  key.WriteText("ReportOutputFolder", settings_.ReportOutputFolder);
  key.WriteInteger("BatchValidationRepeatCount", settings_.BatchValidationRepeatCount);
  key.WriteFlag("EnableIPExternalControl", settings_.EnableIPExternalControl);
  key.WriteInteger("IPExternalControlPort", settings_.IPExternalControlPort);
  key.WriteFlag("SeparateXMLReportForEveryFile", settings_.SeparateXMLReportForEveryFile);
  key.WriteInteger("ActivePageIndex", form_.ActivePageIndex);
  if (includeExclude_) {
    key.WriteFlag("IncludeExtensionsListEnabled", includeExclude_->IncludeEnabled);
    key.WriteFlag("ExcludeExtensionsListEnabled", includeExclude_->ExcludeEnabled);
    SaveExtensionList(key, "IncludeExtensionsListCount", "IncludeExtension", includeExclude_->IncludeList);
    SaveExtensionList(key, "ExcludeExtensionsListCount", "ExcludeExtension", includeExclude_->ExcludeList);
  }
}
