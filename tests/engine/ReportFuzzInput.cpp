// The stored-report fuzz input: the bytes as a report file, loaded into a
// report object, converted to XML record by record, and each loaded media
// file exported to XML through the report object.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzInput.h"
#include "XmlTestSupport.h"
#include "engine/ReportToXML.h"
#include "engine/VantorixReport.h"

namespace {

constexpr size_t kHeaderSize = 48;
constexpr size_t kRecordSize = 268;
constexpr size_t kLongestText = 259;

// What the records of the file say, read apart from the report code.
struct TRecordCounts {
  int32_t MediaFiles = 0;      // file ID records
  int32_t Lines = 0;           // records of any other kind than the three
  int32_t LinesInFiles = 0;    // of those, the ones after the first file ID
};

TRecordCounts CountRecords(const uint8_t* data, size_t size) {
  TRecordCounts counts;
  for (size_t at = kHeaderSize; at + kRecordSize <= size; at += kRecordSize) {
    int32_t kind = 0;
    std::memcpy(&kind, data + at, sizeof kind);
    if (kind == -3) ++counts.MediaFiles;
    if (kind == -1 || kind == -2 || kind == -3) continue;
    ++counts.Lines;
    if (counts.MediaFiles > 0) ++counts.LinesInFiles;
  }
  return counts;
}

// The number of REPORT elements of a well-formed XML file; -1 when the file
// is not well-formed.
int64_t ReportElementsInXml(const std::string& xmlFileName) {
  std::ifstream in(xmlFileName, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const TParsedXml xml(text);
  return xml.WellFormed() ? static_cast<int64_t>(xml.Texts("REPORT").size()) : -1;
}

// Every count of the media file agrees with its lines and groups, and every
// text fits a record. `description` gets all the file's answers.
bool LoadedFileHolds(IVXReportQueries& report, int32_t fileIndex, std::string& description) {
  std::string name;
  int32_t id = 0;
  int32_t count = -1;
  int32_t warnings = -1;
  int32_t errors = -1;
  int64_t duration = 0;
  if (report.GetValidationFileName(fileIndex, name) != S_OK || name.size() > kLongestText ||
      report.GetValidationFileID(fileIndex, id) != S_OK ||
      report.GetValidationFileReportsCount(fileIndex, count) != S_OK || count < 0 ||
      report.GetValidationFileReportWarningsCount(fileIndex, warnings) != S_OK ||
      report.GetValidationFileReportErrorsCount(fileIndex, errors) != S_OK || warnings < 0 || errors < 0 ||
      warnings + errors > count || report.GetValidationFileReportedMediaDuration(fileIndex, duration) != S_OK) {
    return false;
  }
  description += name + "|" + std::to_string(id) + "|" + std::to_string(count) + "|" + std::to_string(warnings) +
                 "|" + std::to_string(errors) + "|" + std::to_string(duration) + "|groups";
  int64_t grouped = 0;
  for (int32_t group = 0, lines = 0; SUCCEEDED(report.GetValidationFileModuleReportsCount(fileIndex, group, lines));
       ++group) {
    if (lines <= 0) return false;
    grouped += lines;
    description += " " + std::to_string(lines);
  }
  if (grouped != count) return false;
  int32_t moduleID = 0;
  int32_t reportType = 0;
  std::string msg;
  for (int32_t line = 0; line < count; ++line) {
    if (report.GetValidationFileReport(fileIndex, line, moduleID, reportType, msg) != S_OK ||
        msg.size() > kLongestText) {
      return false;
    }
    description += "|" + std::to_string(moduleID) + " " + std::to_string(reportType) + " " + msg;
  }
  description += "\n";
  return FAILED(report.GetValidationFileReport(fileIndex, count, moduleID, reportType, msg));
}

// A loaded report holds one media file per file ID record and every line
// record that came after the first of them. `description` gets all the
// report's answers.
bool LoadedReportHolds(IVXReportQueries& report, const TRecordCounts& records, std::string& description) {
  int32_t files = -1;
  if (report.GetValidatedFilesCount(files) != S_OK || files != records.MediaFiles) return false;
  int64_t lines = 0;
  for (int32_t i = 0; i < files; ++i) {
    if (!LoadedFileHolds(report, i, description)) return false;
    int32_t count = 0;
    report.GetValidationFileReportsCount(i, count);
    lines += count;
  }
  return lines == records.LinesInFiles;
}

bool ExportHolds(IVXReportQueries& report, int32_t fileIndex, const std::string& xmlFileName) {
  int32_t count = 0;
  report.GetValidationFileReportsCount(fileIndex, count);
  const bool exported = ExportClipXMLReport(report, fileIndex, xmlFileName);
  const bool holds = exported && ReportElementsInXml(xmlFileName) == count;
  std::filesystem::remove(xmlFileName);
  return holds;
}

// The report loads the same the second time, into the object that holds
// it already, and its first and last media files export.
bool LoadHolds(TVantorixReport& report, const std::string& reportFileName, const TRecordCounts& records,
               const std::string& xmlFileName) {
  std::string first;
  std::string second;
  IVXReportQueries& queries = report.Queries();
  if (!LoadedReportHolds(queries, records, first) || report.LoadLogFile(reportFileName) != S_OK ||
      !LoadedReportHolds(queries, records, second) || first != second) {
    return false;
  }
  return records.MediaFiles == 0 ||
         (ExportHolds(queries, 0, xmlFileName) && ExportHolds(queries, records.MediaFiles - 1, xmlFileName));
}

// A converted file is well-formed XML with one REPORT element per line record.
bool ConversionHolds(HRESULT converted, const TRecordCounts& records, const std::string& xmlFileName) {
  const bool holds = converted != S_OK || ReportElementsInXml(xmlFileName) == records.Lines;
  std::filesystem::remove(xmlFileName);
  return holds;
}

}  // namespace

bool CheckFuzzInput(const uint8_t* data, size_t size) {
  const TQuietDebugOutput quiet;
  const std::string reportFileName = WriteFuzzInputFile("input.vxr", data, size);
  const std::string xmlFileName = reportFileName + ".xml";
  const TRecordCounts records = CountRecords(data, size);

  ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
  const HRESULT loaded = report->LoadLogFile(reportFileName);
  if (loaded == S_OK && !LoadHolds(*report.Get(), reportFileName, records, xmlFileName)) return false;
  report = nullptr;

  const HRESULT converted = ReportFileToXML(reportFileName, xmlFileName);
  if (!ConversionHolds(converted, records, xmlFileName)) return false;
  // Loading and the conversion agree on every file: one takes it, so does
  // the other.
  return (loaded == S_OK) == (converted == S_OK);
}
