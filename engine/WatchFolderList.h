#pragma once
// The watch folders of the manager, each with its watch thread, in the
// order they were added. Every access takes the list's lock; it is taken
// before a watch thread's own poll lock (Reset waits for a poll under way).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/WatchFolderUtils.h"
#include "platform/Sync.h"

class TWatchFolderList {
 public:
  enum class TAddResult { Added, InvalidFolder, AlreadyWatched };

  // Every thread hands its new files to `newFile`.
  TWatchFolderList(TWatchFolderCallback newFile, TWatchFolderTiming timing);
  // Stops and frees every thread.
  ~TWatchFolderList();
  TWatchFolderList(const TWatchFolderList&) = delete;
  TWatchFolderList& operator=(const TWatchFolderList&) = delete;

  // An empty name is refused (it would stand for no folder, or the root),
  // and so is a folder already watched under any spelling, whose files
  // would all be validated twice.
  TAddResult Add(const std::string& folder);
  // False for an index not below the count.
  bool Remove(uint32_t index);
  void Clear();
  int32_t Count();
  // The folder as it was added; false for an index not below the count.
  bool Folder(uint32_t index, std::string& folder);

  void Activate();
  void Deactivate();
  // Each thread refuses while it is active.
  void Reset();

 private:
  struct TWatchFolder {
    std::string Folder;  // as it was added
    std::unique_ptr<TWatchFolderThread> Thread;
  };

  bool IsWatched(const std::string& folder) const;
  template <class Call>
  void ForEachThread(Call&& call);

  const TWatchFolderCallback newFile_;
  const TWatchFolderTiming timing_;
  TCriticalSection WatchListLock;
  std::vector<TWatchFolder> WatchFolders;
};
