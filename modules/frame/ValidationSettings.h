#pragma once
// Validation rules: the rule record every module's built-in table is made
// of, the report callback through which a module's job objects report, and
// the rule list that filters their lines.

#include <cstdint>
#include <deque>
#include <optional>
#include <shared_mutex>
#include <string>

#include "engine/VantorixControlInterface.h"
#include "platform/HResult.h"
#include "platform/Registry.h"

// One rule. Booleans are 32-bit flags: 0 false, -1 true, any other value
// counts as true.
struct TValidationSetting {
  int32_t ID = 0;  // 101 to 107 are the frame's rules; a module numbers its own from 201
  std::string Name;
  int32_t ReportType = 0;  // 1 Info, 2 Warning, 3 Error
  int32_t Enabled = -1;
  std::string Description;
  int32_t TypeEditable = 0;     // the operator may change ReportType
  int32_t EnabledEditable = 0;  // the operator may change Enabled

  friend bool operator==(const TValidationSetting&, const TValidationSetting&) = default;
};

// How job objects report: `context` is the worker that created them; the
// line goes through the module's rule list, which filters it by `ruleID`.
using TReportFunction = HRESULT (*)(void* context, int32_t moduleID, int32_t reportType, const char* msg,
                                    int32_t ruleID);

// The module's rules, and the filter every report line of the module passes
// on its way to the host: a line of a disabled rule is dropped, a line of a
// known rule takes the rule's report type, and every line gets its rule
// number in front ("[042] ").
//
// A shared lock guards the records and the host reference: Report runs on a
// worker thread (one that timed out may still be reporting) while the rule
// editor assigns the list on the user-interface thread.
class TValidationSettingList {
 public:
  TValidationSettingList() = default;
  ~TValidationSettingList() = default;
  TValidationSettingList(const TValidationSettingList&) = delete;
  TValidationSettingList& operator=(const TValidationSettingList&) = delete;

  // Appends a copy of `record`.
  void AddItem(const TValidationSetting& record);
  void ClearValidationSettingList();
  // Makes this list a copy of `other`, in its order. False after a failure,
  // which leaves the list as it was.
  bool AssignValidationSettingList(const TValidationSettingList& other);

  int32_t GetCount() const;
  // The record at `index`, or nullptr when out of range; owned by the list
  // and valid until the list is cleared or assigned. Records are changed in
  // place only on a list no worker reports through (the rule editor's copy).
  TValidationSetting* GetValidationSetting(int32_t index);
  // The first record with that rule number, or nullptr.
  TValidationSetting* GetValidationSettingFromID(int32_t ruleID);

  // Reads the operator's overrides of the editable fields from `key`
  // ("<ID>_Enabled", "<ID>_Type"); a value that is missing or not an integer
  // is written from the record instead. A key that cannot be opened leaves
  // the records as they are. True unless a failure escaped.
  bool LoadFromRegistry(TRegistryStore& root, const std::string& key);
  // Writes both values of every record, editable or not.
  bool SaveToRegistry(TRegistryStore& root, const std::string& key) const;

  // Keeps a counted reference to `report`; nullptr gives E_INVALIDARG.
  HRESULT SetVantorixReport(IVantorixReport* report);
  // The report filter. E_FAIL without a host reference; S_OK for a line of a
  // disabled rule; otherwise the host's result.
  HRESULT Report(int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID);

 private:
  TValidationSetting* FindRecord(int32_t ruleID);

  mutable std::shared_mutex lock_;
  std::deque<TValidationSetting> records_;  // a deque, so that adding keeps records in place
  ComPtr<IVantorixReport> hostReport_;
};

// "[042] ": the rule number with at least three digits, in brackets.
std::string RulePrefix(int32_t ruleID);

// Reads the integer `name` of `key`. A value that is missing or not an
// integer is written as `fallback` instead, and nothing is returned.
std::optional<int32_t> ReadIntegerOrWriteBack(TRegistryStore& root, const std::string& key, const std::string& name,
                                              int32_t fallback);
