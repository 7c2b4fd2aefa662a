#include "engine/VXReport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/GuardedCall.h"

static_assert(sizeof(TVXReportCashEntry::Text) == kReportTextFieldSize, "the cache holds a record's text field");

namespace {

constexpr std::string_view kMarker = "VXREPORT";
constexpr int64_t kVersion = 1;
constexpr int64_t kTextOffset = 8;
constexpr int64_t kRecordsPerRead = 1024;

// Bounded little-endian reading: every field is assembled byte by byte, and
// bytes beyond the end read as 0.
class TLittleEndianReader {
 public:
  explicit TLittleEndianReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t Unsigned(size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(Byte(at_ + i)) << (8 * i);
    at_ += size;
    return value;
  }
  int32_t Int32() { return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4))); }
  int64_t Int64() { return static_cast<int64_t>(Unsigned(8)); }

  // Text up to the first NUL within `fieldSize` bytes (and the bytes there),
  // never longer than `maxLength`.
  std::string_view Text(size_t fieldSize, size_t maxLength) {
    const size_t available = at_ < bytes_.size() ? std::min(fieldSize, bytes_.size() - at_) : 0;
    const auto* begin = reinterpret_cast<const char*>(bytes_.data() + std::min(at_, bytes_.size()));
    at_ += fieldSize;
    return {begin, strnlen(begin, std::min(available, maxLength))};
  }

 private:
  uint8_t Byte(size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

void PutLittleEndian(uint8_t* bytes, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

HRESULT ReportFailure(const char* operation, const char* reason) {
  WriteErrorLine(std::string("TVXReportFile.") + operation, reason);
  return E_FAIL;
}

HRESULT ReportCallFailure(const char* operation) {
  WriteCallFailure("TVXReportFile", operation);
  return E_FAIL;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout

TVXReportHeader NewReportHeader() {
  TVXReportHeader header;
  header.Marker = TLittleEndianReader({reinterpret_cast<const uint8_t*>(kMarker.data()), kMarker.size()}).Int64();
  header.Version = kVersion;
  header.DataSize = kReportTextFieldSize;
  return header;
}

void EncodeReportHeader(const TVXReportHeader& header, std::span<uint8_t, kReportHeaderSize> bytes) {
  uint8_t* out = bytes.data();
  const uint64_t fields[] = {static_cast<uint64_t>(header.Marker), static_cast<uint64_t>(header.Version),
                             static_cast<uint64_t>(header.IndexTableOffset), static_cast<uint64_t>(header.IndexesCount),
                             static_cast<uint64_t>(header.Flags)};
  for (const uint64_t field : fields) {
    PutLittleEndian(out, field, 8);
    out += 8;
  }
  PutLittleEndian(out, static_cast<uint32_t>(header.DataSize), 4);
  PutLittleEndian(out + 4, static_cast<uint32_t>(header.ListItemsCount), 4);
}

TVXReportHeader DecodeReportHeader(std::span<const uint8_t> bytes) {
  TLittleEndianReader reader(bytes);
  TVXReportHeader header;
  header.Marker = reader.Int64();
  header.Version = reader.Int64();
  header.IndexTableOffset = reader.Int64();
  header.IndexesCount = reader.Int64();
  header.Flags = reader.Int64();
  header.DataSize = reader.Int32();
  header.ListItemsCount = reader.Int32();
  return header;
}

std::string_view CutReportText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.size() <= kReportTextMaxLength) return text;
  // Step back over the continuation bytes at the cut to the lead byte of
  // their character, unless that character would still fit whole.
  size_t cut = kReportTextMaxLength;
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
  size_t lead = cut;
  while (lead > 0 && cut - lead < 3 && (byte(lead) & 0xC0) == 0x80) --lead;
  const uint8_t first = byte(lead);
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (lead < cut && first >= 0xC0 && lead + length > cut) cut = lead;
  return text.substr(0, cut);
}

void EncodeReportRecord(int32_t kind, int32_t value, std::string_view text,
                        std::span<uint8_t, kReportRecordSize> bytes) {
  const std::string_view cut = CutReportText(text);
  PutLittleEndian(bytes.data(), static_cast<uint32_t>(kind), 4);
  PutLittleEndian(bytes.data() + 4, static_cast<uint32_t>(value), 4);
  std::copy(cut.begin(), cut.end(), bytes.data() + kTextOffset);
  std::memset(bytes.data() + kTextOffset + cut.size(), 0, kReportTextFieldSize - cut.size());
}

TVXReportRecord DecodeReportRecord(std::span<const uint8_t> bytes) {
  TLittleEndianReader reader(bytes);
  TVXReportRecord record;
  record.Kind = reader.Int32();
  record.Value = reader.Int32();
  record.Text = reader.Text(kReportTextFieldSize, kReportTextMaxLength);
  return record;
}

// ---------------------------------------------------------------------------
// TVXReportRecordReader

TVXReportRecordReader::TVXReportRecordReader(const TBinaryFile& file)
    : file_(file), buffer_(static_cast<size_t>(kRecordsPerRead * kReportRecordSize)) {}

bool TVXReportRecordReader::ReadHeader(TVXReportHeader& header) {
  std::array<uint8_t, kReportHeaderSize> bytes{};
  const int64_t read = file_.ReadAt(0, bytes.data(), kReportHeaderSize);
  if (read < 0) {
    failed_ = true;
    return false;
  }
  header = DecodeReportHeader(std::span<const uint8_t>(bytes.data(), static_cast<size_t>(read)));
  return true;
}

bool TVXReportRecordReader::Refill() {
  bufferOffset_ += cursor_;
  cursor_ = 0;
  bufferSize_ = file_.ReadAt(bufferOffset_, buffer_.data(), static_cast<int64_t>(buffer_.size()));
  if (bufferSize_ >= 0) return true;
  bufferSize_ = 0;
  failed_ = true;
  return false;
}

bool TVXReportRecordReader::Next(TVXReportRecord& record) {
  if (failed_) return false;
  if (bufferSize_ - cursor_ < kReportRecordSize && (!Refill() || bufferSize_ < kReportRecordSize)) return false;
  record = DecodeReportRecord(std::span<const uint8_t>(buffer_.data() + cursor_, kReportRecordSize));
  cursor_ += kReportRecordSize;
  return true;
}

// ---------------------------------------------------------------------------
// TVXReportFile

TVXReportFile::TVXReportFile(int32_t cacheCapacity, std::chrono::milliseconds flushDelay)
    : Cache(cacheCapacity), FlushDelay(flushDelay), Flusher(&TVXReportFile::FlushBatchesInTime, this) {}

TVXReportFile::~TVXReportFile() {
  {
    std::lock_guard guard(FlusherMutex);
    FlusherStopping = true;
  }
  FlusherWake.notify_one();
  Flusher.join();
  EjectLogFile();
}

void TVXReportFile::WakeFlusher() {
  {
    std::lock_guard guard(FlusherMutex);
    BatchStarted = true;
  }
  FlusherWake.notify_one();
}

// The flusher thread: a batch is written at the latest FlushDelay after its
// first record, so that a crash loses no older line.
void TVXReportFile::FlushBatchesInTime() {
  std::unique_lock wait(FlusherMutex);
  for (;;) {
    FlusherWake.wait(wait, [&] { return FlusherStopping || BatchStarted; });
    if (FlusherStopping) return;
    FlusherWake.wait_for(wait, FlushDelay, [&] { return FlusherStopping; });
    BatchStarted = false;
    wait.unlock();
    {
      TLockGuard guard(Lock);
      if (!FlushTail()) ReportCallFailure("Flush");
    }
    wait.lock();
  }
}

void TVXReportFile::ResetState() {
  CurrentModule = -1;
  FileRecordOffset = -1;
  GroupRecordOffset = -1;
  FileReportCount = 0;
  GroupReportCount = 0;
}

// A file can be replaced only when nobody holds it open: a report file is
// held with a shared lock while it is written or loaded, by this object too,
// so the exclusive probe fails. (Shared, so that the report just written can
// be loaded elsewhere or converted to XML while it is still open here.)
// Unlinking it would succeed on Linux and leave its holder writing into a
// file that no longer has a name.
bool TVXReportFile::CanReplace(const std::string& fileName) {
  TBinaryFile probe;
  return probe.Open(fileName, TFileMode::OpenRead, TFileLock::Exclusive);
}

HRESULT TVXReportFile::SetLogFile(const std::string& fileName) {
  TLockGuard guard(Lock);
  try {
    if (FileExists(fileName)) {
      std::error_code error;
      if (!CanReplace(fileName) || !std::filesystem::remove(fileName, error)) {
        return ReportFailure("SetLogFile", " - cannot delete existing log file.");
      }
    }
    if (FAILED(EjectLogFile())) return ReportFailure("SetLogFile", " - cannot eject report file.");
    if (!Stream.Open(fileName, TFileMode::CreateNew, TFileLock::Shared)) return ReportCallFailure("SetLogFile");
    EncodeReportHeader(NewReportHeader(), Header);
    if (!Stream.WriteAt(0, Header.data(), kReportHeaderSize)) {
      Stream.Close();
      return ReportCallFailure("SetLogFile");
    }
    Index.SetLogFile();
    Cache.SetLogFile();
    return S_OK;
  } catch (...) {
    return ReportCallFailure("SetLogFile");
  }
}

// Closes the file also when its counts could not be patched, so that a
// failing disk never keeps the object from starting a new report file.
HRESULT TVXReportFile::EjectLogFile() {
  TLockGuard guard(Lock);
  try {
    const HRESULT ended = FileValidationEnd(true);
    Stream.Close();
    Tail.clear();
    Index.EjectLogFile();
    Cache.EjectLogFile();
    ResetState();
    Loaded = false;
    return FAILED(ended) ? ReportCallFailure("EjectLogFile") : S_OK;
  } catch (...) {
    return ReportCallFailure("EjectLogFile");
  }
}

HRESULT TVXReportFile::AddModuleName(int32_t moduleID, const std::string& name) {
  TLockGuard guard(Lock);
  try {
    ModuleNames.emplace_back(name, moduleID);
    return S_OK;
  } catch (...) {
    return ReportCallFailure("AddModuleName");
  }
}

HRESULT TVXReportFile::GetModuleName(int32_t moduleID, std::string& name) {
  TLockGuard guard(Lock);
  try {
    name.clear();
    const auto found = std::find_if(ModuleNames.begin(), ModuleNames.end(),
                                    [moduleID](const auto& pair) { return pair.second == moduleID; });
    if (found == ModuleNames.end()) return E_FAIL;
    name = found->first;
    return S_OK;
  } catch (...) {
    return ReportCallFailure("GetModuleName");
  }
}

// In the file, or in the batch still to be written when the record is there.
HRESULT TVXReportFile::UpdateHeaderReportsCount(int32_t count, int64_t recordOffset) {
  TLockGuard guard(Lock);
  std::array<uint8_t, 4> bytes{};
  PutLittleEndian(bytes.data(), static_cast<uint32_t>(count), bytes.size());
  const int64_t valueOffset = recordOffset + 4;
  if (!Tail.empty() && recordOffset >= TailOffset) {
    if (valueOffset - TailOffset + 4 > static_cast<int64_t>(Tail.size())) {
      return ReportCallFailure("UpdateHeaderReportsCount");
    }
    std::memcpy(Tail.data() + (valueOffset - TailOffset), bytes.data(), bytes.size());
    return S_OK;
  }
  if (!Stream.WriteAt(valueOffset, bytes.data(), static_cast<int64_t>(bytes.size()))) {
    return ReportCallFailure("UpdateHeaderReportsCount");
  }
  return S_OK;
}

// The counts of the open group and of the current media file.
HRESULT TVXReportFile::PatchOpenCounts() {
  if (CurrentModule != -1) {
    const HRESULT result = UpdateHeaderReportsCount(GroupReportCount, GroupRecordOffset);
    if (FAILED(result)) return result;
  }
  if (HasMediaFile()) return UpdateHeaderReportsCount(FileReportCount, FileRecordOffset);
  return S_OK;
}

// Adds `count` records of WriteRecord, which land at `offset`, to the batch,
// and writes the batch when it is full. False when that write failed: the
// batch is then taken back, and with it this operation.
bool TVXReportFile::AppendRecords(int64_t offset, int64_t count) {
  if (Tail.empty()) {
    Tail.reserve(static_cast<size_t>(kTailRecords * kReportRecordSize));
    TailOffset = offset;
    TailMark = {CurrentModule, FileRecordOffset, GroupRecordOffset, FileReportCount, GroupReportCount, Index.Mark(),
                Cache.Mark()};
    WakeFlusher();
  }
  Tail.insert(Tail.end(), WriteRecord.begin(), WriteRecord.begin() + count * kReportRecordSize);
  return static_cast<int64_t>(Tail.size()) < kTailRecords * kReportRecordSize || FlushTail();
}

bool TVXReportFile::FlushTail() {
  if (Tail.empty()) return true;
  const auto size = static_cast<int64_t>(Tail.size());
  if (Stream.WriteAt(TailOffset, Tail.data(), size)) {
    // Old lines are read back through a mapping of what is written; without
    // one they are read from the file.
    Stream.MapForReading(TailOffset + size);
    Tail.clear();
    return true;
  }
  RollBackTail();
  return false;
}

// Cuts off what reached the file of a failed or short write and puts the
// writer, the index and the cache back to the state before the batch. Counts
// patched into the file meanwhile may count lines taken back: they are
// patched again (overwriting bytes already there needs no new space).
void TVXReportFile::RollBackTail() {
  Stream.Truncate(TailOffset);
  Tail.clear();
  CurrentModule = TailMark.CurrentModule;
  FileRecordOffset = TailMark.FileRecordOffset;
  GroupRecordOffset = TailMark.GroupRecordOffset;
  FileReportCount = TailMark.FileReportCount;
  GroupReportCount = TailMark.GroupReportCount;
  Index.RollBack(TailMark.Index);
  Cache.RollBack(TailMark.Cache);
  PatchOpenCounts();
}

HRESULT TVXReportFile::FileValidationStart(const std::string& fileName, int32_t fileID, bool writeFlag) {
  TLockGuard guard(Lock);
  try {
    const bool writing = IsWriting(writeFlag);
    if (!Stream.IsOpen()) return ReportCallFailure("FileValidationStart");
    if (writing && (FAILED(PatchOpenCounts()) || !FlushTail())) return ReportCallFailure("FileValidationStart");
    const std::string name(CutReportText(fileName));
    const int64_t offset = Index.GetWriteOffset();
    if (writing) {
      EncodeReportRecord(rkFileHeader, 0, name, std::span(WriteRecord).first<kReportRecordSize>());
      EncodeReportRecord(rkFileID, fileID, {}, std::span(WriteRecord).last<kReportRecordSize>());
      if (!AppendRecords(offset, 2)) return ReportCallFailure("FileValidationStart");
    }
    ResetState();
    FileRecordOffset = offset;
    if (FAILED(Index.FileValidationStart(name, fileID)) || FAILED(Cache.FileValidationStart())) {
      return ReportCallFailure("FileValidationStart");
    }
    return S_OK;
  } catch (...) {
    return ReportCallFailure("FileValidationStart");
  }
}

HRESULT TVXReportFile::Report(int32_t moduleID, int32_t reportType, std::string_view msg, bool writeFlag) {
  TLockGuard guard(Lock);
  try {
    if (moduleID < 0 && writeFlag) {
      // Negative kinds mark the file's own records. A stored file may hold
      // other negative kinds all the same: every reader takes them as lines.
      ReportFailure("Report", " - invalid module ID.");
      return E_INVALIDARG;
    }
    if (!HasMediaFile()) return S_OK;
    const bool writing = IsWriting(writeFlag);
    const bool newGroup = CurrentModule == -1 || CurrentModule != moduleID;
    if (newGroup && writing && CurrentModule != -1 &&
        FAILED(UpdateHeaderReportsCount(GroupReportCount, GroupRecordOffset))) {
      return ReportCallFailure("Report");
    }
    const std::string_view text = CutReportText(msg);
    const int64_t offset = Index.GetWriteOffset();
    if (writing) {
      auto slot = std::span(WriteRecord).first<kReportRecordSize>();
      if (newGroup) {
        std::string moduleName;
        GetModuleName(moduleID, moduleName);
        EncodeReportRecord(rkModuleHeader, 0, moduleName, slot);
        slot = std::span(WriteRecord).last<kReportRecordSize>();
      }
      EncodeReportRecord(moduleID, reportType, text, slot);
      if (!AppendRecords(offset, newGroup ? 2 : 1)) return ReportCallFailure("Report");
    }
    if (newGroup) {
      GroupRecordOffset = offset;
      CurrentModule = moduleID;
      GroupReportCount = 0;
    }
    if (FAILED(Index.Report(moduleID, reportType, text)) || FAILED(Cache.Report(moduleID, reportType, text))) {
      return ReportCallFailure("Report");
    }
    ++FileReportCount;
    ++GroupReportCount;
    return S_OK;
  } catch (...) {
    return ReportCallFailure("Report");
  }
}

// The media file stays current: a line that comes after its end (from a
// worker that outlived its time-out) opens a new group in it.
HRESULT TVXReportFile::FileValidationEnd(bool writeFlag) {
  TLockGuard guard(Lock);
  try {
    if (IsWriting(writeFlag) && (FAILED(PatchOpenCounts()) || !FlushTail())) {
      return ReportCallFailure("FileValidationEnd");
    }
    Index.FileValidationEnd();
    CurrentModule = -1;
    return S_OK;
  } catch (...) {
    return ReportCallFailure("FileValidationEnd");
  }
}

HRESULT TVXReportFile::GetValidatedFilesCount(int32_t& count) {
  TLockGuard guard(Lock);
  return Index.GetValidatedFilesCount(count);
}

HRESULT TVXReportFile::GetValidationFileID(int32_t fileIndex, int32_t& fileID) {
  TLockGuard guard(Lock);
  return Index.GetValidationFileID(fileIndex, fileID);
}

HRESULT TVXReportFile::GetValidationFileName(int32_t fileIndex, std::string& fileName) {
  fileName.clear();
  TLockGuard guard(Lock);
  return Index.GetValidationFileName(fileIndex, fileName);
}

HRESULT TVXReportFile::GetValidationFileReportsCount(int32_t fileIndex, int32_t& count) {
  TLockGuard guard(Lock);
  return Index.GetValidationFileReportsCount(fileIndex, count);
}

HRESULT TVXReportFile::GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex, int32_t& count) {
  TLockGuard guard(Lock);
  return Index.GetValidationFileModuleReportsCount(fileIndex, groupIndex, count);
}

HRESULT TVXReportFile::GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count) {
  TLockGuard guard(Lock);
  return Index.GetValidationFileReportWarningsCount(fileIndex, count);
}

HRESULT TVXReportFile::GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count) {
  TLockGuard guard(Lock);
  return Index.GetValidationFileReportErrorsCount(fileIndex, count);
}

HRESULT TVXReportFile::GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration) {
  TLockGuard guard(Lock);
  return Index.GetValidationFileReportedMediaDuration(fileIndex, duration);
}

HRESULT TVXReportFile::GetValidationFileReport(int32_t fileIndex, int32_t reportIndex, int32_t& moduleID,
                                               int32_t& reportType, std::string& msg) {
  TLockGuard guard(Lock);
  try {
    ReadRecord.fill(0);
    if (Cache.GetValidationFileReport(fileIndex, reportIndex, moduleID, reportType, msg) == S_OK) return S_OK;
    if (!FlushTail()) return ReportCallFailure("GetValidationFileReport");
    int64_t offset = 0;
    if (FAILED(Index.GetValidationFileReportOffset(fileIndex, reportIndex, offset))) return E_FAIL;
    // A short read leaves the missing bytes 0.
    if (Stream.ReadAt(offset, ReadRecord.data(), kReportRecordSize) < 0) {
      return ReportCallFailure("GetValidationFileReport");
    }
    const TVXReportRecord record = DecodeReportRecord(ReadRecord);
    moduleID = record.Kind;
    reportType = record.Value;
    msg.assign(record.Text);
    return S_OK;
  } catch (...) {
    return ReportCallFailure("GetValidationFileReport");
  }
}

HRESULT TVXReportFile::LoadLogFile(const std::string& fileName) {
  TLockGuard guard(Lock);
  try {
    if (!FileExists(fileName)) return ReportFailure("LoadLogFile", " - cannot load log file.");
    if (const HRESULT result = EjectLogFile(); FAILED(result)) {
      ReportFailure("LoadLogFile", " - cannot eject report file.");
      return result;
    }
    Loaded = true;
    // Read-only and shared: a read-only report loads, and a loaded report
    // can be converted or loaded elsewhere at the same time.
    if (!Stream.Open(fileName, TFileMode::OpenRead, TFileLock::Shared)) return ReportCallFailure("LoadLogFile");
    Index.SetLogFile();
    Cache.SetLogFile();
    const HRESULT replayed = ReplayRecords();
    Stream.MapForReading(Stream.Size());
    return replayed;
  } catch (...) {
    return ReportCallFailure("LoadLogFile");
  }
}

// Feeds every record to the operations that wrote it, with writing off, so
// that the index and the cache come out as the writing left them. A module
// header starts a new group even when its module is the previous group's:
// the writer opens one so for a line that came after the end of its file.
HRESULT TVXReportFile::ReplayRecords() {
  TVXReportRecordReader reader(Stream);
  TVXReportHeader header;
  if (!reader.ReadHeader(header)) return ReportCallFailure("LoadLogFile");
  bool namePending = false;
  std::string pendingName;
  TVXReportRecord record;
  while (reader.Next(record)) {
    HRESULT result = S_OK;
    switch (record.Kind) {
      case rkFileHeader:
        if (namePending && FAILED(result = FileValidationEnd(false))) {
          ReportFailure("LoadLogFile", " - cannot end file validation.");
          return result;
        }
        pendingName.assign(record.Text);
        namePending = true;
        break;
      case rkFileID:
        if (FAILED(result = FileValidationStart(pendingName, record.Value, false))) {
          ReportFailure("LoadLogFile", " - cannot start file validation.");
          return result;
        }
        break;
      case rkModuleHeader:
        Index.EndGroup();
        CurrentModule = -1;
        break;
      default:
        if (FAILED(result = Report(record.Kind, record.Value, record.Text, false))) {
          ReportFailure("LoadLogFile", " - cannot report.");
          return result;
        }
        break;
    }
  }
  return reader.Failed() ? ReportCallFailure("LoadLogFile") : S_OK;
}
