// Watch folders: the open-file test, the batch-list file readers, the
// polling thread and the manager's watch-folder list.

#include "engine/WatchFolderUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
TEST(FolderEventsTest, WritesClosesAndMovesAreToldAndReadsAreNot) {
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
                      {TFolderEventKind::Modified, "new.ts"},
                      {TFolderEventKind::ClosedAfterWriting, "new.ts"},
                      {TFolderEventKind::MovedIn, "moved.ts"},
                      {TFolderEventKind::Removed, "new.ts"},
                  }));
  EXPECT_TRUE(events.Take().empty());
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

// A folder the kernel gives no watch for (here one that is not there yet
// when it is armed; the kernel's limit of watches does the same) is
// scanned as before, and says so.
TEST(WatchFolderWithoutEventsTest, FolderIsScannedWhenTheKernelGivesNoWatch) {
  const std::string folder = TestFolder() + "later/";
  TLineCapture lines;
  THandedOn handedOn;
  TWatchFolderThread thread(folder, handedOn.Callback(), {std::chrono::milliseconds(5), std::chrono::milliseconds(0)});
  ASSERT_EQ(thread.Activate(), S_OK);
  ASSERT_TRUE(lines.WaitFor("rqx: Error in TWatchFolderThread.Execute - no file events for " + folder +
                            " (No such file or directory), the folder is scanned."));
  std::filesystem::create_directory(folder);
  WriteTextFile(folder + "a.ts", "data");
  ASSERT_TRUE(handedOn.WaitFor(folder + "a.ts"));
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

TEST_F(WatchedFilesTest, FileCreatedEmptyIsHeldUntilClosedAndLinksAreNot) {
  WriteTextFile(folder_ + "elsewhere.ts", "whole");
  std::ofstream writer(file_, std::ios::binary);  // a writer that stalls before its first byte
  Apply(TFolderEventKind::Created, "a.ts");
  std::filesystem::create_hard_link(folder_ + "elsewhere.ts", folder_ + "hard.ts");
  Apply(TFolderEventKind::Created, "hard.ts");
  std::filesystem::create_symlink(folder_ + "elsewhere.ts", folder_ + "soft.ts");
  Apply(TFolderEventKind::Created, "soft.ts");
  EXPECT_EQ(Settle(), (std::vector<std::string>{"hard.ts", "soft.ts"}));
  writer.close();
  Apply(TFolderEventKind::ClosedAfterWriting, "a.ts");
  EXPECT_EQ(Settle(), justA_);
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
// becomes an unprivileged user before it creates the file, writes part of
// it, pauses longer than the settle time and finishes. Run as root, the
// read lease sees that writer; an ordinary user's open test does not (the
// lease is refused for another user's file and /proc hides its
// descriptors), which the blind test stands for. Either way only the
// kernel's events or the lease may hold the file: it is handed on once,
// after the close, whole.
class OtherUserWriterTest : public testing::TestWithParam<std::pair<const char*, TFileOpenTest>> {
 protected:
  static constexpr uid_t kWriter = 65534;  // nobody
  static constexpr int64_t kPart = 20000;
  static constexpr int64_t kWhole = 215260;

  // Runs in the child after fork: only calls that are safe there. The
  // folder is reached through a descriptor opened before the privileges
  // went, so that the folders above it need not let the writer in.
  [[noreturn]] static void Write(int folder, int commands, int progress) {
    char command = 0;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kWriter) != 0 || ::setuid(kWriter) != 0) ::_exit(2);
    if (::read(commands, &command, 1) != 1) ::_exit(7);  // until the folder is armed
    const int file = ::openat(folder, "upload.ts", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (file < 0) ::_exit(3);
    static char bytes[kWhole];
    for (char& byte : bytes) byte = 'G';
    if (::write(file, bytes, kPart) != kPart || ::write(progress, "p", 1) != 1) ::_exit(4);
    if (::read(commands, &command, 1) != 1) ::_exit(5);  // the pause
    if (::write(file, bytes + kPart, kWhole - kPart) != kWhole - kPart || ::close(file) != 0) ::_exit(6);
    ::_exit(0);
  }

  const std::string folder_ = TestFolder();
  std::mutex mutex_;
  std::vector<std::pair<std::string, int64_t>> handedOn_;
};

TEST_P(OtherUserWriterTest, FileIsHandedOnOnceAfterItsWriterClosedItWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "writing as another user needs root (as in CI)";
  ASSERT_EQ(::chown(folder_.c_str(), kWriter, kWriter), 0);
  const int folder = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int commands[2];
  int progress[2];
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
  WriteTextFile(folder_ + "armed.ts", "");

  // Before any thread of this test starts: the child only makes system calls.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) Write(folder, commands[0], progress[1]);
  const auto finish = [&] {
    ::close(commands[1]);
    int status = -1;
    ::waitpid(writer, &status, 0);
    return status;
  };

  const std::string upload = folder_ + "upload.ts";
  TWatchFolderThread thread(
      folder_,
      [this](const std::string& fileName) {
        std::lock_guard guard(mutex_);
        handedOn_.emplace_back(fileName, static_cast<int64_t>(std::filesystem::file_size(fileName)));
      },
      {std::chrono::milliseconds(5), std::chrono::milliseconds(50)}, GetParam().second);
  const auto count = [&](const std::string& fileName) {
    std::lock_guard guard(mutex_);
    return std::ranges::count_if(handedOn_, [&](const auto& each) { return each.first == fileName; });
  };
  const auto waitFor = [&](const std::string& fileName) { return WaitUntil([&] { return count(fileName) > 0; }); };
  ASSERT_EQ(thread.Activate(), S_OK);
  ASSERT_TRUE(waitFor(folder_ + "armed.ts"));  // the folder is armed: the upload arrives while it is watched

  char done = 0;
  ASSERT_EQ(::write(commands[1], "g", 1), 1);
  ASSERT_EQ(::read(progress[0], &done, 1), 1) << "the writer failed: " << finish();
  // paused.ts settles a settle time after the part was written, at a poll
  // that would have handed on the part too.
  WriteTextFile(folder_ + "paused.ts", "");
  ASSERT_TRUE(waitFor(folder_ + "paused.ts"));
  EXPECT_EQ(count(upload), 0);

  ASSERT_EQ(::write(commands[1], "c", 1), 1);
  ASSERT_EQ(finish(), 0);
  ASSERT_TRUE(waitFor(upload));
  WriteTextFile(folder_ + "later.ts", "");
  ASSERT_TRUE(waitFor(folder_ + "later.ts"));
  {
    std::lock_guard guard(mutex_);
    EXPECT_EQ(std::ranges::count(handedOn_, std::make_pair(upload, kWhole)), 1);
  }
  EXPECT_EQ(count(upload), 1);
  struct stat info {};
  ASSERT_EQ(::stat(upload.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kWriter);
  ::close(folder);
  ::close(progress[0]);
  ::close(progress[1]);
  ::close(commands[0]);
}

INSTANTIATE_TEST_SUITE_P(OpenTests, OtherUserWriterTest,
                         testing::Values(std::make_pair("LeaseAndProcessScan", TFileOpenTest(IsFileOpen)),
                                         std::make_pair("BlindToOtherUsers",
                                                        TFileOpenTest([](const std::string&) { return false; }))),
                         [](const auto& info) { return std::string(info.param.first); });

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
