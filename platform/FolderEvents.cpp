#include "FolderEvents.h"

#include <linux/magic.h>
#include <sys/inotify.h>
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

// The kernel's events and what they mean here. IN_ACCESS, IN_OPEN and
// IN_CLOSE_NOWRITE are not asked for: a file that is only read (by our own
// modules too) is not changed.
struct TKernelEvent {
  uint32_t Mask;
  TFolderEventKind Kind;
};
constexpr TKernelEvent kKernelEvents[] = {
    {IN_CREATE, TFolderEventKind::Created},
    {IN_MODIFY, TFolderEventKind::Modified},
    {IN_CLOSE_WRITE, TFolderEventKind::ClosedAfterWriting},
    {IN_MOVED_TO, TFolderEventKind::MovedIn},
    {IN_ATTRIB, TFolderEventKind::AttributesChanged},
    {IN_DELETE | IN_MOVED_FROM, TFolderEventKind::Removed},
};

constexpr uint32_t WatchedMask() {
  uint32_t mask = IN_ONLYDIR;
  for (const TKernelEvent& event : kKernelEvents) mask |= event.Mask;
  return mask;
}

}  // namespace

bool IsNetworkFileSystemType(int64_t type) {
  return std::ranges::find(kNetworkFileSystemTypes, type) != std::end(kNetworkFileSystemTypes);
}

bool IsNetworkFileSystem(const std::string& folder) {
  struct statfs info {};
  return ::statfs(folder.c_str(), &info) == 0 && IsNetworkFileSystemType(static_cast<int64_t>(info.f_type));
}

TFolderEvents::TFolderEvents(const std::string& folder) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (::inotify_add_watch(fd_, folder.c_str(), WatchedMask()) < 0) {
    error_ = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
  }
}

TFolderEvents::~TFolderEvents() {
  if (fd_ >= 0) ::close(fd_);
}

// Each read returns whole events; a name is at most NAME_MAX bytes, so the
// buffer always holds at least one.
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
      if (header.mask & IN_Q_OVERFLOW) {
        events.push_back({TFolderEventKind::Overflow, {}});
        continue;
      }
      if (header.mask & (IN_IGNORED | IN_UNMOUNT)) {
        events.push_back({TFolderEventKind::Lost, {}});
        continue;
      }
      if (header.mask & IN_ISDIR) continue;
      const std::string name(buffer + nameOffset, strnlen(buffer + nameOffset, header.len));
      for (const TKernelEvent& kernel : kKernelEvents) {
        if (header.mask & kernel.Mask) events.push_back({kernel.Kind, name});
      }
    }
  }
  return events;
}
