/*
 * Checks how list files are written to disk and read back, and how a path gets its new extension.
 * WriteListFile puts a marker line in front of the entries, and ReadListFile hands the entries to
 * a callback once the first line matches the marker it is given. The tests compare raw bytes as
 * well as parsed entries, so a format change made in both functions still shows. The failure tests
 * look at the result code and at the folder, since a failed write must leave the old list in
 * place.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "app/ListFile.h"
#include "engine/WatchFolderUtils.h"

namespace {

// A file that cannot be opened yields an empty string, so a comparison with expected content fails
// instead of throwing.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next call reads it.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Collects what the callback receives, in order, and passes the result code out if the caller
// gives a place for it.
std::vector<std::string> ReadEntries(const std::string& path, const char* marker, TListFileRead* result = nullptr) {
  std::vector<std::string> entries;
  const TListFileRead read = ReadListFile(path, marker, [&](const std::string& entry) { entries.push_back(entry); });
  if (result) *result = read;
  return entries;
}

// directory_iterator promises no order, so the names are sorted before they are compared with a
// fixed list.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ChangeFileExt, ReplacesTheExtensionOfTheLastComponentOnly) {
  // In /lists.d/media the dot belongs to a folder, so .bls is appended; in media.old.txt the last
  // suffix alone is swapped.
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"/lists/media.txt", "/lists/media.bls"},         {"/lists/media", "/lists/media.bls"},
      {"/lists/media.bls", "/lists/media.bls"},         {"/lists.d/media", "/lists.d/media.bls"},
      {"/lists/media.old.txt", "/lists/media.old.bls"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChangeFileExt(c.name, ".bls"), c.expected) << c.name;
}

TEST(ListFile, IsWrittenByteForByteAndReadBack) {
  const std::string folder = TestFolder();
  // Both passes use the same path, so the second one also covers replacing a list that already
  // exists.
  for (const char* marker : {BatchListFileMarker, WatchFolderListFileMarker}) {
    const std::string path = folder + "list";
    const std::vector<std::string> entries{"/media/a.ts", "/media/with space/b.stl", "/media/c"};
    ASSERT_EQ(WriteListFile(path, marker, entries), TListFileWrite::Ok);
    EXPECT_EQ(ReadBytes(path), std::string(marker) + "\r\n/media/a.ts;\r\n/media/with space/b.stl;\r\n/media/c;\r\n");
    EXPECT_EQ(ReadEntries(path, marker), entries);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"list"}) << "no temporary file is left behind";
  }
}

TEST(ListFile, TakesTheMarkerAsAGuidAndRefusesAnyOther) {
  const std::string path = TestFolder() + "list.wls";
  // The two accepted lines differ in letter case alone, while missing braces or a trailing space
  // are enough for a refusal.
  const struct {
    std::string firstLine;
    TListFileRead expected;
  } cases[] = {
      {"{5DC39443-EF8C-4C86-B3FF-24121E6A6476}", TListFileRead::Ok},
      {"{5dc39443-ef8c-4c86-b3ff-24121e6a6476}", TListFileRead::Ok},
      {BatchListFileMarker, TListFileRead::WrongMarker},
      {"5DC39443-EF8C-4C86-B3FF-24121E6A6476", TListFileRead::WrongMarker},
      {"{5DC39443-EF8C-4C86-B3FF-24121E6A6476} ", TListFileRead::WrongMarker},
      {"", TListFileRead::WrongMarker},
  };
  for (const auto& c : cases) {
    WriteBytes(path, c.firstLine + "\r\n/watched/;\r\n");
    TListFileRead read = TListFileRead::Ok;
    const std::vector<std::string> entries = ReadEntries(path, WatchFolderListFileMarker, &read);
    EXPECT_EQ(read, c.expected) << c.firstLine;
    // After a wrong marker the callback must not run, even though a well-formed entry follows it.
    EXPECT_EQ(entries.size(), c.expected == TListFileRead::Ok ? 1u : 0u) << c.firstLine;
  }
  std::filesystem::remove(path);
  TListFileRead read = TListFileRead::Ok;
  EXPECT_TRUE(ReadEntries(path, WatchFolderListFileMarker, &read).empty());
  EXPECT_EQ(read, TListFileRead::CannotRead);
}

TEST(ListFile, TakesTheTextBeforeTheFirstSeparatorOfEveryLine) {
  const std::string path = TestFolder() + "list.bls";
  // A blank line counts as an empty entry, and the last two lines show that a bare \n and a
  // missing line end are accepted as well.
  WriteBytes(path, std::string(BatchListFileMarker) + "\r\n/a;\r\n/b\r\n/c;rest;more\r\n\r\n/d;\n/e;");
  EXPECT_EQ(ReadEntries(path, BatchListFileMarker), (std::vector<std::string>{"/a", "/b", "/c", "", "/d", "/e"}));
}

TEST(ListFile, AnEndlessLineCostsABoundedEntry) {
  const std::string path = TestFolder() + "list.bls";
  // 1 << 20 is 1,048,576 characters without a separator; they must come back as one shortened
  // entry, not as several pieces.
  WriteBytes(path, std::string(BatchListFileMarker) + "\r\n" + std::string(1 << 20, 'x'));
  const std::vector<std::string> entries = ReadEntries(path, BatchListFileMarker);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_LT(entries[0].size(), 1u << 20);
}

// Each failure leaves the old list as it was and no temporary file.
TEST(ListFile, AFailedWriteLeavesTheOldListWhole) {
  const std::string folder = TestFolder();
  const std::string old = std::string(BatchListFileMarker) + "\r\n/old;\r\n";
  // One entry of 4096 characters is more than the 1024 bytes allowed further down, so the write
  // cannot be completed.
  const std::vector<std::string> entries{std::string(4096, 'n')};

  EXPECT_EQ(WriteListFile(folder + "missing/list.bls", BatchListFileMarker, entries), TListFileWrite::CannotCreate);

  // A folder that is not empty occupies the target name, so the new file cannot take its place,
  // and the folder's content must survive.
  std::filesystem::create_directories(folder + "taken.bls/inside");
  EXPECT_EQ(WriteListFile(folder + "taken.bls", BatchListFileMarker, entries), TListFileWrite::CannotReplace);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "taken.bls/inside"));

  // A file size limit makes the write itself fail.
  WriteBytes(folder + "list.bls", old);
  // Going over the limit raises SIGXFSZ, which ends the process by default; once it is ignored,
  // the write returns an error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // The soft limit alone is lowered, because a process may raise it again up to the unchanged hard
  // limit.
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  const TListFileWrite written = WriteListFile(folder + "list.bls", BatchListFileMarker, entries);
  // The limit holds for the whole process, so it is lifted before the checks, whose own output
  // could otherwise be cut off.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(written, TListFileWrite::CannotWrite);
  EXPECT_EQ(ReadBytes(folder + "list.bls"), old);

  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"list.bls", "taken.bls"}));
}

}  // namespace
