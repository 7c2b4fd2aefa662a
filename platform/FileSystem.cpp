#include "FileSystem.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

std::vector<std::filesystem::directory_entry> ListFolderEntries(const std::string& folder) {
  std::vector<std::filesystem::directory_entry> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) entries.push_back(*it);
  // Every path is the folder's followed by the name: the paths sort as the names do.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().native() < b.path().native(); });
  return entries;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : ListFolderEntries(folder)) {
    std::string name = entry.path().filename().string();
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) names.push_back(std::move(name));
  }
  return names;
}

std::string IncludeTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool IsExistingFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}
