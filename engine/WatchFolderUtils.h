#pragma once
// Watch folders: one polling thread per folder hands each new file that is
// no longer being written to a callback (the manager's, which appends it to
// the batch list). A batch-list file (".bls") dropped into a watch folder is
// not handed on itself; the media files it lists are.
//
// The batch-list file: 8-bit text, lines ended by CR LF. Line 1 is the
// marker below; every further line is one media file's path followed by
// ";". A reader takes the text before the first ";" (the whole line when it
// holds none) and ignores the rest of the line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/HResult.h"
#include "platform/Sync.h"

inline constexpr const char* BatchListFileMarker = "{A437D5C8-E5AC-42D0-9876-6CC6CF1BA9AB}";

// Called with the full path of a new media file.
using TWatchFolderCallback = std::function<void(const std::string& fileName)>;
// Answers whether some process still has the file open for writing (see
// IsFileOpen); tests put a probe of their own in its place.
using TFileOpenTest = std::function<bool(const std::string& fileName)>;

// How a watch thread polls, and how long a file must stay unchanged before
// it counts as written. A writer that neither the read lease nor the
// process scan can see (a process of another user, a writer on another
// machine over NFS or SMB) shows only through the file's size and
// modification time: they must read the same at two polls at least
// SettleTime apart.
struct TWatchFolderTiming {
  std::chrono::milliseconds PollInterval{100};
  std::chrono::milliseconds SettleTime{1000};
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

  HRESULT Activate();
  // Does not wait for a poll under way; Reset does.
  HRESULT Deactivate();
  // Forgets every name handed on, so that the next activation hands on
  // every file of the folder again. Refused while active. Waits for a poll
  // that is still under way, so that no name of it is remembered after.
  HRESULT Reset();

  // Hands on each path the batch-list file lists, when its first line is
  // the marker. A relative path is taken from the list file's folder.
  void LoadBLSFile(const std::string& fileName);

 private:
  // What a file looked like when it was first seen unchanged.
  struct TSettling {
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    std::chrono::steady_clock::time_point Since;
  };

  void Execute();
  void Poll();
  bool HasSettled(const std::string& name, std::chrono::steady_clock::time_point now,
                  std::unordered_map<std::string, TSettling>& stillSettling);
  void HandOn(const std::string& fileName);

  const std::string folder_;
  const TWatchFolderCallback callback_;
  const TWatchFolderTiming timing_;
  const TFileOpenTest isFileOpen_;
  TEvent stopEvent_;
  std::atomic<int32_t> active_{0};
  // Held for a whole poll and by Reset: guards seenNames_ and settling_.
  std::mutex pollLock_;
  // Names exactly as listed: on Linux "a.ts" and "A.TS" are two files.
  std::unordered_set<std::string> seenNames_;
  std::unordered_map<std::string, TSettling> settling_;
  std::thread thread_;
};
