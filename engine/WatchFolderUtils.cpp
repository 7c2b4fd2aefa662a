#include "engine/WatchFolderUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/VantorixUtils.h"
#include "platform/BinaryFile.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/TextLineReader.h"

namespace {

// No path on Linux is longer; a longer field names no file.
constexpr size_t kMaxPathLength = 4096;

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A descriptor closed when it goes out of scope.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

void OpenText(TBinaryFile& file, const std::string& fileName) {
  if (!file.Open(fileName, TFileMode::OpenRead)) throw std::runtime_error(file.LastError());
}

// The next line of a batch-list file; throws when the file cannot be read.
std::optional<TTextLine> NextListLine(TTextLineReader& reader) {
  std::optional<TTextLine> line = reader.Next();
  if (reader.Failed()) throw std::runtime_error(reader.LastError());
  return line;
}

bool FirstLineIsMarker(TTextLineReader& reader) {
  const std::optional<TTextLine> line = NextListLine(reader);
  return line && !line->Cut && line->Text == BatchListFileMarker;
}

bool HasBLSExtension(const std::string& fileName) {
  return UpperCase(std::filesystem::path(fileName).extension().string()) == ".BLS";
}

// A path from a batch-list line: a relative one is taken from the list
// file's folder; without a folder it stays relative, never rooted at "/".
std::string ResolveListedPath(const std::string& listFileName, const std::string& path) {
  const std::filesystem::path listed(path);
  const std::filesystem::path folder = std::filesystem::path(listFileName).parent_path();
  if (listed.is_absolute() || folder.empty()) return path;
  return (folder / listed).string();
}

// A read lease is refused with EAGAIN while any process has the file open
// for writing. The lease is dropped at once; its break signal is set to one
// that is ignored by default, so that a writer opening the file in between
// never ends this process.
enum class TLeaseTest { NoWriter, Writer, Refused };

TLeaseTest TestReadLease(int fd) {
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return TLeaseTest::NoWriter;
  }
  return errno == EAGAIN ? TLeaseTest::Writer : TLeaseTest::Refused;
}

// The access mode in a /proc/<pid>/fdinfo/<fd> text ("flags:\t0100002").
bool FdInfoShowsWriting(const std::string& fdInfoPath) {
  TDescriptor fd(::open(fdInfoPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  char text[512];
  const ssize_t length = ::read(fd.Get(), text, sizeof text - 1);
  if (length <= 0) return false;
  text[length] = '\0';
  const std::string_view info(text, static_cast<size_t>(length));
  const size_t flags = info.find("flags:");
  if (flags == std::string_view::npos) return false;
  const unsigned long value = std::strtoul(text + flags + 6, nullptr, 8);
  const unsigned long mode = value & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR;
}

bool ProcessWritesFile(const std::string& processFolder, const struct stat& file) {
  DIR* descriptors = ::opendir((processFolder + "/fd").c_str());
  if (!descriptors) return false;
  bool writes = false;
  while (const dirent* entry = ::readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    struct stat target {};
    const std::string link = processFolder + "/fd/" + entry->d_name;
    if (::stat(link.c_str(), &target) != 0 || target.st_dev != file.st_dev || target.st_ino != file.st_ino) continue;
    if (FdInfoShowsWriting(processFolder + "/fdinfo/" + entry->d_name)) {
      writes = true;
      break;
    }
  }
  ::closedir(descriptors);
  return writes;
}

}  // namespace

bool IsFileOpenForWritingByAnyProcess(const std::string& fileName) {
  struct stat file {};
  if (::stat(fileName.c_str(), &file) != 0) return true;
  DIR* processes = ::opendir("/proc");
  if (!processes) return true;
  bool writing = false;
  while (const dirent* entry = ::readdir(processes)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    if (ProcessWritesFile(std::string("/proc/") + entry->d_name, file)) {
      writing = true;
      break;
    }
  }
  ::closedir(processes);
  return writing;
}

bool IsFileOpen(const std::string& fileName) {
  try {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    TDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) return true;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    switch (TestReadLease(fd.Get())) {
      case TLeaseTest::NoWriter: return false;
      case TLeaseTest::Writer: return true;
      case TLeaseTest::Refused: return IsFileOpenForWritingByAnyProcess(fileName);
    }
    return true;
  } catch (...) {
    OutputDebugLine("rqx: Error in IsFileOpen call...");
    return true;
  }
}

bool IsBLSFile(const std::string& fileName) {
  try {
    TBinaryFile file;
    OpenText(file, fileName);
    // The marker and its CR LF are all of the file that can decide.
    const size_t markerLength = std::string_view(BatchListFileMarker).size();
    TTextLineReader reader(file, markerLength, static_cast<int64_t>(markerLength) + 2);
    return FirstLineIsMarker(reader) && HasBLSExtension(fileName);
  } catch (...) {
    OutputDebugLine("rqx: Error in IsBLSFile call...");
    return false;
  }
}

TWatchFolderThread::TWatchFolderThread(const std::string& folder, TWatchFolderCallback callback,
                                       TWatchFolderTiming timing, TFileOpenTest isFileOpen)
    : folder_(IncludeTrailingSlash(folder)),
      callback_(std::move(callback)),
      timing_(timing),
      isFileOpen_(std::move(isFileOpen)) {
  try {
    thread_ = std::thread(&TWatchFolderThread::Execute, this);
  } catch (...) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.Create call...");
  }
}

TWatchFolderThread::~TWatchFolderThread() {
  try {
    stopEvent_.Set();
    if (thread_.joinable()) thread_.join();
  } catch (...) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.Destroy call...");
  }
}

HRESULT TWatchFolderThread::Activate() {
  active_ = -1;
  return S_OK;
}

HRESULT TWatchFolderThread::Deactivate() {
  active_ = 0;
  return S_OK;
}

HRESULT TWatchFolderThread::Reset() {
  try {
    std::lock_guard guard(pollLock_);
    if (active_) {
      OutputDebugLine("rqx: Error in TWatchFolderThread.Reset - cannot reset while activated.");
      return E_FAIL;
    }
    seenNames_.clear();
    settling_.clear();
    return S_OK;
  } catch (...) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.Reset call...");
    return E_FAIL;
  }
}

void TWatchFolderThread::Execute() {
  try {
    while (!stopEvent_.Wait(static_cast<uint32_t>(timing_.PollInterval.count()))) {
      std::lock_guard guard(pollLock_);
      if (active_) Poll();
    }
  } catch (...) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.Execute call...");
  }
}

// One pass over the folder. A file is handed on once it is closed and has
// settled; until then it is not remembered and is looked at again at the
// next poll. A folder never counts as closed and is therefore never handed
// on. Files that vanished meanwhile drop out of the settling list.
void TWatchFolderThread::Poll() {
  const auto now = std::chrono::steady_clock::now();
  std::unordered_map<std::string, TSettling> stillSettling;
  for (const std::string& name : ListFolder(folder_, "*")) {
    if (seenNames_.contains(name) || !HasSettled(name, now, stillSettling)) continue;
    seenNames_.insert(name);
    const std::string fileName = folder_ + name;
    if (IsBLSFile(fileName)) {
      LoadBLSFile(fileName);
    } else {
      HandOn(fileName);
    }
  }
  settling_ = std::move(stillSettling);
}

// True when the file's size and modification time have read the same since
// a poll at least SettleTime ago and nobody is seen writing it. A file that
// changed, or is seen open, starts settling anew. The open test (a lease,
// or a scan of every process's descriptors) runs only for a file that has
// settled, not at every poll of a file still growing.
bool TWatchFolderThread::HasSettled(const std::string& name, std::chrono::steady_clock::time_point now,
                                    std::unordered_map<std::string, TSettling>& stillSettling) {
  const std::string fileName = folder_ + name;
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) return false;
  const int64_t modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  TSettling seen{static_cast<int64_t>(info.st_size), modifiedNs, now};
  const auto earlier = settling_.find(name);
  if (earlier != settling_.end() && earlier->second.Size == seen.Size && earlier->second.ModifiedNs == modifiedNs) {
    if (now - earlier->second.Since < timing_.SettleTime) {
      seen.Since = earlier->second.Since;
    } else if (!isFileOpen_(fileName)) {
      return true;
    }
  }
  stillSettling.emplace(name, seen);
  return false;
}

void TWatchFolderThread::HandOn(const std::string& fileName) {
  if (callback_) callback_(fileName);
}

void TWatchFolderThread::LoadBLSFile(const std::string& fileName) {
  try {
    TBinaryFile file;
    OpenText(file, fileName);
    TTextLineReader reader(file, kMaxPathLength);
    if (!FirstLineIsMarker(reader)) return;
    while (std::optional<TTextLine> line = NextListLine(reader)) {
      const bool pathComplete = !line->Cut || line->Text.find(';') != std::string::npos;
      const std::string path = TakeFirstField(line->Text);
      if (pathComplete && !path.empty()) HandOn(ResolveListedPath(fileName, path));
    }
  } catch (...) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.LoadBLSFile call...");
  }
}
