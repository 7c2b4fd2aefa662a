// The rule list: its records, its report filter and its registry storage.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>
#include <variant>

#include "FrameTestSupport.h"
#include "TestSupport.h"
#include "modules/frame/ValidationSettings.h"
#include "platform/Registry.h"

namespace {

// The list hands this number on to the host unchanged, so expected lines carry the same constant
// that was passed to Report.
constexpr int32_t kModuleID = midSubrex;
// Values below this key are named by rule number and field, for example 201_Enabled and 201_Type.
constexpr const char* kKey = "Software\\Korbelt\\Korbelt\\Modules\\Subrex\\ValidationSettings\\";

// Appends to whatever the list already holds and does not clear it first, so records end up in the
// order written, duplicates included.
void Fill(TValidationSettingList& list, std::initializer_list<TValidationSetting> records) {
  for (const TValidationSetting& record : records) list.AddItem(record);
}

// Copies the records out so that two lists can be compared field by field with one EXPECT_EQ. The
// index stays below GetCount, so the dereferenced pointer is not null.
std::vector<TValidationSetting> Records(TValidationSettingList& list) {
  std::vector<TValidationSetting> records;
  for (int32_t i = 0; i < list.GetCount(); ++i) records.push_back(*list.GetValidationSetting(i));
  return records;
}

TEST(RulePrefixTest, HasAtLeastThreeDigitsInBrackets) {
  // Zeros pad the number to three characters and the sign counts as one of them, so -1 becomes
  // -01. A longer number such as 1000 is not cut.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "[000] "}, {7, "[007] "}, {42, "[042] "}, {604, "[604] "}, {999, "[999] "}, {1000, "[1000] "}, {-1, "[-01] "}};
  for (const auto& [rule, prefix] : cases) EXPECT_EQ(RulePrefix(rule), prefix) << rule;
}

// Valid indexes run from 0 to GetCount() - 1. Anything else, including every index of an empty
// list, gives null instead of failing, so callers have to test the pointer.
TEST(ValidationSettingListTest, IndexOutsideTheListGivesNoRecord) {
  TValidationSettingList list;
  EXPECT_EQ(list.GetValidationSetting(0), nullptr);
  Fill(list, {Rule(201, rtInfo, -1), Rule(202, rtError, -1)});
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetValidationSetting(-1), nullptr);
  EXPECT_EQ(list.GetValidationSetting(2), nullptr);
  ASSERT_NE(list.GetValidationSetting(1), nullptr);
  EXPECT_EQ(list.GetValidationSetting(1)->ID, 202);
}

// Adding does not reject a rule number that is already present. Lookup then returns the earlier
// record, here the warning and not the error, and an unknown number gives null.
TEST(ValidationSettingListTest, LookupByRuleNumberFindsTheFirstRecord) {
  TValidationSettingList list;
  Fill(list, {Rule(201, rtInfo, -1), Rule(202, rtWarning, -1), Rule(202, rtError, -1)});
  ASSERT_NE(list.GetValidationSettingFromID(202), nullptr);
  EXPECT_EQ(list.GetValidationSettingFromID(202)->ReportType, rtWarning);
  EXPECT_EQ(list.GetValidationSettingFromID(203), nullptr);
}

// Callers may hold a record pointer across later additions. Storage that moves its elements when
// it grows would break this, and 198 further records are enough to force such growth.
TEST(ValidationSettingListTest, AddingKeepsEarlierRecordsInPlace) {
  TValidationSettingList list;
  list.AddItem(Rule(201, rtInfo, -1));
  const TValidationSetting* first = list.GetValidationSetting(0);
  for (int32_t id = 202; id < 400; ++id) list.AddItem(Rule(id, rtInfo, -1));
  EXPECT_EQ(list.GetValidationSetting(0), first);
  EXPECT_EQ(first->ID, 201);
}

TEST(ValidationSettingListTest, AssignCopiesEveryRecordInOrder) {
  TValidationSettingList source;
  Fill(source, {Rule(203, rtError, 0, 0, -1), Rule(201, rtInfo, -1), Rule(202, rtWarning, -1, -1, 0)});
  TValidationSettingList copy;
  // The target starts with a record of its own, to show that assigning replaces the content and
  // does not append to it.
  Fill(copy, {Rule(999, rtInfo, -1)});
  ASSERT_TRUE(copy.AssignValidationSettingList(source));
  EXPECT_EQ(Records(copy), Records(source));

  // Changing the copy must leave the source alone, both for plain fields and for the text.
  copy.GetValidationSetting(0)->ReportType = rtInfo;
  copy.GetValidationSetting(0)->Name = "changed";
  EXPECT_EQ(source.GetValidationSetting(0)->ReportType, rtError);
  EXPECT_EQ(source.GetValidationSetting(0)->Name, "Name 203");

  // Assigning a list to itself must keep its three records; clearing the target before copying
  // would lose them.
  ASSERT_TRUE(copy.AssignValidationSettingList(copy));
  EXPECT_EQ(copy.GetCount(), 3);
  copy.ClearValidationSettingList();
  EXPECT_EQ(copy.GetCount(), 0);
  EXPECT_EQ(source.GetCount(), 3);
}

class ReportFilterTest : public testing::Test {
 protected:
  // One rule for each kind of flag: 201 enabled with -1, 202 disabled with 0, and 7 enabled with
  // 5. The types differ from those most callers pass below, so a line shows which type won.
  void SetUp() override {
    Fill(list_, {Rule(201, rtInfo, -1), Rule(202, rtWarning, 0), Rule(7, rtError, 5)});
    ASSERT_EQ(list_.SetVantorixReport(host_.Get()), S_OK);
  }

  TValidationSettingList list_;
  ComPtr<TRecordingReport> host_ = MakeComObject<TRecordingReport>();
};

TEST_F(ReportFilterTest, KnownRulesTakeTheirTypeAndDisabledOnesAreDropped) {
  struct Case {
    int32_t rule;
    int32_t callerType;
    std::optional<TReportLine> sent;
  };
  const Case cases[] = {
      {201, rtError, TReportLine{kModuleID, rtInfo, "[201] text"}},
      {202, rtError, std::nullopt},
      // Any flag other than 0 counts as enabled.
      {7, rtInfo, TReportLine{kModuleID, rtError, "[007] text"}},
      // A rule the list does not know passes with the caller's type.
      {42, rtWarning, TReportLine{kModuleID, rtWarning, "[042] text"}},
      {1000, 9, TReportLine{kModuleID, 9, "[1000] text"}},
  };
  for (const Case& c : cases) {
    // The host keeps the lines of all earlier cases, so each case checks the growth of the count
    // and not its absolute value.
    const size_t before = host_->Count();
    EXPECT_EQ(list_.Report(kModuleID, c.callerType, "text", c.rule), S_OK) << c.rule;
    if (c.sent) {
      ASSERT_EQ(host_->Count(), before + 1) << c.rule;
      EXPECT_EQ(host_->Lines().back(), *c.sent);
    } else {
      EXPECT_EQ(host_->Count(), before) << c.rule;
    }
  }
}

TEST_F(ReportFilterTest, PassesTheHostsResultOn) {
  host_->SetResult(E_NOTIMPL);
  // The rule is known and enabled, so the line reaches the host and the host's own result comes
  // back, even when it is a failure.
  EXPECT_EQ(list_.Report(kModuleID, rtInfo, "text", 201), E_NOTIMPL);
  // A dropped line never reaches the host.
  EXPECT_EQ(list_.Report(kModuleID, rtInfo, "text", 202), S_OK);
}

TEST_F(ReportFilterTest, NullReferenceKeepsTheEarlierOne) {
  // Has to exist before the call, so that it catches the message the rejected reference produces.
  DebugLines debug;
  EXPECT_EQ(list_.SetVantorixReport(nullptr), E_INVALIDARG);
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TValidationSettingList.SetVantorixReport call..."});
  EXPECT_EQ(list_.Report(kModuleID, rtInfo, "still here", 201), S_OK);
  EXPECT_EQ(host_->Lines().back().Text, "[201] still here");
}

// The missing host is noticed before the rule is looked at: disabled rule 202 also gives E_FAIL
// here, while with a host set it is dropped with S_OK.
TEST(ValidationSettingListTest, WithoutHostLinesAreLost) {
  TValidationSettingList list;
  Fill(list, {Rule(201, rtInfo, -1), Rule(202, rtInfo, 0)});
  EXPECT_EQ(list.Report(kModuleID, rtInfo, "lost", 201), E_FAIL);
  EXPECT_EQ(list.Report(kModuleID, rtInfo, "lost", 202), E_FAIL);
}

// A worker that timed out may still report through the list while the rule editor assigns it: every line must be
// filtered through whole records, the old ones or the new ones.
TEST(ValidationSettingListTest, ReportsWhileTheListIsAssignedUseWholeRecords) {
  TValidationSettingList list;
  Fill(list, {Rule(201, rtInfo, -1)});
  auto host = MakeComObject<TRecordingReport>();
  list.SetVantorixReport(host.Get());
  TValidationSettingList asError;
  Fill(asError, {Rule(201, rtError, -1)});
  TValidationSettingList asInfo;
  Fill(asInfo, {Rule(201, rtInfo, -1)});

  std::atomic<bool> done{false};
  int sent = 0;
  std::thread worker([&] {
    // The caller's type is a warning, which neither list contains. A report that met a
    // half-assigned list without rule 201 would pass as an unknown rule, keep the warning and be
    // caught by the type check below.
    for (; !done; ++sent) list.Report(kModuleID, rtWarning, "line", 201);
  });
  for (int i = 0; i < 2000; ++i) list.AssignValidationSettingList(i % 2 == 0 ? asError : asInfo);
  done = true;
  // The counter is not atomic; joining first makes its final value visible to this thread.
  worker.join();

  const std::vector<TReportLine> lines = host->Lines();
  // Rule 201 is enabled in both lists, so no line may be dropped and each call must have left
  // exactly one.
  EXPECT_EQ(lines.size(), static_cast<size_t>(sent));
  for (const TReportLine& line : lines) {
    EXPECT_EQ(line.Text, "[201] line");
    EXPECT_TRUE(line.ReportType == rtInfo || line.ReportType == rtError) << line;
  }
}

// A value in the store: an integer, a text, or none.
using TStored = std::optional<std::variant<int32_t, std::string>>;

// Points the current user's store at a database file in the test folder. The helpers write and
// read single values directly under kKey, so expectations do not depend on the list's own load and
// save code.
class RuleRegistryTest : public testing::Test {
 protected:
  void SetUp() override { TRegistryStore::SetDatabasePath(TestFolder() + "registry.db"); }
  static TRegistryStore& Store() { return TRegistryStore::CurrentUser(); }

  // No value means nothing is written, which leaves the name missing in the store.
  static void Put(const std::string& name, const TStored& value) {
    if (!value) return;
    if (const auto* number = std::get_if<int32_t>(&*value)) {
      ASSERT_TRUE(Store().WriteInteger(kKey, name, *number));
    } else {
      ASSERT_TRUE(Store().WriteString(kKey, name, std::get<std::string>(*value)));
    }
  }
  // Tries the integer first and then the text, so a test can tell the number 1 from the text "1".
  // A name that can be read as neither counts as absent.
  static TStored Stored(const std::string& name) {
    int32_t number = 0;
    if (Store().ReadInteger(kKey, name, number) == TRegistryRead::Ok) return number;
    std::string text;
    if (Store().ReadString(kKey, name, text) == TRegistryRead::Ok) return text;
    return std::nullopt;
  }
};

TEST_F(RuleRegistryTest, LoadTakesEditableValuesAndRewritesMissingOrWrongOnes) {
  struct Case {
    const char* what;
    TValidationSetting record;
    TStored enabledBefore, typeBefore;
    int32_t enabled, type;            // the record after the load
    TStored enabledAfter, typeAfter;  // the store after the load
  };
  // The last two arguments of Rule say whether the type and the flag are editable, in that order.
  // A fixed field is neither read nor written, and its stored value stays as it was. Flags are
  // normalised only in the record: a stored 5 loads as -1 but remains 5 in the store, while a
  // missing flag is written as 1 for -1.
  const Case cases[] = {
      {"missing values are written", Rule(201, rtWarning, -1), {}, {}, -1, rtWarning, 1, rtWarning},
      {"stored values are taken", Rule(201, rtWarning, -1), 0, rtError, 0, rtError, 0, rtError},
      {"any flag but 0 enables", Rule(201, rtWarning, 0), 5, rtWarning, -1, rtWarning, 5, rtWarning},
      {"a type is taken unchecked", Rule(201, rtWarning, -1), 1, 9, -1, 9, 1, 9},
      {"texts are rewritten", Rule(201, rtError, 0), "1", "2", 0, rtError, 0, rtError},
      {"a fixed type is ignored", Rule(201, rtWarning, -1, 0, -1), 1, rtInfo, -1, rtWarning, 1, rtInfo},
      {"a fixed type is not written", Rule(201, rtWarning, -1, 0, -1), 1, {}, -1, rtWarning, 1, {}},
      {"a fixed flag is ignored", Rule(201, rtWarning, -1, -1, 0), 0, {}, -1, rtWarning, 0, rtWarning},
      {"a fixed flag is not written", Rule(201, rtWarning, -1, -1, 0), {}, {}, -1, rtWarning, {}, rtWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own database, since values left by an earlier one would hide the
    // missing-value cases.
    TRegistryStore::SetDatabasePath(TestFolder(c.what) + "registry.db");
    Put("201_Enabled", c.enabledBefore);
    Put("201_Type", c.typeBefore);
    TValidationSettingList list;
    list.AddItem(c.record);

    EXPECT_TRUE(list.LoadFromRegistry(Store(), kKey));

    const TValidationSetting& loaded = *list.GetValidationSetting(0);
    EXPECT_EQ(loaded.Enabled, c.enabled);
    EXPECT_EQ(loaded.ReportType, c.type);
    EXPECT_EQ(Stored("201_Enabled"), c.enabledAfter);
    EXPECT_EQ(Stored("201_Type"), c.typeAfter);
  }
}

TEST_F(RuleRegistryTest, SaveWritesEveryRuleAndLoadReadsBackTheEditableOnes) {
  TValidationSettingList saved;
  Fill(saved, {Rule(101, rtInfo, 0, 0, -1), Rule(104, rtWarning, 0, -1, -1), Rule(604, rtInfo, -1, 0, 0)});
  // Unlike loading, saving ignores the editable marks: the fixed type of 101 and both fixed fields
  // of 604 are written too.
  EXPECT_TRUE(saved.SaveToRegistry(Store(), kKey));
  const std::pair<const char*, TStored> values[] = {{"101_Enabled", 0}, {"101_Type", rtInfo},
                                                    {"104_Enabled", 0}, {"104_Type", rtWarning},
                                                    {"604_Enabled", 1}, {"604_Type", rtInfo}};
  for (const auto& [name, value] : values) EXPECT_EQ(Stored(name), value) << name;

  // The built-in table: every rule enabled, with its own type.
  TValidationSettingList loaded;
  Fill(loaded, {Rule(101, rtInfo, -1, 0, -1), Rule(104, rtError, -1, -1, -1), Rule(604, rtError, 0, 0, 0)});
  // Rule 604 is fixed in both fields, so the load must keep its error type and its 0 flag although
  // the store says warning and 1.
  ASSERT_TRUE(Store().WriteInteger(kKey, "604_Type", rtWarning));
  ASSERT_TRUE(Store().WriteInteger(kKey, "604_Enabled", 1));
  EXPECT_TRUE(loaded.LoadFromRegistry(Store(), kKey));
  EXPECT_EQ(Records(loaded),
            (std::vector<TValidationSetting>{Rule(101, rtInfo, 0, 0, -1), Rule(104, rtWarning, 0, -1, -1),
                                             Rule(604, rtError, 0, 0, 0)}));
}

TEST_F(RuleRegistryTest, StoreThatCannotBeOpenedLeavesTheBuiltInValues) {
  // A database path below a regular file can never be created.
  const std::string blocker = TestFolder() + "blocker";
  std::ofstream(blocker) << "not a folder\n";
  TRegistryStore::SetDatabasePath(blocker + "/registry.db");
  DebugLines debug;  // the store says once that it cannot be used
  TValidationSettingList list;
  Fill(list, {Rule(201, rtWarning, 0)});
  // An unusable store is not reported as a failure: loading and saving both return true, and the
  // record keeps the values it was added with.
  EXPECT_TRUE(list.LoadFromRegistry(Store(), kKey));
  EXPECT_EQ(Records(list), std::vector<TValidationSetting>{Rule(201, rtWarning, 0)});
  EXPECT_TRUE(list.SaveToRegistry(Store(), kKey));
}

}  // namespace
