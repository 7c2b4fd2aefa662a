#include "engine/ReportToXML.h"

#include <stdexcept>
#include <string_view>

#include "engine/VXReport.h"
#include "engine/VantorixControlInterface.h"
#include "platform/BinaryFile.h"
#include "platform/DebugOutput.h"
#include "platform/XmlWriter.h"
#include "platform/FileSystem.h"

namespace {

// Text is handed to the file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 20;

// An XML report being written: the document's fixed frame and its open
// REPORT_FILE and VALIDATION_MODULE elements. Write errors throw.
class TReportXmlFile {
 public:
  TReportXmlFile() : writer_(TXmlLayout{"\r\n", 2, false}) {}

  // A new file: fails when the name exists.
  void Create(const std::string& fileName) {
    if (!file_.Open(fileName, TFileMode::CreateNew)) throw std::runtime_error(file_.LastError());
  }

  // The declaration, the header section and the empty file list, down to the
  // start of REPORT_SECTION.
  void WriteHead(const TVXReportHeader& header) {
    writer_.Declaration("1.0", "utf-8");
    writer_.StartElement("VANTORIX_REPORT");
    writer_.StartElement("VANTORIX_REPORT_HEADER_SECTION");
    writer_.ValueElement("VXREPORT", std::to_string(header.Marker));
    writer_.ValueElement("VERSION", std::to_string(header.Version));
    writer_.ValueElement("INDEX_TABLE_OFFSET", std::to_string(header.IndexTableOffset));
    writer_.ValueElement("INDEXES_COUNT", std::to_string(header.IndexesCount));
    writer_.ValueElement("FLAGS", std::to_string(header.Flags));
    writer_.ValueElement("DATA_SIZE", std::to_string(static_cast<uint32_t>(header.DataSize)));
    writer_.ValueElement("LIST_ITEMS_COUNT", std::to_string(static_cast<uint32_t>(header.ListItemsCount)));
    writer_.EndElement();
    writer_.StartElement("FILE_LIST_SECTION");
    writer_.EndElement();
    writer_.StartElement("REPORT_SECTION");
  }

  void OpenFile(std::string_view fileName, int32_t reportsCount) {
    CloseFile();
    OpenCountedElement("REPORT_FILE", "FILE_NAME", fileName, reportsCount);
    fileOpen_ = true;
  }

  void WriteFileID(int32_t fileID) { writer_.ValueElement("FILE_ID", std::to_string(fileID)); }

  void OpenGroup(std::string_view moduleName, int32_t reportsCount) {
    CloseGroup();
    OpenCountedElement("VALIDATION_MODULE", "MODULE_NAME", moduleName, reportsCount);
    groupOpen_ = true;
  }

  void WriteLine(int32_t moduleID, int32_t reportType, std::string_view text) {
    writer_.StartElement("REPORT");
    writer_.ValueElement("MODULE_ID", std::to_string(moduleID));
    writer_.ValueElement("REPORT_TYPE", ReportTypeToText(reportType));
    writer_.ValueElement("REPORT_MESSAGE", text);
    writer_.EndElement();
    if (writer_.Output().size() >= kFlushSize) Flush();
  }

  // Closes every open element and writes the rest of the text. A write that
  // fails here, as on a full disk, fails the whole report.
  void Finish() {
    CloseFile();
    while (writer_.Depth() > 0) writer_.EndElement();
    Flush();
    file_.Close();
  }

 private:
  // A media file's or a group's element: its name and its number of lines.
  void OpenCountedElement(const char* element, const char* nameElement, std::string_view name, int32_t reportsCount) {
    writer_.StartElement(element);
    writer_.ValueElement(nameElement, name);
    writer_.ValueElement("REPORTS_COUNT", std::to_string(reportsCount));
  }

  void CloseGroup() {
    if (!groupOpen_) return;
    writer_.EndElement();
    groupOpen_ = false;
  }

  void CloseFile() {
    CloseGroup();
    if (!fileOpen_) return;
    writer_.EndElement();
    fileOpen_ = false;
  }

  void Flush() {
    std::string& text = writer_.Output();
    if (!file_.Write(text.data(), static_cast<int64_t>(text.size()))) throw std::runtime_error(file_.LastError());
    text.clear();
  }

  TBinaryFile file_;
  TXmlWriter writer_;
  bool fileOpen_ = false;
  bool groupOpen_ = false;
};

// One line as the report object hands it out; zeros and an empty text when
// the read fails.
struct TReportLine {
  int32_t ModuleID = 0;
  int32_t ReportType = 0;
  std::string Msg;
};

TReportLine ReadLine(IVXReportQueries& report, int32_t fileIndex, int32_t reportIndex) {
  TReportLine line;
  if (FAILED(report.GetValidationFileReport(fileIndex, reportIndex, line.ModuleID, line.ReportType, line.Msg))) {
    line = {};
  }
  return line;
}

void ConvertRecord(TReportXmlFile& xml, const TVXReportRecord& record) {
  switch (record.Kind) {
    case rkFileHeader:
      xml.OpenFile(record.Text, record.Value);
      break;
    case rkFileID:
      xml.WriteFileID(record.Value);
      break;
    case rkModuleHeader:
      xml.OpenGroup(record.Text, record.Value);
      break;
    default:
      xml.WriteLine(record.Kind, record.Value, record.Text);
      break;
  }
}

}  // namespace

bool ExportClipXMLReport(IVXReportQueries& report, int32_t fileIndex, const std::string& fileName) {
  if (FileExists(fileName)) {
    OutputDebugLine("rqx: Error in TVantorixManager.ExportClipXMLReport - cannot save report file.");
    return false;
  }
  try {
    // A query that fails leaves its value empty (0), and the export goes on.
    std::string mediaFileName;
    report.GetValidationFileName(fileIndex, mediaFileName);
    int32_t count = 0;
    int32_t fileID = 0;
    report.GetValidationFileReportsCount(fileIndex, count);
    report.GetValidationFileID(fileIndex, fileID);

    TReportXmlFile xml;
    xml.Create(fileName);
    xml.WriteHead(NewReportHeader());
    xml.OpenFile(mediaFileName, count);
    xml.WriteFileID(fileID);
    // A group ends where the module ID changes, and also where the index
    // says its lines end: a line that came after the end of the media file
    // opened a group of its own even for the same module.
    int32_t groups = 0;
    int32_t groupModule = -1;
    int32_t groupLinesLeft = 0;
    for (int32_t reportIndex = 0; reportIndex < count; ++reportIndex) {
      const TReportLine line = ReadLine(report, fileIndex, reportIndex);
      if (groups == 0 || line.ModuleID != groupModule || groupLinesLeft <= 0) {
        int32_t groupCount = 0;
        report.GetValidationFileModuleReportsCount(fileIndex, groups, groupCount);
        xml.OpenGroup(ModuleIDToText(line.ModuleID), groupCount);
        ++groups;
        groupModule = line.ModuleID;
        groupLinesLeft = groupCount;
      }
      xml.WriteLine(line.ModuleID, line.ReportType, line.Msg);
      --groupLinesLeft;
    }
    xml.Finish();
    return true;
  } catch (...) {
    OutputDebugLine("rqx: Error in TVantorixManager.ExportClipXMLReport call...");
    return false;
  }
}

HRESULT ReportFileToXML(const std::string& reportFileName, const std::string& xmlFileName) {
  if (!FileExists(reportFileName)) {
    OutputDebugLine("rqx: Error in ReportFileToXML - cannot load log file.");
    return E_FAIL;
  }
  if (FileExists(xmlFileName)) {
    OutputDebugLine("rqx: Error in ReportFileToXML - XML file already exists.");
    return E_FAIL;
  }
  try {
    // Read-only and shared: a loaded report converts too, and so does the
    // report just written while the report object still holds it.
    TBinaryFile reportFile;
    if (!reportFile.Open(reportFileName, TFileMode::OpenRead, TFileLock::Shared)) {
      throw std::runtime_error(reportFile.LastError());
    }
    TVXReportRecordReader reader(reportFile);
    TVXReportHeader header;
    if (!reader.ReadHeader(header)) throw std::runtime_error("cannot read the report header");

    TReportXmlFile xml;
    xml.Create(xmlFileName);
    xml.WriteHead(header);
    TVXReportRecord record;
    while (reader.Next(record)) ConvertRecord(xml, record);
    if (reader.Failed()) throw std::runtime_error("cannot read the report records");
    xml.Finish();
    return S_OK;
  } catch (...) {
    OutputDebugLine("rqx: Error in ReportFileToXML call...");
    return E_FAIL;
  }
}
