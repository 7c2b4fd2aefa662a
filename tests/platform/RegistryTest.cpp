#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

TRegistryStore& Store() { return TRegistryStore::CurrentUser(); }

std::optional<int32_t> IntegerOf(std::string_view key, std::string_view name) {
  int32_t value = 0;
  if (Store().ReadInteger(key, name, value) != TRegistryRead::Ok) return std::nullopt;
  return value;
}

std::optional<std::string> StringOf(std::string_view key, std::string_view name) {
  std::string value;
  if (Store().ReadString(key, name, value) != TRegistryRead::Ok) return std::nullopt;
  return value;
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Points the store at a database in a fresh folder, one not created yet, so that every test starts empty.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestFolder();
    path_ = folder_ + "settings/user/registry.db";
    TRegistryStore::SetDatabasePath(path_);
  }
  // Closes the connection, so that the next access reads what reached the file.
  void Reopen() { TRegistryStore::SetDatabasePath(path_); }

  std::string folder_;
  std::string path_;
};

TEST_F(RegistryTest, OpensLazilyAndCreatesTheFoldersOnTheWay) {
  EXPECT_EQ(TRegistryStore::DatabasePath(), path_);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "settings"));
  ASSERT_TRUE(Store().WriteInteger("Software", "Opened", 1));
  EXPECT_TRUE(std::filesystem::is_regular_file(path_));
}

TEST_F(RegistryTest, ValuesRoundTripAndSurviveReopening) {
  const std::string longText(100000, 'x');
  const struct {
    std::string_view name;
    int32_t value;
  } integers[] = {
      {"Zero", 0}, {"One", 1}, {"MinusOne", -1}, {"Lowest", INT32_MIN}, {"Highest", INT32_MAX},
  };
  const struct {
    std::string_view name;
    std::string_view value;
  } strings[] = {
      {"Plain", "Validation settings"},
      {"Empty", ""},
      {"NoData", std::string_view()},  // an empty view without a data pointer is still an empty string
      {"Digits", "12345"},             // stays text, not a number
      {"Utf8", "Grüße, €, 日本"},
      {"EmbeddedNul", std::string_view("a\0b", 3)},
      {"Quotes", "it's \"quoted\"'); DROP TABLE vals; --"},
      {"Long", longText},
      {"name with 'quote' and \\", "value"},
  };
  for (const auto& c : integers) ASSERT_TRUE(Store().WriteInteger("Software\\Round\\Trip", c.name, c.value));
  for (const auto& c : strings) ASSERT_TRUE(Store().WriteString("Software\\Round\\Trip", c.name, c.value));

  for (const char* when : {"as written", "after reopening"}) {
    SCOPED_TRACE(when);
    for (const auto& c : integers) EXPECT_EQ(IntegerOf("Software\\Round\\Trip", c.name), c.value) << c.name;
    for (const auto& c : strings) EXPECT_EQ(StringOf("Software\\Round\\Trip", c.name), c.value) << c.name;
    Reopen();
  }
}

TEST_F(RegistryTest, ReadsTellMissingFromWrongType) {
  ASSERT_TRUE(Store().WriteInteger("Reads", "Number", 7));
  ASSERT_TRUE(Store().WriteString("Reads", "Text", "seven"));
  ASSERT_TRUE(Store().CreateKey("Reads\\Empty"));
  const struct {
    const char* key;
    const char* name;
    TRegistryRead asInteger;
    TRegistryRead asString;
  } cases[] = {
      {"Reads", "Number", TRegistryRead::Ok, TRegistryRead::WrongType},
      {"Reads", "Text", TRegistryRead::WrongType, TRegistryRead::Ok},
      {"Reads", "Absent", TRegistryRead::Missing, TRegistryRead::Missing},
      {"Reads\\Empty", "Number", TRegistryRead::Missing, TRegistryRead::Missing},
      {"Reads\\Number", "", TRegistryRead::Missing, TRegistryRead::Missing},  // a value is no key
      {"Absent", "Number", TRegistryRead::Missing, TRegistryRead::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.name);
    // Anything but Ok must leave the out value as it was.
    int32_t integer = -99;
    std::string text = "untouched";
    EXPECT_EQ(Store().ReadInteger(c.key, c.name, integer), c.asInteger);
    EXPECT_EQ(integer, c.asInteger == TRegistryRead::Ok ? 7 : -99);
    EXPECT_EQ(Store().ReadString(c.key, c.name, text), c.asString);
    EXPECT_EQ(text, c.asString == TRegistryRead::Ok ? "seven" : "untouched");
    EXPECT_EQ(Store().ValueExists(c.key, c.name), c.asInteger != TRegistryRead::Missing);
  }
}

TEST_F(RegistryTest, KeysAndNamesIgnoreLetterCaseAndOuterBackslashes) {
  ASSERT_TRUE(Store().WriteInteger("Software\\Korbelt\\Settings", "Level", 5));
  const struct {
    const char* key;
    const char* name;
    bool found;
  } cases[] = {
      {"Software\\Korbelt\\Settings", "Level", true},
      {"software\\korbelt\\settings", "level", true},
      {"SOFTWARE\\KORBELT\\SETTINGS", "LEVEL", true},
      {"\\Software\\Korbelt\\Settings\\", "Level", true},
      {"\\\\Software\\Korbelt\\Settings\\\\", "lEVEL", true},
      {"Software\\\\Korbelt\\Settings", "Level", false},  // inner separators are not collapsed
      {"Software\\Korbelt\\Setting", "Level", false},
      {"Software\\Korbelt", "Level", false},
      {"Software\\Korbelt\\Settings\\Level", "Level", false},
      {"Software\\Korbelt\\Settings", "Level ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.name);
    EXPECT_EQ(IntegerOf(c.key, c.name), c.found ? std::optional<int32_t>(5) : std::nullopt);
    EXPECT_EQ(Store().ValueExists(c.key, c.name), c.found);
  }

  // Another spelling writes the same value, not a second one.
  ASSERT_TRUE(Store().WriteInteger("\\SOFTWARE\\korbelt\\SETTINGS", "LEVEL", 6));
  EXPECT_EQ(IntegerOf("Software\\Korbelt\\Settings", "Level"), 6);
}

TEST_F(RegistryTest, KeysOnThePathExistAfterCreatingOrWriting) {
  ASSERT_TRUE(Store().CreateKey("Created\\Middle\\Leaf"));
  ASSERT_TRUE(Store().WriteString("\\Written\\Middle\\Leaf\\", "Name", "value"));
  ASSERT_TRUE(Store().CreateKey("Sibling\\Longer"));
  const struct {
    const char* key;
    bool exists;
  } cases[] = {
      {"Created", true},
      {"Created\\Middle", true},
      {"Created\\Middle\\Leaf", true},
      {"created\\MIDDLE\\leaf\\", true},
      {"Created\\Middle\\Leaf\\Below", false},
      {"Middle", false},
      {"Written", true},
      {"Written\\Middle", true},
      {"Written\\Middle\\Leaf", true},
      {"Written\\Middle\\Leaf\\Name", false},  // a value is no key
      {"Sibling\\Longer", true},
      {"Sibling\\Long", false},  // a prefix of a key's name is no key
      {"", true},                // the root is the store itself
      {"\\", true},
      {"Absent", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Store().KeyExists(c.key), c.exists) << c.key;
  EXPECT_FALSE(Store().ValueExists("Created\\Middle\\Leaf", ""));
}

TEST_F(RegistryTest, WriteOfAnotherTypeReplacesTheValue) {
  ASSERT_TRUE(Store().WriteInteger("Replace", "IntegerThenText", 1));
  ASSERT_TRUE(Store().WriteString("Replace", "IntegerThenText", "one"));
  ASSERT_TRUE(Store().WriteString("Replace", "TextThenInteger", "two"));
  ASSERT_TRUE(Store().WriteInteger("REPLACE", "texttheninteger", 2));
  Reopen();
  EXPECT_EQ(StringOf("Replace", "IntegerThenText"), "one");
  EXPECT_EQ(IntegerOf("Replace", "IntegerThenText"), std::nullopt);
  EXPECT_EQ(IntegerOf("Replace", "TextThenInteger"), 2);
  EXPECT_EQ(StringOf("Replace", "TextThenInteger"), std::nullopt);
}

TEST_F(RegistryTest, DeletingAKeyRemovesItsTreeAndNothingBesideIt) {
  TRegistryStore& store = TRegistryStore::CurrentUser();
  // Neighbours that share the key's name as a prefix, or whose names would match it as a pattern.
  for (const char* key : {"Root\\A_B", "Root\\A_B\\Sub\\Deep", "Root\\A_BC", "Root\\AxB", "Root\\A%"}) {
    ASSERT_TRUE(store.WriteString(key, "v", key));
  }
  ASSERT_TRUE(store.DeleteKey("root\\a_b"));
  EXPECT_FALSE(store.KeyExists("Root\\A_B"));
  EXPECT_FALSE(store.KeyExists("Root\\A_B\\Sub"));
  EXPECT_FALSE(store.ValueExists("Root\\A_B\\Sub\\Deep", "v"));
  for (const char* kept : {"Root\\A_BC", "Root\\AxB", "Root\\A%"}) EXPECT_TRUE(store.ValueExists(kept, "v")) << kept;
  EXPECT_FALSE(store.DeleteKey("\\"));  // the root stays

  // A key is empty without values and without keys below it.
  EXPECT_FALSE(store.KeyIsEmpty("Root"));
  EXPECT_FALSE(store.KeyIsEmpty("Root\\Missing"));
  ASSERT_TRUE(store.DeleteValue("Root\\AxB", "V"));
  EXPECT_TRUE(store.KeyIsEmpty("Root\\AxB"));
  EXPECT_TRUE(store.DeleteValue("Root\\AxB", "never there"));
}

TEST_F(RegistryTest, SubKeysAreTheKeysRightUnderAKeyInAnyLetterCase) {
  TRegistryStore& store = TRegistryStore::CurrentUser();
  for (const char* key : {"Root\\A_B\\Sub\\Deep", "Root\\A_BC", "Root\\A%", "RootLike\\Other"}) {
    ASSERT_TRUE(store.CreateKey(key));
  }
  EXPECT_EQ(store.SubKeys("root"), (std::vector<std::string>{"A%", "A_B", "A_BC"}));
  EXPECT_EQ(store.SubKeys("\\Root\\A_B\\"), std::vector<std::string>{"Sub"});
  EXPECT_TRUE(store.SubKeys("Root\\A_B\\Sub\\Deep").empty());
  EXPECT_TRUE(store.SubKeys("Root\\Missing").empty());
}

TEST_F(RegistryTest, SwitchingDatabasesKeepsTheirValuesApart) {
  ASSERT_TRUE(Store().WriteInteger("Software", "Where", 1));
  const std::string other = folder_ + "other/registry.db";
  TRegistryStore::SetDatabasePath(other);
  EXPECT_EQ(TRegistryStore::DatabasePath(), other);
  EXPECT_FALSE(Store().ValueExists("Software", "Where"));
  ASSERT_TRUE(Store().WriteInteger("Software", "Where", 2));
  Reopen();
  EXPECT_EQ(IntegerOf("Software", "Where"), 1);
  TRegistryStore::SetDatabasePath(other);
  EXPECT_EQ(IntegerOf("Software", "Where"), 2);
}

TEST_F(RegistryTest, CommittedTransactionLandsEveryWrite) {
  ASSERT_TRUE(Store().WriteInteger("Batch", "Old", 1));
  {
    TRegistryTransaction transaction(Store());
    ASSERT_TRUE(Store().WriteInteger("Batch", "Old", 2));
    ASSERT_TRUE(Store().WriteString("Batch", "New", "two"));
    ASSERT_TRUE(Store().CreateKey("Batch\\Child"));
    // The transaction's own reads see its writes.
    EXPECT_EQ(IntegerOf("Batch", "Old"), 2);
    EXPECT_TRUE(transaction.Commit());
    EXPECT_FALSE(transaction.Commit());  // ended already
  }
  Reopen();
  EXPECT_EQ(IntegerOf("Batch", "Old"), 2);
  EXPECT_EQ(StringOf("Batch", "New"), "two");
  EXPECT_TRUE(Store().KeyExists("Batch\\Child"));
}

TEST_F(RegistryTest, TransactionNotCommittedLeavesTheOldValuesWhole) {
  ASSERT_TRUE(Store().WriteInteger("Batch", "Number", 1));
  ASSERT_TRUE(Store().WriteString("Batch", "Text", "one"));
  {
    TRegistryTransaction transaction(Store());
    ASSERT_TRUE(Store().WriteInteger("Batch", "Number", 2));
    ASSERT_TRUE(Store().WriteInteger("Batch", "Text", 2));
    ASSERT_TRUE(Store().WriteString("Batch", "Added", "two"));
    ASSERT_TRUE(Store().CreateKey("Batch\\Child"));
  }
  // Later writes are transactions of their own again and land.
  ASSERT_TRUE(Store().WriteInteger("Batch", "After", 3));
  Reopen();
  EXPECT_EQ(IntegerOf("Batch", "Number"), 1);
  EXPECT_EQ(StringOf("Batch", "Text"), "one");
  EXPECT_FALSE(Store().ValueExists("Batch", "Added"));
  EXPECT_FALSE(Store().KeyExists("Batch\\Child"));
  EXPECT_EQ(IntegerOf("Batch", "After"), 3);
}

// A new store gets its tables with the first transaction on it: whatever that
// transaction is, and whether it lands or not, the store works afterwards.
TEST_F(RegistryTest, NewStoreWorksWhateverItsFirstTransaction) {
  const struct {
    const char* what;
    std::function<void()> first;
    std::optional<int32_t> stored;  // "Batch\Number" afterwards
  } cases[] = {
      {"a read", [] { Store().KeyExists("Batch"); }, std::nullopt},
      {"a write", [] { Store().WriteInteger("Batch", "Number", 1); }, 1},
      {"a committed transaction",
       [] {
         TRegistryTransaction transaction(Store());
         Store().WriteInteger("Batch", "Number", 1);
         transaction.Commit();
       },
       1},
      {"a transaction rolled back",
       [] {
         TRegistryTransaction transaction(Store());
         Store().WriteInteger("Batch", "Number", 1);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    path_ = TestFolder(c.what) + "registry.db";
    TRegistryStore::SetDatabasePath(path_);
    c.first();
    EXPECT_EQ(IntegerOf("Batch", "Number"), c.stored);
    EXPECT_FALSE(Store().ValueExists("Batch", "Other"));
    EXPECT_TRUE(Store().WriteInteger("Batch", "Other", 2));
    Reopen();
    EXPECT_EQ(IntegerOf("Batch", "Number"), c.stored);
    EXPECT_EQ(IntegerOf("Batch", "Other"), 2);
  }
}

TEST_F(RegistryTest, NestedTransactionLandsOnlyWithItsOuterOne) {
  const struct {
    bool commitInner;
    bool commitOuter;
  } cases[] = {{false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "inner committed " << c.commitInner << ", outer " << c.commitOuter);
    ASSERT_TRUE(Store().WriteInteger("Nested", "Outer", 0));
    ASSERT_TRUE(Store().WriteInteger("Nested", "Inner", 0));
    {
      TRegistryTransaction outer(Store());
      ASSERT_TRUE(Store().WriteInteger("Nested", "Outer", 1));
      {
        TRegistryTransaction inner(Store());
        ASSERT_TRUE(Store().WriteInteger("Nested", "Inner", 1));
        if (c.commitInner) {
          EXPECT_TRUE(inner.Commit());
        }
      }
      if (c.commitOuter) {
        EXPECT_TRUE(outer.Commit());
      }
    }
    Reopen();
    EXPECT_EQ(IntegerOf("Nested", "Outer"), c.commitOuter ? 1 : 0);
    EXPECT_EQ(IntegerOf("Nested", "Inner"), c.commitInner && c.commitOuter ? 1 : 0);
  }
}

TEST_F(RegistryTest, WriteOfAnotherThreadWaitsForAnOpenTransaction) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "transaction committed" : "transaction rolled back");
    ASSERT_TRUE(Store().WriteInteger("Shared", "Counter", 0));
    ASSERT_TRUE(Store().WriteInteger("Shared", "Mine", 0));
    std::promise<void> started;
    std::atomic<bool> otherWrote = false;
    std::thread other;
    {
      TRegistryTransaction transaction(Store());
      EXPECT_TRUE(Store().WriteInteger("Shared", "Counter", 1));
      EXPECT_TRUE(Store().WriteInteger("Shared", "Mine", 1));
      other = std::thread([&] {
        started.set_value();
        EXPECT_TRUE(Store().WriteInteger("Shared", "Counter", 2));
        otherWrote = true;
      });
      started.get_future().wait();
      // Gives a store that lets the write through the time to do so; a right one passes however long this takes.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(otherWrote);
      EXPECT_EQ(IntegerOf("Shared", "Counter"), 1);
      if (commit) {
        EXPECT_TRUE(transaction.Commit());
      }
    }
    other.join();
    // The other write came after the transaction ended: it is the last either way, and was not rolled back with it.
    Reopen();
    EXPECT_EQ(IntegerOf("Shared", "Counter"), 2);
    EXPECT_EQ(IntegerOf("Shared", "Mine"), commit ? 1 : 0);
  }
}

TEST_F(RegistryTest, WritesOfManyThreadsAllLand) {
  constexpr int kThreads = 8;
  constexpr int kWritesEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string key = "Threads\\T" + std::to_string(t);
      for (int i = 0; i < kWritesEach; ++i) {
        if (i % 2 == 0) {
          EXPECT_TRUE(Store().WriteInteger(key, "V" + std::to_string(i), t * 1000 + i));
        } else {
          TRegistryTransaction transaction(Store());
          EXPECT_TRUE(Store().WriteInteger(key, "V" + std::to_string(i), t * 1000 + i));
          EXPECT_TRUE(transaction.Commit());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Reopen();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWritesEach; ++i) {
      EXPECT_EQ(IntegerOf("Threads\\T" + std::to_string(t), "V" + std::to_string(i)), t * 1000 + i);
    }
  }
}

TEST_F(RegistryTest, UnusableDatabaseGivesErrorsAndKeepsTheFile) {
  std::mt19937 random(20240607);
  std::string randomBytes(8192, '\0');
  std::generate(randomBytes.begin(), randomBytes.end(), [&] { return static_cast<char>(random()); });
  const struct {
    const char* what;
    const char* file;      // written with `bytes` before the store is pointed at `database`
    const char* database;  // relative to the test's folder
    std::string bytes;
  } cases[] = {
      {"random bytes", "random.db", "random.db", randomBytes},
      {"database header over garbage", "header.db", "header.db",
       std::string("SQLite format 3\0", 16) + randomBytes},
      {"a file where a folder must be", "blocker", "blocker/registry.db", "not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = folder_ + c.file;
    const std::string database = folder_ + c.database;
    WriteFileBytes(file, c.bytes);
    TRegistryStore::SetDatabasePath(database);
    DebugLines debug;

    int32_t integer = 0;
    std::string text;
    EXPECT_EQ(Store().ReadInteger("Software", "Value", integer), TRegistryRead::Error);
    EXPECT_EQ(Store().ReadString("Software", "Value", text), TRegistryRead::Error);
    EXPECT_FALSE(Store().KeyExists("Software"));
    EXPECT_FALSE(Store().ValueExists("Software", "Value"));
    EXPECT_FALSE(Store().CreateKey("Software"));
    EXPECT_FALSE(Store().WriteInteger("Software", "Value", 1));
    EXPECT_FALSE(Store().WriteString("Software", "Value", "one"));
    {
      TRegistryTransaction transaction(Store());
      EXPECT_FALSE(Store().WriteInteger("Software", "Value", 1));
      EXPECT_FALSE(transaction.Commit());
    }

    EXPECT_EQ(FileBytes(file), c.bytes);
    // Said once, naming the file, however often the store is tried.
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_NE(debug.Lines()[0].find(database), std::string::npos) << debug.Lines()[0];
  }
}

// Points HOME and XDG_CONFIG_HOME where each case wants, and puts them back afterwards.
class RegistryDefaultPathTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) SetVariable(name, value);
    RegistryTest::TearDown();
  }
  static void SetVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(RegistryDefaultPathTest, EmptyPathMeansTheDefaultOfTheEnvironment) {
  const std::string home = folder_ + "home";
  const std::string xdg = folder_ + "xdg";
  const std::string underHome = home + "/.config/korbelt/registry.db";
  const std::string underXdg = xdg + "/korbelt/registry.db";
  const struct {
    std::optional<std::string> xdgConfigHome;
    std::string expected;
  } cases[] = {
      {xdg, underXdg},
      {std::nullopt, underHome},
      {"", underHome},
      {"relative/config", underHome},  // relative ones are invalid and ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdgConfigHome.value_or("(unset)"));
    SetVariable("HOME", home);
    SetVariable("XDG_CONFIG_HOME", c.xdgConfigHome);
    TRegistryStore::SetDatabasePath("");
    EXPECT_EQ(TRegistryStore::DatabasePath(), c.expected);
    // The store really uses that file.
    ASSERT_TRUE(Store().WriteString("Software", "Where", c.expected));
    TRegistryStore::SetDatabasePath(c.expected);
    EXPECT_EQ(StringOf("Software", "Where"), c.expected);
  }
}

}  // namespace
