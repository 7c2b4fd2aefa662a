#include "engine/WatchedFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace {

int64_t Nanoseconds(const timespec& time) { return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec; }

std::optional<TFileStamp> StampOf(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return TFileStamp{static_cast<int64_t>(info.st_size), Nanoseconds(info.st_mtim)};
}

}  // namespace

int64_t ModifiedTimeNs(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? Nanoseconds(info.st_mtim) : -1;
}

std::optional<TFileStamp> RegularFileStamp(const std::string& fileName) {
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) return std::nullopt;
  return StampOf(info);
}

TWatchedFiles::TWatchedFiles(std::string folder, TFileOpenTest isFileOpen)
    : folder_(std::move(folder)), isFileOpen_(std::move(isFileOpen)) {}

void TWatchedFiles::Listed(const std::vector<std::string>& names, bool compareHandedOn) {
  for (const std::string& name : names) {
    const auto [file, isNew] = files_.try_emplace(name);
    if (isNew) {
      Wait(name);
    } else if (compareHandedOn && ChangedSinceHandedOn(name, file->second)) {
      Wait(name);
    }
  }
}

// A process that makes a file by opening it opens it at once: the kernel
// tells Created and then Opened, so that the file is held from that open
// until every open told since is closed, or it is closed after writing.
void TWatchedFiles::Apply(const TFolderEvent& event) {
  const std::string& name = event.Name;
  switch (event.Kind) {
    case TFolderEventKind::Created:
      files_[name].Holds = {.Made = true};
      Wait(name);
      break;
    case TFolderEventKind::Opened:
      // A name not known is no file of the folder (an unnamed temporary
      // file is told under a name of its own) or one a listing will find.
      if (const auto file = files_.find(name); file != files_.end()) ++file->second.Holds.Opens;
      break;
    case TFolderEventKind::Modified:
      files_[name].Holds.Written = true;
      Wait(name);
      break;
    case TFolderEventKind::ClosedAfterWriting:
      Closed(name, true);
      WaitIfChanged(name);
      break;
    case TFolderEventKind::ClosedWithoutWriting:
      Closed(name, false);
      break;
    case TFolderEventKind::MovedIn:
      files_[name].Holds = {};
      WaitIfChanged(name);
      break;
    case TFolderEventKind::AttributesChanged:
      WaitIfChanged(name);
      break;
    case TFolderEventKind::Removed:
      Drop(name);
      break;
    case TFolderEventKind::Overflow:
    case TFolderEventKind::Lost:
      break;
  }
}

void TWatchedFiles::ReleaseHolds() {
  for (auto& [name, file] : files_) file.Holds = {};
}

std::vector<std::string> TWatchedFiles::TakeSettled(TClock::time_point now, std::chrono::milliseconds settleTime) {
  std::vector<std::string> settled;
  for (auto name = waiting_.begin(); name != waiting_.end();) {
    TFile& file = files_[*name];
    if (file.Holds.Held()) {
      ++name;
      continue;
    }
    const std::optional<TFileStamp> stamp = RegularFileStamp(folder_ + *name);
    if (!stamp) {  // vanished, or no file that could be handed on
      if (!file.HandedOn) files_.erase(*name);
      name = waiting_.erase(name);
      continue;
    }
    if (file.Seen != stamp) {
      file.Seen = stamp;
      file.Since = now;
    } else if (now - file.Since >= settleTime) {
      if (!isFileOpen_(folder_ + *name)) {
        file.HandedOn = stamp;
        file.Seen.reset();
        settled.push_back(*name);
        name = waiting_.erase(name);
        continue;
      }
      file.Since = now;  // seen open: it settles anew once closed
    }
    ++name;
  }
  return settled;
}

void TWatchedFiles::Clear() {
  files_.clear();
  waiting_.clear();
}

void TWatchedFiles::Wait(const std::string& name) { waiting_.insert(name); }

// A close after writing ends the holds whoever else has the file open: its
// writer is done. A close of an open from before the watch finds no open
// to take back.
void TWatchedFiles::Closed(const std::string& name, bool afterWriting) {
  const auto file = files_.find(name);
  if (file == files_.end()) return;
  THolds& holds = file->second.Holds;
  if (afterWriting) {
    holds = {};
  } else {
    holds.Opens = std::max(holds.Opens - 1, 0);
  }
}

// A file handed on waits again only when it really changed: a writer that
// opened it and closed it without writing, or a file moved back in
// unchanged, is no new file.
void TWatchedFiles::WaitIfChanged(const std::string& name) {
  if (waiting_.contains(name)) return;
  const TFile& file = files_[name];
  if (!file.HandedOn || ChangedSinceHandedOn(name, file)) Wait(name);
}

// A file handed on that has vanished counts as unchanged until a file of
// another size or time stands under its name.
bool TWatchedFiles::ChangedSinceHandedOn(const std::string& name, const TFile& file) const {
  if (!file.HandedOn || waiting_.contains(name)) return false;
  const std::optional<TFileStamp> stamp = RegularFileStamp(folder_ + name);
  return stamp && *stamp != *file.HandedOn;
}

// A file removed is no longer written through this name; one handed on is
// remembered, so that the same file put back is not handed on again.
void TWatchedFiles::Drop(const std::string& name) {
  waiting_.erase(name);
  const auto file = files_.find(name);
  if (file == files_.end()) return;
  if (file->second.HandedOn) {
    file->second.Holds = {};
    file->second.Seen.reset();
  } else {
    files_.erase(file);
  }
}
