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
#include <system_error>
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
      files_(folder_, std::move(isFileOpen)) {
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

// Disarms as well: a thread that has not yet seen the deactivation must arm
// afresh, listing the folder, when it is activated again.
HRESULT TWatchFolderThread::Reset() {
  try {
    std::lock_guard guard(pollLock_);
    if (active_) {
      OutputDebugLine("rqx: Error in TWatchFolderThread.Reset - cannot reset while activated.");
      return E_FAIL;
    }
    Disarm();
    files_.Clear();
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
      if (active_) {
        Poll();
      } else {
        Disarm();
      }
    }
  } catch (...) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.Execute call...");
  }
}

// One poll. A folder with events is listed only when it is armed, after
// the kernel dropped events and when a folder comes under its name: idle, a
// poll costs one read that finds nothing and a look at the name. A folder
// without them is listed when its own modification time tells that entries
// came or went, and once per RecheckInterval, when the files handed on are
// compared with what they were.
void TWatchFolderThread::Poll() {
  const auto now = std::chrono::steady_clock::now();
  if (!armed_) Arm();
  bool listAll = TakeEvents();
  if (awaitingFolder_) listAll = WatchFolderNowUnderItsName() || listAll;
  if (RecheckDue(now) || listAll) {
    ListFolderFiles(true);
  } else if (scanEveryPoll_ && ModifiedTimeNs(folder_) != listedFolderTimeNs_) {
    ListFolderFiles(false);
  }
  HandOnSettled(now);
}

// With `compareHandedOn`, the files handed on are compared with what they
// were. The folder's time is taken first, so that an entry added during the
// listing shows at the next poll.
void TWatchFolderThread::ListFolderFiles(bool compareHandedOn) {
  listedFolderTimeNs_ = ModifiedTimeNs(folder_);
  files_.Listed(ListFolder(folder_, "*"), compareHandedOn);
}

// The watch starts before the listing, so that no file falls between them.
// A folder that is not there yet is watched once it is. Where the kernel
// refuses (its per-user limit of watches or instances is reached) the
// folder is scanned, as one on a file system without events.
void TWatchFolderThread::Arm() {
  armed_ = true;
  awaitingFolder_ = timing_.KernelEvents && StartEvents() == TWatchStart::FolderMissing;
  if (awaitingFolder_) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.Execute - no folder " + folder_ +
                    ", it is watched once it is made.");
  }
  FitToFileSystem();
  nextRecheck_ = std::chrono::steady_clock::now() + timing_.RecheckInterval;
  ListFolderFiles(true);
}

// The settle time and the scanning depend on the folder's file system,
// known once a folder is under the name.
void TWatchFolderThread::FitToFileSystem() {
  const bool network = IsNetworkFileSystem(folder_);
  settleTime_ = network ? timing_.NetworkSettleTime : timing_.SettleTime;
  scanEveryPoll_ = (!events_ && !awaitingFolder_) || network;
}

void TWatchFolderThread::Disarm() {
  if (!armed_) return;
  armed_ = false;
  awaitingFolder_ = false;
  events_.reset();
  files_.ReleaseHolds();
}

TWatchFolderThread::TWatchStart TWatchFolderThread::StartEvents() {
  events_ = std::make_unique<TFolderEvents>(folder_);
  if (events_->Watching()) return TWatchStart::Watching;
  const bool missing = events_->FolderMissing();
  if (!missing) {
    OutputDebugLine("rqx: Error in TWatchFolderThread.Execute - no file events for " + folder_ + " (" +
                    events_->Error() + "), the folder is scanned.");
  }
  events_.reset();
  return missing ? TWatchStart::FolderMissing : TWatchStart::Refused;
}

// Looks for a folder under the name again, once per poll while there is
// none. True when one is there: it is listed, its files taken as the files
// found when a folder is armed are.
bool TWatchFolderThread::WatchFolderNowUnderItsName() {
  std::error_code error;
  if (!std::filesystem::is_directory(folder_, error)) return false;
  if (StartEvents() == TWatchStart::FolderMissing) return false;  // gone again meanwhile
  if (events_) OutputDebugLine("rqx: TWatchFolderThread.Execute - watching the folder now named " + folder_);
  awaitingFolder_ = false;
  FitToFileSystem();
  return true;
}

// Applies the queued events; true when some were lost, so that only a
// listing can tell what the folder holds. A close may have been among
// them: the holds go, and the next write holds its file again. When the
// folder left its name (moved away, removed, unmounted) its holds go as
// well, and the folder that comes under the name is watched.
bool TWatchFolderThread::TakeEvents() {
  if (!events_) return false;
  bool lost = false;
  for (const TFolderEvent& event : events_->Take()) {
    if (event.Kind == TFolderEventKind::Overflow) {
      lost = true;
    } else if (event.Kind != TFolderEventKind::Lost) {
      files_.Apply(event);
    }
  }
  if (lost || !events_->Watching()) files_.ReleaseHolds();
  if (!events_->Watching()) {
    events_.reset();
    awaitingFolder_ = true;
  }
  return lost;
}

// A folder with events is told of every change; one without is looked at
// again once per RecheckInterval.
bool TWatchFolderThread::RecheckDue(std::chrono::steady_clock::time_point now) {
  if (!scanEveryPoll_ || now < nextRecheck_) return false;
  nextRecheck_ = now + timing_.RecheckInterval;
  return true;
}

void TWatchFolderThread::HandOnSettled(std::chrono::steady_clock::time_point now) {
  for (const std::string& name : files_.TakeSettled(now, settleTime_)) {
    const std::string fileName = folder_ + name;
    if (IsBLSFile(fileName)) {
      LoadBLSFile(fileName);
    } else {
      HandOn(fileName);
    }
  }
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
