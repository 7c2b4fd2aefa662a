// Watch folders: the open-file test, the batch-list file readers, the
// polling thread and the manager's watch-folder list.

#include "engine/WatchFolderUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "engine/VantorixManager.h"
#include "engine/WatchedFiles.h"
#include "platform/FolderEvents.h"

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

TEST_F(WatchFolderThreadTest, FileIsHandedOnOnceUntilItChangesNamesDifferingInCaseAreTwoFilesAndFoldersNever) {
  std::filesystem::create_directory(folder_ + "sub");
  WriteTextFile(folder_ + "a.mov", "");
  ASSERT_EQ(thread_.Activate(), S_OK);
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "a.mov"));
  std::filesystem::rename(folder_ + "a.mov", folder_ + "sub/a.mov");
  std::filesystem::rename(folder_ + "sub/a.mov", folder_ + "a.mov");  // the same file back: not handed on again
  WriteTextFile(folder_ + "A.MOV", "");                              // another file
  WriteTextFile(folder_ + "b.mov", "");
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "b.mov"));
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "A.MOV"));
  std::filesystem::remove(folder_ + "a.mov");
  WriteTextFile(folder_ + "a.mov", "again");  // a new file under the name
  ASSERT_TRUE(WaitUntil([&] { return handedOn_.Count(folder_ + "a.mov") == 2; }));
  WriteTextFile(folder_ + "c.mov", "");
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "c.mov"));
  EXPECT_EQ(handedOn_.Files().size(), 5u);
  EXPECT_EQ(handedOn_.Count(folder_ + "a.mov"), 2u);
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

// The kernel's events, as the watch thread gets them.
TEST(FolderEventsTest, OpensWritesClosesAndMovesAreToldAndReadingItselfIsNot) {
  const std::string folder = TestFolder();
  WriteTextFile(folder + "read.ts", "data");
  std::filesystem::create_directory(folder + "outside");
  WriteTextFile(folder + "outside/moved.ts", "data");
  TFolderEvents events(folder);
  ASSERT_TRUE(events.Watching()) << events.Error();

  WriteTextFile(folder + "new.ts", "data");
  ReadWholeFile(folder + "read.ts");
  std::filesystem::rename(folder + "outside/moved.ts", folder + "moved.ts");
  std::filesystem::create_directory(folder + "sub");
  std::filesystem::remove(folder + "new.ts");

  std::vector<std::pair<TFolderEventKind, std::string>> told;
  for (const TFolderEvent& event : events.Take()) told.emplace_back(event.Kind, event.Name);
  EXPECT_EQ(told, (std::vector<std::pair<TFolderEventKind, std::string>>{
                      {TFolderEventKind::Created, "new.ts"},
                      {TFolderEventKind::Opened, "new.ts"},
                      {TFolderEventKind::Modified, "new.ts"},
                      {TFolderEventKind::ClosedAfterWriting, "new.ts"},
                      {TFolderEventKind::Opened, "read.ts"},
                      {TFolderEventKind::ClosedWithoutWriting, "read.ts"},
                      {TFolderEventKind::MovedIn, "moved.ts"},
                      {TFolderEventKind::Removed, "new.ts"},
                  }));
  EXPECT_TRUE(events.Take().empty());
  EXPECT_TRUE(events.Watching());
}

// One of the kernel's limits of events, as it is set; -1 when unknown.
int64_t KernelLimit(const char* name) {
  std::ifstream limit(std::string("/proc/sys/fs/inotify/") + name);
  int64_t value = -1;
  limit >> value;
  return value;
}

// More events than the kernel queues: it drops the rest and says so. Two
// files in turn, since the kernel merges an event with the one before it
// when they are the same.
void OverflowTheQueue(const std::string& folder) {
  const int64_t queued = KernelLimit("max_queued_events");
  ASSERT_GT(queued, 0);
  WriteTextFile(folder + "one", "");
  WriteTextFile(folder + "two", "");
  for (int64_t i = 0; i <= queued; ++i) {
    ASSERT_EQ(::chmod((folder + (i % 2 ? "one" : "two")).c_str(), 0600), 0);
  }
}

// The watch follows the folder it was started on; once that folder leaves
// the name, nothing it tells is about the folder under the name any more.
TEST(FolderEventsTest, FolderThatLeavesItsNameEndsTheWatchWithLost) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> leave;
    bool overflow;
  };
  const auto moveAway = [](const std::string& folder) {
    std::filesystem::rename(folder, folder.substr(0, folder.size() - 1) + ".away");
  };
  const Case cases[] = {
      {"moved away", moveAway, false},
      {"removed", [](const std::string& folder) { std::filesystem::remove_all(folder); }, false},
      {"moved away while the kernel dropped events, another made under the name",
       [&](const std::string& folder) {
         OverflowTheQueue(folder);
         moveAway(folder);
         std::filesystem::create_directory(folder);
       },
       true},
  };
  for (const Case& c : cases) {
    const std::string folder = TestFolder(c.name) + "watched/";
    std::filesystem::create_directory(folder);
    TFolderEvents events(folder);
    ASSERT_TRUE(events.Watching()) << events.Error();
    WriteTextFile(folder + "before.ts", "data");
    c.leave(folder);
    const std::string away = folder.substr(0, folder.size() - 1) + ".away/";
    if (std::filesystem::exists(away)) WriteTextFile(away + "after.ts", "data");

    const std::vector<TFolderEvent> told = events.Take();
    ASSERT_FALSE(told.empty()) << c.name;
    EXPECT_EQ(told.front().Name, "before.ts") << c.name;
    EXPECT_EQ(told.back().Kind, TFolderEventKind::Lost) << c.name;
    EXPECT_EQ(std::ranges::count(told, TFolderEventKind::Overflow, &TFolderEvent::Kind), c.overflow ? 1 : 0)
        << c.name;
    EXPECT_EQ(std::ranges::count(told, std::string("after.ts"), &TFolderEvent::Name), 0) << c.name;
    EXPECT_FALSE(events.Watching()) << c.name;
    EXPECT_TRUE(events.Take().empty()) << c.name;
  }
}

TEST(FolderEventsTest, NoFolderUnderTheNameIsToldApartFromARefusal) {
  const std::string folder = TestFolder();
  WriteTextFile(folder + "file", "");
  for (const std::string& missing : {folder + "none/", folder + "file"}) {
    const TFolderEvents events(missing);
    EXPECT_FALSE(events.Watching()) << missing;
    EXPECT_TRUE(events.FolderMissing()) << missing;
  }
  const TFolderEvents events(folder);
  EXPECT_TRUE(events.Watching());
  EXPECT_FALSE(events.FolderMissing());
}

TEST(FolderEventsTest, NetworkFileSystemsAreKnownByTheirType) {
  const std::pair<int64_t, bool> cases[] = {
      {0x6969, true},       // NFS
      {0xFF534D42, true},   // CIFS
      {0xFE534D42, true},   // SMB2
      {0x517B, true},       // SMB
      {0x65735546, true},   // FUSE (sshfs, and local ones alike)
      {0xEF53, false},      // ext2/3/4
      {0x01021994, false},  // tmpfs
      {0x58465342, false},  // XFS
      {0x9123683E, false},  // Btrfs
  };
  for (const auto& [type, network] : cases) EXPECT_EQ(IsNetworkFileSystemType(type), network) << std::hex << type;
  // A folder's own file system, on ones every Linux machine has locally, whatever
  // the temporary folder lies on (FUSE, in a rootless container); a folder that
  // cannot be examined is not taken for a network one.
  for (const std::string& folder : {std::string("/proc"), std::string("/dev"), TestFolder() + "missing/"}) {
    EXPECT_FALSE(IsNetworkFileSystem(folder)) << folder;
  }
}

// Runs `run` on a thread whose user has used up the kernel's per-user limit
// of event instances, as a session with many watching programs may; the
// threads it starts are of that user too. Credentials belong to each
// thread: the raw system call changes this thread's only, and the user is
// one no other process has. It keeps the right to look into any folder, so
// that test folders under folders only root may enter can be listed.
void RunWithoutEventInstances(const std::function<void()>& run) {
  std::thread([&] {
    const uid_t user = 2000000000u + static_cast<uid_t>(::getpid());
    ASSERT_EQ(::prctl(PR_SET_KEEPCAPS, 1), 0);
    ASSERT_EQ(::syscall(SYS_setresuid, user, user, user), 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[2]{};
    capabilities[0].effective = capabilities[0].permitted = 1u << CAP_DAC_READ_SEARCH;
    ASSERT_EQ(::syscall(SYS_capset, &header, capabilities), 0);
    std::vector<int> instances;
    for (int fd; (fd = ::inotify_init1(IN_CLOEXEC)) >= 0;) instances.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    run();
    for (const int fd : instances) ::close(fd);
  }).join();
}

// A folder the kernel gives no watch for (here because the per-user limit
// of instances is reached; the limit of watches does the same) is scanned
// as before, and says so.
TEST(WatchFolderWithoutEventsTest, FolderIsScannedWhenTheKernelGivesNoWatch) {
  if (::geteuid() != 0) GTEST_SKIP() << "a user of its own needs root (as in CI)";
  if (KernelLimit("max_user_instances") > 1024) GTEST_SKIP() << "the per-user limit of instances is too high to reach";
  const std::string folder = TestFolder();
  TLineCapture lines;
  THandedOn handedOn;
  std::unique_ptr<TWatchFolderThread> thread;
  RunWithoutEventInstances([&] {
    thread = std::make_unique<TWatchFolderThread>(
        folder, handedOn.Callback(), TWatchFolderTiming{std::chrono::milliseconds(5), std::chrono::milliseconds(0)});
    ASSERT_EQ(thread->Activate(), S_OK);
    ASSERT_TRUE(lines.WaitFor("rqx: Error in TWatchFolderThread.Execute - no file events for " + folder +
                              " (Too many open files), the folder is scanned."));
  });
  ASSERT_TRUE(thread);
  WriteTextFile(folder + "a.ts", "data");
  ASSERT_TRUE(handedOn.WaitFor(folder + "a.ts"));
}

// A folder is watched by its name: one that is not there when it is armed
// is watched once it is made.
TEST(WatchFolderByNameTest, FolderNotThereWhenArmedIsWatchedOnceMade) {
  const std::string folder = TestFolder() + "later/";
  TLineCapture lines;
  THandedOn handedOn;
  TWatchFolderThread thread(folder, handedOn.Callback(), {std::chrono::milliseconds(5), std::chrono::milliseconds(0)});
  ASSERT_EQ(thread.Activate(), S_OK);
  const std::vector<std::string> expected = {
      "rqx: Error in TWatchFolderThread.Execute - no folder " + folder + ", it is watched once it is made.",
      "rqx: TWatchFolderThread.Execute - watching the folder now named " + folder,
  };
  ASSERT_TRUE(lines.WaitFor(expected[0]));
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(lines.WaitFor(expected[1]));
  WriteTextFile(folder + "a.ts", "data");
  ASSERT_TRUE(handedOn.WaitFor(folder + "a.ts"));
  EXPECT_EQ(lines.Lines(), expected);
}

// A file's way to being handed on, step by step, with the clock in the
// test's hand.
class WatchedFilesTest : public testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kSettle{1000};

  std::vector<std::string> SettledAfter(std::chrono::milliseconds time) {
    now_ += time;
    return files_.TakeSettled(now_, kSettle);
  }
  // Hands on what settles within two settle times: a file that waits is
  // looked at once, then found unchanged a settle time later.
  std::vector<std::string> Settle() {
    std::vector<std::string> settled = SettledAfter(std::chrono::milliseconds(0));
    for (std::string& name : SettledAfter(kSettle)) settled.push_back(std::move(name));
    return settled;
  }
  void Apply(TFolderEventKind kind, const std::string& name) { files_.Apply({kind, name}); }

  const std::string folder_ = TestFolder();
  const std::string file_ = folder_ + "a.ts";
  bool seenOpen_ = false;
  TWatchedFiles files_{folder_, [this](const std::string&) { return seenOpen_; }};
  TWatchedFiles::TClock::time_point now_{};
  const std::vector<std::string> justA_{"a.ts"};
};

TEST_F(WatchedFilesTest, FileWrittenSinceItWasLastClosedIsHeldHoweverLongItsWriterPauses) {
  std::ofstream writer(file_, std::ios::binary);
  Apply(TFolderEventKind::Created, "a.ts");
  writer << "first part";
  writer.flush();
  Apply(TFolderEventKind::Modified, "a.ts");
  for (int hour = 0; hour < 24; ++hour) EXPECT_TRUE(SettledAfter(std::chrono::hours(1)).empty()) << hour;
  writer << ", the rest";
  writer.close();
  Apply(TFolderEventKind::Modified, "a.ts");
  Apply(TFolderEventKind::ClosedAfterWriting, "a.ts");
  EXPECT_EQ(Settle(), justA_);
  EXPECT_TRUE(Settle().empty());
}

// When events were lost, the close may have been among them.
TEST_F(WatchedFilesTest, FileHeldSettlesAsAListedOneOnceTheHoldsAreReleased) {
  WriteTextFile(file_, "whole");
  Apply(TFolderEventKind::Modified, "a.ts");
  EXPECT_TRUE(Settle().empty());
  files_.ReleaseHolds();
  seenOpen_ = true;
  EXPECT_TRUE(Settle().empty());
  seenOpen_ = false;
  EXPECT_EQ(Settle(), justA_);
}

// Each way a file can appear, with the events the kernel tells of it: the
// file is held while the process that made it may still be filling it,
// until the events in `done`, and otherwise settles as it is.
TEST_F(WatchedFilesTest, FileMadeInTheFolderIsHeldWhileItsMakerHasItOpenAndOnlyThen) {
  using K = TFolderEventKind;
  struct Case {
    const char* name;
    std::vector<TFolderEvent> made;
    std::vector<TFolderEvent> done;
    bool symbolicLink = false;  // a.ts links to a file elsewhere
  };
  const Case cases[] = {
      {"created by a writer that stalls before its first byte",
       {{K::Created, "a.ts"}, {K::Opened, "a.ts"}},
       {{K::ClosedAfterWriting, "a.ts"}}},
      {"created by a writer, and read meanwhile",
       {{K::Created, "a.ts"}, {K::Opened, "a.ts"}, {K::Opened, "a.ts"}, {K::ClosedWithoutWriting, "a.ts"}},
       {{K::ClosedAfterWriting, "a.ts"}}},
      {"created read-only and left open",
       {{K::Created, "a.ts"}, {K::Opened, "a.ts"}},
       {{K::ClosedWithoutWriting, "a.ts"}}},
      {"created read-only and closed",
       {{K::Created, "a.ts"}, {K::Opened, "a.ts"}, {K::ClosedWithoutWriting, "a.ts"}},
       {}},
      {"made by mknod, or linked in", {{K::Created, "a.ts"}}, {}},
      {"a symbolic link to a file elsewhere", {{K::Created, "a.ts"}}, {}, true},
      // The unnamed file is told under a name of its own, its close too.
      {"written unnamed and linked in",
       {{K::Opened, "#1234"}, {K::Modified, "#1234"}, {K::Created, "a.ts"}, {K::ClosedAfterWriting, "#1234"}},
       {}},
      {"moved in and opened by a reader", {{K::MovedIn, "a.ts"}, {K::Opened, "a.ts"}}, {}},
  };
  WriteTextFile(folder_ + "elsewhere.ts", "whole");
  for (const Case& c : cases) {
    files_.Clear();
    std::filesystem::remove(file_);
    if (c.symbolicLink) {
      std::filesystem::create_symlink(folder_ + "elsewhere.ts", file_);
    } else {
      WriteTextFile(file_, "whole");
    }
    for (const TFolderEvent& event : c.made) files_.Apply(event);
    if (!c.done.empty()) {
      EXPECT_TRUE(SettledAfter(std::chrono::hours(24)).empty()) << c.name;
      EXPECT_TRUE(Settle().empty()) << c.name;
      for (const TFolderEvent& event : c.done) files_.Apply(event);
    }
    EXPECT_EQ(Settle(), justA_) << c.name;
    EXPECT_TRUE(Settle().empty()) << c.name;
  }
}

TEST_F(WatchedFilesTest, FileFoundOrMovedInIsHandedOnOnceSettledAndNotWhileSeenOpen) {
  WriteTextFile(file_, "whole");
  WriteTextFile(folder_ + "b.ts", "whole");
  std::filesystem::create_directory(folder_ + "sub");
  seenOpen_ = true;
  files_.Listed({"a.ts", "sub"}, false);
  Apply(TFolderEventKind::MovedIn, "b.ts");
  EXPECT_TRUE(Settle().empty());
  seenOpen_ = false;
  EXPECT_TRUE(SettledAfter(std::chrono::milliseconds(999)).empty());  // seen open: settles anew
  EXPECT_EQ(SettledAfter(std::chrono::milliseconds(1)), (std::vector<std::string>{"a.ts", "b.ts"}));
  files_.Listed({"a.ts", "b.ts", "sub"}, true);
  EXPECT_TRUE(Settle().empty());
}

TEST_F(WatchedFilesTest, FileHandedOnIsHandedOnAgainWhenItChangesAndOnlyThen) {
  using TChange = std::function<void(TWatchedFiles&, const std::string&)>;
  struct Case {
    const char* name;
    TChange change;
    bool again;
  };
  const auto append = [](const std::string& file) {
    std::ofstream(file, std::ios::binary | std::ios::app) << ", and more";
  };
  const Case cases[] = {
      {"written again",
       [&](TWatchedFiles& files, const std::string& file) {
         append(file);
         files.Apply({TFolderEventKind::Modified, "a.ts"});
         files.Apply({TFolderEventKind::ClosedAfterWriting, "a.ts"});
       },
       true},
      {"opened for writing and closed unchanged",
       [](TWatchedFiles& files, const std::string&) { files.Apply({TFolderEventKind::ClosedAfterWriting, "a.ts"}); },
       false},
      {"only read, then listed after lost events",
       [](TWatchedFiles& files, const std::string& file) {
         ReadWholeFile(file);
         files.Listed({"a.ts"}, true);
       },
       false},
      {"grown unseen, then listed after lost events",
       [&](TWatchedFiles& files, const std::string& file) {
         append(file);
         files.Listed({"a.ts"}, true);
       },
       true},
      {"grown unseen, listed without comparing",
       [&](TWatchedFiles& files, const std::string& file) {
         append(file);
         files.Listed({"a.ts"}, false);
       },
       false},
      {"modification time set",
       [](TWatchedFiles& files, const std::string& file) {
         std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
         files.Apply({TFolderEventKind::AttributesChanged, "a.ts"});
       },
       true},
      {"moved out and back unchanged",
       [](TWatchedFiles& files, const std::string& file) {
         std::filesystem::rename(file, file + ".away");
         files.Apply({TFolderEventKind::Removed, "a.ts"});
         std::filesystem::rename(file + ".away", file);
         files.Apply({TFolderEventKind::MovedIn, "a.ts"});
       },
       false},
      {"replaced by another file moved in",
       [](TWatchedFiles& files, const std::string& file) {
         WriteTextFile(file + ".new", "another file");
         std::filesystem::rename(file + ".new", file);
         files.Apply({TFolderEventKind::MovedIn, "a.ts"});
       },
       true},
  };
  for (const Case& c : cases) {
    files_.Clear();
    WriteTextFile(file_, "part");
    files_.Listed(justA_, false);
    ASSERT_EQ(Settle(), justA_) << c.name;
    c.change(files_, file_);
    EXPECT_EQ(Settle(), c.again ? justA_ : std::vector<std::string>{}) << c.name;
  }
}

// The watch thread with a writer of another user: a child process that
// becomes an unprivileged user and then makes, as an FTP or Samba daemon
// would, one file "upload.ts" in the watch folder, in one of the ways a
// file can appear there; it may first move the folder away and make it
// again. Run as root, the read lease sees that writer; an ordinary user's
// open test does not (the lease is refused for another user's file and
// /proc hides its descriptors), which the blind test stands for. Either
// way only the kernel's events or the lease may hold the file: it is
// handed on once, whole, and a writer that pauses longer than the settle
// time is still held.
constexpr int64_t kUploadPart = 20000;
constexpr int64_t kUploadWhole = 215260;

struct TOtherUserCase {
  const char* name;
  // The writer's steps, one letter each, in order:
  //   R  moves the watch folder away        D  removes it
  //   M  makes the watch folder again       I  moves a folder holding the whole file in under its name
  //   C  creates the file, writes a part    W  writes the rest and closes it
  //   T  writes the whole file unnamed (O_TMPFILE) in the folder, links it in, closes it
  //   O  creates the file read-only and closes it, empty
  //   N  makes the file by mknod, empty
  //   H  writes the whole file beside the folder, links it in and removes the first name
  // and the test's own:
  //   .  a pause: a file written after the last step is handed on, the upload not yet
  //   ^  the watch has moved to the folder now under the name, and said so
  const char* steps;
  int64_t size;  // of the file handed on
};

void PrintTo(const TOtherUserCase& c, std::ostream* out) { *out << c.name; }

struct TOpenTestParam {
  const char* name;
  TFileOpenTest test;
};

void PrintTo(const TOpenTestParam& openTest, std::ostream* out) { *out << openTest.name; }

class OtherUserWriterTest : public testing::TestWithParam<std::tuple<TOtherUserCase, TOpenTestParam>> {
 protected:
  static constexpr uid_t kWriter = 65534;  // nobody

  // Runs in the child after fork: only calls that are safe there. The
  // watch folder's parent is reached through a descriptor opened before
  // the privileges went, so that the folders above it need not let the
  // writer in. Each step done is answered with one byte; a step that fails
  // ends the child with the step's letter as its status. The steps end
  // when the test closes its end of `commands`, the child's copy of which
  // goes first.
  [[noreturn]] static void Serve(int base, const int (&commands)[2], const int (&progress)[2]) {
    if (::close(commands[1]) != 0 || ::close(progress[0]) != 0) ::_exit(4);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kWriter) != 0 || ::setuid(kWriter) != 0) ::_exit(2);
    static char bytes[kUploadWhole];
    for (char& byte : bytes) byte = 'G';
    int upload = -1;
    char step = 0;
    while (::read(commands[0], &step, 1) == 1) {
      if (!Do(step, base, bytes, upload)) ::_exit(step);
      if (::write(progress[1], "k", 1) != 1) ::_exit(3);
    }
    ::_exit(0);
  }

  static bool Do(char step, int base, const char* bytes, int& upload) {
    switch (step) {
      case 'R': return ::renameat(base, "watch", base, "watch.old") == 0;
      case 'D': return ::unlinkat(base, "watch/armed.ts", 0) == 0 && ::unlinkat(base, "watch", AT_REMOVEDIR) == 0;
      case 'M': return ::mkdirat(base, "watch", 0755) == 0;
      case 'I':
        return ::mkdirat(base, "incoming", 0755) == 0 && WriteWhole(base, "incoming/upload.ts", bytes) &&
               ::renameat(base, "incoming", base, "watch") == 0;
      case 'C':
        upload = ::openat(base, "watch/upload.ts", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        return upload >= 0 && ::write(upload, bytes, kUploadPart) == kUploadPart;
      case 'W': {
        const int64_t rest = kUploadWhole - kUploadPart;
        return ::write(upload, bytes + kUploadPart, rest) == rest && ::close(upload) == 0;
      }
      case 'T': return LinkInUnnamed(base, bytes);
      case 'O': {
        const int file = ::openat(base, "watch/upload.ts", O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0644);
        return file >= 0 && ::close(file) == 0;
      }
      case 'N': return ::mknodat(base, "watch/upload.ts", S_IFREG | 0644, 0) == 0;
      case 'H':
        return WriteWhole(base, "source.ts", bytes) && ::linkat(base, "source.ts", base, "watch/upload.ts", 0) == 0 &&
               ::unlinkat(base, "source.ts", 0) == 0;
    }
    return false;
  }

  static bool WriteWhole(int base, const char* name, const char* bytes) {
    const int file = ::openat(base, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    return file >= 0 && ::write(file, bytes, kUploadWhole) == kUploadWhole && ::close(file) == 0;
  }

  // As atomic writers do: the file has no name until it is whole. An
  // unprivileged process links it through its /proc/self/fd entry.
  static bool LinkInUnnamed(int base, const char* bytes) {
    const int file = ::openat(base, "watch", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, bytes, kUploadWhole) != kUploadWhole) return false;
    char path[32] = "/proc/self/fd/";
    char digits[12];
    int count = 0;
    for (int fd = file; fd > 0 || count == 0; fd /= 10) digits[count++] = static_cast<char>('0' + fd % 10);
    for (size_t at = std::strlen(path); count > 0; ++at) path[at] = digits[--count];
    return ::linkat(AT_FDCWD, path, base, "watch/upload.ts", AT_SYMLINK_FOLLOW) == 0 && ::close(file) == 0;
  }

  int64_t Count(const std::string& fileName) {
    std::lock_guard guard(mutex_);
    return std::ranges::count(handedOn_, fileName, &std::pair<std::string, int64_t>::first);
  }
  bool WaitFor(const std::string& fileName) {
    return WaitUntil([&] { return Count(fileName) > 0; });
  }

  const std::string base_ = TestFolder();
  const std::string watch_ = base_ + "watch/";
  std::mutex mutex_;
  std::vector<std::pair<std::string, int64_t>> handedOn_;
};

TEST_P(OtherUserWriterTest, FileIsHandedOnOnceWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "writing as another user needs root (as in CI)";
  const TOtherUserCase& c = std::get<0>(GetParam());
  std::filesystem::create_directory(watch_);
  ASSERT_EQ(::chown(base_.c_str(), kWriter, kWriter), 0);
  ASSERT_EQ(::chown(watch_.c_str(), kWriter, kWriter), 0);
  const int base = ::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int commands[2];
  int progress[2];
  ASSERT_GE(base, 0);
  ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
  WriteTextFile(watch_ + "armed.ts", "");

  // Before any thread of this test starts: the child only makes system calls.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) Serve(base, commands, progress);
  const auto finish = [&] {
    ::close(commands[1]);
    int status = -1;
    ::waitpid(writer, &status, 0);
    return status;
  };

  TLineCapture lines;
  const std::string upload = watch_ + "upload.ts";
  TWatchFolderThread thread(
      watch_,
      [this](const std::string& fileName) {
        std::lock_guard guard(mutex_);
        handedOn_.emplace_back(fileName, static_cast<int64_t>(std::filesystem::file_size(fileName)));
      },
      {std::chrono::milliseconds(5), std::chrono::milliseconds(50)}, std::get<1>(GetParam()).test);
  ASSERT_EQ(thread.Activate(), S_OK);
  ASSERT_TRUE(WaitFor(watch_ + "armed.ts"));  // the folder is armed: the upload arrives while it is watched

  const std::string watchLine = "rqx: TWatchFolderThread.Execute - watching the folder now named " + watch_;
  int pauses = 0;
  for (const char* step = c.steps; *step != '\0'; ++step) {
    if (*step == '.') {
      // paused.ts settles a settle time after the last step, at a poll that
      // would have handed on the upload too.
      const std::string paused = watch_ + "paused-" + std::to_string(++pauses) + ".ts";
      WriteTextFile(paused, "");
      ASSERT_TRUE(WaitFor(paused));
      EXPECT_EQ(Count(upload), 0) << "handed on before its writer finished";
    } else if (*step == '^') {
      ASSERT_TRUE(lines.WaitFor(watchLine));
    } else {
      char done = 0;
      ASSERT_EQ(::write(commands[1], step, 1), 1);
      ASSERT_EQ(::read(progress[0], &done, 1), 1) << "the writer failed at " << *step << ": " << finish();
    }
  }
  ASSERT_EQ(finish(), 0);
  ASSERT_TRUE(WaitFor(upload));
  WriteTextFile(watch_ + "later.ts", "");
  ASSERT_TRUE(WaitFor(watch_ + "later.ts"));
  {
    std::lock_guard guard(mutex_);
    EXPECT_EQ(std::ranges::count(handedOn_, std::make_pair(upload, c.size)), 1);
  }
  EXPECT_EQ(Count(upload), 1);
  struct stat info {};
  ASSERT_EQ(::stat(upload.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kWriter);
  EXPECT_EQ(lines.Lines(), std::vector<std::string>(std::ranges::count(std::string_view(c.steps), '^'), watchLine));
  ::close(base);
  ::close(progress[0]);
  ::close(progress[1]);
  ::close(commands[0]);
}

const TOtherUserCase kOtherUserCases[] = {
    {"SlowWriter", "C.W", kUploadWhole},
    {"FolderRenamedAndMadeAgain", "RM^C.W", kUploadWhole},
    {"FolderRemovedAndMadeAgain", "DM^T", kUploadWhole},
    {"FolderMovedInHoldingTheFile", "RI^", kUploadWhole},
    {"LinkedInFromAnUnnamedFile", "T", kUploadWhole},
    {"CreatedReadOnlyAndLeftEmpty", "O", 0},
    {"MadeByMknod", "N", 0},
    {"HardLinkWhoseSourceWent", "H", kUploadWhole},
};

INSTANTIATE_TEST_SUITE_P(
    Ways, OtherUserWriterTest,
    testing::Combine(testing::ValuesIn(kOtherUserCases),
                     testing::Values(TOpenTestParam{"LeaseAndProcessScan", IsFileOpen},
                                     TOpenTestParam{"BlindToOtherUsers", [](const std::string&) { return false; }})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

// Both ways of watching: with the kernel's events, and by scanning as in a
// folder that gives none (a network folder, or one past the kernel's limit
// of watches).
class WatchMethodTest : public testing::TestWithParam<bool> {
 protected:
  TWatchFolderTiming Timing() const {
    TWatchFolderTiming timing{std::chrono::milliseconds(5), std::chrono::milliseconds(0)};
    timing.RecheckInterval = std::chrono::milliseconds(20);
    timing.KernelEvents = GetParam();
    return timing;
  }
  // Waits until `fileName` is handed on, and then for one more file, so that
  // anything handed on twice shows.
  void WaitForQuiet(const std::string& marker) {
    WriteTextFile(folder_ + marker, "");
    ASSERT_TRUE(handedOn_.WaitFor(folder_ + marker));
  }

  const std::string folder_ = TestFolder();
  THandedOn handedOn_;
};

TEST_P(WatchMethodTest, FileChangedAfterItWasHandedOnIsHandedOnAgainAndAFileOnlyReadIsNot) {
  WriteTextFile(folder_ + "a.ts", "part");
  WriteTextFile(folder_ + "b.ts", "read only");
  TWatchFolderThread thread(folder_, handedOn_.Callback(), Timing());
  ASSERT_EQ(thread.Activate(), S_OK);
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "a.ts"));
  ASSERT_TRUE(handedOn_.WaitFor(folder_ + "b.ts"));

  std::ofstream(folder_ + "a.ts", std::ios::binary | std::ios::app) << " and the rest";
  for (int i = 0; i < 3; ++i) ReadWholeFile(folder_ + "b.ts");
  ASSERT_TRUE(WaitUntil([&] { return handedOn_.Count(folder_ + "a.ts") == 2; }));
  WaitForQuiet("later.ts");
  EXPECT_EQ(handedOn_.Count(folder_ + "a.ts"), 2u);
  EXPECT_EQ(handedOn_.Count(folder_ + "b.ts"), 1u);
}

TEST_P(WatchMethodTest, ThousandsOfFilesFoundAndArrivingAreEachHandedOnOnce) {
  constexpr int kFiles = 3000;
  const auto write = [&](const char* prefix) {
    for (int i = 0; i < kFiles; ++i) WriteTextFile(folder_ + prefix + std::to_string(i) + ".ts", "data");
  };
  write("found-");
  TWatchFolderThread thread(folder_, handedOn_.Callback(), Timing());
  ASSERT_EQ(thread.Activate(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return handedOn_.Files().size() >= kFiles; }));
  write("arriving-");
  ASSERT_TRUE(WaitUntil([&] { return handedOn_.Files().size() >= 2 * kFiles; }));
  WaitForQuiet("zz-last.ts");

  std::vector<std::string> files = handedOn_.Files();
  ASSERT_EQ(files.size(), 2u * kFiles + 1);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end()) << "a file was handed on twice";
}

INSTANTIATE_TEST_SUITE_P(Methods, WatchMethodTest, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "KernelEvents" : "Scan"); });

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
