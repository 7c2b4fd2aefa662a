#include "platform/BinaryFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "TestSupport.h"

namespace {

class BinaryFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestFolder();
  }
  std::string Path(const std::string& name) const { return folder_ + name; }
  void WriteText(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }

  std::string folder_;
};

TEST_F(BinaryFileTest, ReadsStopShortOnlyAtTheEnd) {
  WriteText("ten", "0123456789");
  TBinaryFile file;
  ASSERT_TRUE(file.Open(Path("ten"), TFileMode::OpenRead));
  EXPECT_EQ(file.Size(), 10);
  char buffer[16] = {};
  EXPECT_EQ(file.ReadAt(4, buffer, 16), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.ReadAt(10, buffer, 4), 0);
  EXPECT_EQ(file.ReadAt(100, buffer, 4), 0);
  EXPECT_EQ(file.ReadAt(-1, buffer, 4), -1);
  EXPECT_EQ(file.ReadAt(0, buffer, -4), -1);
}

TEST_F(BinaryFileTest, SequentialAccessMovesThePosition) {
  TBinaryFile file;
  ASSERT_TRUE(file.Open(Path("seq"), TFileMode::CreateNew));
  ASSERT_TRUE(file.Write("abcdef", 6));
  EXPECT_EQ(file.Position(), 6);
  ASSERT_TRUE(file.Seek(2));
  ASSERT_TRUE(file.Write("XY", 2));
  ASSERT_TRUE(file.Seek(0));
  char buffer[6];
  EXPECT_EQ(file.Read(buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "abXYef");
  EXPECT_EQ(file.Position(), 6);
  EXPECT_FALSE(file.Seek(-1));
}

TEST_F(BinaryFileTest, OffsetsBeyondFourGigabytes) {
  TBinaryFile file;
  ASSERT_TRUE(file.Open(Path("sparse"), TFileMode::CreateNew));
  constexpr int64_t kFar = (int64_t{1} << 32) + 7;
  ASSERT_TRUE(file.WriteAt(kFar, "z", 1));
  EXPECT_EQ(file.Size(), kFar + 1);
  char byte = 0;
  EXPECT_EQ(file.ReadAt(kFar, &byte, 1), 1);
  EXPECT_EQ(byte, 'z');
}

TEST_F(BinaryFileTest, CreateNewRefusesAnExistingName) {
  WriteText("taken", "old");
  TBinaryFile file;
  EXPECT_FALSE(file.Open(Path("taken"), TFileMode::CreateNew));
  EXPECT_FALSE(file.LastError().empty());
  ASSERT_TRUE(file.Open(Path("taken"), TFileMode::CreateAlways));
  EXPECT_EQ(file.Size(), 0);
}

TEST_F(BinaryFileTest, OnlyRegularFilesOpen) {
  std::filesystem::create_directories(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  TBinaryFile file;
  // A FIFO without a writer would block a plain open: it must be refused at once.
  EXPECT_FALSE(file.Open(Path("fifo"), TFileMode::OpenRead));
  EXPECT_FALSE(file.Open(Path("folder"), TFileMode::OpenRead));
  EXPECT_FALSE(file.Open("/dev/null", TFileMode::OpenRead));
  EXPECT_FALSE(file.Open(Path("missing"), TFileMode::OpenRead));
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(BinaryFileTest, ExclusiveLockKeepsOtherLockersOut) {
  TBinaryFile owner;
  ASSERT_TRUE(owner.Open(Path("report"), TFileMode::CreateNew, TFileLock::Exclusive));
  ASSERT_TRUE(owner.Write("data", 4));

  TBinaryFile other;
  EXPECT_FALSE(other.Open(Path("report"), TFileMode::OpenRead, TFileLock::Shared));
  // Refused before truncating: the owner's data stays.
  EXPECT_FALSE(other.Open(Path("report"), TFileMode::CreateAlways, TFileLock::Exclusive));
  EXPECT_EQ(owner.Size(), 4);

  owner.Close();
  EXPECT_TRUE(other.Open(Path("report"), TFileMode::OpenRead, TFileLock::Shared));
}

TEST_F(BinaryFileTest, ClosedFileRefusesEveryAccess) {
  TBinaryFile file;
  char byte = 0;
  EXPECT_EQ(file.ReadAt(0, &byte, 1), -1);
  EXPECT_FALSE(file.WriteAt(0, &byte, 1));
  EXPECT_EQ(file.Size(), -1);
}

// ---------------------------------------------------------------------------
// Reads through a mapping

const int64_t kPage = ::sysconf(_SC_PAGESIZE);

std::string Pattern(int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// Cuts the file through a descriptor of its own, as another process would.
void CutFile(const std::string& path, int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// A file that another process cuts while it is mapped: a read that meets a
// page the file no longer holds answers from the file (short, as a plain
// read does), and never ends the program; within the last page that is
// left, the bytes past the new end read as zeros.
TEST_F(BinaryFileTest, MappedReadsOfAFileCutByAnotherProcessAnswerAsTheFileDoes) {
  const std::string original = Pattern(3 * kPage);
  struct Case {
    const char* name;
    int64_t cut;
    int64_t offset;
    int64_t count;
    int64_t read;
  };
  const Case cases[] = {
      {"before the cut", kPage + 10, 0, 16, 16},
      {"across the cut, within its last page", kPage + 10, kPage, 16, 16},
      {"after the cut, within its last page", kPage + 10, kPage + 10, 16, 16},
      {"in a page that is gone", kPage + 10, 2 * kPage, 16, 0},
      {"from the last page into a page that is gone", kPage + 10, kPage, 2 * kPage, 10},
      {"across a cut at a page boundary", kPage, kPage - 8, 16, 8},
      {"in a file cut to nothing", 0, 0, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("cut", original);
    TBinaryFile file;
    ASSERT_TRUE(file.Open(Path("cut"), TFileMode::OpenRead));
    ASSERT_TRUE(file.MapForReading(file.Size()));
    CutFile(Path("cut"), c.cut);

    std::string buffer(static_cast<size_t>(c.count), '\0');
    EXPECT_EQ(file.ReadAt(c.offset, buffer.data(), c.count), c.read);
    std::string expected = original.substr(static_cast<size_t>(c.offset),
                                           static_cast<size_t>(std::max<int64_t>(0, c.cut - c.offset)));
    expected.resize(static_cast<size_t>(c.count), '\0');
    EXPECT_EQ(buffer, expected);
  }
}

TEST_F(BinaryFileTest, MappedReadsFollowTheFileAsItGrowsAndShrinks) {
  TBinaryFile file;
  ASSERT_TRUE(file.Open(Path("growing"), TFileMode::CreateNew));
  const std::string bytes = Pattern(3 * kPage + 100);
  ASSERT_TRUE(file.WriteAt(0, bytes.data(), 100));
  ASSERT_TRUE(file.MapForReading(100));
  ASSERT_TRUE(file.WriteAt(100, bytes.data() + 100, 3 * kPage));
  const auto readAt = [&](int64_t offset, int64_t count) {
    std::string buffer(static_cast<size_t>(count), '\0');
    buffer.resize(static_cast<size_t>(std::max<int64_t>(0, file.ReadAt(offset, buffer.data(), count))));
    return buffer;
  };
  EXPECT_EQ(readAt(90, 20), bytes.substr(90, 20)) << "beyond the mapped start";
  ASSERT_TRUE(file.MapForReading(3 * kPage + 100));
  EXPECT_EQ(readAt(3 * kPage + 84, 16), bytes.substr(static_cast<size_t>(3 * kPage + 84), 16)) << "mapped anew";
  ASSERT_TRUE(file.WriteAt(kPage, "XYZ", 3));
  EXPECT_EQ(readAt(kPage - 1, 5), bytes.substr(static_cast<size_t>(kPage - 1), 1) + "XYZ" +
                                      bytes.substr(static_cast<size_t>(kPage + 3), 1))
      << "written over";
  ASSERT_TRUE(file.Truncate(50));
  EXPECT_EQ(readAt(40, 16), bytes.substr(40, 10)) << "cut by the file's own owner";
}

TEST_F(BinaryFileTest, WithoutAMappingReadsGoToTheFile) {
  WriteText("plain", Pattern(100));
  TBinaryFile file;
  EXPECT_FALSE(file.MapForReading(100)) << "not open";
  ASSERT_TRUE(file.Open(Path("plain"), TFileMode::OpenRead));
  EXPECT_FALSE(file.MapForReading(0));
  ASSERT_TRUE(file.MapForReading(100));
  EXPECT_FALSE(file.MapForReading(std::numeric_limits<int64_t>::max() / 2)) << "more than the address space";
  std::string buffer(16, '\0');
  EXPECT_EQ(file.ReadAt(90, buffer.data(), 16), 10);
  EXPECT_EQ(buffer.substr(0, 10), Pattern(100).substr(90));
}

// A file of one page that lives in memory only, so that the processes of the
// death tests below leave no file behind.
int NewMemoryFile() {
  const int fd = ::memfd_create("page", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, kPage) != 0) ::_exit(3);
  return fd;
}

// Touches a page of a mapping of its own whose file was cut: a bus error
// outside any guarded copy.
void TouchACutMapping() {
  const int fd = NewMemoryFile();
  auto* page = static_cast<volatile char*>(::mmap(nullptr, static_cast<size_t>(kPage), PROT_READ, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(4);
  (void)page[0];
}

void MapAFile() {
  TBinaryFile file;
  const std::string path = "/proc/self/fd/" + std::to_string(NewMemoryFile());
  if (!file.Open(path, TFileMode::OpenRead) || !file.MapForReading(kPage)) ::_exit(5);
}

extern "C" void ExitOnBusError(int) { ::_exit(42); }

// The guard takes only the bus errors of its own copies: any other goes to
// the handler that was there before it, or ends the program as it would have.
// (Each death test runs in a fresh process, so the guard's handler is
// installed after the test's.)
TEST(BinaryFileMappingTest, BusErrorsOutsideAGuardedCopyGoWhereTheyWentBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::signal(SIGBUS, ExitOnBusError);
        MapAFile();
        TouchACutMapping();
      },
      testing::ExitedWithCode(42), "");
  EXPECT_DEATH(
      {
        MapAFile();
        TouchACutMapping();
      },
      "");
}

}  // namespace
