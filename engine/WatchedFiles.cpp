#include "engine/WatchedFiles.h"

#include <sys/stat.h>

#include <utility>

namespace {

int64_t Nanoseconds(const timespec& time) { return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec; }

std::optional<TFileStamp> StampOf(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return TFileStamp{static_cast<int64_t>(info.st_size), Nanoseconds(info.st_mtim)};
}

// A new regular file with one name was made by a writer that will close it;
// a hard link or a symbolic link to a file made elsewhere, never written
// through this name, gives no close to wait for.
bool IsNewlyWritten(const std::string& fileName) {
  struct stat info {};
  return ::lstat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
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

void TWatchedFiles::Apply(const TFolderEvent& event) {
  const std::string& name = event.Name;
  switch (event.Kind) {
    case TFolderEventKind::Created:
      files_[name].Held = IsNewlyWritten(folder_ + name);
      Wait(name);
      break;
    case TFolderEventKind::Modified:
      files_[name].Held = true;
      Wait(name);
      break;
    case TFolderEventKind::ClosedAfterWriting:
    case TFolderEventKind::MovedIn:
      files_[name].Held = false;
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
  for (auto& [name, file] : files_) file.Held = false;
}

std::vector<std::string> TWatchedFiles::TakeSettled(TClock::time_point now, std::chrono::milliseconds settleTime) {
  std::vector<std::string> settled;
  for (auto name = waiting_.begin(); name != waiting_.end();) {
    TFile& file = files_[*name];
    if (file.Held) {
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
    file->second.Held = false;
    file->second.Seen.reset();
  } else {
    files_.erase(file);
  }
}
