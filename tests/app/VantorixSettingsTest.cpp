/*
 * Checks how the settings storage moves the main window's state between memory and the registry
 * store, which is kept in an SQLite database. Most tests follow one path: put raw values into a
 * fresh store, load them through a TWindow, then compare both the window's fields and what the
 * store holds afterwards, because some unreadable values are replaced by defaults in the store and
 * others are left alone. Saving is tested for a full round trip, for a write that fails halfway
 * and for a store that cannot be opened. The last tests use a real manager to match stored module
 * flags with loaded modules by name.
 */
#include "app/VantorixSettings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "AppTestSupport.h"
#include "TestModulesFixture.h"

namespace {

// A value as the store holds it: missing, a DWORD or a string.
using TStored = std::variant<std::monostate, int32_t, std::string>;

TRegistryStore& Store() { return TRegistryStore::CurrentUser(); }

// A value in the empty state writes nothing, which is how a table row says that the name is
// missing from the store.
void Put(std::string_view name, const TStored& value) {
  if (const auto* number = std::get_if<int32_t>(&value)) {
    ASSERT_TRUE(Store().WriteInteger(kVantorixRegistryKey, name, *number));
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    ASSERT_TRUE(Store().WriteString(kVantorixRegistryKey, name, *text));
  }
}

// Tries the number first and then the text, because a read of the wrong type does not return Ok.
// The result keeps the type, so a stored number 9000 and a stored text "9000" compare as
// different.
TStored Stored(std::string_view name) {
  int32_t number = 0;
  if (Store().ReadInteger(kVantorixRegistryKey, name, number) == TRegistryRead::Ok) return number;
  std::string text;
  if (Store().ReadString(kVantorixRegistryKey, name, text) == TRegistryRead::Ok) return text;
  return {};
}

// Names the type along with the value, so a failure message tells the number 1 from the text "1".
std::string Describe(const TStored& value) {
  if (const auto* number = std::get_if<int32_t>(&value)) return "DWORD " + std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) return "string \"" + *text + "\"";
  return "missing";
}

// Every value name in the store's database, read past the store's own
// interface (which cannot list a key).
std::vector<std::string> AllValueNames() {
  sqlite3* db = nullptr;
  std::vector<std::string> names;
  // Opened read-only, so that looking cannot create or change the database. If the open fails the
  // list stays empty, and the caller's comparison fails.
  if (sqlite3_open_v2(TRegistryStore::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM vals ORDER BY name", -1, &query, nullptr);
    // The query stays null when the statement cannot be prepared, for example when the table does
    // not exist, and the loop is then skipped.
    while (query && sqlite3_step(query) == SQLITE_ROW) {
      // SQLite's text pointer is valid only until the next step, so the name is copied into a
      // string here.
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    }
    sqlite3_finalize(query);
  }
  // The handle is closed on both paths, since SQLite can hand one out even when opening fails.
  sqlite3_close(db);
  return names;
}

// Makes every later write of the value `name` fail inside the database, as a
// full disk would.
void FailWritesOf(const std::string& name) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(TRegistryStore::DatabasePath().c_str(), &db), SQLITE_OK);
  // The name is pasted into the SQL unescaped, so it must not contain a quote.
  const std::string raise = " WHEN NEW.name = '" + name + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
  // One trigger guards inserts and one guards updates, so the write fails whether or not the value
  // already exists. The triggers live in the database file and therefore act on the connection the
  // store uses as well.
  const std::string sql = "CREATE TRIGGER fail_insert BEFORE INSERT ON vals" + raise +
                          "CREATE TRIGGER fail_update BEFORE UPDATE ON vals" + raise;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The main window's side of the storage: its record, its state, the
// extension settings, and (when given) the manager.
struct TWindow {
  TVantorixSettings Settings;
  TVantorixFormState Form = FormOnScreen();
  TIncludeExcludeExtensionsSettings IncludeExclude;

  // A window of 1011 by 791 on a screen of 1920 by 1080, which gives the centred position
  // something to be computed from. The "/previous/" folder is a marker that shows whether a load
  // replaced the text or left it alone.
  static TVantorixFormState FormOnScreen() {
    TVantorixFormState form;
    form.Width = 1011;
    form.Height = 791;
    form.ScreenWidth = 1920;
    form.ScreenHeight = 1080;
    form.LastAddedFolder = "/previous/";
    return form;
  }

  // The storage object lives only for this one call, and what it reads ends up in this window's
  // own members. Without a manager the module entries are neither loaded nor saved.
  HRESULT Load(TVantorixManager* manager = nullptr) {
    return TVantorixSettingsStorage(Settings, Form, manager, &IncludeExclude).LoadRegistry();
  }
  HRESULT Save(TVantorixManager* manager = nullptr) {
    return TVantorixSettingsStorage(Settings, Form, manager, &IncludeExclude).SaveRegistry();
  }
};

// Integer division drops the half pixel: 289 / 2 gives 144 for the top and 909 / 2 gives 454 for
// the left.
constexpr int32_t kCentredTop = (1080 - 791) / 2;
constexpr int32_t kCentredLeft = (1920 - 1011) / 2;

using VantorixSettingsTest = AppTest;

// Loading from an empty store also writes to it, but only some of the values. The folders, the
// column widths and the active page take their defaults in memory and must not appear in the
// database.
TEST_F(VantorixSettingsTest, FirstRunWritesExactlyTheDefaultsThatAreWrittenBack) {
  TWindow window;
  ASSERT_EQ(window.Load(), S_OK);

  const std::map<std::string, int32_t> expected = {
      {"BatchValidationRepeatCount", 0},
      {"EnableIPExternalControl", 0},
      {"ExcludeExtensionsListCount", 0},
      {"ExcludeExtensionsListEnabled", 0},
      {"FormLeft", kCentredLeft},
      {"FormTop", kCentredTop},
      {"IncludeExtensionsListCount", 0},
      {"IncludeExtensionsListEnabled", 0},
      {"IPExternalControlPort", 7803},
      {"SeparateXMLReportForEveryFile", 0},
  };
  std::set<std::string> expectedNames;
  for (const auto& [name, value] : expected) {
    expectedNames.insert(name);
    EXPECT_EQ(Stored(name), TStored(value)) << name;
  }
  const std::vector<std::string> names = AllValueNames();
  // Compares the full set of names, so an extra value written during the load fails the test as
  // surely as a missing one.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames);

  EXPECT_EQ(window.Form.Top, kCentredTop);
  EXPECT_EQ(window.Form.Left, kCentredLeft);
  EXPECT_EQ(window.Settings, TVantorixSettings());
  EXPECT_EQ(window.Form.ColumnWidths, DesignedWidths(kVantorixFormColumns));
  EXPECT_EQ(window.Form.ActivePageIndex, 0);
}

// One value stored (or not) before loading: what the window gets, and what
// the store holds afterwards.
struct TReadRuleCase {
  const char* Value;
  TStored Before;
  // A plain function that picks the field under test and returns it as text, so that numbers and
  // strings can share one table.
  std::string (*Field)(const TWindow&);
  std::string Loaded;
  TStored After;
};

// These readers are the choices for TReadRuleCase::Field; each turns one member of the window into
// text.
std::string Port(const TWindow& w) { return std::to_string(w.Settings.IPExternalControlPort); }
std::string RemoteControl(const TWindow& w) { return std::to_string(w.Settings.EnableIPExternalControl); }
std::string RepeatCount(const TWindow& w) { return std::to_string(w.Settings.BatchValidationRepeatCount); }
std::string Top(const TWindow& w) { return std::to_string(w.Form.Top); }
std::string Left(const TWindow& w) { return std::to_string(w.Form.Left); }
std::string LastAddedFolder(const TWindow& w) { return w.Form.LastAddedFolder; }
std::string Page(const TWindow& w) { return std::to_string(w.Form.ActivePageIndex); }
std::string FileNameWidth(const TWindow& w) { return std::to_string(w.Form.ColumnWidths[1]); }
// The widths of the tables lie in one array: index 17 belongs to the value Report_3_Width, as
// index 1 does to BatchMediaList_1_Width.
std::string ReportMessageWidth(const TWindow& w) { return std::to_string(w.Form.ColumnWidths[17]); }
std::string IncludeCount(const TWindow& w) { return std::to_string(w.IncludeExclude.IncludeList.size()); }
std::string IncludeFlag(const TWindow& w) { return std::to_string(w.IncludeExclude.IncludeEnabled); }
std::string TemporaryFolder(const TWindow& w) { return w.Settings.TemporaryFolder; }

TEST_F(VantorixSettingsTest, ReadsDwordsAndStringsByTheirRules) {
  const std::string tmp = GetTmpPath();
  const TReadRuleCase cases[] = {
      // A DWORD setting: read, or kept at its default and the default written back.
      {"IPExternalControlPort", 9000, Port, "9000", 9000},
      {"IPExternalControlPort", std::string("9000"), Port, "7803", 7803},
      {"IPExternalControlPort", {}, Port, "7803", 7803},
      {"IPExternalControlPort", 70000, Port, "70000", 70000},  // used as stored; the server checks it
      {"BatchValidationRepeatCount", -4, RepeatCount, "-4", -4},  // no clamp
      // Flags: any non-zero value is true, all bits set.
      {"EnableIPExternalControl", 5, RemoteControl, "-1", 5},
      {"EnableIPExternalControl", std::string("1"), RemoteControl, "0", 0},
      {"IncludeExtensionsListEnabled", 1, IncludeFlag, "-1", 1},
      // The window's place: unreadable means centred, written back; an off-screen one is kept.
      {"FormTop", std::string("10"), Top, std::to_string(kCentredTop), kCentredTop},
      {"FormLeft", -5000, Left, "-5000", -5000},
      // Column widths: an unreadable one keeps the designed width; nothing written back.
      {"BatchMediaList_1_Width", 333, FileNameWidth, "333", 333},
      {"BatchMediaList_1_Width", std::string("333"), FileNameWidth, "220", std::string("333")},
      {"Report_3_Width", {}, ReportMessageWidth, "680", {}},
      // Texts: a missing one reads as empty text; one of another type keeps the current text.
      {"LastAddedFolder", std::string("/media/in/"), LastAddedFolder, "/media/in/", std::string("/media/in/")},
      {"LastAddedFolder", {}, LastAddedFolder, "", {}},
      {"LastAddedFolder", 3, LastAddedFolder, "/previous/", 3},
      {"TemporaryFolder", 1, TemporaryFolder, tmp, 1},
      // The active page is clamped to 0..1; unreadable means page 0, nothing written back.
      {"ActivePageIndex", 1, Page, "1", 1},
      {"ActivePageIndex", 7, Page, "1", 7},
      {"ActivePageIndex", -3, Page, "0", -3},
      {"ActivePageIndex", std::string("1"), Page, "0", std::string("1")},
      {"ActivePageIndex", {}, Page, "0", {}},
      // A count of another type is 0, and 0 is written back.
      {"IncludeExtensionsListCount", std::string("2"), IncludeCount, "0", 0},
  };
  for (const TReadRuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.Value) + " stored as " + Describe(c.Before));
    // The position of the case in the table names its folder, so each case starts with a store
    // that holds nothing but its own value.
    TRegistryStore::SetDatabasePath(TestFolder(std::to_string(&c - cases)) + "registry.db");
    Put(c.Value, c.Before);
    TWindow window;
    ASSERT_EQ(window.Load(), S_OK);
    EXPECT_EQ(c.Field(window), c.Loaded);
    // The comparison includes the type. A port stored as the text "9000" must have become the
    // number 7803, while a column width stored as the text "333" must still be that text.
    EXPECT_EQ(Stored(c.Value), c.After) << Describe(Stored(c.Value));
  }
}

TEST_F(VantorixSettingsTest, AFolderThatIsUnusableGivesWayToTheTemporaryFolder) {
  const std::string tmp = GetTmpPath();
  const std::string existing = folder_ + "reports/";
  // Only this folder is created. The "deleted/" one in the table never exists, which makes it the
  // unusable path.
  std::filesystem::create_directories(existing);
  const struct {
    TStored Stored;
    std::string Loaded;
  } cases[] = {
      {existing, existing},
      {folder_ + "deleted/", tmp},
      {std::string(), tmp},
      {TStored(), tmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.Stored));
    TRegistryStore::SetDatabasePath(TestFolder(std::to_string(&c - cases)) + "registry.db");
    for (const char* value : {"TemporaryFolder", "ReportOutputFolder"}) Put(value, c.Stored);
    TWindow window;
    // Neither expected result is "/unset/", so a load that left a field untouched would be caught.
    window.Settings.TemporaryFolder = window.Settings.ReportOutputFolder = "/unset/";
    ASSERT_EQ(window.Load(), S_OK);
    EXPECT_EQ(window.Settings.TemporaryFolder, c.Loaded);
    EXPECT_EQ(window.Settings.ReportOutputFolder, c.Loaded);
    // Not written back at loading; the next save stores the folder in use.
    EXPECT_EQ(Stored("ReportOutputFolder"), c.Stored);
    // After the save the fallback has replaced the stored path, so for "deleted/" the store now
    // holds the temporary folder and no longer the old path.
    ASSERT_EQ(window.Save(), S_OK);
    EXPECT_EQ(Stored("ReportOutputFolder"), TStored(c.Loaded));
  }
}

// The count limits how many items are looked at, not how many end up in the list. With a count of
// 3 and a number stored as item 1, that item is skipped and two entries result, whereas a missing
// item still takes its place as empty text.
TEST_F(VantorixSettingsTest, ExtensionListsTakeEveryReadableItemUpToTheCount) {
  const struct {
    const char* Name;
    TStored Count;
    TStored Item1;
    std::vector<std::string> Loaded;
  } cases[] = {
      {"all three stored", 3, std::string(".mp4"), {".mov", ".mp4", ".ts"}},
      {"item 1 missing: read as empty text", 3, {}, {".mov", "", ".ts"}},
      {"item 1 a DWORD: skipped", 3, 7, {".mov", ".ts"}},
      {"count below the stored items", 1, std::string(".mp4"), {".mov"}},
      {"negative count", -2, std::string(".mp4"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegistryStore::SetDatabasePath(TestFolder(c.Name) + "registry.db");
    // Both lists get the same stored values, since they follow the same rules under different name
    // prefixes.
    for (const char* list : {"Include", "Exclude"}) {
      const std::string prefix = list;
      Put(prefix + "ExtensionsListCount", c.Count);
      Put(prefix + "Extension0", std::string(".mov"));
      Put(prefix + "Extension1", c.Item1);
      Put(prefix + "Extension2", std::string(".ts"));
    }
    TWindow window;
    // Loading appends and does not clear first, so an entry already present stays in front. The
    // exclude list starts empty and receives the stored items alone.
    window.IncludeExclude.IncludeList = {".already"};
    ASSERT_EQ(window.Load(), S_OK);
    std::vector<std::string> appended = {".already"};
    appended.insert(appended.end(), c.Loaded.begin(), c.Loaded.end());
    EXPECT_EQ(window.IncludeExclude.IncludeList, appended);
    EXPECT_EQ(window.IncludeExclude.ExcludeList, c.Loaded);
  }
}

// The stored count is far above the limit, so reading stops at 4096 entries. Only item 0 exists;
// the other 4095 are missing and read as empty text, which is why the last entry is "".
TEST_F(VantorixSettingsTest, ADamagedCountIsCappedWithALine) {
  Put("IncludeExtensionsListCount", 2147483647);
  Put("IncludeExtension0", std::string(".mov"));
  Put("ModulesCount", 2000000000);
  DebugLines lines;
  TWindow window;
  ASSERT_EQ(window.Load(), S_OK);
  ASSERT_EQ(window.IncludeExclude.IncludeList.size(), size_t{TVantorixSettingsStorage::kMaxStoredListCount});
  EXPECT_EQ(window.IncludeExclude.IncludeList.front(), ".mov");
  EXPECT_EQ(window.IncludeExclude.IncludeList.back(), "");
  // Exactly one line is expected: this load has no manager, so the equally large ModulesCount
  // brings no line of its own.
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{
                               "rqx: Error in TVantorixForm.LoadRegistry - the stored IncludeExtensionsListCount "
                               "2147483647 is above 4096; only 4096 entries are read."});
}

TEST_F(VantorixSettingsTest, SaveWritesEveryValueAndLoadGivesItBack) {
  TWindow saved;
  // Filled by position, so the values depend on the order in which the record declares its
  // members. Both folders are the test's own, which exists; a folder that did not would be
  // replaced at loading and break the round trip.
  saved.Settings = {folder_, folder_, 5, -1, 8080, -1};
  saved.Form.Top = 12;
  saved.Form.Left = -40;
  for (size_t i = 0; i < saved.Form.ColumnWidths.size(); ++i) {
    // Each column gets its own width, from 100 upwards, so two columns swapped in saving or
    // loading would show.
    saved.Form.ColumnWidths[i] = 100 + static_cast<int32_t>(i);
  }
  saved.Form.LastMediaAddLocation = "/media/clips/";
  saved.Form.LastAddedFolder = "/media/watch/";
  saved.Form.ActivePageIndex = 1;
  saved.IncludeExclude = {-1, {".mov", ".MP4"}, 0, {".tmp"}};
  ASSERT_EQ(saved.Save(), S_OK);

  // Flags are stored as 1 and 0.
  EXPECT_EQ(Stored("EnableIPExternalControl"), TStored(1));
  EXPECT_EQ(Stored("IncludeExtensionsListEnabled"), TStored(1));
  EXPECT_EQ(Stored("ExcludeExtensionsListEnabled"), TStored(0));
  EXPECT_EQ(Stored("IncludeExtension1"), TStored(std::string(".MP4")));
  // Index 17 was given 100 + 17, which ties this value's name to its place in the array.
  EXPECT_EQ(Stored("Report_3_Width"), TStored(117));

  // Starts with empty lists, since loading appends; reusing the saved window would double the
  // entries.
  TWindow loaded;
  ASSERT_EQ(loaded.Load(), S_OK);
  EXPECT_EQ(loaded.Settings, saved.Settings);
  EXPECT_EQ(loaded.Form.Top, 12);
  EXPECT_EQ(loaded.Form.Left, -40);
  EXPECT_EQ(loaded.Form.ColumnWidths, saved.Form.ColumnWidths);
  EXPECT_EQ(loaded.Form.LastMediaAddLocation, "/media/clips/");
  EXPECT_EQ(loaded.Form.LastAddedFolder, "/media/watch/");
  EXPECT_EQ(loaded.Form.ActivePageIndex, 1);
  EXPECT_EQ(loaded.IncludeExclude.IncludeEnabled, -1);
  EXPECT_EQ(loaded.IncludeExclude.IncludeList, saved.IncludeExclude.IncludeList);
  EXPECT_EQ(loaded.IncludeExclude.ExcludeEnabled, 0);
  EXPECT_EQ(loaded.IncludeExclude.ExcludeList, saved.IncludeExclude.ExcludeList);
}

// A save is all or nothing: when one value cannot be written, the ones already written in the same
// save are undone as well. The two saves use different numbers, so each stored value shows which
// save it came from.
TEST_F(VantorixSettingsTest, AFailedSaveLeavesTheEarlierSettingsWhole) {
  TWindow window;
  window.Settings.IPExternalControlPort = 1111;
  window.Form.Top = 1;
  window.IncludeExclude.IncludeList = {".mov"};
  ASSERT_EQ(window.Save(), S_OK);

  // Installed only after the first save has succeeded, because that save writes ActivePageIndex
  // too and would otherwise fail.
  FailWritesOf("ActivePageIndex");
  window.Settings.IPExternalControlPort = 2222;
  window.Form.Top = 2;
  window.IncludeExclude.IncludeList = {".mxf", ".mp4"};
  DebugLines lines;
  EXPECT_EQ(window.Save(), E_FAIL);
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{"rqx: Error in TVantorixForm.SaveRegistry call..."});
  // Values written before and after the failing one are all the earlier save's.
  EXPECT_EQ(Stored("FormTop"), TStored(1));
  EXPECT_EQ(Stored("IPExternalControlPort"), TStored(1111));
  EXPECT_EQ(Stored("IncludeExtensionsListCount"), TStored(1));
  // The failed save had two extensions and the earlier one had a single entry, so a second item in
  // the store would be a leftover of the failed save.
  EXPECT_EQ(Stored("IncludeExtension1"), TStored());
}

TEST_F(VantorixSettingsTest, AStoreThatCannotBeOpenedLeavesEverythingAlone) {
  // A plain file stands where the path needs a folder, so the database can be neither opened nor
  // created beneath it.
  std::ofstream(folder_ + "file") << "not a folder";
  TRegistryStore::SetDatabasePath(folder_ + "file/registry.db");
  DebugLines lines;
  TWindow window;
  // Both calls return S_OK when the store cannot be opened, unlike a write that fails in an open
  // store, which gives E_FAIL. A caller cannot tell from the result that nothing was read or
  // stored.
  EXPECT_EQ(window.Load(), S_OK);
  EXPECT_EQ(window.Form.Top, 0);  // not centred: nothing was read
  EXPECT_EQ(window.Form.LastAddedFolder, "/previous/");
  EXPECT_EQ(window.Settings, TVantorixSettings());
  EXPECT_EQ(window.Save(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "file/registry.db"));
}

TEST(TrimBlanksAndControlsTest, RemovesCodesUpTo32AtBothEnds) {
  EXPECT_EQ(TrimBlanksAndControls("  Alpha "), "Alpha");
  // The length is given because the text contains a zero byte, at which a plain literal would end:
  // five control characters, ten characters of "Alpha Beta" and two trailing ones make 17. The
  // blank inside the name must stay.
  EXPECT_EQ(TrimBlanksAndControls(std::string("\t\r\n\x01\0Alpha Beta\x1f ", 17)), "Alpha Beta");
  // As a signed char the byte A0 is negative and would pass a plain test for 32 or less, so bytes
  // have to be compared as unsigned. The literals are split because the hex escape would otherwise
  // take in the "A" of Alpha.
  EXPECT_EQ(TrimBlanksAndControls("\xA0" "Alpha" "\xA0"), "\xA0" "Alpha" "\xA0");  // bytes above 127 stay
  EXPECT_EQ(TrimBlanksAndControls(" \t "), "");
}

using VantorixSettingsModulesTest = TestModulesTest;

// Stored entries are matched to modules by name and not by position. Blanks and control characters
// around the stored name are ignored, but letter case is not. An entry takes effect only when its
// name is readable as text and its flag as a number; otherwise the module keeps the flag it had
// before.
TEST_F(VantorixSettingsModulesTest, StoredFlagsMatchLoadedModulesByTrimmedCaseSensitiveName) {
  struct TEntry {
    TStored Name;
    TStored Enabled;
  };
  const struct {
    const char* What;
    // Kept apart from the number of entries, so a case can store more entries than the count lets
    // the load read.
    int32_t Count;
    std::vector<TEntry> Entries;
    std::vector<int32_t> Flags;  // Alpha, Beta after loading
  } cases[] = {
      {"names stored as saved", 2, {{"Alpha", 0}, {"Beta", 1}}, {0, -1}},
      {"blanks and control characters around the name", 1, {{"  \tAlpha \r\n", 0}}, {0, -1}},
      {"other letter case matches nothing", 2, {{"alpha", 0}, {"BETA", 0}}, {-1, -1}},
      {"flag of entry 1 missing: entry skipped", 2, {{"Alpha", 0}, {"Beta", {}}}, {0, -1}},
      {"flag stored as text: entry skipped", 1, {{"Alpha", std::string("0")}}, {-1, -1}},
      {"name stored as a DWORD: entry skipped", 1, {{5, 0}}, {-1, -1}},
      {"a later entry overrides an earlier one", 2, {{"Beta", 0}, {"Beta", 7}}, {-1, -1}},
      {"entries beyond the count are not read", 1, {{"Alpha", 1}, {"Beta", 0}}, {-1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TRegistryStore::SetDatabasePath(TestFolder(c.What) + "registry.db");
    // The manager is shared by all cases, so both modules are enabled again first; otherwise a
    // module disabled by one case would stay so in the next.
    for (uint32_t i = 0; i < 2; ++i) ASSERT_EQ(manager_->SetModuleEnabled(i, -1), S_OK);
    Put("ModulesCount", c.Count);
    for (size_t n = 0; n < c.Entries.size(); ++n) {
      Put("ModuleName" + std::to_string(n), c.Entries[n].Name);
      Put("ModuleEnabled" + std::to_string(n), c.Entries[n].Enabled);
    }
    TWindow window;
    ASSERT_EQ(window.Load(manager_.get()), S_OK);
    // For the case with two Beta entries, the first sets 0 and the second sets 7, which reads as
    // true and gives -1, so the last match wins.
    EXPECT_EQ(Flags(), c.Flags);
  }
}

TEST_F(VantorixSettingsModulesTest, SaveNumbersTheModulesDenselyAndLeavesOlderEntriesBehind) {
  // Five entries from an earlier save, more than the two modules now loaded, so that the save has
  // surplus ones to deal with.
  Put("ModulesCount", 5);
  for (int n = 0; n < 5; ++n) Put("ModuleName" + std::to_string(n), "Old" + std::to_string(n));
  ASSERT_EQ(manager_->SetModuleEnabled(1, 0), S_OK);

  TWindow window;
  ASSERT_EQ(window.Save(manager_.get()), S_OK);
  // The count drops to 2 and entries 0 and 1 are overwritten, while "Old4" stays in the store. It
  // does no harm there, because loading reads no further than the count.
  EXPECT_EQ(Stored("ModulesCount"), TStored(2));
  EXPECT_EQ(Stored("ModuleName0"), TStored(std::string("Alpha")));
  EXPECT_EQ(Stored("ModuleEnabled0"), TStored(1));
  EXPECT_EQ(Stored("ModuleName1"), TStored(std::string("Beta")));
  EXPECT_EQ(Stored("ModuleEnabled1"), TStored(0));
  EXPECT_EQ(Stored("ModuleName4"), TStored(std::string("Old4")));

  // The next run finds Beta disabled again.
  ASSERT_EQ(manager_->SetModuleEnabled(1, -1), S_OK);
  ASSERT_EQ(window.Load(manager_.get()), S_OK);
  EXPECT_EQ(Flags(), (std::vector<int32_t>{-1, 0}));
}

}  // namespace
