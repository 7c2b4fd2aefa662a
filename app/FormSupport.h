#pragma once
// What the main window's source files share: the failure boundary of its
// handlers, the hourglass cursor, and the extensions of the list files.

#include <QApplication>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ListFile.h"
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

inline constexpr const char* kBatchListExtension = ".bls";
inline constexpr const char* kWatchFolderListExtension = ".wls";
