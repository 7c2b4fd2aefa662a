#include "DestroyFlag.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/com/LocalServer.h"

namespace {

// The mapped integer is shared with other processes; a lock-free atomic on
// shared memory works across them.
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Someone else's file, a device or a file others may write is never taken
// for the flag: it could end or keep alive processes it has no say over.
bool IsPrivateFileOf(const struct stat& status, uid_t owner) {
  return S_ISREG(status.st_mode) && status.st_uid == owner && (status.st_mode & 077) == 0;
}

HRESULT CreateNewFlag(const std::string& path) {
  const TFileDescriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) return errno == EEXIST ? S_FALSE : E_ACCESSDENIED;
  // The umask may have narrowed the mode; ftruncate fills the value with 0.
  if (fchmod(file.Get(), 0600) != 0 || ftruncate(file.Get(), kDestroyFlagSize) != 0) return E_FAIL;
  return S_OK;
}

}  // namespace

HRESULT DestroyFlagPath(std::string& path) {
  std::string folder;
  const HRESULT result = vxcom::PrivateSocketFolder(folder);
  if (SUCCEEDED(result)) path = folder + "/" + kDestroyFlagName;
  return result;
}

HRESULT CreateDestroyFlag() {
  std::string path;
  HRESULT result = DestroyFlagPath(path);
  if (SUCCEEDED(result)) result = CreateNewFlag(path);
  if (result != S_FALSE) return result;
  // It exists already: it must be one a watchdog would accept.
  std::unique_ptr<TDestroyFlagView> view;
  TDestroyFlagView::TStage stage;
  return TDestroyFlagView::Open(path, geteuid(), view, stage) == 0 ? S_OK : E_ACCESSDENIED;
}

HRESULT RequestDestroy() {
  std::string path;
  const HRESULT result = DestroyFlagPath(path);
  if (FAILED(result)) return result;
  std::unique_ptr<TDestroyFlagView> view;
  TDestroyFlagView::TStage stage;
  if (TDestroyFlagView::Open(path, geteuid(), view, stage) != 0) return E_ACCESSDENIED;
  view->Store(kDestroyRequest);
  return S_OK;
}

int TDestroyFlagView::Open(const std::string& path, uid_t owner, std::unique_ptr<TDestroyFlagView>& view,
                           TStage& failedAt) {
  failedAt = TStage::Open;
  const TFileDescriptor file(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return errno;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return errno;
  if (!IsPrivateFileOf(status, owner)) return EACCES;
  failedAt = TStage::Map;
  // Mapping past the end of a shorter file would fault at the first read.
  if (static_cast<int64_t>(status.st_size) < kDestroyFlagSize) return EINVAL;
  void* mapped = mmap(nullptr, kDestroyFlagSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
  if (mapped == MAP_FAILED) return errno;
  view.reset(new TDestroyFlagView(mapped));
  return 0;
}

TDestroyFlagView::~TDestroyFlagView() { munmap(mapped_, kDestroyFlagSize); }

int32_t TDestroyFlagView::Value() const { return std::atomic_ref<int32_t>(*mapped_).load(); }

void TDestroyFlagView::Store(int32_t value) { std::atomic_ref<int32_t>(*mapped_).store(value); }

bool TDestroyFlagView::TakeRequest() {
  int32_t expected = kDestroyRequest;
  return std::atomic_ref<int32_t>(*mapped_).compare_exchange_strong(expected, 0);
}

TDestroyRequestWatch::TDestroyRequestWatch(TDestroyFlagView& view, std::chrono::milliseconds leftoverAge)
    : view_(view),
      leftoverAt_(std::chrono::steady_clock::now() + leftoverAge),
      armed_(view.Value() != kDestroyRequest) {}

bool TDestroyRequestWatch::Poll() {
  if (armed_) return view_.TakeRequest();
  // Taken by a process that hosted a validator before this one, or withdrawn:
  // what comes next is a request of its own.
  if (view_.Value() != kDestroyRequest) {
    armed_ = true;
  } else if (std::chrono::steady_clock::now() >= leftoverAt_) {
    view_.TakeRequest();
    armed_ = true;
  }
  return false;
}
