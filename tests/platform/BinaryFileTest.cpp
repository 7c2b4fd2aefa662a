#include "platform/BinaryFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
