#pragma once
// The program's settings: the record the preferences dialog edits, and their
// storage in the settings store of the current user. Everything lies in one
// key, "Software\Korbelt\Korbelt\": integers and flags as DWORD values (a
// flag as 1 or 0), texts as string values. The module libraries keep their
// own settings below its "Modules\" key; nothing here touches them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/VantorixManager.h"
#include "engine/VantorixUtils.h"
#include "platform/HResult.h"
#include "platform/Registry.h"

inline constexpr std::string_view kVantorixRegistryKey = "Software\\Korbelt\\Korbelt\\";
inline constexpr int32_t kDefaultIPExternalControlPort = 7803;
// The batch repeat count that repeats the list without end; 0 runs it once.
inline constexpr int32_t kRepeatContinuously = TVantorixManager::kRepeatWithoutEnd;

// The settings the preferences dialog edits. Flags are 32-bit: all bits set
// is true, 0 false.
struct TVantorixSettings {
  std::string TemporaryFolder = GetTmpPath();  // shown and edited only
  std::string ReportOutputFolder = GetTmpPath();
  int32_t BatchValidationRepeatCount = 0;
  int32_t EnableIPExternalControl = 0;
  int32_t IPExternalControlPort = kDefaultIPExternalControlPort;
  int32_t SeparateXMLReportForEveryFile = 0;

  friend bool operator==(const TVantorixSettings&, const TVantorixSettings&) = default;
};

// A list-view column whose width the store keeps, with the width it has by
// design.
struct TColumnWidthValue {
  const char* Name;
  int32_t DesignedWidth;
};

// The main window's 18 columns, in this order: the batch list's six, the
// watch-folder list's two, the watch-folder media list's six, the report
// list's four.
inline constexpr std::array<TColumnWidthValue, 18> kVantorixFormColumns = {{
    {"BatchMediaList_0_Width", 30},
    {"BatchMediaList_1_Width", 220},
    {"BatchMediaList_2_Width", 80},
    {"BatchMediaList_3_Width", 90},
    {"BatchMediaList_4_Width", 60},
    {"BatchMediaList_5_Width", 60},
    {"WatchFolderList_0_Width", 50},
    {"WatchFolderList_1_Width", 480},
    {"WatchFolderMediaList_0_Width", 30},
    {"WatchFolderMediaList_1_Width", 220},
    {"WatchFolderMediaList_2_Width", 80},
    {"WatchFolderMediaList_3_Width", 90},
    {"WatchFolderMediaList_4_Width", 60},
    {"WatchFolderMediaList_5_Width", 60},
    {"Report_0_Width", 50},
    {"Report_1_Width", 160},
    {"Report_2_Width", 60},
    {"Report_3_Width", 680},
}};

// The modules dialog's columns "#", "Name" and "Status".
inline constexpr std::array<TColumnWidthValue, 3> kValidationModulesColumns = {{
    {"ValidationModules_0_Width", 50},
    {"ValidationModules_1_Width", 180},
    {"ValidationModules_2_Width", 80},
}};

template <size_t N>
constexpr std::array<int32_t, N> DesignedWidths(const std::array<TColumnWidthValue, N>& columns) {
  std::array<int32_t, N> widths{};
  for (size_t i = 0; i < N; ++i) widths[i] = columns[i].DesignedWidth;
  return widths;
}

// The program's key, read by the rules the settings rest on: an integer read
// fails when the value is missing or is no integer; a text read gives empty
// text for a missing value and fails only for a value of another type.
// Writes throw std::runtime_error when the store refuses them, so that the
// failure boundary of the operation reports them.
class TVantorixRegistryKey {
 public:
  // Opens the key, creating it when missing. False when the store cannot be
  // written: nothing is then to be read or written.
  bool Open();

  bool ReadInteger(std::string_view name, int32_t& value);
  // A non-zero value reads as true (all bits set).
  bool ReadFlag(std::string_view name, int32_t& flag);
  bool ReadText(std::string_view name, std::string& value);
  // Each width whose value reads replaces the one in `widths`.
  template <size_t N>
  void ReadColumnWidths(const std::array<TColumnWidthValue, N>& columns, std::array<int32_t, N>& widths) {
    for (size_t i = 0; i < N; ++i) ReadInteger(columns[i].Name, widths[i]);
  }

  void WriteInteger(std::string_view name, int32_t value);
  // Written as 1 or 0.
  void WriteFlag(std::string_view name, int32_t flag);
  void WriteText(std::string_view name, std::string_view value);
  template <size_t N>
  void WriteColumnWidths(const std::array<TColumnWidthValue, N>& columns, const std::array<int32_t, N>& widths) {
    for (size_t i = 0; i < N; ++i) WriteInteger(columns[i].Name, widths[i]);
  }

  TRegistryStore& Store() { return store_; }

 private:
  TRegistryStore& store_ = TRegistryStore::CurrentUser();
};

// The main window's own state that its settings storage reads and writes.
// The window copies it in before a save and out after a load.
struct TVantorixFormState {
  int32_t Top = 0;
  int32_t Left = 0;
  // The window's and the primary screen's sizes, for centring the window
  // when no position is stored.
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;
  std::array<int32_t, kVantorixFormColumns.size()> ColumnWidths = DesignedWidths(kVantorixFormColumns);
  std::string LastMediaAddLocation;  // with its trailing "/"
  std::string LastAddedFolder;       // with its trailing "/"
  int32_t ActivePageIndex = 0;       // 0 Batch, 1 Watch Folder
};

// The main window's load and save of everything it keeps in the store: its
// place and column widths, the two starting folders, the active page, the
// settings record, every loaded module's enabled flag (through the manager)
// and the include/exclude extension lists. The manager and the extension
// settings may be absent; their values are then neither read nor written.
class TVantorixSettingsStorage {
 public:
  // A stored list count above this is taken as this: a damaged count must
  // not make billions of reads.
  static constexpr int32_t kMaxStoredListCount = 4096;

  TVantorixSettingsStorage(TVantorixSettings& settings, TVantorixFormState& form, TVantorixManager* manager,
                           TIncludeExcludeExtensionsSettings* includeExclude);

  // Reads every value; one that is missing or unreadable keeps the default,
  // and some defaults are written back at once. S_OK, also when the store
  // cannot be opened; E_FAIL (with its line) when a failure stops the load
  // half-way.
  HRESULT LoadRegistry();
  // Writes every value in one transaction: all of them land or none. S_OK,
  // also when the store cannot be opened; E_FAIL (with its line) when the
  // values could not be written.
  HRESULT SaveRegistry();

 private:
  struct TModuleEntry {
    std::string Name;
    int32_t Enabled;
  };

  void LoadFormPlace(TVantorixRegistryKey& key);
  void LoadModuleFlags(TVantorixRegistryKey& key);
  void ApplyStoredModuleFlag(const std::string& storedName, int32_t enabled);
  void LoadRecord(TVantorixRegistryKey& key);
  void LoadActivePage(TVantorixRegistryKey& key);
  void LoadExtensionList(TVantorixRegistryKey& key, const char* countName, const char* itemName,
                         std::vector<std::string>& list);
  int32_t ReadStoredCount(TVantorixRegistryKey& key, const char* countName, bool writeBackWhenUnread);

  std::vector<TModuleEntry> LoadedModuleEntries();
  void WriteAll(TVantorixRegistryKey& key, const std::vector<TModuleEntry>& modules);

  TVantorixSettings& settings_;
  TVantorixFormState& form_;
  TVantorixManager* manager_;
  TIncludeExcludeExtensionsSettings* includeExclude_;
};

// `text` without its leading and trailing blanks and control characters
// (codes 0 to 32).
std::string_view TrimBlanksAndControls(std::string_view text);
