#pragma once
// The binary report file (".vxr") and TVXReportFile, its writer and reader.
//
// Layout, all numbers little-endian: a 48-byte header, then 268-byte
// records to the end of the file.
//
//   header  0  8  marker "VXREPORT" (no terminator)
//           8  8  VERSION             signed 64-bit, 1
//          16  8  INDEX_TABLE_OFFSET  signed 64-bit, 0
//          24  8  INDEXES_COUNT       signed 64-bit, 0
//          32  8  FLAGS               signed 64-bit, 0
//          40  4  DATA_SIZE           signed 32-bit, 260: size of a record's text field
//          44  4  LIST_ITEMS_COUNT    signed 32-bit, 0
//   record  0  4  Kind   signed 32-bit: a module ID (0 or more) for a report line, or a record kind below
//           4  4  Value  signed 32-bit: meaning by kind
//           8 260 Text   at most 259 bytes, then NUL bytes to the end of the field
//
// Per media file: rkFileHeader (Value: the file's line count, patched;
// Text: its path), rkFileID (Value: its batch-list ID), then for each run of
// consecutive lines of one module ID an rkModuleHeader (Value: the run's
// line count, patched; Text: the module's registered name) and the lines.
// A reader takes every kind other than the three record kinds as a line.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/VXReportCash.h"
#include "engine/VXReportMap.h"
#include "engine/VXReportQueries.h"
#include "platform/BinaryFile.h"
#include "platform/HResult.h"
#include "platform/Sync.h"

inline constexpr size_t kReportTextMaxLength = kReportTextFieldSize - 1;

enum TVXReportRecordKind : int32_t {
  rkFileHeader = -1,
  rkModuleHeader = -2,
  rkFileID = -3,
};

struct TVXReportHeader {
  int64_t Marker = 0;  // the first 8 bytes read as a little-endian number
  int64_t Version = 0;
  int64_t IndexTableOffset = 0;
  int64_t IndexesCount = 0;
  int64_t Flags = 0;
  int32_t DataSize = 0;
  int32_t ListItemsCount = 0;
};

// One record as read; Text points into the bytes it was decoded from.
struct TVXReportRecord {
  int32_t Kind = 0;
  int32_t Value = 0;
  std::string_view Text;
};

// The header every new report file gets.
TVXReportHeader NewReportHeader();
void EncodeReportHeader(const TVXReportHeader& header, std::span<uint8_t, kReportHeaderSize> bytes);
// Bytes missing from a short header read as 0.
TVXReportHeader DecodeReportHeader(std::span<const uint8_t> bytes);

// Fills one record: the text is cut as CutReportText does and the rest of
// the field is zeroed.
void EncodeReportRecord(int32_t kind, int32_t value, std::string_view text,
                        std::span<uint8_t, kReportRecordSize> bytes);
// Bytes missing from a short record read as 0. The text ends at the first
// NUL byte and never runs past 259 bytes, whatever the field holds.
TVXReportRecord DecodeReportRecord(std::span<const uint8_t> bytes);

// The text as a record keeps it: up to a NUL byte, and at most 259 bytes,
// cut before a UTF-8 sequence that would not fit whole.
std::string_view CutReportText(std::string_view text);

// Reads a report file from its start: the header, then whole records in
// order, through a buffer of many records at a time.
class TVXReportRecordReader {
 public:
  explicit TVXReportRecordReader(const TBinaryFile& file);

  // The first 48 bytes; false on a read error.
  bool ReadHeader(TVXReportHeader& header);
  // The next whole record, valid until the next call; false at the end
  // (fewer than 268 bytes left) and on a read error (then Failed()).
  bool Next(TVXReportRecord& record);
  bool Failed() const { return failed_; }

 private:
  bool Refill();

  const TBinaryFile& file_;
  std::vector<uint8_t> buffer_;
  int64_t bufferOffset_ = kReportHeaderSize;  // file offset of buffer_[0]
  int64_t bufferSize_ = 0;
  int64_t cursor_ = 0;  // within buffer_
  bool failed_ = false;
};

// Records go to the file in batches of up to kTailRecords: a batch is written
// when it is full, kFlushDelay after its first record at the latest (by a
// thread of the object's own), when a media file starts or ends, before a
// line is read back from the file and when the file is ejected. The index
// and the cache take each line at once. A batch that cannot be written whole
// is cut off the file again and its lines are taken back from the index and
// the cache too, so that the file and the index always describe the same
// records. (A batch saves a system call per line; a crash of the process
// loses at most the lines of the last kFlushDelay.)
class TVXReportFile : public IVXReportQueries {
 public:
  static constexpr int32_t kCacheCapacity = 1024;
  // About a megabyte: a write call costs far more than the bytes it moves.
  static constexpr int64_t kTailRecords = 4096;
  static constexpr std::chrono::milliseconds kFlushDelay{50};

  // A cache of fewer entries makes reads go to the file sooner (0: always).
  // Tests that must see only the writes of the other occasions lengthen
  // `flushDelay`.
  explicit TVXReportFile(int32_t cacheCapacity = kCacheCapacity, std::chrono::milliseconds flushDelay = kFlushDelay);
  ~TVXReportFile();
  TVXReportFile(const TVXReportFile&) = delete;
  TVXReportFile& operator=(const TVXReportFile&) = delete;

  // Starts a new report file, replacing a file of that name unless someone
  // (this object too) has it open.
  HRESULT SetLogFile(const std::string& fileName);
  // Ends the current media file, patches its counts and closes the file.
  HRESULT EjectLogFile();
  HRESULT AddModuleName(int32_t moduleID, const std::string& name);
  // The first name registered for the ID; an empty name and E_FAIL when none is.
  HRESULT GetModuleName(int32_t moduleID, std::string& name);

  // `writeFlag` is false only for the replay of LoadLogFile; a loaded file
  // is never written.
  HRESULT FileValidationStart(const std::string& fileName, int32_t fileID, bool writeFlag);
  // E_INVALIDARG for a module ID below 0 (the record kinds). A line before
  // the first media file of a report is dropped (S_OK).
  HRESULT Report(int32_t moduleID, int32_t reportType, std::string_view msg, bool writeFlag);
  HRESULT FileValidationEnd(bool writeFlag);
  // Writes `count` into the Value of the record at `recordOffset`.
  HRESULT UpdateHeaderReportsCount(int32_t count, int64_t recordOffset);

  // The queries, answered from the index and the cache (a line that the
  // cache no longer holds is read back from the file, through a mapping of
  // its written records where one can be made).
  HRESULT GetValidatedFilesCount(int32_t& count) override;
  HRESULT GetValidationFileID(int32_t fileIndex, int32_t& fileID) override;
  HRESULT GetValidationFileName(int32_t fileIndex, std::string& fileName) override;
  HRESULT GetValidationFileReport(int32_t fileIndex, int32_t reportIndex, int32_t& moduleID, int32_t& reportType,
                                  std::string& msg) override;
  HRESULT GetValidationFileReportsCount(int32_t fileIndex, int32_t& count) override;
  HRESULT GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex, int32_t& count) override;
  HRESULT GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count) override;
  HRESULT GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count) override;
  HRESULT GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration) override;

  // Opens a stored report file read-only and rebuilds the index and the
  // cache from its records, as the writing built them.
  HRESULT LoadLogFile(const std::string& fileName);

 private:
  // The writer's state before a batch's first record.
  struct TWriterMark {
    int32_t CurrentModule = -1;
    int64_t FileRecordOffset = -1;
    int64_t GroupRecordOffset = -1;
    int32_t FileReportCount = 0;
    int32_t GroupReportCount = 0;
    TVXReportListMap::TMark Index;
    TVXReportCash::TMark Cache;
  };

  bool IsWriting(bool writeFlag) const { return writeFlag && !Loaded; }
  bool HasMediaFile() const { return FileRecordOffset >= 0; }
  HRESULT PatchOpenCounts();
  bool AppendRecords(int64_t offset, int64_t count);
  bool FlushTail();
  void RollBackTail();
  void WakeFlusher();
  void FlushBatchesInTime();
  static bool CanReplace(const std::string& fileName);
  HRESULT ReplayRecords();
  void ResetState();

  TBinaryFile Stream;
  std::vector<std::pair<std::string, int32_t>> ModuleNames;
  std::array<uint8_t, kReportHeaderSize> Header{};
  // Room for the two records an operation may add together (file header and
  // file ID, or module header and line).
  std::array<uint8_t, 2 * kReportRecordSize> WriteRecord{};
  std::array<uint8_t, kReportRecordSize> ReadRecord{};
  int32_t CurrentModule = -1;
  int64_t FileRecordOffset = -1;
  int64_t GroupRecordOffset = -1;
  int32_t FileReportCount = 0;
  int32_t GroupReportCount = 0;
  TVXReportListMap Index;
  TVXReportCash Cache;
  TCriticalSection Lock;
  bool Loaded = false;
  std::vector<uint8_t> Tail;  // records not yet in the file
  int64_t TailOffset = 0;     // file offset of Tail's first record
  TWriterMark TailMark;

  // The flusher thread sleeps until a batch starts, waits kFlushDelay for it
  // to fill, then writes it. Lock order: Lock, then FlusherMutex; the
  // flusher never holds FlusherMutex while it takes Lock.
  std::mutex FlusherMutex;
  std::condition_variable FlusherWake;
  bool BatchStarted = false;
  bool FlusherStopping = false;
  const std::chrono::milliseconds FlushDelay;
  std::thread Flusher;
};
