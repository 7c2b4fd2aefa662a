#pragma once
// Folder listings, sorted by name so that every order built on them (module
// indexes, folder scans) is the same on every run.

#include <filesystem>
#include <string>
#include <vector>

// Names (not paths) of the entries of `folder` whose name matches the
// shell pattern `pattern` ("*.vxl"), letter case ignored as the Windows
// file system does. Folders are listed too. An unreadable or missing
// folder lists nothing.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern);

// Every entry of `folder`, in name order. Each entry knows its own type as the
// listing gave it (symbolic links as links), so that asking it costs no look
// at the file where the file system lists types. An unreadable or missing
// folder lists nothing.
std::vector<std::filesystem::directory_entry> ListFolderEntries(const std::string& folder);

// Queries that never throw: a path that cannot be examined answers false.
bool FileExists(const std::string& path);  // any kind of entry
bool IsRegularFile(const std::string& path);
bool IsExistingFolder(const std::string& path);

// `folder` with a "/" appended unless it already ends in one (or is empty).
std::string IncludeTrailingSlash(std::string folder);
