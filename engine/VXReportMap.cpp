/*
 * Indexes a report file in memory, so that a line's byte offset can be computed from counts. The
 * list hands lines to the map of the newest media file and moves WriteOffset by the size of the
 * records that go with them. The map gathers lines into groups of one module and counts warnings
 * and errors. List and map both keep a LastModule, and the two must change together, since the
 * list adds a module header to WriteOffset exactly where the map opens a group. Mark and RollBack
 * cover both levels.
 */
#include "engine/VXReportMap.h"

#include <algorithm>
#include <stdexcept>

#include "engine/VantorixControlInterface.h"
#include "engine/VantorixUtils.h"
#include "platform/DebugOutput.h"
#include "platform/GuardedCall.h"

namespace {

constexpr int32_t kDurationModuleID = 1;
constexpr std::string_view kDurationLabel = "Media Duration:";
constexpr size_t kTimeTextLength = 11;  // "hh:mm:ss.hh"

HRESULT ReportFailure(const char* className, const char* operation, const char* reason) {
  WriteErrorLine(std::string(className) + "." + operation, reason);
  return E_FAIL;
}

HRESULT MapCallFailure(const char* operation) { return ReportFailure("TVXReportFileMap", operation, " call..."); }
HRESULT ListCallFailure(const char* operation) { return ReportFailure("TVXReportListMap", operation, " call..."); }

// A decimal field: leading blanks skipped, digits up to the first other
// character; no digits reads as 0. Throws when the number does not fit.
int64_t ReadDecimalField(std::string_view field) {
  // An empty or blank field gives npos, which fails the loop's bound check, so the result is 0.
  // "07" gives 7 and "4x" gives 4.
  size_t at = field.find_first_not_of(' ');
  int64_t value = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, field[at] - '0', &value)) {
      throw std::overflow_error("decimal field out of range");
    }
  }
  return value;
}

// Multiplies a field by its unit. The exception on overflow ends in ReadReportedMediaDuration,
// which then answers 0.
int64_t ScaledField(std::string_view field, int64_t unit) {
  int64_t result = 0;
  if (__builtin_mul_overflow(ReadDecimalField(field), unit, &result)) {
    throw std::overflow_error("duration out of range");
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVXReportFileMap

HRESULT TVXReportFileMap::Initialize(const std::string& fileName, int32_t fileID, int64_t recordOffset) {
  TLockGuard guard(Lock);
  try {
    FileName = fileName;
    FileID = fileID;
    // Where the media file's header record starts in the report file; GetReportOffset counts from
    // here.
    RecordOffset = recordOffset;
    WarningCount = 0;
    ErrorCount = 0;
    return S_OK;
  } catch (...) {
    return MapCallFailure("Initialize");
  }
}

// Lines of modules 1, 1 and 2 leave Groups as {2, 1} and GroupEnds as {2, 3}. GroupEnds is the
// running total of Groups, so a change to one needs the same change to the other.
HRESULT TVXReportFileMap::Report(int32_t moduleID, int32_t reportType, std::string_view msg) {
  TLockGuard guard(Lock);
  try {
    // LastModule starts as -1, so without the GroupCount test a first line of module -1 would call
    // back() on empty vectors.
    if (GroupCount > 0 && moduleID == LastModule) {
      ++Groups.back();
      ++GroupEnds.back();
    } else {
      Groups.push_back(1);
      GroupEnds.push_back(static_cast<int64_t>(ReportCount) + 1);
      ++GroupCount;
      LastModule = moduleID;
    }
    ++ReportCount;
    if (reportType == rtWarning) ++WarningCount;
    if (reportType == rtError) ++ErrorCount;
    // The first duration other than 0 is kept. A text that reads as 0 leaves the search open for a
    // later line.
    if (ReportedMediaDuration == 0 && moduleID == kDurationModuleID && reportType == rtInfo &&
        msg.find(kDurationLabel) != std::string_view::npos) {
      ReportedMediaDuration = ReadReportedMediaDuration(msg);
    }
    return S_OK;
  } catch (...) {
    return MapCallFailure("Report");
  }
}

HRESULT TVXReportFileMap::EndGroup() {
  TLockGuard guard(Lock);
  // Makes the module comparison in Report fail for module numbers from 0 up, so that the next line
  // opens a group even if it comes from the same module.
  LastModule = -1;
  return S_OK;
}

// The size of the last group is saved along with the number of groups, because Report adds lines
// to that group in place. Its GroupEnds value needs no saving, as RollBack works it out.
TVXReportFileMap::TMark TVXReportFileMap::Mark() {
  TLockGuard guard(Lock);
  return {Groups.size(), Groups.empty() ? 0 : Groups.back(), LastModule, ReportCount, WarningCount, ErrorCount,
          ReportedMediaDuration};
}

// Expects a mark taken earlier from this map, so that resize shortens the vectors. If {2, 1} with
// ends {2, 3} has grown to {2, 3, 1} with ends {2, 5, 6}, the cut leaves {2, 3} and {2, 5}, and 5
// + (1 - 3) brings back the end of 3.
void TVXReportFileMap::RollBack(const TMark& mark) {
  TLockGuard guard(Lock);
  Groups.resize(mark.Groups);
  GroupEnds.resize(mark.Groups);
  if (!Groups.empty()) {
    // Has to run before the last group's size is overwritten, since it subtracts the old one.
    GroupEnds.back() += mark.LastGroupLines - Groups.back();
    Groups.back() = mark.LastGroupLines;
  }
  GroupCount = static_cast<int32_t>(mark.Groups);
  LastModule = mark.LastModule;
  ReportCount = mark.ReportCount;
  WarningCount = mark.WarningCount;
  ErrorCount = mark.ErrorCount;
  ReportedMediaDuration = mark.ReportedMediaDuration;
}

HRESULT TVXReportFileMap::GetFileName(std::string& fileName) {
  TLockGuard guard(Lock);
  try {
    fileName = FileName;
    return S_OK;
  } catch (...) {
    return MapCallFailure("GetFileName");
  }
}

// The field comes in by reference, so it is read after the lock is taken; passed by value, it
// would be copied before.
template <class T>
HRESULT TVXReportFileMap::ReadField(const T& field, T& value) {
  TLockGuard guard(Lock);
  value = field;
  return S_OK;
}

HRESULT TVXReportFileMap::GetFileID(int32_t& fileID) { return ReadField(FileID, fileID); }
HRESULT TVXReportFileMap::GetReportsCount(int32_t& count) { return ReadField(ReportCount, count); }
HRESULT TVXReportFileMap::GetReportWarningsCount(int32_t& count) { return ReadField(WarningCount, count); }
HRESULT TVXReportFileMap::GetReportErrorsCount(int32_t& count) { return ReadField(ErrorCount, count); }

HRESULT TVXReportFileMap::GetReportedMediaDuration(int64_t& duration) {
  return ReadField(ReportedMediaDuration, duration);
}

HRESULT TVXReportFileMap::GetModuleReportsCount(int32_t groupIndex, int32_t& count) {
  TLockGuard guard(Lock);
  count = 0;
  // As unsigned, a negative index becomes a very large one, so a single comparison rejects both
  // ends. The caller then sees a count of 0.
  if (static_cast<uint32_t>(groupIndex) >= static_cast<uint32_t>(GroupCount)) {
    return ReportFailure("TVXReportFileMap", "GetModuleReportsCount", " - invalid group index.");
  }
  count = Groups[static_cast<size_t>(groupIndex)];
  return S_OK;
}

// Past the media file's two header records, one module header for each
// group up to and including the line's, and the lines before it.
HRESULT TVXReportFileMap::GetReportOffset(int32_t reportIndex, int64_t& offset) {
  TLockGuard guard(Lock);
  if (static_cast<uint32_t>(reportIndex) >= static_cast<uint32_t>(ReportCount)) {
    return ReportFailure("TVXReportFileMap", "GetReportOffset", " - invalid report index.");
  }
  const auto group = std::upper_bound(GroupEnds.begin(), GroupEnds.end(), static_cast<int64_t>(reportIndex));
  const int64_t groupIndex = group - GroupEnds.begin();
  offset = RecordOffset + kReportFileRecordsSize + (reportIndex + groupIndex + 1) * kReportRecordSize;
  return S_OK;
}

// Takes the last 11 characters and reads the four two-digit fields at 0, 3, 6 and 9; the
// separators between them are not checked. Text that is too short gives 0 quietly, while an
// overflow also writes an error line.
int64_t TVXReportFileMap::ReadReportedMediaDuration(std::string_view text) {
  try {
    if (text.size() < kTimeTextLength) return 0;
    const std::string_view time = text.substr(text.size() - kTimeTextLength);
    int64_t duration =
        ScaledField(time.substr(9, 2), kUnitsPerHundredth) + ScaledField(time.substr(6, 2), kUnitsPerSecond) +
        ScaledField(time.substr(3, 2), kUnitsPerMinute) + ScaledField(time.substr(0, 2), kUnitsPerHour);
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      // The text between the parentheses can have any number of digits, so both the scaling and
      // the sum are checked for overflow.
      const int64_t days = ScaledField(text.substr(open + 1, close - open - 1), kUnitsPerDay);
      if (__builtin_add_overflow(duration, days, &duration)) throw std::overflow_error("duration out of range");
    }
    return duration;
  } catch (...) {
    MapCallFailure("ReadReportedMediaDuration");
    return 0;
  }
}

// ---------------------------------------------------------------------------
// TVXReportListMap

HRESULT TVXReportListMap::SetLogFile() {
  TLockGuard guard(Lock);
  Files.clear();
  // The first media file's records come right after the report file's own header.
  WriteOffset = kReportHeaderSize;
  LastModule = -1;
  return S_OK;
}

HRESULT TVXReportListMap::EjectLogFile() { return ClearList(); }

// Forgets the media files but leaves WriteOffset as it is; SetLogFile is what puts it back to the
// start.
HRESULT TVXReportListMap::ClearList() {
  TLockGuard guard(Lock);
  Files.clear();
  return S_OK;
}

HRESULT TVXReportListMap::FileValidationStart(const std::string& fileName, int32_t fileID) {
  TLockGuard guard(Lock);
  try {
    auto map = std::make_unique<TVXReportFileMap>();
    // The map gets WriteOffset before it is moved past the two header records. The offset moves
    // once the map is in Files, so a failure up to then leaves the list as it was.
    const HRESULT result = map->Initialize(fileName, fileID, WriteOffset);
    if (FAILED(result)) return result;
    Files.push_back(std::move(map));
    WriteOffset += kReportFileRecordsSize;
    LastModule = -1;
    return S_OK;
  } catch (...) {
    return ListCallFailure("FileValidationStart");
  }
}

// Adds no bytes to WriteOffset. The map stays the last one in Files, so a line that arrives late
// still goes to it, in a new group.
HRESULT TVXReportListMap::FileValidationEnd() { return EndGroup(); }

HRESULT TVXReportListMap::EndGroup() {
  TLockGuard guard(Lock);
  // Reset here and in the map together. If one side alone started a new group, the offsets
  // computed by the map would drift from WriteOffset by one record.
  LastModule = -1;
  if (!Files.empty()) Files.back()->EndGroup();
  return S_OK;
}

HRESULT TVXReportListMap::Report(int32_t moduleID, int32_t reportType, std::string_view msg) {
  TLockGuard guard(Lock);
  if (Files.empty()) return ListCallFailure("Report");
  // The map goes first, so that a line it could not take does not move WriteOffset.
  const HRESULT result = Files.back()->Report(moduleID, reportType, msg);
  if (FAILED(result)) return result;
  // A change of module costs one more record. In a first media file, lines of modules 1, 1 and 2
  // move the offset from 584 to 1120, 1388 and 1924.
  if (moduleID != LastModule) {
    WriteOffset += kReportRecordSize;
    LastModule = moduleID;
  }
  WriteOffset += kReportRecordSize;
  return S_OK;
}

int64_t TVXReportListMap::GetWriteOffset() {
  TLockGuard guard(Lock);
  return WriteOffset;
}

// Lines go to the last media file alone, so the maps before it need no mark of their own.
TVXReportListMap::TMark TVXReportListMap::Mark() {
  TLockGuard guard(Lock);
  TMark mark{Files.size(), WriteOffset, LastModule, {}};
  if (!Files.empty()) mark.LastFile = Files.back()->Mark();
  return mark;
}

void TVXReportListMap::RollBack(const TMark& mark) {
  TLockGuard guard(Lock);
  // The min keeps resize from growing a list that has since been cleared, which would fill it with
  // null pointers.
  Files.resize(std::min(Files.size(), mark.Files));
  WriteOffset = mark.WriteOffset;
  LastModule = mark.LastModule;
  // After the cut, the last map is the one that was last when the mark was taken, so LastFile
  // belongs to it.
  if (!Files.empty()) Files.back()->RollBack(mark.LastFile);
}

HRESULT TVXReportListMap::GetValidatedFilesCount(int32_t& count) {
  TLockGuard guard(Lock);
  count = static_cast<int32_t>(Files.size());
  return S_OK;
}

// Runs the query with the list's lock held. ClearList and RollBack destroy maps under the same
// lock, so the reference stays valid until the query returns. The map's own result is passed on
// unchanged.
template <class Query>
HRESULT TVXReportListMap::FileQuery(const char* operation, int32_t fileIndex, Query&& query) {
  TLockGuard guard(Lock);
  try {
    if (static_cast<uint32_t>(fileIndex) >= Files.size()) {
      return ReportFailure("TVXReportListMap", operation, " - invalid file index.");
    }
    return query(*Files[static_cast<size_t>(fileIndex)]);
  } catch (...) {
    return ListCallFailure(operation);
  }
}

HRESULT TVXReportListMap::GetValidationFileID(int32_t fileIndex, int32_t& fileID) {
  return FileQuery("GetValidationFileID", fileIndex, [&](TVXReportFileMap& map) { return map.GetFileID(fileID); });
}

HRESULT TVXReportListMap::GetValidationFileName(int32_t fileIndex, std::string& fileName) {
  return FileQuery("GetValidationFileName", fileIndex,
                   [&](TVXReportFileMap& map) { return map.GetFileName(fileName); });
}

HRESULT TVXReportListMap::GetValidationFileReportsCount(int32_t fileIndex, int32_t& count) {
  return FileQuery("GetValidationFileReportsCount", fileIndex,
                   [&](TVXReportFileMap& map) { return map.GetReportsCount(count); });
}

HRESULT TVXReportListMap::GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count) {
  return FileQuery("GetValidationFileReportWarningsCount", fileIndex,
                   [&](TVXReportFileMap& map) { return map.GetReportWarningsCount(count); });
}

HRESULT TVXReportListMap::GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count) {
  return FileQuery("GetValidationFileReportErrorsCount", fileIndex,
                   [&](TVXReportFileMap& map) { return map.GetReportErrorsCount(count); });
}

HRESULT TVXReportListMap::GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration) {
  return FileQuery("GetValidationFileReportedMediaDuration", fileIndex,
                   [&](TVXReportFileMap& map) { return map.GetReportedMediaDuration(duration); });
}

// The file index is checked by FileQuery, the group index by the map.
HRESULT TVXReportListMap::GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex,
                                                              int32_t& count) {
  return FileQuery("GetValidationFileModuleReportsCount", fileIndex,
                   [&](TVXReportFileMap& map) { return map.GetModuleReportsCount(groupIndex, count); });
}

// The offset counts from the start of the report file, since the map's RecordOffset does.
HRESULT TVXReportListMap::GetValidationFileReportOffset(int32_t fileIndex, int32_t reportIndex, int64_t& offset) {
  return FileQuery("GetValidationFileReportOffset", fileIndex,
                   [&](TVXReportFileMap& map) { return map.GetReportOffset(reportIndex, offset); });
}
