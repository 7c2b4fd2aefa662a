/*
 * Keeps a batch's clips in a vector addressed by position and guards it with one lock. Add takes
 * an ID from IDs and Remove returns it, so both containers change under the same hold. Status
 * changes through ChangeClip skip a bad index, while the steps built on ClipAt throw for it.
 * Callers get copies of clips, so nothing they hold points into the vector.
 */
#include "engine/BatchList.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/FileSystem.h"

int32_t TBatchList::Add(const std::string& fileName, TMediaClipStatus status, int64_t duration) {
  TLockGuard guard(BatchLock);
  TMediaClip clip;
  clip.ID = IDs.GetNextID();
  clip.FileName = fileName;
  clip.Duration = duration;
  clip.Status = status;
  Clips.push_back(std::move(clip));
  return Clips.back().ID;
}

// Media files are regular files: a FIFO or a device would block a module.
// Symbolic links to folders are not followed: descending into them could
// loop for ever. The listing's own entry types answer both questions, so a
// large folder is added without a look at each file.
void TBatchList::AddFolder(const std::string& folder, bool recursive,
                           const std::function<bool(const std::string&)>& accepts) {
  const std::string base = IncludeTrailingSlash(folder);
  if (base.empty()) return;
  // Runs without BatchLock; each Add takes it separately, so clips added by other threads can land
  // between the files of one folder.
  for (const std::filesystem::directory_entry& entry : ListFolderEntries(base)) {
    std::error_code error;
    const std::string path = entry.path().string();
    // is_directory follows links, so the link test must come first. A link to a folder then fails
    // the regular-file test too and is skipped, while a link to a regular file is added. The
    // error_code overloads return false instead of throwing.
    if (!entry.is_symlink(error) && entry.is_directory(error)) {
      if (recursive) AddFolder(path + "/", recursive, accepts);
    } else if (entry.is_regular_file(error) && accepts(entry.path().filename().string())) {
      Add(path);
    }
  }
}

bool TBatchList::Remove(uint32_t index) {
  TLockGuard guard(BatchLock);
  if (index >= Clips.size()) return false;
  // The ID must be read before the erase, which moves later clips down: after removing index 1,
  // the clip at 2 is at 1 with its ID unchanged.
  IDs.Release(Clips[index].ID);
  Clips.erase(Clips.begin() + index);
  return true;
}

void TBatchList::Clear() {
  TLockGuard guard(BatchLock);
  Clips.clear();
  IDs.Clear();
}

size_t TBatchList::Count() {
  TLockGuard guard(BatchLock);
  return Clips.size();
}

std::optional<TMediaClip> TBatchList::Item(uint32_t index) {
  TLockGuard guard(BatchLock);
  if (index >= Clips.size()) return std::nullopt;
  return Clips[index];
}

template <class Change>
void TBatchList::ChangeEveryClip(Change&& change) {
  TLockGuard guard(BatchLock);
  for (TMediaClip& clip : Clips) change(clip);
}

void TBatchList::Reset() {
  ChangeEveryClip([](TMediaClip& clip) {
    clip.Status = mcsPending;
    clip.Duration = 0;
  });
}

void TBatchList::Abort() {
  ChangeEveryClip([](TMediaClip& clip) {
    if (clip.Status == mcsProcessing) clip.Status = mcsAborted;
  });
}

template <class Change>
bool TBatchList::ChangeClip(int32_t index, Change&& change) {
  TLockGuard guard(BatchLock);
  if (index < 0 || static_cast<size_t>(index) >= Clips.size()) return false;
  change(Clips[static_cast<size_t>(index)]);
  return true;
}

void TBatchList::SetStatus(int32_t index, TMediaClipStatus status) {
  ChangeClip(index, [&](TMediaClip& clip) { clip.Status = status; });
}

void TBatchList::MarkDone(int32_t index) {
  ChangeClip(index, [](TMediaClip& clip) {
    if (clip.Status != mcsCannotProcess) clip.Status = mcsDone;
  });
}

// The caller must hold BatchLock for as long as it uses the reference, since an append by another
// thread may reallocate Clips.
TMediaClip& TBatchList::ClipAt(int32_t index) {
  if (index < 0) throw std::out_of_range("no clip at a negative index");
  return Clips.at(static_cast<size_t>(index));
}

TMediaClip TBatchList::StartProcessing(int32_t index) {
  TLockGuard guard(BatchLock);
  TMediaClip& clip = ClipAt(index);
  clip.Status = mcsProcessing;
  // The copy is made while the guard is still held, so the caller can use it after the lock is
  // released.
  return clip;
}

void TBatchList::SetDuration(int32_t index, int64_t duration) {
  TLockGuard guard(BatchLock);
  ClipAt(index).Duration = duration;
}

int64_t TBatchList::FinishModule(int32_t index) {
  TLockGuard guard(BatchLock);
  TMediaClip& clip = ClipAt(index);
  // Set whatever the status was, unlike MarkDone, which keeps mcsCannotProcess.
  clip.Status = mcsDone;
  return clip.Duration;
}
