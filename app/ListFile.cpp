#include "app/ListFile.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/VantorixUtils.h"
#include "platform/BinaryFile.h"
#include "platform/Guid.h"

namespace {

// A line is cut here: no path is this long, and a file without line ends
// costs no more memory than one such line.
constexpr size_t kMaxLineLength = 64 * 1024;
constexpr int64_t kChunkSize = 64 * 1024;

// Splits a file into lines ended by LF (a CR before it is dropped) through a
// fixed-size buffer.
class TListLineReader {
 public:
  explicit TListLineReader(TBinaryFile& file) : file_(file) {}

  // The next line; nullopt at the end of the file or when reading failed
  // (Failed() tells which).
  std::optional<std::string> Next() {
    std::string line;
    bool any = false;
    for (;;) {
      if (next_ == chunk_.size() && !Fill()) break;
      any = true;
      const char c = chunk_[next_++];
      if (c == '\n') break;
      if (line.size() < kMaxLineLength) line.push_back(c);
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  bool Failed() const { return failed_; }

 private:
  bool Fill() {
    chunk_.resize(kChunkSize);
    const int64_t read = file_.Read(chunk_.data(), kChunkSize);
    failed_ = read < 0;
    chunk_.resize(read > 0 ? static_cast<size_t>(read) : 0);
    next_ = 0;
    return read > 0;
  }

  TBinaryFile& file_;
  std::string chunk_;
  size_t next_ = 0;
  bool failed_ = false;
};

bool IsMarker(const std::string& line, const char* marker) {
  const std::optional<GUID> found = GuidFromString(line);
  return found && found == GuidFromString(marker);
}

std::string ListFileText(const char* marker, const std::vector<std::string>& entries) {
  std::string text = std::string(marker) + "\r\n";
  for (const std::string& entry : entries) text.append(entry).append(";\r\n");
  return text;
}

}  // namespace

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  std::filesystem::path path(fileName);
  path.replace_extension(ext);
  return path.string();
}

TListFileRead ReadListFile(const std::string& fileName, const char* marker,
                           const std::function<void(const std::string& entry)>& addEntry) {
  TBinaryFile file;
  if (!file.Open(fileName, TFileMode::OpenRead)) return TListFileRead::CannotRead;
  TListLineReader reader(file);
  const std::optional<std::string> first = reader.Next();
  if (reader.Failed()) return TListFileRead::CannotRead;
  if (!first || !IsMarker(*first, marker)) return TListFileRead::WrongMarker;
  while (std::optional<std::string> line = reader.Next()) addEntry(TakeFirstField(*line));
  return reader.Failed() ? TListFileRead::CannotRead : TListFileRead::Ok;
}

std::string TemporarySiblingName(const std::string& fileName) {
  const std::filesystem::path path(fileName);
  return (path.parent_path() / ("." + path.filename().string() + "." + GuidToString(CreateGuid()) + ".tmp")).string();
}

bool ReplaceWithTemporary(const std::string& temporaryName, const std::string& fileName) {
  if (std::rename(temporaryName.c_str(), fileName.c_str()) == 0) return true;
  std::error_code ignored;
  std::filesystem::remove(temporaryName, ignored);
  return false;
}

TListFileWrite WriteListFile(const std::string& fileName, const char* marker, const std::vector<std::string>& entries) {
  const std::string temporaryName = TemporarySiblingName(fileName);
  TBinaryFile file;
  if (!file.Open(temporaryName, TFileMode::CreateNew)) return TListFileWrite::CannotCreate;
  const std::string text = ListFileText(marker, entries);
  const bool written = file.Write(text.data(), static_cast<int64_t>(text.size()));
  file.Close();
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(temporaryName, ignored);
    return TListFileWrite::CannotWrite;
  }
  return ReplaceWithTemporary(temporaryName, fileName) ? TListFileWrite::Ok : TListFileWrite::CannotReplace;
}
