#pragma once
// The files of one watch folder on their way to being handed on, and the
// files handed on already, so that a file written again is handed on again.
//
// A file waits until it is no longer being written, then until its size
// and modification time have stayed the same for the settle time and the
// open test finds no writer. Where the kernel gives events, a file is held,
// however long its writer pauses, and not even looked at: while it has been
// written since it was last closed after writing, and while a file made in
// the folder is still open (its maker may be about to fill it). A file that
// appears without being opened under its name (made by mknod, linked in, or
// linked in from an unnamed temporary file) or that is closed without
// writing is not held: it is complete as it stands. A file handed on whose
// size or modification time changes, or that is written again, was handed
// on before its writer finished: it waits and is handed on again. A file
// that is only read never changes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/FolderEvents.h"

// Answers whether some process still has the file open for writing (see
// IsFileOpen); tests put a probe of their own in its place.
using TFileOpenTest = std::function<bool(const std::string& fileName)>;

// What tells that a file changed without reading it.
struct TFileStamp {
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of a regular file (a link is followed); none for anything else
// or a path that cannot be examined.
std::optional<TFileStamp> RegularFileStamp(const std::string& fileName);

// The modification time of any entry (a folder too) in nanoseconds; -1 for
// a path that cannot be examined.
int64_t ModifiedTimeNs(const std::string& path);

class TWatchedFiles {
 public:
  using TClock = std::chrono::steady_clock;

  // `folder` ends in "/".
  TWatchedFiles(std::string folder, TFileOpenTest isFileOpen);

  // The names the folder lists: a name not known yet waits. With
  // `compareHandedOn`, a file handed on whose stamp changed waits again.
  void Listed(const std::vector<std::string>& names, bool compareHandedOn);
  // A file event of the folder (Overflow and Lost are the caller's).
  void Apply(const TFolderEvent& event);
  // Without events nothing tells when a writer closes a file: the holds go,
  // and the files they held wait as files found by a listing do.
  void ReleaseHolds();
  // The names of the files that have settled at `now`, in name order; each
  // is remembered as handed on with its stamp.
  std::vector<std::string> TakeSettled(TClock::time_point now, std::chrono::milliseconds settleTime);
  // Forgets every file, the ones handed on too.
  void Clear();

 private:
  // What the kernel told of the file's writers since the holds last went.
  struct THolds {
    bool Made = false;     // made in the folder and not closed after writing since
    bool Written = false;  // modified since last closed after writing
    int32_t Opens = 0;     // opens told less closes told; opens from before are not known
    bool Held() const { return Written || (Made && Opens > 0); }
  };
  struct TFile {
    std::optional<TFileStamp> HandedOn;  // the stamp when it was handed on last
    THolds Holds;
    std::optional<TFileStamp> Seen;  // the stamp while settling, and since when
    TClock::time_point Since;
  };

  void Wait(const std::string& name);
  void Closed(const std::string& name, bool afterWriting);
  void WaitIfChanged(const std::string& name);
  bool ChangedSinceHandedOn(const std::string& name, const TFile& file) const;
  void Drop(const std::string& name);

  const std::string folder_;
  const TFileOpenTest isFileOpen_;
  // Names exactly as listed: on Linux "a.ts" and "A.TS" are two files.
  std::map<std::string, TFile> files_;
  std::set<std::string> waiting_;
};
