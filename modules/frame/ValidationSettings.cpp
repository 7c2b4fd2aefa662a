#include "modules/frame/ValidationSettings.h"

#include <cstdio>
#include <mutex>

#include "platform/GuardedCall.h"

namespace {

constexpr const char* kClassName = "TValidationSettingList";

std::string EnabledValueName(int32_t ruleID) { return std::to_string(ruleID) + "_Enabled"; }
std::string TypeValueName(int32_t ruleID) { return std::to_string(ruleID) + "_Type"; }

// The registry keeps flags as 1 and 0; the records as -1 and 0.
int32_t FlagToValue(int32_t flag) { return flag != 0 ? 1 : 0; }
int32_t ValueToFlag(int32_t value) { return value != 0 ? -1 : 0; }

}  // namespace

std::string RulePrefix(int32_t ruleID) {
  if (ruleID >= 0 && ruleID <= 999) {
    // Every line of a module passes here, millions for a large table: the common three digits without formatting.
    return {'[', static_cast<char>('0' + ruleID / 100), static_cast<char>('0' + ruleID / 10 % 10),
            static_cast<char>('0' + ruleID % 10), ']', ' '};
  }
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "[%03d] ", static_cast<int>(ruleID));
  return prefix;
}

std::optional<int32_t> ReadIntegerOrWriteBack(TRegistryStore& root, const std::string& key, const std::string& name,
                                              int32_t fallback) {
  int32_t value = 0;
  switch (root.ReadInteger(key, name, value)) {
    case TRegistryRead::Ok:
      return value;
    case TRegistryRead::Missing:
    case TRegistryRead::WrongType:
      root.WriteInteger(key, name, fallback);
      return std::nullopt;
    case TRegistryRead::Error:
      break;
  }
  return std::nullopt;
}

void TValidationSettingList::AddItem(const TValidationSetting& record) {
  GuardedCall(kClassName, "AddItem", [&] {
    std::unique_lock lock(lock_);
    records_.push_back(record);
  });
}

void TValidationSettingList::ClearValidationSettingList() {
  GuardedCall(kClassName, "ClearValidationSettingList", [&] {
    std::unique_lock lock(lock_);
    records_.clear();
  });
}

bool TValidationSettingList::AssignValidationSettingList(const TValidationSettingList& other) {
  return GuardedCall(kClassName, "AssignValidationSettingList", false, [&] {
    std::deque<TValidationSetting> copy;
    {
      std::shared_lock lock(other.lock_);
      copy = other.records_;
    }
    // Swapped in whole under the lock: a worker reporting through this list sees the old records or the new ones.
    std::unique_lock lock(lock_);
    records_ = std::move(copy);
    return true;
  });
}

int32_t TValidationSettingList::GetCount() const {
  std::shared_lock lock(lock_);
  return static_cast<int32_t>(records_.size());
}

TValidationSetting* TValidationSettingList::GetValidationSetting(int32_t index) {
  std::shared_lock lock(lock_);
  if (index < 0 || static_cast<size_t>(index) >= records_.size()) return nullptr;
  return &records_[static_cast<size_t>(index)];
}

TValidationSetting* TValidationSettingList::GetValidationSettingFromID(int32_t ruleID) {
  std::shared_lock lock(lock_);
  return FindRecord(ruleID);
}

TValidationSetting* TValidationSettingList::FindRecord(int32_t ruleID) {
  for (TValidationSetting& record : records_) {
    if (record.ID == ruleID) return &record;
  }
  return nullptr;
}

bool TValidationSettingList::LoadFromRegistry(TRegistryStore& root, const std::string& key) {
  return GuardedCall(kClassName, "LoadFromRegistry", false, [&] {
    if (!root.CreateKey(key)) return true;
    std::unique_lock lock(lock_);
    // The first run writes every editable value at once: one transaction, not one per value.
    TRegistryTransaction transaction(root);
    for (TValidationSetting& record : records_) {
      if (record.EnabledEditable != 0) {
        const auto stored = ReadIntegerOrWriteBack(root, key, EnabledValueName(record.ID), FlagToValue(record.Enabled));
        if (stored) record.Enabled = ValueToFlag(*stored);
      }
      if (record.TypeEditable != 0) {
        // Taken unchecked: a stored 9 gives type 9, which the editor shows as "Unknown".
        record.ReportType =
            ReadIntegerOrWriteBack(root, key, TypeValueName(record.ID), record.ReportType).value_or(record.ReportType);
      }
    }
    transaction.Commit();
    return true;
  });
}

bool TValidationSettingList::SaveToRegistry(TRegistryStore& root, const std::string& key) const {
  return GuardedCall(kClassName, "SaveToRegistry", false, [&] {
    if (!root.CreateKey(key)) return true;
    std::shared_lock lock(lock_);
    TRegistryTransaction transaction(root);
    for (const TValidationSetting& record : records_) {
      root.WriteInteger(key, EnabledValueName(record.ID), FlagToValue(record.Enabled));
      root.WriteInteger(key, TypeValueName(record.ID), record.ReportType);
    }
    transaction.Commit();
    return true;
  });
}

HRESULT TValidationSettingList::SetVantorixReport(IVantorixReport* report) {
  return GuardedCall(kClassName, "SetVantorixReport", E_FAIL, [&] {
    if (!report) {
      WriteCallFailure(kClassName, "SetVantorixReport");
      return E_INVALIDARG;
    }
    std::unique_lock lock(lock_);
    hostReport_ = ComPtr<IVantorixReport>(report);
    return S_OK;
  });
}

HRESULT TValidationSettingList::Report(int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
  return GuardedCall(kClassName, "Report", E_FAIL, [&] {
    ComPtr<IVantorixReport> host;
    bool enabled = true;
    {
      // Only what the line needs is taken under the lock: the host's report object has locks of its own, and the
      // rule editor must not wait for it.
      std::shared_lock lock(lock_);
      host = hostReport_;
      if (const TValidationSetting* record = FindRecord(ruleID)) {
        enabled = record->Enabled != 0;
        reportType = record->ReportType;
      }
    }
    if (!host) return E_FAIL;
    if (!enabled) return S_OK;
    std::string line = RulePrefix(ruleID);
    if (msg) line.append(msg);
    return host->Report(moduleID, reportType, line.c_str());
  });
}
