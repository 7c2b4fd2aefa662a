#pragma once
// What the kernel tells about the files of one folder (inotify): which
// files are created, opened, written, closed or moved in, and when the
// folder leaves its name. The kernel reports the opens and writes of every
// process of this machine, whatever its user, without privilege; writers on
// other machines of a network file system give no events at all.

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

enum class TFolderEventKind {
  Created,               // a new entry: a writer may be about to fill it
  Opened,                // opened, for reading or writing (the kernel does not say which)
  Modified,              // written
  ClosedAfterWriting,    // closed by a process that had it open for writing
  ClosedWithoutWriting,  // closed by a process that had it open for reading only
  MovedIn,               // renamed into the folder, complete
  AttributesChanged,     // its modification time or another attribute was set
  Removed,               // deleted, or renamed out of the folder
  Overflow,              // the kernel dropped events: what happened meanwhile is unknown
  Lost,                  // the folder left its name (moved away, removed, unmounted, replaced): the watch ended
};

struct TFolderEvent {
  TFolderEventKind Kind;
  std::string Name;  // without folder; empty for Overflow and Lost
};

class TFolderEvents {
 public:
  // Starts watching the folder that is named `folder` now. When there is
  // none, or the kernel refuses (the per-user limit of watches or instances
  // is reached), Watching is false and Error says why.
  explicit TFolderEvents(const std::string& folder);
  ~TFolderEvents();
  TFolderEvents(const TFolderEvents&) = delete;
  TFolderEvents& operator=(const TFolderEvents&) = delete;

  bool Watching() const { return fd_ >= 0; }
  // Not watching because no folder has the name (nothing, or something
  // else than a folder, is there).
  bool FolderMissing() const { return errorNumber_ == ENOENT || errorNumber_ == ENOTDIR; }
  const std::string& Error() const { return error_; }

  // The events of files (not subfolders) queued since the last call, in
  // order, without waiting; reading a file itself gives none. When the
  // folder watched is no longer the one under its name (told by the
  // kernel, or seen at the name: a file system mounted over it, a move
  // whose event the kernel dropped), the last event is Lost, those of the
  // folder after it left its name are dropped, and the watch has ended:
  // Watching is false.
  std::vector<TFolderEvent> Take();

 private:
  bool StillUnderItsName() const;
  void End();

  const std::string folder_;
  int fd_ = -1;
  // The folder watched: a folder made under the name has another identity.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int errorNumber_ = 0;
  std::string error_;
};

// True when writers on other machines may change the folder's files
// (NFS, SMB/CIFS, FUSE and the like), so that no event tells of them.
bool IsNetworkFileSystem(const std::string& folder);
// The same for a file-system type number as statfs gives it.
bool IsNetworkFileSystemType(int64_t type);
