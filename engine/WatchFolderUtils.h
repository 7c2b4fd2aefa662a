#pragma once
// Watch folders: one polling thread per folder hands each new file that is
// no longer being written to a callback (the manager's, which appends it to
// the batch list), and hands a file on again when it is written again. A
// batch-list file (".bls") dropped into a watch folder is not handed on
// itself; the media files it lists are. A folder is watched by its name:
// when it is moved away or removed, the folder that comes under the name
// (made again, or moved there) is watched, and the files it holds then are
// taken as the files found when a folder is armed.
//
// The batch-list file: 8-bit text, lines ended by CR LF. Line 1 is the
// marker below; every further line is one media file's path followed by
// ";". A reader takes the text before the first ";" (the whole line when it
// holds none) and ignores the rest of the line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/WatchedFiles.h"
#include "platform/FolderEvents.h"
#include "platform/HResult.h"
#include "platform/Sync.h"

inline constexpr const char* BatchListFileMarker = "{A437D5C8-E5AC-42D0-9876-6CC6CF1BA9AB}";

// Called with the full path of a new media file.
using TWatchFolderCallback = std::function<void(const std::string& fileName)>;

// How a watch thread polls, and how long a file must stay unchanged before
// it counts as written (see TWatchedFiles). Where the kernel tells of every
// write and close, that is a short wait after the writer closed the file.
// Where it cannot tell (no events, or a network file system whose writers
// on other machines give none), a file's size and modification time are
// all there is: they must read the same at two polls at least the settle
// time apart, and a writer on another machine that pauses longer than that
// is taken for finished. Its file is handed on again once it changes.
struct TWatchFolderTiming {
  std::chrono::milliseconds PollInterval{100};
  std::chrono::milliseconds SettleTime{1000};
  // On a network file system. A stalled copy over SMB or NFS is given up
  // or retried by its client after about a minute (the SMB session time-out
  // and the NFS-over-TCP retransmission time-out are both 60 s by default),
  // so a writer silent for longer is rarely still going: twice that.
  std::chrono::milliseconds NetworkSettleTime{120000};
  // How often a folder that gives no events is listed and its files handed
  // on are looked at again for changes, even when the folder's own time
  // says nothing was added (its resolution may be coarse, and a network
  // client may cache it).
  std::chrono::milliseconds RecheckInterval{1000};
  // False: the folder is scanned as one where the kernel gives no events
  // (for tests and measurements of that path).
  bool KernelEvents = true;
};

// True while the file cannot be taken for validation: some process has it
// open for writing, or it is no regular file that can be opened for reading
// (a folder, a FIFO, a vanished file, a path without access).
bool IsFileOpen(const std::string& fileName);
// The slower test IsFileOpen falls back on where the system refuses a read
// lease (a file of another user): looks through every process's open files
// that can be seen for one opened for writing on the same file.
bool IsFileOpenForWritingByAnyProcess(const std::string& fileName);

// True when the name ends in ".bls" (any case) and the first line is the
// marker exactly. Reads no more than a short prefix of the file.
bool IsBLSFile(const std::string& fileName);

class TWatchFolderThread {
 public:
  // Starts polling `folder` (a "/" is appended when missing); idle until
  // Activate.
  TWatchFolderThread(const std::string& folder, TWatchFolderCallback callback, TWatchFolderTiming timing = {},
                     TFileOpenTest isFileOpen = IsFileOpen);
  // Stops the thread and waits for it.
  ~TWatchFolderThread();
  TWatchFolderThread(const TWatchFolderThread&) = delete;
  TWatchFolderThread& operator=(const TWatchFolderThread&) = delete;

  // The next poll arms the folder: from then on the kernel's events of the
  // folder are taken, and the files present wait with no event to go by.
  HRESULT Activate();
  // The next poll disarms the folder. Does not wait for a poll under way;
  // Reset does.
  HRESULT Deactivate();
  // Forgets every name handed on, so that the next activation hands on
  // every file of the folder again. Refused while active. Waits for a poll
  // that is still under way, so that no name of it is remembered after.
  HRESULT Reset();

  // Hands on each path the batch-list file lists, when its first line is
  // the marker. A relative path is taken from the list file's folder.
  void LoadBLSFile(const std::string& fileName);

 private:
  void Execute();
  void Poll();
  void Arm();
  void Disarm();
  enum class TWatchStart { Watching, FolderMissing, Refused };
  TWatchStart StartEvents();
  bool WatchFolderNowUnderItsName();
  void FitToFileSystem();
  bool TakeEvents();
  bool RecheckDue(std::chrono::steady_clock::time_point now);
  void ListFolderFiles(bool compareHandedOn);
  void HandOnSettled(std::chrono::steady_clock::time_point now);
  void HandOn(const std::string& fileName);

  const std::string folder_;
  const TWatchFolderCallback callback_;
  const TWatchFolderTiming timing_;
  TEvent stopEvent_;
  std::atomic<int32_t> active_{0};
  // Held for a whole poll and by Reset: guards everything below.
  std::mutex pollLock_;
  TWatchedFiles files_;
  // While armed: the folder's events (none where the kernel gives none),
  // whether the watch waits for a folder to come under the name, whether
  // every poll lists the folder, and the settle time it needs.
  bool armed_ = false;
  std::unique_ptr<TFolderEvents> events_;
  bool awaitingFolder_ = false;
  bool scanEveryPoll_ = true;
  int64_t listedFolderTimeNs_ = -1;  // the folder's modification time at the last listing
  std::chrono::milliseconds settleTime_{0};
  std::chrono::steady_clock::time_point nextRecheck_;
  std::thread thread_;
};
