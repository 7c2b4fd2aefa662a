// The program's window with the real modules beside the program: transport
// streams, a QuickTime movie and an STL subtitle file run through them, and
// their report lines appear alike in the report view, in the report file and
// in its XML export.

#include <filesystem>
#include <set>

#include "MainWindowTestSupport.h"
#include "STLFileBuilder.h"
#include "XmlTestSupport.h"
#include "engine/VantorixControlInterface.h"
#include "engine/VantorixReport.h"

namespace {

struct TReportLine {
  std::string Module;
  std::string Type;
  std::string Message;
  friend bool operator==(const TReportLine&, const TReportLine&) = default;
  friend void PrintTo(const TReportLine& line, std::ostream* out) {
    *out << line.Module << " | " << line.Type << " | " << line.Message;
  }
};

using TFileLines = std::vector<std::vector<TReportLine>>;

// Every line of every file a report source holds.
TFileLines LinesOf(IVXReportQueries& source) {
  TFileLines files;
  int32_t fileCount = 0;
  EXPECT_EQ(source.GetValidatedFilesCount(fileCount), S_OK);
  for (int32_t file = 0; file < fileCount; ++file) {
    int32_t lineCount = 0;
    EXPECT_EQ(source.GetValidationFileReportsCount(file, lineCount), S_OK);
    files.emplace_back();
    for (int32_t line = 0; line < lineCount; ++line) {
      int32_t moduleID = 0;
      int32_t reportType = 0;
      std::string message;
      EXPECT_EQ(source.GetValidationFileReport(file, line, moduleID, reportType, message), S_OK);
      files.back().push_back({ModuleIDToText(moduleID), ReportTypeToText(reportType), message});
    }
  }
  return files;
}

std::vector<TReportLine> ViewLines(const TReportPanel& report) {
  std::vector<TReportLine> lines;
  for (int32_t row = 0; row < report.RowCount(); ++row) {
    lines.push_back({report.Cell(row, 1), report.Cell(row, 2), report.Cell(row, 3)});
  }
  return lines;
}

TEST_F(MainWindowTest, RealModulesReportIntoTheViewTheReportFileAndXml) {
  TVantorixForm& form = ShowForm(PROGRAM_DIR);
  ASSERT_GE(form.Manager->GetModulesCount(), 3) << "the STL, TS and QuickTime modules beside the program";
  const std::vector<std::string> fixtures = {TS_FIXTURES_DIR "h264_aac_188.ts", TS_FIXTURES_DIR "truncated.ts",
                                             TS_FIXTURES_DIR "garbage.ts", MOV_FIXTURES_DIR "golden-timecode.mov",
                                             TSTLFileBuilder().AddSubtitles(2).Write(folder_ + "subtitles.stl")};
  AddFiles(fixtures);
  ASSERT_TRUE(RunBatch());

  const TFileLines lines = LinesOf(*form.Manager);
  ASSERT_EQ(lines.size(), fixtures.size());
  for (int row = 0; row < static_cast<int>(fixtures.size()); ++row) {
    EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), row)[3], "Done") << fixtures[row];
    ASSERT_FALSE(lines[row].empty()) << fixtures[row];
    ShowReportOf(*form.Batch(), row);
    const size_t shown = std::min<size_t>(lines[row].size(), TReportPanel::kReportPageLines);
    EXPECT_EQ(ViewLines(*form.Report()), std::vector<TReportLine>(lines[row].begin(), lines[row].begin() + shown))
        << fixtures[row];
  }
  EXPECT_TRUE(std::any_of(lines[2].begin(), lines[2].end(), [](const TReportLine& line) {
    return line.Module == "Tsrex" && line.Type == "Warning";
  })) << "the damaged stream gets the TS module's findings";
  EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), 2)[4], "3") << "its warnings";
  // Each file is taken by its own module alone.
  const auto modulesOf = [&](size_t file) {
    std::set<std::string> modules;
    for (const TReportLine& line : lines[file]) modules.insert(line.Module);
    return modules;
  };
  EXPECT_EQ(modulesOf(3), std::set<std::string>{"Movrex"});
  EXPECT_EQ(modulesOf(4), std::set<std::string>{"Subrex"});
  EXPECT_TRUE(std::any_of(lines[3].begin(), lines[3].end(), [](const TReportLine& line) {
    return line.Type == "Info" &&
           line.Message == "[525] QT moov mvhd trak 3 mdia minf stbl stsd - Timecode Descriptors Count = 1";
  })) << "the movie's timecode track";
  EXPECT_TRUE(std::any_of(lines[3].begin(), lines[3].end(), [](const TReportLine& line) {
    return line.Type == "Error" && line.Message.rfind("[612] Media Header Atom not found.", 0) == 0;
  })) << "the validator's finding on the timecode track";

  std::vector<std::string> reports;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    if (entry.path().extension() == ".vxr") reports.push_back(entry.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  form.Manager->EjectLogFile();
  ComPtr<TVantorixReport> stored = MakeComObject<TVantorixReport>();
  ASSERT_EQ(stored->LoadLogFile(reports[0]), S_OK);
  EXPECT_EQ(LinesOf(stored->Queries()), lines);
  stored = nullptr;

  dialogs_->FilesToOpen.push_back(reports[0]);
  form.dxbarbtnExportReportToXMLClick();
  const TParsedXml xml(ReadBytes(ChangeFileExt(reports[0], ".xml")));
  ASSERT_TRUE(xml.WellFormed()) << xml.Errors();
  std::vector<std::string> expected;
  for (const auto& file : lines) {
    for (const TReportLine& line : file) expected.push_back(line.Message);
  }
  std::vector<std::string> exported = xml.Texts("REPORT_MESSAGE");
  std::sort(expected.begin(), expected.end());
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, expected);
}

// Files that no module can read never pass for clean ones.
TEST_F(MainWindowTest, FilesNoModuleCanReadAreMarkedCannotProcess) {
  TVantorixForm& form = ShowForm(PROGRAM_DIR);
  const struct {
    const char* name;
    std::string bytes;
  } unreadable[] = {
      {"empty.ts", ""},
      {"zeros.ts", std::string(64 * 1024, '\0')},
      {"notes.txt", "neither a stream nor subtitles\n"},
      {"cut.stl", std::string(100, '8')},
  };
  std::vector<std::string> files;
  for (const auto& file : unreadable) {
    files.push_back(folder_ + file.name);
    std::ofstream(files.back(), std::ios::binary) << file.bytes;
  }
  AddFiles(files);
  ASSERT_TRUE(RunBatch());

  const TFileLines lines = LinesOf(*form.Manager);
  ASSERT_EQ(lines.size(), files.size());
  for (int row = 0; row < static_cast<int>(files.size()); ++row) {
    EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), row)[3], "Cannot process") << files[row];
    EXPECT_EQ(lines[row],
              (std::vector<TReportLine>{{"Vantorix", "Error", "No enabled module could process the file."}}))
        << files[row];
  }
}

}  // namespace
