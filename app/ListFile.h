#pragma once
// The operator's list files. A batch list (".bls") names media files, a
// watch-folder list (".wls") names folders; both are 8-bit text in which
// every line, the last one included, ends with CR LF. Line 1 is the list's
// marker GUID in its braced form; every further line is one path followed
// by ";". A reader takes the text before the first ";" of a line (the whole
// line when it holds none).

#include <functional>
#include <string>
#include <vector>

inline constexpr const char* WatchFolderListFileMarker = "{5DC39443-EF8C-4C86-B3FF-24121E6A6476}";

// `fileName` with the extension of its last component replaced by `ext`
// (".bls"), or with `ext` appended when it has none.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);

enum class TListFileRead {
  Ok,
  CannotRead,   // the file cannot be opened or read
  WrongMarker,  // line 1 is not the expected marker; nothing was handed on
};

// Reads the list `fileName` and hands the first field of every line after
// the marker to `addEntry`, in file order. The marker line is parsed as a
// GUID, so either letter case of its digits is accepted.
TListFileRead ReadListFile(const std::string& fileName, const char* marker,
                           const std::function<void(const std::string& entry)>& addEntry);

enum class TListFileWrite {
  Ok,
  CannotCreate,   // no new file can be made in the target's folder
  CannotWrite,    // writing the new file failed
  CannotReplace,  // the new file is complete but cannot take the target's name
};

// Writes the marker and one "entry;" line per entry. The list goes into a new
// file beside `fileName` first and replaces `fileName` only once it is
// complete, so a failure at any step leaves the old list whole.
TListFileWrite WriteListFile(const std::string& fileName, const char* marker, const std::vector<std::string>& entries);

// A name in the folder of `fileName` that no file has yet, for a file that
// is to replace `fileName` once it is complete.
std::string TemporarySiblingName(const std::string& fileName);

// Renames `temporaryName` over `fileName`; removes `temporaryName` when that
// fails. False on failure.
bool ReplaceWithTemporary(const std::string& temporaryName, const std::string& fileName);
