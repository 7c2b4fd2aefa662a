#include "app/ListFile.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/VantorixUtils.h"
#include "platform/BinaryFile.h"
#include "platform/Guid.h"
#include "platform/TextLineReader.h"

namespace {

// A longer line is cut: no path is this long.
constexpr size_t kMaxLineLength = 64 * 1024;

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
  TTextLineReader reader(file, kMaxLineLength);
  const std::optional<TTextLine> first = reader.Next();
  if (reader.Failed()) return TListFileRead::CannotRead;
  if (!first || !IsMarker(first->Text, marker)) return TListFileRead::WrongMarker;
  while (std::optional<TTextLine> line = reader.Next()) addEntry(TakeFirstField(line->Text));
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
