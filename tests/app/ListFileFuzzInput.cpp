// The list-file fuzz input: the bytes as a ".bls" file, read as a batch list
// and as a watch-folder list by the main window's reader, tested and loaded
// as a batch-list file dropped into a watch folder.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "app/ListFile.h"
#include "engine/WatchFolderUtils.h"

namespace {

// The main window's reader takes lines up to this long.
constexpr size_t kLongestEntry = 64 * 1024;

bool IsEntry(const std::string& entry) {
  return entry.size() <= kLongestEntry && entry.find_first_of(";\n") == std::string::npos;
}

struct TListRead {
  TListFileRead Result = TListFileRead::CannotRead;
  std::vector<std::string> Entries;
};

TListRead ReadList(const std::string& fileName, const char* marker) {
  TListRead read;
  read.Result = ReadListFile(fileName, marker, [&](const std::string& entry) { read.Entries.push_back(entry); });
  return read;
}

// A readable file is either a list with one entry per further line or
// refused whole.
bool ListReadHolds(const TListRead& read, size_t lineEnds) {
  if (read.Result == TListFileRead::CannotRead) return false;
  if (read.Result == TListFileRead::WrongMarker) return read.Entries.empty();
  return read.Entries.size() <= lineEnds && std::all_of(read.Entries.begin(), read.Entries.end(), IsEntry);
}

// The paths a watch folder hands on for a dropped batch-list file.
std::vector<std::string> LoadBatchList(const std::string& fileName) {
  static std::vector<std::string> handedOn;
  static TWatchFolderThread watchFolder(std::filesystem::path(fileName).parent_path().string(),
                                        [](const std::string& path) { handedOn.push_back(path); });
  handedOn.clear();
  watchFolder.LoadBLSFile(fileName);
  return handedOn;
}

// The watch folder takes a batch list only where the main window does, and
// hands on at most its entries, each a complete path taken from the list's
// folder when relative.
bool BatchListLoadHolds(const std::string& fileName, const TListRead& batchList) {
  if (IsBLSFile(fileName) && batchList.Result != TListFileRead::Ok) return false;
  const std::vector<std::string> paths = LoadBatchList(fileName);
  if (paths.empty()) return true;
  if (batchList.Result != TListFileRead::Ok || paths.size() > batchList.Entries.size()) return false;
  return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) {
    return IsEntry(path) && path.starts_with('/');
  });
}

}  // namespace

bool CheckFuzzInput(const uint8_t* data, size_t size) {
  const TQuietDebugOutput quiet;
  const std::string fileName = WriteFuzzInputFile("input.bls", data, size);
  const auto lineEnds = static_cast<size_t>(std::count(data, data + size, '\n'));
  const TListRead batchList = ReadList(fileName, BatchListFileMarker);
  const TListRead watchFolderList = ReadList(fileName, WatchFolderListFileMarker);
  return ListReadHolds(batchList, lineEnds) && ListReadHolds(watchFolderList, lineEnds) &&
         BatchListLoadHolds(fileName, batchList);
}
