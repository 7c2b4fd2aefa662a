#pragma once
// What the main window's source files share: the failure boundary of its
// handlers, the hourglass cursor, and the two list kinds.

#include <QApplication>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ListFile.h"
#include "app/Unit1.h"
#include "engine/WatchFolderUtils.h"
#include "platform/FileSystem.h"
#include "platform/GuardedCall.h"
#include "platform/WaitUntil.h"

// Runs a handler's body; a failure writes "rqx: Error in
// TVantorixForm.<method> call..." and gives `failure`.
template <class Result, class Body>
Result FormGuard(std::string_view method, Result failure, Body&& body) noexcept {
  return GuardedCall("TVantorixForm", method, failure, std::forward<Body>(body));
}
template <class Body>
void FormGuard(std::string_view method, Body&& body) noexcept {
  GuardedCall("TVantorixForm", method, std::forward<Body>(body));
}

// "rqx: Error in TVantorixForm.<method> - <what>"
inline void WriteFormLine(std::string_view method, std::string_view what) {
  std::string where = "TVantorixForm.";
  where.append(method).append(" - ");
  WriteErrorLine(where, what);
}

// True when `name` exists and is no folder.
inline bool IsExistingNonFolder(const std::string& name) { return FileExists(name) && !IsExistingFolder(name); }

// The hourglass cursor while it lives.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// A list the operator keeps in a file: the batch list of media files or
// the watch-folder list. Texts are the operator's messages and the
// debugger lines of the kind's handlers.
struct TListKind {
  enum TKind { Batch, WatchFolders } Kind;
  const char* Extension;
  const char* Marker;
  const char* Filter;
  std::string TVantorixForm::*FileName;
  const char* SaveQuestion;
  const char* LoadReportQuestion;
  const char* LoadError;
  const char* SaveError;
  const char* ReplaceError;
  const char* CreateError;
  // Debugger lines: the reading and writing operations' names and their
  // "what" texts.
  const char* LoadMethod;
  const char* ReadFailure;
  const char* InvalidFile;
  const char* AddFailure;
  const char* SaveMethod;
  const char* CreateFailure;
  const char* WriteFailure;
  const char* ReplaceFailure;
  const char* GetEntryFailure;
};

inline constexpr const char* kBatchListExtension = ".bls";
inline constexpr const char* kWatchFolderListExtension = ".wls";

inline const TListKind kBatchList{
    TListKind::Batch,
    kBatchListExtension,
    BatchListFileMarker,
    "Vantorix Batch List (*.bls);;All Files (*)",
    &TVantorixForm::BatchListFileName,
    "Batch list not saved. Do you want to save it?",
    "This operation will clear batch list. Do you want to save it?",
    "Error loading batch list.",
    "Error saving batch list.",
    "Error deleting existing batch list.",
    "Error creating batch list.",
    "LoadBatchList",
    "cannot read batchlist file.",
    "invalid batchlist file.",
    "cannot add file.",
    "SaveBatchList",
    "cannot create batchlist file.",
    "cannot write batchlist file.",
    "cannot replace batchlist file.",
    "cannot GetBatchItem.",
};

inline const TListKind kWatchFolderList{
    TListKind::WatchFolders,
    kWatchFolderListExtension,
    WatchFolderListFileMarker,
    "Vantorix Watch Folder List (*.wls);;All Files (*)",
    &TVantorixForm::WatchFolderListFileName,
    "Watch folder list not saved. Do you want to save it?",
    "This operation will clear watch folder list. Do you want to save it?",
    "Error loading watch folder list.",
    "Error saving watch folder list.",
    "Error deleting existing watch folder list.",
    "Error creating watch folder list.",
    "LoadWatchFolderList",
    "cannot read watch folder list file.",
    "invalid watch folder list file.",
    "cannot add watch folder.",
    "SaveWatchFolderList",
    "cannot create watchfolder list file.",
    "cannot write watchfolder list file.",
    "cannot replace watchfolder list file.",
    "cannot GetWatchFolder.",
};

