/*
 * Keeps the watched folders and ties each watch thread's life to its entry: adding a folder
 * creates the thread, erasing the entry destroys and so joins it. These joins happen under
 * WatchListLock, so the new-file callback must not wait for that lock, or neither side could go
 * on.
 */
#include "engine/WatchFolderList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// One spelling per folder, so that the same folder named twice is seen.
std::string NormalisedFolder(const std::string& folder) {
  std::error_code error;
  // A folder that does not exist yet is accepted too, and links are resolved in the part that
  // does: "/a/../b/" and "/b" both give "/b". The root keeps its slash.
  std::string normal = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error).string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

TWatchFolderList::TWatchFolderList(TWatchFolderCallback newFile, TWatchFolderTiming timing)
    : newFile_(std::move(newFile)), timing_(timing) {}

TWatchFolderList::~TWatchFolderList() { Clear(); }

// The caller must hold WatchListLock; Add keeps it from this check to the append, so two calls
// cannot both add one folder.
bool TWatchFolderList::IsWatched(const std::string& folder) const {
  const std::string normal = NormalisedFolder(folder);
  return std::ranges::any_of(WatchFolders,
                             [&](const TWatchFolder& watched) { return NormalisedFolder(watched.Folder) == normal; });
}

TWatchFolderList::TAddResult TWatchFolderList::Add(const std::string& folder) {
  if (folder.empty()) return TAddResult::InvalidFolder;
  TLockGuard guard(WatchListLock);
  if (IsWatched(folder)) return TAddResult::AlreadyWatched;
  WatchFolders.push_back(TWatchFolder{folder, std::make_unique<TWatchFolderThread>(folder, newFile_, timing_)});
  return TAddResult::Added;
}

bool TWatchFolderList::Remove(uint32_t index) {
  TLockGuard guard(WatchListLock);
  if (index >= WatchFolders.size()) return false;
  // Waits for a poll under way to end; later folders then move down by one index.
  WatchFolders.erase(WatchFolders.begin() + index);
  return true;
}

void TWatchFolderList::Clear() {
  TLockGuard guard(WatchListLock);
  WatchFolders.clear();
}

int32_t TWatchFolderList::Count() {
  TLockGuard guard(WatchListLock);
  return static_cast<int32_t>(WatchFolders.size());
}

bool TWatchFolderList::Folder(uint32_t index, std::string& folder) {
  TLockGuard guard(WatchListLock);
  if (index >= WatchFolders.size()) return false;
  folder = WatchFolders[index].Folder;
  return true;
}

template <class Call>
void TWatchFolderList::ForEachThread(Call&& call) {
  TLockGuard guard(WatchListLock);
  for (TWatchFolder& watched : WatchFolders) call(*watched.Thread);
}

void TWatchFolderList::Activate() {
  ForEachThread([](TWatchFolderThread& thread) { thread.Activate(); });
}

void TWatchFolderList::Deactivate() {
  // Only clears the thread's flag without waiting, so a poll under way may still hand on files
  // after this returns.
  ForEachThread([](TWatchFolderThread& thread) { thread.Deactivate(); });
}

void TWatchFolderList::Reset() {
  // The results are dropped: a thread that refuses keeps its files, and the others are still
  // reset.
  ForEachThread([](TWatchFolderThread& thread) { thread.Reset(); });
}
