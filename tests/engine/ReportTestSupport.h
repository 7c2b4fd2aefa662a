#pragma once
// Helpers for the report store's tests: the bytes of report files as
// expected and as found, a limit on the size of files the process may write
// (a full disk, as the writer sees it), and a snapshot of every query.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HResult.h"

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void AppendLittleEndian(std::string& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// The 48-byte header of every new report file.
inline std::string NewHeaderBytes() {
  std::string bytes = "VXREPORT";
  AppendLittleEndian(bytes, 1, 8);                // VERSION
  for (int i = 0; i < 3; ++i) AppendLittleEndian(bytes, 0, 8);  // INDEX_TABLE_OFFSET, INDEXES_COUNT, FLAGS
  AppendLittleEndian(bytes, 260, 4);              // DATA_SIZE
  AppendLittleEndian(bytes, 0, 4);                // LIST_ITEMS_COUNT
  return bytes;
}

// One 268-byte record; `text` is copied as it is (up to 260 bytes), so a
// test can build a record with no NUL byte in its text field.
inline std::string RecordBytes(int32_t kind, int32_t value, std::string_view text) {
  std::string bytes;
  AppendLittleEndian(bytes, static_cast<uint32_t>(kind), 4);
  AppendLittleEndian(bytes, static_cast<uint32_t>(value), 4);
  bytes.append(text.substr(0, 260));
  bytes.resize(268, '\0');
  return bytes;
}

struct TRecordBytes {
  int32_t Kind;
  int32_t Value;
  std::string Text;
};

inline std::string ReportBytes(const std::vector<TRecordBytes>& records) {
  std::string bytes = NewHeaderBytes();
  for (const TRecordBytes& record : records) bytes += RecordBytes(record.Kind, record.Value, record.Text);
  return bytes;
}

// "kind value text" of each whole record after the header, for readable
// failure messages; the byte comparison is done apart.
inline std::vector<std::string> DescribeRecords(const std::string& bytes) {
  std::vector<std::string> records;
  for (size_t at = 48; at + 268 <= bytes.size(); at += 268) {
    int32_t kind = 0;
    int32_t value = 0;
    std::memcpy(&kind, bytes.data() + at, 4);
    std::memcpy(&value, bytes.data() + at + 4, 4);
    const std::string_view text(bytes.data() + at + 8, strnlen(bytes.data() + at + 8, 260));
    records.push_back(std::to_string(kind) + " " + std::to_string(value) + " " + std::string(text));
  }
  return records;
}

// While it lives, no file of this process may grow beyond `bytes`: writes
// past it fail (or stop short) as on a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(int64_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// Every answer the report store gives about its media files: the same
// queries through the report file or the report object.
struct TReportFileSnapshot {
  std::string Name;
  int32_t ID = 0;
  int32_t Count = 0;
  int32_t Warnings = 0;
  int32_t Errors = 0;
  int64_t Duration = 0;
  std::vector<int32_t> Groups;
  std::vector<std::string> Lines;  // "module type text"

  friend bool operator==(const TReportFileSnapshot&, const TReportFileSnapshot&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const TReportFileSnapshot& file) {
  out << file.Name << " #" << file.ID << " lines " << file.Count << " groups";
  for (const int32_t group : file.Groups) out << " " << group;
  return out;
}

template <class Store>
std::vector<TReportFileSnapshot> SnapshotReport(Store& store) {
  std::vector<TReportFileSnapshot> files;
  int32_t count = 0;
  EXPECT_EQ(store.GetValidatedFilesCount(count), S_OK);
  for (int32_t i = 0; i < count; ++i) {
    TReportFileSnapshot file;
    EXPECT_EQ(store.GetValidationFileName(i, file.Name), S_OK);
    EXPECT_EQ(store.GetValidationFileID(i, file.ID), S_OK);
    EXPECT_EQ(store.GetValidationFileReportsCount(i, file.Count), S_OK);
    EXPECT_EQ(store.GetValidationFileReportWarningsCount(i, file.Warnings), S_OK);
    EXPECT_EQ(store.GetValidationFileReportErrorsCount(i, file.Errors), S_OK);
    EXPECT_EQ(store.GetValidationFileReportedMediaDuration(i, file.Duration), S_OK);
    for (int32_t group = 0, lines = 0; SUCCEEDED(store.GetValidationFileModuleReportsCount(i, group, lines)); ++group) {
      file.Groups.push_back(lines);
    }
    for (int32_t line = 0; line < file.Count; ++line) {
      int32_t moduleID = 0;
      int32_t reportType = 0;
      std::string msg;
      EXPECT_EQ(store.GetValidationFileReport(i, line, moduleID, reportType, msg), S_OK);
      file.Lines.push_back(std::to_string(moduleID) + " " + std::to_string(reportType) + " " + msg);
    }
    files.push_back(std::move(file));
  }
  return files;
}
