// Watch folders: the open-file test, the batch-list file readers, the
// polling thread and the manager's watch-folder list.

#include "engine/WatchFolderUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "engine/VantorixManager.h"

namespace {

const std::string kMarkerLine = std::string(BatchListFileMarker) + "\r\n";

// The paths a watch thread handed on, in order.
class THandedOn {
 public:
  TWatchFolderCallback Callback() {
    return [this](const std::string& fileName) {
      std::lock_guard guard(mutex_);
      files_.push_back(fileName);
    };
  }
  std::vector<std::string> Files() {
    std::lock_guard guard(mutex_);
    return files_;
  }
  size_t Count(const std::string& fileName) {
    const std::vector<std::string> files = Files();
    return static_cast<size_t>(std::count(files.begin(), files.end(), fileName));
  }
  bool WaitFor(const std::string& fileName) {
    return WaitUntil([&] { return Count(fileName) > 0; });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> files_;
};

TEST(IsFileOpenTest, OnlyAClosedRegularFileCanBeTaken) {
  const std::string folder = TestFolder();
  WriteTextFile(folder + "closed.mov", "data");
  std::filesystem::create_directory(folder + "folder");
  ASSERT_EQ(::mkfifo((folder + "fifo").c_str(), 0600), 0);

  EXPECT_FALSE(IsFileOpen(folder + "closed.mov"));
  EXPECT_TRUE(IsFileOpen(folder + "folder"));
  EXPECT_TRUE(IsFileOpen(folder + "fifo"));  // and returns without waiting for a writer
  EXPECT_TRUE(IsFileOpen(folder + "missing.mov"));
}

TEST(IsFileOpenTest, FileIsOpenWhileAWriterHoldsItAndOnlyThen) {
  const std::string file = TestFolder() + "growing.mov";
  {
    std::ofstream writer(file, std::ios::binary);
    writer << "first part";
    writer.flush();
    EXPECT_TRUE(IsFileOpen(file));
    EXPECT_TRUE(IsFileOpenForWritingByAnyProcess(file));
  }
  EXPECT_FALSE(IsFileOpen(file));
  EXPECT_FALSE(IsFileOpenForWritingByAnyProcess(file));

  // A reader does not keep the file from being taken.
  std::ifstream reader(file, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  EXPECT_FALSE(IsFileOpen(file));
  EXPECT_FALSE(IsFileOpenForWritingByAnyProcess(file));
}

TEST(IsBLSFileTest, MarkerLineAndExtensionDecide) {
  struct Case {
    const char* name;
    std::string text;
    bool isList;
  };
  const std::string marker = BatchListFileMarker;
  std::string lowerMarker = marker;
  std::transform(lowerMarker.begin(), lowerMarker.end(), lowerMarker.begin(), ::tolower);
  const Case cases[] = {
      {"list.bls", kMarkerLine + "/m/a.mov;\r\n", true},
      {"LIST.BLS", kMarkerLine, true},
      {"list.Bls", marker + "\n/m/a.mov;\n", true},
      {"list.bls", marker, true},  // no line end at all
      {"list.bls", lowerMarker + "\r\n", false},
      {"list.bls", " " + kMarkerLine, false},
      {"list.bls", marker + " \r\n", false},
      {"list.bls", marker + "X", false},
      {"list.bls", "", false},
      {"list.txt", kMarkerLine, false},
      {"list.bls.mov", kMarkerLine, false},
      {"list.bls", std::string(100000, 'x'), false},
  };
  const std::string folder = TestFolder();
  for (const Case& c : cases) {
    WriteTextFile(folder + c.name, c.text);
    EXPECT_EQ(IsBLSFile(folder + c.name), c.isList) << c.name << " " << c.text.substr(0, 50);
  }
}

TEST(IsBLSFileTest, FileThatCannotBeReadIsNoListAndSaysSo) {
  TLineCapture lines;
  const std::string folder = TestFolder();
  std::filesystem::create_directory(folder + "folder.bls");
  EXPECT_FALSE(IsBLSFile(folder + "missing.bls"));
  EXPECT_FALSE(IsBLSFile(folder + "folder.bls"));
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>(2, "rqx: Error in IsBLSFile call...")));
}

TEST(LoadBLSFileTest, EachLineHandsOnTheTextBeforeItsFirstSemicolon) {
  const std::string folder = TestFolder();
  const std::string longPath = "/m/" + std::string(5000, 'p');
  const std::string text = kMarkerLine +
                           "/m/with spaces.mov;\r\n"
                           "/m/no semicolon.mov\r\n"
                           "/m/first.mov;/m/second.mov;\r\n"
                           "\r\n"
                           ";/m/after empty path.mov\r\n"
                           "relative/r.mov;\r\n" +
                           longPath + "\r\n" +                                  // no file has such a path
                           "/m/long tail.mov;" + std::string(10000, 't') + "\r\n" +  // the path itself is whole
                           "/m/unix line end.mov;\n"
                           "/m/last line.mov;";
  WriteTextFile(folder + "list.bls", text);
  THandedOn handedOn;
  TWatchFolderThread thread(folder, handedOn.Callback());
  thread.LoadBLSFile(folder + "list.bls");
  EXPECT_EQ(handedOn.Files(), (std::vector<std::string>{
                                  "/m/with spaces.mov",
                                  "/m/no semicolon.mov",
                                  "/m/first.mov",
                                  folder + "relative/r.mov",
                                  "/m/long tail.mov",
                                  "/m/unix line end.mov",
                                  "/m/last line.mov",
                              }));
}

TEST(LoadBLSFileTest, ListWithoutTheMarkerHandsOnNothing) {
  const std::string folder = TestFolder();
  WriteTextFile(folder + "list.bls", "{00000000-0000-0000-0000-000000000000}\r\n/m/a.mov;\r\n");
  THandedOn handedOn;
  TWatchFolderThread thread(folder, handedOn.Callback());
  thread.LoadBLSFile(folder + "list.bls");
  EXPECT_TRUE(handedOn.Files().empty());
}

TEST(LoadBLSFileTest, MissingListSaysSo) {
  TLineCapture lines;
  THandedOn handedOn;
  TWatchFolderThread thread(TestFolder(), handedOn.Callback());
  thread.LoadBLSFile(TestFolder() + "missing.bls");
  EXPECT_TRUE(handedOn.Files().empty());
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"rqx: Error in TWatchFolderThread.LoadBLSFile call..."}));
}

class WatchFolderThreadTest : public testing::Test {
 protected:
  const std::string folder_ = TestFolder();
  THandedOn handedOn_;
  TWatchFolderThread thread_{folder_, handedOn_.Callback(), {std::chrono::milliseconds(5), std::chrono::milliseconds(0)}};
};

TEST_F(WatchFolderThreadTest, FileStillBeingWrittenIsHandedOnAfterItsWriterClosesIt) {
  ASSERT_EQ(thread_.Activate(), S_OK);
  auto writer = std::make_unique<std::ofstream>(folder_ + "a.mov", std::ios::binary);
  *writer << "first part";
  writer->flush();
  // b.mov comes after a.mov in the listing: once b.mov is handed on, a poll
  // has met a.mov open.
  WriteTextFile(folder_ + "b.mov", "");
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "b.mov"));
  EXPECT_EQ(handedOn_.Count(folder_ + "a.mov"), 0u);

  writer.reset();
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "a.mov"));
  EXPECT_EQ(handedOn_.Files(), (std::vector<std::string>{folder_ + "b.mov", folder_ + "a.mov"}));
}

TEST_F(WatchFolderThreadTest, NameIsHandedOnOnceNamesDifferingInCaseAreTwoFilesAndFoldersNever) {
  std::filesystem::create_directory(folder_ + "sub");
  WriteTextFile(folder_ + "a.mov", "");
  ASSERT_EQ(thread_.Activate(), S_OK);
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "a.mov"));
  std::filesystem::remove(folder_ + "a.mov");
  WriteTextFile(folder_ + "a.mov", "again");  // the same name: not handed on again
  WriteTextFile(folder_ + "A.MOV", "");       // another file
  WriteTextFile(folder_ + "b.mov", "");       // after both in the listing
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "b.mov"));
  EXPECT_EQ(handedOn_.Files(), (std::vector<std::string>{folder_ + "a.mov", folder_ + "A.MOV", folder_ + "b.mov"}));
}

TEST_F(WatchFolderThreadTest, BatchListHandsOnItsPathsInsteadOfItself) {
  WriteTextFile(folder_ + "list.bls", kMarkerLine + "/m/x.mov;\r\n/m/y.mov;\r\n");
  WriteTextFile(folder_ + "other.bls", "not a marker\r\n/m/z.mov;\r\n");
  WriteTextFile(folder_ + "z.mov", "");  // last in the listing
  ASSERT_EQ(thread_.Activate(), S_OK);
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "z.mov"));
  EXPECT_EQ(handedOn_.Files(), (std::vector<std::string>{"/m/x.mov", "/m/y.mov", folder_ + "other.bls",
                                                          folder_ + "z.mov"}));
}

TEST_F(WatchFolderThreadTest, ResetIsRefusedWhileActiveAndHandsEverythingOnAgainAfter) {
  WriteTextFile(folder_ + "a.mov", "");
  ASSERT_EQ(thread_.Activate(), S_OK);
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "a.mov"));
  {
    TLineCapture lines;
    EXPECT_EQ(thread_.Reset(), E_FAIL);
    EXPECT_EQ(lines.Lines(),
              (std::vector<std::string>{"rqx: Error in TWatchFolderThread.Reset - cannot reset while activated."}));
  }
  WriteTextFile(folder_ + "b.mov", "");
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "b.mov"));
  EXPECT_EQ(handedOn_.Count(folder_ + "a.mov"), 1u);  // the names were kept

  ASSERT_EQ(thread_.Deactivate(), S_OK);
  ASSERT_EQ(thread_.Reset(), S_OK);  // waits for a poll still under way
  const size_t before = handedOn_.Files().size();
  ASSERT_EQ(thread_.Activate(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return handedOn_.Files().size() == before + 2; }));
  EXPECT_EQ(handedOn_.Count(folder_ + "a.mov"), 2u);
  EXPECT_EQ(handedOn_.Count(folder_ + "b.mov"), 2u);
}

// A writer that neither the read lease nor the process scan can see: a
// process of another user, or a writer on another machine. The probe that
// stands for lease and scan answers "closed" all the time; only the file's
// size and modification time tell that it is still growing.
class UnseenWriterTest : public testing::Test {
 protected:
  // The file's size at the moment it was handed on.
  TWatchFolderCallback RecordSizeAtHandOn() {
    return [this](const std::string& fileName) {
      std::lock_guard guard(mutex_);
      sizeAtHandOn_.emplace_back(fileName, static_cast<int64_t>(std::filesystem::file_size(fileName)));
    };
  }
  std::vector<std::pair<std::string, int64_t>> HandedOn() {
    std::lock_guard guard(mutex_);
    return sizeAtHandOn_;
  }

  const std::string folder_ = TestFolder();
  std::atomic<bool> seenOpen_{false};
  std::mutex mutex_;
  std::vector<std::pair<std::string, int64_t>> sizeAtHandOn_;
};

TEST_F(UnseenWriterTest, GrowingFileIsHandedOnWhole) {
  constexpr int kWrites = 12;
  constexpr int64_t kPacket = 188;
  TWatchFolderThread thread(folder_, RecordSizeAtHandOn(), {std::chrono::milliseconds(5), std::chrono::seconds(1)},
                            [](const std::string&) { return false; });
  ASSERT_EQ(thread.Activate(), S_OK);
  {
    std::ofstream writer(folder_ + "slow.ts", std::ios::binary);
    for (int i = 0; i < kWrites; ++i) {
      writer << std::string(kPacket, 'G');
      writer.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(HandedOn().empty()) << "handed on after write " << i;
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return !HandedOn().empty(); }));
  EXPECT_EQ(HandedOn(), (std::vector<std::pair<std::string, int64_t>>{{folder_ + "slow.ts", kWrites * kPacket}}));
}

TEST_F(UnseenWriterTest, FileSeenOpenIsNotHandedOnBeforeItIsClosedHoweverLongItStaysUnchanged) {
  WriteTextFile(folder_ + "held.ts", "whole");
  seenOpen_ = true;
  TWatchFolderThread thread(folder_, RecordSizeAtHandOn(), {std::chrono::milliseconds(5), std::chrono::milliseconds(50)},
                            [this](const std::string&) { return seenOpen_.load(); });
  ASSERT_EQ(thread.Activate(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(HandedOn().empty());
  seenOpen_ = false;
  ASSERT_TRUE(WaitUntil([&] { return !HandedOn().empty(); }));
  EXPECT_EQ(HandedOn(), (std::vector<std::pair<std::string, int64_t>>{{folder_ + "held.ts", 5}}));
}

// The manager's list of watch folders.
class ManagerWatchFolderTest : public testing::Test {
 protected:
  const std::string folder_ = TestFolder();
  TVantorixManager manager_{folder_ + "no-modules", FastTiming()};
};

TEST_F(ManagerWatchFolderTest, SameFolderUnderAnotherSpellingIsRefused) {
  std::filesystem::create_directory(folder_ + "watch");
  ASSERT_EQ(manager_.AddWatchFolder(folder_ + "watch"), S_OK);
  TLineCapture lines;
  for (const std::string& spelling : {folder_ + "watch", folder_ + "watch/", folder_ + "./watch/../watch"}) {
    EXPECT_EQ(manager_.AddWatchFolder(spelling), E_FAIL) << spelling;
  }
  EXPECT_EQ(manager_.AddWatchFolder(""), E_INVALIDARG);
  EXPECT_EQ(manager_.GetWatchFoldersCount(), 1);
  EXPECT_EQ(lines.Lines(),
            (std::vector<std::string>{
                "rqx: Error in TVantorixManager.AddWatchFolder - the folder is watched already: " + folder_ + "watch",
                "rqx: Error in TVantorixManager.AddWatchFolder - the folder is watched already: " + folder_ + "watch/",
                "rqx: Error in TVantorixManager.AddWatchFolder - the folder is watched already: " + folder_ +
                    "./watch/../watch",
                "rqx: Error in TVantorixManager.AddWatchFolder - invalid watch folder.",
            }));
}

TEST_F(ManagerWatchFolderTest, ListKeepsTheFoldersAsAddedAndRefusesBadIndexes) {
  ASSERT_EQ(manager_.AddWatchFolder(folder_ + "one"), S_OK);
  ASSERT_EQ(manager_.AddWatchFolder(folder_ + "two/"), S_OK);
  std::string folder = "stale";
  ASSERT_EQ(manager_.GetWatchFolder(1, folder), S_OK);
  EXPECT_EQ(folder, folder_ + "two/");
  {
    TLineCapture lines;
    EXPECT_EQ(manager_.GetWatchFolder(2, folder), E_FAIL);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(manager_.RemoveWatchFolder(2), E_FAIL);
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{
                                 "rqx: Error in TVantorixManager.GetWatchFolder - invalid index.",
                                 "rqx: Error in TVantorixManager.RemoveWatchFolder - invalid watch folder index.",
                             }));
  }
  ASSERT_EQ(manager_.RemoveWatchFolder(0), S_OK);
  ASSERT_EQ(manager_.GetWatchFolder(0, folder), S_OK);
  EXPECT_EQ(folder, folder_ + "two/");
  ASSERT_EQ(manager_.ClearWatchFolderList(), S_OK);
  EXPECT_EQ(manager_.GetWatchFoldersCount(), 0);
}

TEST_F(ManagerWatchFolderTest, CallbackAppendsOnlyRegularFilesTheFiltersAccept) {
  ASSERT_EQ(manager_.AddExcludeExtensionListItem(".tmp"), S_OK);
  ASSERT_EQ(manager_.SetExcludeExtensionsEnabled(-1), S_OK);
  WriteTextFile(folder_ + "a.mov", "");
  WriteTextFile(folder_ + "b.tmp", "");
  std::filesystem::create_directory(folder_ + "folder.mov");
  ASSERT_EQ(::mkfifo((folder_ + "fifo.mov").c_str(), 0600), 0);
  for (const char* name : {"a.mov", "b.tmp", "folder.mov", "fifo.mov", "missing.mov"}) {
    manager_.NewWatchFolderMediaFile(folder_ + name);
  }
  const std::vector<TMediaClip> items = BatchItems(manager_);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FileName, folder_ + "a.mov");
  EXPECT_EQ(items[0].Duration, 0);
  EXPECT_EQ(items[0].Status, mcsPending);
}

TEST_F(ManagerWatchFolderTest, WatchThreadsAndTheUserInterfaceAddTogetherWithoutSharingAnID) {
  constexpr int kFilesPerFolder = 20;
  for (const char* name : {"w1/", "w2/", "ui/"}) {
    std::filesystem::create_directory(folder_ + name);
    for (int i = 0; i < kFilesPerFolder; ++i) WriteTextFile(folder_ + name + std::to_string(i) + ".mov", "");
  }
  ASSERT_EQ(manager_.AddWatchFolder(folder_ + "w1/"), S_OK);
  ASSERT_EQ(manager_.AddWatchFolder(folder_ + "w2/"), S_OK);
  ASSERT_EQ(manager_.ActivateWatchFolders(), S_OK);
  ASSERT_EQ(manager_.AddBatchMediaFolder(folder_ + "ui/", 0), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return manager_.GetBatchListCount() == 3 * kFilesPerFolder; }));
  ASSERT_EQ(manager_.DeactivateWatchFolders(), S_OK);
  ASSERT_EQ(manager_.ResetWatchFolders(), S_OK);

  // Each entry's ID goes into the report; a run shows them.
  ASSERT_EQ(manager_.SetLogFile(folder_ + "ids.vxr"), S_OK);
  manager_.SetEnabled(-1);
  ASSERT_TRUE(WaitUntil([&] {
    int32_t count = 0;
    return SUCCEEDED(manager_.GetValidatedFilesCount(count)) && count == 3 * kFilesPerFolder &&
           !manager_.GetEnabled();
  }));
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 3 * kFilesPerFolder; ++i) {
    int32_t id = -1;
    ASSERT_EQ(manager_.GetValidationFileID(i, id), S_OK);
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (int32_t i = 0; i < 3 * kFilesPerFolder; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i);
}

TEST_F(ManagerWatchFolderTest, DestroyingTheManagerWhileWatchThreadsCallBackIsSafe) {
  std::filesystem::create_directory(folder_ + "w/");
  for (int i = 0; i < 200; ++i) WriteTextFile(folder_ + "w/" + std::to_string(i) + ".mov", "");
  auto manager = std::make_unique<TVantorixManager>(folder_ + "no-modules", FastTiming());
  ASSERT_EQ(manager->AddWatchFolder(folder_ + "w/"), S_OK);
  ASSERT_EQ(manager->ActivateWatchFolders(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return manager->GetBatchListCount() > 0; }));
  manager.reset();  // the watch thread is still handing files on
}

}  // namespace
