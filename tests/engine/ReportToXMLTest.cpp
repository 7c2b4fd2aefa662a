/*
 * Tests the two ways a report becomes XML: ExportClipXMLReport asks a report object about one
 * media file, and ReportFileToXML converts a whole stored file record by record. All but the
 * header-only and corrupt-file tests start from the sample report that the fixture writes through
 * a TVantorixReport. Outputs are compared byte for byte, parsed to read single elements back, or
 * both, and the captured debug lines show which failure was reported. Both functions refuse an XML
 * file that already exists, so each call within a test needs its own output name.
 */
#include "engine/ReportToXML.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"
#include "engine/VantorixReport.h"

namespace {

const std::string kDataFolder = ENGINE_TEST_DATA_DIR;
// The literal is split after \xAF because a hex escape takes in every hex digit that follows, and
// the c of "code" is one.
const std::string kUnicodePath = "/media/\xC3\x9Cn\xC3\xAF" "code clip.mov";  // UTF-8
const std::string kLatin1Path = "/media/caf\xE9.ts";                         // a byte of another code page

class ReportToXMLTest : public testing::Test {
 protected:
  // No separator is added, so folder_ must already end with one for the files to land inside it.
  std::string Path(const std::string& name) const { return folder_ + name; }

  // Lines of several modules (two of them without a registered name), texts
  // with markup, control bytes and bytes that are not UTF-8, a line after
  // the end of its media file, and a media file without lines.
  void WriteSampleReport(const std::string& path) {
    // Modules 42 and 43 log lines below but get no name here. The export from the report object
    // shows them as "Unknown", the conversion of the stored file as an empty name.
    report_->AddModuleName(4, "Tsrex");
    report_->AddModuleName(6, "Movrex");
    report_->AddModuleName(99, "Vantorix");
    ASSERT_EQ(report_->SetLogFile(path), S_OK);
    report_->FileValidationStart(kUnicodePath, 0);
    // Consecutive lines of one module share a group, and each group gives one MODULE_NAME. The
    // eight lines of this media file make seven groups: 99, 6 (two lines), 99, 6, 42, 43 and 43
    // again, because FileValidationEnd closes the open group. Changing these lines changes the
    // golden files and the name lists in the tests.
    report_->Report(99, 1, ("Loading File: " + kUnicodePath).c_str());
    report_->Report(6, 1, "[201] Media Duration: 00:00:10.00");
    report_->Report(6, 2, "[202] Atom <moov> & \"udta\" > 4 bytes");
    report_->Report(99, 3, "two\r\nlines, a bell \x07 and caf\xE9");
    report_->Report(6, 3, "[203] Sample table ends early");
    report_->Report(42, 2, "a module without a name");
    report_->Report(43, 0, "and another one");
    report_->FileValidationEnd();
    // Still counts for the media file started last, so it shows up in the export of index 0.
    report_->Report(43, 1, "after the end");
    report_->FileValidationStart(kLatin1Path, 1);
    report_->FileValidationEnd();
  }

  // Compares the bytes first, then parses the output, so a golden file that is itself malformed
  // cannot pass. A golden file that cannot be opened reads as an empty string and fails the
  // comparison too, unless the output is also empty, which is not well-formed XML.
  static void ExpectGolden(const std::string& actual, const std::string& goldenName) {
    EXPECT_EQ(actual, ReadFileBytes(kDataFolder + "/" + goldenName)) << goldenName;
    const TParsedXml parsed(actual);
    EXPECT_TRUE(parsed.WellFormed()) << goldenName << ": " << parsed.Errors();
  }

  std::string folder_ = TestFolder();
  DebugLines debug_;
  // Declared last and so destroyed first: the fixture lets go of the report object while debug_
  // still exists.
  ComPtr<TVantorixReport> report_ = MakeComObject<TVantorixReport>();
};

TEST_F(ReportToXMLTest, ExportsOneMediaFilesReportFromTheReportObject) {
  WriteSampleReport(Path("r.vxr"));
  ASSERT_TRUE(ExportClipXMLReport(report_->Queries(), 0, Path("clip.xml")));
  const std::string xml = ReadFileBytes(Path("clip.xml"));
  ExpectGolden(xml, "clip-export.xml");

  const TParsedXml parsed(xml);
  EXPECT_EQ(parsed.Texts("MODULE_NAME"),
            (std::vector<std::string>{"Vantorix", "Movrex", "Vantorix", "Movrex", "Unknown", "Unknown", "Unknown"}));
  // Index 3 is the fourth line logged. XML 1.0 has no way to write the bell, so it comes back as
  // U+FFFD, and the lone byte E9 is read as Latin-1 and becomes a two-byte UTF-8 character. A
  // conforming parser turns a raw CR LF into LF, so the CR has to be written as a character
  // reference to survive.
  EXPECT_EQ(parsed.Texts("REPORT_MESSAGE")[3], "two\r\nlines, a bell \xEF\xBF\xBD and caf\xC3\xA9");
  EXPECT_EQ(parsed.Texts("FILE_NAME"), std::vector<std::string>{kUnicodePath});
  EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(ReportToXMLTest, ExportsAMediaFileWithoutLinesAsAnEmptyReportFile) {
  WriteSampleReport(Path("r.vxr"));
  ASSERT_TRUE(ExportClipXMLReport(report_->Queries(), 1, Path("empty.xml")));
  const TParsedXml parsed(ReadFileBytes(Path("empty.xml")));
  ASSERT_TRUE(parsed.WellFormed()) << parsed.Errors();
  EXPECT_EQ(parsed.Texts("FILE_NAME"), std::vector<std::string>{"/media/caf\xC3\xA9.ts"});
  EXPECT_EQ(parsed.Texts("REPORTS_COUNT"), std::vector<std::string>{"0"});
  EXPECT_EQ(parsed.Texts("FILE_ID"), std::vector<std::string>{"1"});
  // The three children are the name, the count and the ID checked above, so no empty module
  // element is written.
  EXPECT_EQ(parsed.ChildCounts("REPORT_FILE"), std::vector<int>{3});
}

TEST_F(ReportToXMLTest, ConvertsAStoredReportFileRecordByRecord) {
  WriteSampleReport(Path("r.vxr"));
  ASSERT_EQ(report_->EjectLogFile(), S_OK);
  ASSERT_EQ(ReportFileToXML(Path("r.vxr"), Path("r.xml")), S_OK);
  const std::string xml = ReadFileBytes(Path("r.xml"));
  ExpectGolden(xml, "report-conversion.xml");

  const TParsedXml parsed(xml);
  EXPECT_EQ(parsed.Texts("MODULE_NAME"),
            (std::vector<std::string>{"Vantorix", "Movrex", "Vantorix", "Movrex", "", "", ""}));
  // One conversion covers both media files, where an export covers the one at its index.
  EXPECT_EQ(parsed.Texts("FILE_NAME"), (std::vector<std::string>{kUnicodePath, "/media/caf\xC3\xA9.ts"}));
  EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(ReportToXMLTest, ConvertsAReportWithOnlyItsHeaderToAnEmptyReportSection) {
  ASSERT_EQ(report_->SetLogFile(Path("r.vxr")), S_OK);
  ASSERT_EQ(report_->EjectLogFile(), S_OK);
  ASSERT_EQ(ReportFileToXML(Path("r.vxr"), Path("r.xml")), S_OK);
  const std::string xml = ReadFileBytes(Path("r.xml"));
  // The first number is the eight bytes "VXREPORT" read as a little-endian 64-bit integer,
  // 0x54524F5045525856. Both list sections are written even when they are empty, and lines end in
  // CR LF.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<VANTORIX_REPORT>\r\n"
            "  <VANTORIX_REPORT_HEADER_SECTION>\r\n"
            "    <VXREPORT>6076006053455222870</VXREPORT>\r\n"
            "    <VERSION>1</VERSION>\r\n"
            "    <INDEX_TABLE_OFFSET>0</INDEX_TABLE_OFFSET>\r\n"
            "    <INDEXES_COUNT>0</INDEXES_COUNT>\r\n"
            "    <FLAGS>0</FLAGS>\r\n"
            "    <DATA_SIZE>260</DATA_SIZE>\r\n"
            "    <LIST_ITEMS_COUNT>0</LIST_ITEMS_COUNT>\r\n"
            "  </VANTORIX_REPORT_HEADER_SECTION>\r\n"
            "  <FILE_LIST_SECTION>\r\n"
            "  </FILE_LIST_SECTION>\r\n"
            "  <REPORT_SECTION>\r\n"
            "  </REPORT_SECTION>\r\n"
            "</VANTORIX_REPORT>\r\n");
  const TParsedXml parsed(xml);
  EXPECT_TRUE(parsed.WellFormed()) << parsed.Errors();
}

// The header as stored, whatever it holds; records outside a media file and
// texts without their NUL byte.
TEST_F(ReportToXMLTest, ConvertsACorruptReportToWellFormedXml) {
  // Fills the 48 header bytes as 8 + 8 + 3 * 8 + 4 + 4. The 64-bit fields are printed as signed
  // numbers, so eight FF bytes give -1, and the 32-bit fields as unsigned ones, so 0xFFFFFFFF
  // gives 4294967295.
  std::string header = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
  AppendLittleEndian(header, static_cast<uint64_t>(-5), 8);
  for (int i = 0; i < 3; ++i) AppendLittleEndian(header, 7, 8);
  AppendLittleEndian(header, 0xFFFFFFFF, 4);
  AppendLittleEndian(header, 0x80000000, 4);
  // The line record comes before any media file record and has a type without a name. Each text of
  // 260 equal bytes fills its field with no NUL, so 259 characters are expected back: the last
  // byte is never taken as text. The 14 bytes at the end are too short for a record and add
  // nothing to the XML.
  WriteFileBytes(Path("corrupt.vxr"), header + RecordBytes(5, 9, std::string(260, '<')) + RecordBytes(-3, 2, "") +
                                          RecordBytes(-2, 1, std::string(260, '\x01')) +
                                          RecordBytes(-1, 1, std::string(260, '\xE9')) + "partial record");
  ASSERT_EQ(ReportFileToXML(Path("corrupt.vxr"), Path("corrupt.xml")), S_OK);

  const TParsedXml parsed(ReadFileBytes(Path("corrupt.xml")));
  ASSERT_TRUE(parsed.WellFormed()) << parsed.Errors();
  EXPECT_EQ(parsed.Texts("VXREPORT"), std::vector<std::string>{"-1"});
  EXPECT_EQ(parsed.Texts("VERSION"), std::vector<std::string>{"-5"});
  EXPECT_EQ(parsed.Texts("DATA_SIZE"), std::vector<std::string>{"4294967295"});
  EXPECT_EQ(parsed.Texts("LIST_ITEMS_COUNT"), std::vector<std::string>{"2147483648"});
  EXPECT_EQ(parsed.Texts("REPORT_MESSAGE"), std::vector<std::string>{std::string(259, '<')});
  EXPECT_EQ(parsed.Texts("REPORT_TYPE"), std::vector<std::string>{"Unknown"});
  std::string replacements;
  for (int i = 0; i < 259; ++i) replacements += "\xEF\xBF\xBD";
  EXPECT_EQ(parsed.Texts("MODULE_NAME"), std::vector<std::string>{replacements});
  std::string accents;
  for (int i = 0; i < 259; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(parsed.Texts("FILE_NAME"), std::vector<std::string>{accents});
}

TEST_F(ReportToXMLTest, RefusesToOverwriteAndToExportWhatIsNotThere) {
  WriteSampleReport(Path("r.vxr"));
  WriteFileBytes(Path("taken.xml"), "keep me");

  EXPECT_FALSE(ExportClipXMLReport(report_->Queries(), 0, Path("taken.xml")));
  ASSERT_EQ(report_->EjectLogFile(), S_OK);
  EXPECT_EQ(ReportFileToXML(Path("r.vxr"), Path("taken.xml")), E_FAIL);
  // With no source to load, the conversion must also leave no XML file behind, which is checked
  // below.
  EXPECT_EQ(ReportFileToXML(Path("missing.vxr"), Path("new.xml")), E_FAIL);

  EXPECT_EQ(ReadFileBytes(Path("taken.xml")), "keep me");
  EXPECT_FALSE(std::filesystem::exists(Path("new.xml")));
  const std::vector<std::string> expected = {
      "rqx: Error in TVantorixManager.ExportClipXMLReport - cannot save report file.",
      "rqx: Error in ReportFileToXML - XML file already exists.",
      "rqx: Error in ReportFileToXML - cannot load log file.",
  };
  EXPECT_EQ(debug_.Lines(), expected);
}

// A media file the report does not know: each query that fails leaves its
// value empty, and the export goes on.
TEST_F(ReportToXMLTest, ExportOfAFileTheReportDoesNotKnowWritesEmptyValues) {
  WriteSampleReport(Path("r.vxr"));
  // This object never gets a log file, so even index 0 is unknown to it. The sample report knows 0
  // and 1, which makes 2 the first index past its end.
  const ComPtr<TVantorixReport> withoutReport = MakeComObject<TVantorixReport>();
  const struct {
    TVantorixReport* report;
    int32_t fileIndex;
  } cases[] = {{report_.Get(), 2}, {report_.Get(), -1}, {withoutReport.Get(), 0}};
  for (const auto& c : cases) {
    // The index goes into the name to keep the three outputs apart; a repeated name would make the
    // export refuse to overwrite.
    const std::string xmlName = Path("unknown" + std::to_string(c.fileIndex) + ".xml");
    ASSERT_TRUE(ExportClipXMLReport(c.report->Queries(), c.fileIndex, xmlName)) << c.fileIndex;
    const TParsedXml parsed(ReadFileBytes(xmlName));
    ASSERT_TRUE(parsed.WellFormed()) << parsed.Errors();
    EXPECT_EQ(parsed.Texts("FILE_NAME"), std::vector<std::string>{""}) << c.fileIndex;
    EXPECT_EQ(parsed.Texts("REPORTS_COUNT"), std::vector<std::string>{"0"}) << c.fileIndex;
    EXPECT_TRUE(parsed.Texts("REPORT").empty()) << c.fileIndex;
  }
}

TEST_F(ReportToXMLTest, ConvertsAReportThatIsLoaded) {
  WriteSampleReport(Path("r.vxr"));
  ASSERT_EQ(report_->LoadLogFile(Path("r.vxr")), S_OK);
  EXPECT_EQ(ReportFileToXML(Path("r.vxr"), Path("r.xml")), S_OK);
  EXPECT_TRUE(ExportClipXMLReport(report_->Queries(), 0, Path("clip.xml")));
  // The golden file is the one used for the report as it was written, so loading has to bring back
  // the same groups, including the separate one for the line after the end.
  ExpectGolden(ReadFileBytes(Path("clip.xml")), "clip-export.xml");
}

TEST_F(ReportToXMLTest, AFullDiskFailsTheExport) {
  WriteSampleReport(Path("r.vxr"));
  {
    // The block ends the limit before EjectLogFile, so the report file, already longer than 100
    // bytes, is not closed under it. The second limit lasts until the test returns.
    TFileSizeLimit full(100);
    EXPECT_FALSE(ExportClipXMLReport(report_->Queries(), 0, Path("clip.xml")));
  }
  ASSERT_EQ(report_->EjectLogFile(), S_OK);
  TFileSizeLimit full(100);
  EXPECT_EQ(ReportFileToXML(Path("r.vxr"), Path("r.xml")), E_FAIL);
  EXPECT_EQ(debug_.Lines(), (std::vector<std::string>{"rqx: Error in TVantorixManager.ExportClipXMLReport call...",
                                                      "rqx: Error in ReportFileToXML call..."}));
}

TEST_F(ReportToXMLTest, TheReportJustWrittenConvertsWhileTheReportObjectStillHoldsIt) {
  WriteSampleReport(Path("r.vxr"));
  // The report object still has the file open here, so the records must already be readable
  // through a second open of it. Equal outputs show that ejecting adds nothing that the conversion
  // would pick up.
  ASSERT_EQ(ReportFileToXML(Path("r.vxr"), Path("while-open.xml")), S_OK);
  ASSERT_EQ(report_->EjectLogFile(), S_OK);
  ASSERT_EQ(ReportFileToXML(Path("r.vxr"), Path("after-eject.xml")), S_OK);
  EXPECT_EQ(ReadFileBytes(Path("while-open.xml")), ReadFileBytes(Path("after-eject.xml")));
}

}  // namespace
