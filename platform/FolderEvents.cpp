#include "FolderEvents.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// File systems whose files other machines write: no event tells of those
// writers. Cluster file systems (OCFS2, GFS2) share disks between machines
// and count as well; FUSE may be a network (sshfs) or a local one (ntfs-3g):
// it is taken for the worse.
constexpr int64_t kNetworkFileSystemTypes[] = {
    NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC,  CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, FUSE_SUPER_MAGIC,
    CODA_SUPER_MAGIC, AFS_SUPER_MAGIC,  AFS_FS_MAGIC,     CEPH_SUPER_MAGIC, V9FS_MAGIC,
    NCP_SUPER_MAGIC,  OCFS2_SUPER_MAGIC, 0x01161970 /* GFS2 */,
};

// The kernel's events of the folder's files and what they mean here.
// IN_ACCESS is not asked for: reading a file does not change it, and the
// modules read the files of the folder a great deal. Opens and closes
// without writing are, for they tell when a file made without writing
// (created read-only) is closed.
struct TKernelEvent {
  uint32_t Mask;
  TFolderEventKind Kind;
};
constexpr TKernelEvent kKernelEvents[] = {
    {IN_CREATE, TFolderEventKind::Created},
    {IN_OPEN, TFolderEventKind::Opened},
    {IN_MODIFY, TFolderEventKind::Modified},
    {IN_CLOSE_WRITE, TFolderEventKind::ClosedAfterWriting},
    {IN_CLOSE_NOWRITE, TFolderEventKind::ClosedWithoutWriting},
    {IN_MOVED_TO, TFolderEventKind::MovedIn},
    {IN_ATTRIB, TFolderEventKind::AttributesChanged},
    {IN_DELETE | IN_MOVED_FROM, TFolderEventKind::Removed},
};

// The folder itself moved away or removed, its file system unmounted, or
// the watch ended (IN_IGNORED, always given): what the watch tells from
// then on is not about the folder under the name.
constexpr uint32_t kFolderLeftName = IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED;

constexpr uint32_t WatchedMask() {
  uint32_t mask = IN_ONLYDIR | IN_MOVE_SELF | IN_DELETE_SELF;
  for (const TKernelEvent& event : kKernelEvents) mask |= event.Mask;
  return mask;
}

// Appends what one kernel event tells; false when the folder left its name.
bool Decode(const inotify_event& header, const char* name, std::vector<TFolderEvent>& events) {
  if (header.mask & IN_Q_OVERFLOW) {
    events.push_back({TFolderEventKind::Overflow, {}});
    return true;
  }
  if (header.mask & kFolderLeftName) {
    events.push_back({TFolderEventKind::Lost, {}});
    return false;
  }
  if (header.mask & IN_ISDIR) return true;
  const std::string fileName(name, strnlen(name, header.len));
  for (const TKernelEvent& kernel : kKernelEvents) {
    if (header.mask & kernel.Mask) events.push_back({kernel.Kind, fileName});
  }
  return true;
}

}  // namespace

bool IsNetworkFileSystemType(int64_t type) {
  return std::ranges::find(kNetworkFileSystemTypes, type) != std::end(kNetworkFileSystemTypes);
}

bool IsNetworkFileSystem(const std::string& folder) {
  struct statfs info {};
  return ::statfs(folder.c_str(), &info) == 0 && IsNetworkFileSystemType(static_cast<int64_t>(info.f_type));
}

TFolderEvents::TFolderEvents(const std::string& folder) : folder_(folder) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), WatchedMask()) >= 0) {
    // Looked at after the watch started: a folder that took the name in
    // between differs from this one, and the one watched has told that it
    // moved away.
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
      device_ = info.st_dev;
      inode_ = info.st_ino;
    }
    return;
  }
  errorNumber_ = errno;
  error_ = std::strerror(errno);
  End();
}

TFolderEvents::~TFolderEvents() { End(); }

// Each read returns whole events; a name is at most NAME_MAX bytes, so the
// buffer always holds at least one. The name is looked at after the events
// were read, so that a file system mounted over the folder, or a move whose
// event the kernel dropped, ends the watch too.
std::vector<TFolderEvent> TFolderEvents::Take() {
  std::vector<TFolderEvent> events;
  if (fd_ < 0) return events;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      inotify_event header;
      std::memcpy(&header, buffer + offset, sizeof header);
      const ssize_t nameOffset = offset + static_cast<ssize_t>(sizeof header);
      offset = nameOffset + static_cast<ssize_t>(header.len);
      if (offset > length) break;
      if (!Decode(header, buffer + nameOffset, events)) {
        End();
        return events;
      }
    }
  }
  if (!StillUnderItsName()) {
    events.push_back({TFolderEventKind::Lost, {}});
    End();
  }
  return events;
}

bool TFolderEvents::StillUnderItsName() const {
  struct stat info {};
  return ::stat(folder_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

void TFolderEvents::End() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
