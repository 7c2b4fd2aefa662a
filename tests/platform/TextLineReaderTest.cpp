/*
 * Runs the line reader over real files and compares the lines it gives with a table of expected
 * pairs of text and cut flag. ReadAll drains a reader, after which the tests ask Failed() whether
 * the end came from the data or from an error. Read errors are produced with a memory mapping that
 * is longer than its file and is read back as a file. In both tests one more Next() has to give
 * nothing, so a reader that has stopped stays stopped.
 */
#include "platform/TextLineReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace {

using TLines = std::vector<std::pair<std::string, bool>>;  // text, cut

// Every line the reader gives until it stops.
TLines ReadAll(TTextLineReader& reader) {
  // An empty result ends the loop both at the end of the data and after a failed read; the caller
  // has to ask Failed() which it was.
  TLines lines;
  while (const std::optional<TTextLine> line = reader.Next()) lines.emplace_back(line->Text, line->Cut);
  return lines;
}

TEST(TextLineReader, SplitsBoundsAndCutsLines) {
  constexpr int64_t kChunk = TTextLineReader::kChunkSize;
  // Ten bytes longer than one chunk, so the line has to be put together from two reads.
  const std::string chunkLong(kChunk + 10, 'x');
  // With a bound of 4, "abcdef" comes out as "abcd" marked cut, and its rest "ef" is dropped up to
  // the line end, so the next line is "z". The line end does not count towards the bound: "abcd"
  // fits.
  const struct {
    const char* name;
    std::string text;
    size_t maxLineLength;
    // How many bytes of the file to read. Five bytes of "abcd\r\n" stop between CR and LF, so
    // "abcd" counts as cut; a prefix of 100 on a two-byte file cuts nothing.
    int64_t prefixLength;
    TLines expected;
  } cases[] = {
      {"CR LF", "a\r\nbb\r\n", 8, TTextLineReader::kWholeFile, {{"a", false}, {"bb", false}}},
      {"LF", "a\nbb\n", 8, TTextLineReader::kWholeFile, {{"a", false}, {"bb", false}}},
      {"last line without end", "a\r\nlast", 8, TTextLineReader::kWholeFile, {{"a", false}, {"last", false}}},
      {"CR ending the last line", "a\r", 8, TTextLineReader::kWholeFile, {{"a", false}}},
      {"CR inside a line", "a\rb\r\n", 8, TTextLineReader::kWholeFile, {{"a\rb", false}}},
      {"empty lines", "\r\n\n\r\nx", 8, TTextLineReader::kWholeFile,
       {{"", false}, {"", false}, {"", false}, {"x", false}}},
      {"empty file", "", 8, TTextLineReader::kWholeFile, {}},
      {"line at the bound", "abcd\r\nz", 4, TTextLineReader::kWholeFile, {{"abcd", false}, {"z", false}}},
      {"line over the bound", "abcdef\r\nz\r\n", 4, TTextLineReader::kWholeFile, {{"abcd", true}, {"z", false}}},
      {"line one over the bound", "abcde\r\n", 4, TTextLineReader::kWholeFile, {{"abcd", true}}},
      {"CR at the bound of a cut line", "abc\rXYZ\n", 4, TTextLineReader::kWholeFile, {{"abc\r", true}}},
      {"last line over the bound", "abcdefgh", 4, TTextLineReader::kWholeFile, {{"abcd", true}}},
      {"no room at all", "x\n\n", 0, TTextLineReader::kWholeFile, {{"", true}, {"", false}}},
      {"line longer than a read", chunkLong + "\r\ny", 2 * kChunk, TTextLineReader::kWholeFile,
       {{chunkLong, false}, {"y", false}}},
      {"CR LF split between reads", std::string(kChunk - 1, 'a') + "\r\nb", 2 * kChunk, TTextLineReader::kWholeFile,
       {{std::string(kChunk - 1, 'a'), false}, {"b", false}}},
      {"endless line", std::string(4 * kChunk, 'e'), 6, TTextLineReader::kWholeFile, {{"eeeeee", true}}},
      {"prefix ending with a line end", "abcd\r\nefg", 8, 6, {{"abcd", false}}},
      {"prefix ending inside a line", "abcd\r\n", 8, 5, {{"abcd", true}}},
      {"prefix longer than the file", "ab", 8, 100, {{"ab", false}}},
      {"empty prefix", "ab\r\n", 8, 0, {}},
  };
  const std::string path = TestFolder() + "lines.txt";
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    TBinaryFile file;
    ASSERT_TRUE(file.Open(path, TFileMode::OpenRead)) << file.LastError();
    TTextLineReader reader(file, c.maxLineLength, c.prefixLength);
    EXPECT_EQ(ReadAll(reader), c.expected) << c.name;
    EXPECT_FALSE(reader.Failed()) << c.name;
    EXPECT_FALSE(reader.Next()) << c.name << ": the end stays the end";
  }
}

// A file's bytes mapped into memory with one page more than the file
// holds: reading the process's own memory through /proc/self/mem (a regular
// file) then gives the file's bytes up to the end of the file and fails
// beyond it, where the extra page faults, as a failing disk would.
class TMappedFileWithFaultingTail {
 public:
  // The text should fill whole pages. Otherwise the rest of its last page would read as zeros
  // before the fault comes.
  TMappedFileWithFaultingTail(const std::string& path, const std::string& text)
      : length_(text.size() + static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // A mapping outlives its descriptor, so the file can be closed straight away.
    address_ = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
  }
  ~TMappedFileWithFaultingTail() {
    if (address_ != MAP_FAILED) ::munmap(address_, length_);
  }
  // A copy would unmap the same range a second time.
  TMappedFileWithFaultingTail(const TMappedFileWithFaultingTail&) = delete;
  TMappedFileWithFaultingTail& operator=(const TMappedFileWithFaultingTail&) = delete;

  bool Mapped() const { return address_ != MAP_FAILED; }
  int64_t Address() const { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(address_)); }

 private:
  const size_t length_;
  // The value mmap itself returns on failure, so one test covers a failed open and a failed
  // mapping.
  void* address_ = MAP_FAILED;
};

// A read error ends the lines for good and is told apart from the end of
// the file; the line it interrupts is not handed out in part.
TEST(TextLineReader, ReadErrorEndsTheLinesAndSaysSo) {
  constexpr int64_t kChunk = TTextLineReader::kChunkSize;  // a whole number of pages
  // "whole\r\n" takes 7 bytes, so the text is exactly one chunk long and the second read starts at
  // the faulting page.
  const std::string text = "whole\r\n" + std::string(kChunk - 7, 'p');
  const TMappedFileWithFaultingTail mapped(TestFolder() + "mapped", text);
  ASSERT_TRUE(mapped.Mapped());
  const struct {
    const char* name;
    int64_t start;  // from the start of the mapping
    TLines expected;
  } cases[] = {
      {"error inside a line", 0, {{"whole", false}}},
      {"error at the first read", kChunk, {}},
  };
  for (const auto& c : cases) {
    TBinaryFile memory;
    ASSERT_TRUE(memory.Open("/proc/self/mem", TFileMode::OpenRead)) << memory.LastError();
    // In this file an offset is a memory address, and the reader starts from the current position.
    ASSERT_TRUE(memory.Seek(mapped.Address() + c.start));
    // The run of 'p' is longer than 64, yet it is not handed out as a cut line, because the read
    // fails before its end is found.
    TTextLineReader reader(memory, 64);
    EXPECT_EQ(ReadAll(reader), c.expected) << c.name;
    EXPECT_TRUE(reader.Failed()) << c.name;
    EXPECT_FALSE(reader.LastError().empty()) << c.name;
    EXPECT_FALSE(reader.Next()) << c.name << ": no line after a failed read";
    EXPECT_TRUE(reader.Failed()) << c.name;
  }
}

}  // namespace
