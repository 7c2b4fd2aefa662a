#pragma once
// What the kernel tells about the files of one folder (inotify): which
// files are created, written, closed after writing or moved in. The kernel
// reports the writes of every process of this machine, whatever its user,
// without privilege; writers on other machines of a network file system
// give no events at all.

#include <cstdint>
#include <string>
#include <vector>

enum class TFolderEventKind {
  Created,             // a new entry: a writer may be about to fill it
  Modified,            // written
  ClosedAfterWriting,  // a writer closed it
  MovedIn,             // renamed into the folder, complete
  AttributesChanged,   // its modification time or another attribute was set
  Removed,             // deleted, or renamed out of the folder
  Overflow,            // the kernel dropped events: what happened meanwhile is unknown
  Lost,                // the watch ended (the folder was removed or unmounted): no more events come
};

struct TFolderEvent {
  TFolderEventKind Kind;
  std::string Name;  // without folder; empty for Overflow and Lost
};

class TFolderEvents {
 public:
  // Starts watching `folder`. When the kernel refuses (the per-user limit of
  // watches or instances is reached, or the file system gives no events),
  // Watching is false and Error says why.
  explicit TFolderEvents(const std::string& folder);
  ~TFolderEvents();
  TFolderEvents(const TFolderEvents&) = delete;
  TFolderEvents& operator=(const TFolderEvents&) = delete;

  bool Watching() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }

  // The events of files (not subfolders) queued since the last call, in
  // order, without waiting. Reads are never for entries that are only read:
  // an open for reading or an access gives no event.
  std::vector<TFolderEvent> Take();

 private:
  int fd_ = -1;
  std::string error_;
};

// True when writers on other machines may change the folder's files
// (NFS, SMB/CIFS, FUSE and the like), so that no event tells of them.
bool IsNetworkFileSystem(const std::string& folder);
// The same for a file-system type number as statfs gives it.
bool IsNetworkFileSystemType(int64_t type);
