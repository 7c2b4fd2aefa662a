// The manager's extension filters and the operations that fill the batch
// list from files and folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "engine/VantorixManager.h"

namespace {

enum class TRule { None, Include, Exclude };

// A manager without modules: the filters and the list need none.
class ExtensionFilterTest : public testing::Test {
 protected:
  void UseFilter(TRule rule, const std::vector<std::string>& items) {
    ASSERT_EQ(manager_.ClearIncludeExtensionListItems(), S_OK);
    ASSERT_EQ(manager_.ClearExcludeExtensionListItems(), S_OK);
    for (const std::string& item : items) {
      ASSERT_EQ(manager_.AddIncludeExtensionListItem(item), S_OK);
      ASSERT_EQ(manager_.AddExcludeExtensionListItem(item), S_OK);
    }
    ASSERT_EQ(manager_.SetIncludeExtensionsEnabled(rule == TRule::Include ? -1 : 0), S_OK);
    ASSERT_EQ(manager_.SetExcludeExtensionsEnabled(rule == TRule::Exclude ? -1 : 0), S_OK);
  }

  std::vector<std::string> ListedFiles() { return ::ListedFiles(manager_); }

  const std::string folder_ = TestFolder();
  TVantorixManager manager_{folder_ + "no-modules", FastTiming()};
};

TEST_F(ExtensionFilterTest, RuleAcceptsByExtensionIgnoringTheCaseOfLetters) {
  struct Case {
    TRule rule;
    std::vector<std::string> items;
    const char* fileName;
    bool accepted;
  };
  const std::vector<std::string> mov = {".MOV"};
  const Case cases[] = {
      {TRule::Include, mov, "/m/a.mov", true},
      {TRule::Include, mov, "/m/b.Mov", true},
      {TRule::Include, mov, "/m/c.mp4", false},
      {TRule::Include, mov, "/m/noextension", false},
      {TRule::Include, mov, "/m/e.mov.bak", false},
      {TRule::Include, mov, "/m.mov/noextension", false},  // a dot in a folder is no extension
      {TRule::Include, {}, "/m/a.mov", false},              // an empty include list accepts nothing
      {TRule::Include, {"MOV"}, "/m/a.mov", false},         // an item without its dot never matches
      {TRule::Include, {".ts", ".mov"}, "/m/a.MOV", true},
      {TRule::Exclude, mov, "/m/a.mov", false},
      {TRule::Exclude, mov, "/m/b.Mov", false},
      {TRule::Exclude, mov, "/m/c.mp4", true},
      {TRule::Exclude, mov, "/m/noextension", true},
      {TRule::Exclude, mov, "/m/e.mov.bak", true},
      {TRule::None, mov, "/m/a.mov", true},
      {TRule::None, mov, "/m/c.mp4", true},
      {TRule::None, mov, "/m/noextension", true},
  };
  for (const Case& c : cases) {
    UseFilter(c.rule, c.items);
    EXPECT_EQ(manager_.CheckIncludeExcludeList(c.fileName), c.accepted)
        << c.fileName << " rule " << static_cast<int>(c.rule);
  }
}

TEST_F(ExtensionFilterTest, AtMostOneRuleIsOn) {
  UseFilter(TRule::None, {".mov"});
  ASSERT_EQ(manager_.SetIncludeExtensionsEnabled(-1), S_OK);
  EXPECT_TRUE(manager_.CheckIncludeExcludeList("a.mov"));
  EXPECT_FALSE(manager_.CheckIncludeExcludeList("a.mp4"));
  // Exclude on switches include off: only the exclude rule decides.
  ASSERT_EQ(manager_.SetExcludeExtensionsEnabled(-1), S_OK);
  EXPECT_FALSE(manager_.CheckIncludeExcludeList("a.mov"));
  EXPECT_TRUE(manager_.CheckIncludeExcludeList("a.mp4"));
  // Exclude off again leaves both off.
  ASSERT_EQ(manager_.SetExcludeExtensionsEnabled(0), S_OK);
  EXPECT_TRUE(manager_.CheckIncludeExcludeList("a.mov"));
  EXPECT_TRUE(manager_.CheckIncludeExcludeList("a.mp4"));
}

TEST(IncludeExcludeSettingsTest, CopyReplacesFlagsAndListsInOrder) {
  TIncludeExcludeExtensionsSettings source;
  source.IncludeEnabled = -1;
  source.IncludeList = {".mov", ".mp4"};
  source.ExcludeList = {".bak"};
  TIncludeExcludeExtensionsSettings dest;
  dest.ExcludeEnabled = -1;
  dest.IncludeList = {".old"};
  dest.ExcludeList = {".x", ".y"};

  ASSERT_TRUE(CopyIncludeExcludeExtensionsSettings(&source, &dest));
  EXPECT_EQ(dest.IncludeEnabled, -1);
  EXPECT_EQ(dest.ExcludeEnabled, 0);
  EXPECT_EQ(dest.IncludeList, source.IncludeList);
  EXPECT_EQ(dest.ExcludeList, source.ExcludeList);
}

TEST(IncludeExcludeSettingsTest, CopyWithAMissingSideFailsWithItsLine) {
  TLineCapture lines;
  TIncludeExcludeExtensionsSettings settings;
  EXPECT_FALSE(CopyIncludeExcludeExtensionsSettings(nullptr, &settings));
  EXPECT_FALSE(CopyIncludeExcludeExtensionsSettings(&settings, nullptr));
  const std::string line = "rqx: Error in CopyIncludeExcludeExtensionsSettings - invalid parameters.";
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{line, line}));
}

TEST_F(ExtensionFilterTest, AddFileTakesOnlyExistingRegularFilesTheFiltersAccept) {
  UseFilter(TRule::Include, {".mov"});
  WriteTextFile(folder_ + "a.mov", "");
  WriteTextFile(folder_ + "b.mp4", "");
  std::filesystem::create_directory(folder_ + "folder.mov");
  ASSERT_EQ(::mkfifo((folder_ + "fifo.mov").c_str(), 0600), 0);

  for (const char* name : {"missing.mov", "b.mp4", "folder.mov", "fifo.mov"}) {
    EXPECT_EQ(manager_.AddFile(folder_ + name, mcsPending, 0), S_OK) << name;
  }
  EXPECT_EQ(manager_.GetBatchListCount(), 0);

  // Status and duration are kept as given; the same path twice gives two entries.
  ASSERT_EQ(manager_.AddFile(folder_ + "a.mov", mcsCannotProcess, 1234), S_OK);
  ASSERT_EQ(manager_.AddFile(folder_ + "a.mov", mcsPending, 0), S_OK);
  ASSERT_EQ(manager_.GetBatchListCount(), 2);
  std::string name;
  int64_t duration = 0;
  int32_t status = 0;
  int32_t ordinal = 0;
  ASSERT_EQ(manager_.GetBatchItem(0, name, duration, status, ordinal), S_OK);
  EXPECT_EQ(name, folder_ + "a.mov");
  EXPECT_EQ(duration, 1234);
  EXPECT_EQ(status, mcsCannotProcess);
  EXPECT_EQ(ordinal, -1);
}

TEST_F(ExtensionFilterTest, BatchItemIndexAtTheCountFailsWithItsLine) {
  TLineCapture lines;
  std::string name;
  int64_t duration = 0;
  int32_t status = 0;
  int32_t ordinal = 0;
  EXPECT_EQ(manager_.GetBatchItem(0, name, duration, status, ordinal), E_FAIL);
  EXPECT_EQ(manager_.RemoveFile(0), E_FAIL);
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{
                               "rqx: Error in TVantorixManager.GetBatchItem - invalid item index.",
                               "rqx: Error in TVantorixManager.RemoveFile - invalid clip index.",
                           }));
}

// root: a.mov, b/ (c.mov, d.txt), e.mov, fifo, link -> root, z.mov -> a.mov
class BatchFolderTest : public ExtensionFilterTest {
 protected:
  void SetUp() override {
    root_ = folder_ + "root/";
    std::filesystem::create_directories(root_ + "b");
    WriteTextFile(root_ + "a.mov", "");
    WriteTextFile(root_ + "b/c.mov", "");
    WriteTextFile(root_ + "b/d.txt", "");
    WriteTextFile(root_ + "e.mov", "");
    ASSERT_EQ(::mkfifo((root_ + "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory_symlink(root_, root_ + "link");
    std::filesystem::create_symlink(root_ + "a.mov", root_ + "z.mov");
  }

  std::string root_;
};

TEST_F(BatchFolderTest, RecursiveAddPutsEachSubfolderWhereTheListingMeetsItAndSkipsLinksToFolders) {
  ASSERT_EQ(manager_.AddBatchMediaFolder(folder_ + "root", -1), S_OK);
  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{root_ + "a.mov", root_ + "b/c.mov", root_ + "b/d.txt",
                                                      root_ + "e.mov", root_ + "z.mov"}));
}

TEST_F(BatchFolderTest, FolderAddWithoutRecursionAndWithAFilter) {
  ASSERT_EQ(manager_.AddBatchMediaFolder(root_, 0), S_OK);
  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{root_ + "a.mov", root_ + "e.mov", root_ + "z.mov"}));

  ASSERT_EQ(manager_.ClearList(), S_OK);
  UseFilter(TRule::Exclude, {".mov"});
  ASSERT_EQ(manager_.AddBatchMediaFolder(root_, -1), S_OK);
  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{root_ + "b/d.txt"}));
}

TEST_F(BatchFolderTest, EmptyFolderNameAddsNothing) {
  ASSERT_EQ(manager_.AddBatchMediaFolder("", -1), S_OK);
  EXPECT_EQ(manager_.GetBatchListCount(), 0);
}

}  // namespace
