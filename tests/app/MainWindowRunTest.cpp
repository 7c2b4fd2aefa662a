// The main window running the viewer test module: run control and the
// poll, the report view, report files and the preview hand-off.

#include <sys/stat.h>

#include <QKeyEvent>
#include <filesystem>
#include <regex>
#include <sstream>

#include "MainWindowTestSupport.h"
#include "XmlTestSupport.h"
#include "engine/MediaClip.h"
#include "engine/VantorixReport.h"
#include "platform/DynamicLibrary.h"

namespace {

using namespace std::chrono_literals;

// The viewer module's record of its video windows.
class TViewerModule {
 public:
  TViewerModule() { library_.Load(VIEWER_MODULE); }
  int LiveWindows() const { return library_.Bind<int()>("ViewerLiveWindows")(); }
  // The C string is copied into the returned std::string, so the result no longer depends on the
  // module's own buffer.
  std::string TakeWindowLog() const { return library_.Bind<const char*()>("ViewerTakeWindowLog")(); }

 private:
  DynamicLibrary library_;
};

// Both ends are included, so Numbers(8, 25) gives 18 captions; a last below first gives none.
std::vector<std::string> Numbers(int first, int last) {
  std::vector<std::string> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

// The extension keeps media files and lists in the same folder out of the result. Call it before
// UnreadableReport, whose FIFO also ends in .vxr and would be listed too.
std::vector<std::string> ReportFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".vxr") files.push_back(entry.path());
  }
  return files;
}

class MainWindowRunTest : public MainWindowTest {
 protected:
  // A report file that exists but cannot be read: a FIFO, which no file
  // reader opens.
  std::string UnreadableReport() const {
    const std::string path = folder_ + "unreadable.vxr";
    // Mode 0600 lets the owner read, so the refusal comes from the kind of file and not from its
    // permissions. A plain blocking open for reading would wait here until a writer came.
    mkfifo(path.c_str(), 0600);
    return path;
  }
};

TEST_F(MainWindowRunTest, StartIsRefusedWithoutFilesModulesOrReportFile) {
  TVantorixForm& form = ShowForm();
  // The cases run in order on one form and build on each other: the second adds the file that the
  // first lacks, and the third switches the module back on so that the missing report folder is
  // what stands in the way.
  const struct {
    const char* situation;
    std::function<void()> prepare;
    const char* message;
  } cases[] = {
      {"empty list", [] {}, "No files to validate."},
      {"no module enabled",
       [&] {
         AddFiles({MediaFile("a.vid")});
         form.Manager->SetModuleEnabled(0, 0);
       },
       "You must enable at least one validation module."},
      {"report folder missing",
       [&] {
         // Switches are passed as numbers here, 0 for off and -1 for on.
         form.Manager->SetModuleEnabled(0, -1);
         form.Settings.ReportOutputFolder = folder_ + "missing/";
       },
       "Cannot create log file."},
  };
  for (const auto& c : cases) {
    c.prepare();
    // Cleared after the preparation, so the comparison with a single message covers the start
    // click alone.
    dialogs_->Messages.clear();
    form.btnBatchStartValidationClick();
    EXPECT_EQ(dialogs_->Messages, std::vector<std::string>{c.message}) << c.situation;
    EXPECT_FALSE(form.ValidationRunning()) << c.situation;
    EXPECT_TRUE(IsEnabled(form, "btnBatchStartValidation")) << c.situation;
    EXPECT_FALSE(IsEnabled(form, "btnBatchStopValidation")) << c.situation;
    EXPECT_TRUE(IsEnabled(form, "StartValidationAction")) << c.situation;
    // A refused start has to leave the manager idle as well as the buttons, or the window and the
    // manager would disagree about the run.
    EXPECT_FALSE(form.Manager->GetEnabled()) << c.situation;
  }
  ChoosePage(1);
  // The last case left the module enabled, so it is switched off again to test the same refusal on
  // the watch folder page.
  form.Manager->SetModuleEnabled(0, 0);
  form.btnWatchFolderArmValidationClick();
  EXPECT_EQ(dialogs_->Messages.back(), "You must enable at least one validation module.");
  EXPECT_FALSE(IsEnabled(form, "btnWatchFolderDisarmValidation"));
}

TEST_F(MainWindowRunTest, BatchRunShowsStatusesCountsColoursAndTheNewestLines) {
  TVantorixForm& form = ShowForm();
  // The three files stand for the three row colours: warnings alone, errors, and neither. The last
  // one also has 25 info lines, more than the report view can show at once.
  AddFiles({MediaFile("warned.vid", "warnings=1\nplayms=100\n"), MediaFile("failed.vid", "errors=2\nplayms=100\n"),
            MediaFile("clean.vid", "infos=25\nplayms=1500\n")});
  form.btnBatchStartValidationClick();
  EXPECT_TRUE(form.ValidationRunning());
  EXPECT_FALSE(IsEnabled(form, "btnBatchStartValidation"));
  EXPECT_TRUE(IsEnabled(form, "btnBatchStopValidation"));
  EXPECT_TRUE(IsEnabled(form, "StopValidationAction"));
  EXPECT_FALSE(IsEnabled(form, "ExitAction"));
  // The run goes on while events are processed, so the status in column 3 is awaited. The larger
  // playms of the third file gives the poll time to show it in progress.
  EXPECT_TRUE(ProcessEventsUntil([&] { return RowTexts(form.Batch()->MediaModel(), 2)[3] == "Processing [1/1]"; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialogs_->Showed("Validation completed."); }));
  // Showed tells that the message came; the count also catches a message shown twice.
  EXPECT_EQ(std::count(dialogs_->Messages.begin(), dialogs_->Messages.end(), "Validation completed."), 1);

  EXPECT_FALSE(form.ValidationRunning());
  EXPECT_TRUE(IsEnabled(form, "btnBatchStartValidation"));
  EXPECT_FALSE(IsEnabled(form, "btnBatchStopValidation"));
  const std::vector<std::vector<std::string>> rows = {
      {"1", folder_ + "warned.vid", "00:00:10.00", "Done", "1", "0"},
      {"2", folder_ + "failed.vid", "00:00:10.00", "Done", "0", "2"},
      {"3", folder_ + "clean.vid", "00:00:10.00", "Done", "0", "0"},
  };
  // One warning gives yellow, two errors red, and the file with 25 infos green, since infos appear
  // in neither of the two count columns.
  const QColor colours[] = {QColor(255, 255, 204), QColor(255, 204, 204), QColor(238, 255, 238)};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), row), rows[row]);
    EXPECT_EQ(form.Batch()->MediaModel().index(row, 1).data(Qt::BackgroundRole).value<QBrush>().color(), colours[row]);
  }
  // The view follows the end of the report: with 25 lines and 18 rows the first line shown is 25 -
  // 18 + 1 = 8.
  EXPECT_EQ(ReportCaptions(*form.Report()), Numbers(8, 25)) << "the newest 18 lines of the newest file";
  // Row 17, counted from zero, is the last of the 18 rows and holds the newest line.
  EXPECT_EQ(form.Report()->Cell(17, 3), "info 25 of " + folder_ + "clean.vid");
  // Progress and position are back at zero after the run, while the speed and the validation time
  // keep a value. The speed depends on the machine, so its form is checked and not its number.
  EXPECT_EQ(LabelText(form, "lbProgress"), "0.00 %");
  EXPECT_EQ(LabelText(form, "lbPosition"), "00:00:00.00");
  EXPECT_TRUE(std::regex_match(LabelText(form, "lbSpeed").toStdString(), std::regex(R"(x \d+\.\d\d)")))
      << LabelText(form, "lbSpeed").toStdString();
  EXPECT_NE(LabelText(form, "lbValidationTime"), "00:00:00.00");
  // Three files validated in one run share a single report file.
  EXPECT_EQ(ReportFilesIn(folder_).size(), 1u);
}

// Lines p to p + 17 for scroll position p; the keys move past the rows shown.
TEST_F(MainWindowRunTest, ReportViewScrollsAndKeysMoveOverAFilesLines) {
  TVantorixForm& form = ShowForm();
  AddFiles({MediaFile("short.vid", "infos=5\n"), MediaFile("long.vid", "infos=40\n")});
  ASSERT_TRUE(RunBatch());

  ShowReportOf(*form.Batch(), 0);
  EXPECT_EQ(ReportCaptions(*form.Report()), Numbers(1, 5));
  // Five lines fit into the 18 rows, so there is nothing to scroll.
  EXPECT_EQ(form.Report()->ScrollMaximum(), 0);

  ShowReportOf(*form.Batch(), 1);
  EXPECT_EQ(ReportCaptions(*form.Report()), Numbers(1, 18));
  EXPECT_EQ(form.Report()->ScrollMaximum(), 22);
  form.Report()->ScrollBarEx1Scroll(22);
  EXPECT_EQ(ReportCaptions(*form.Report()), Numbers(23, 40));

  // A key scrolls when the selection is at the edge it moves towards. From position 10, Down in
  // row 17 gives 11, but in row 5 it leaves 10. A page is 18 lines, so PageDown from 0 gives 18,
  // while PageUp from 10 stops at 0 and PageDown at 22 stays there.
  const struct {
    int startPosition;
    int selectedRow;
    int key;
    int position;
  } keys[] = {
      {22, 17, Qt::Key_PageDown, 22}, {10, 0, Qt::Key_PageUp, 0}, {0, 17, Qt::Key_PageDown, 18},
      {10, 17, Qt::Key_Down, 11},     {10, 0, Qt::Key_Up, 9},     {10, 5, Qt::Key_Down, 10},
      {0, 0, Qt::Key_Up, 0},
  };
  for (const auto& k : keys) {
    // Position and selection are set anew for each key, because the key before may have moved
    // both.
    form.Report()->ScrollBarEx1Scroll(k.startPosition);
    form.Report()->SelectReportRow(k.selectedRow);
    SendKey(ControlOf(*form.Report(), "lvReport"), k.key);
    EXPECT_EQ(form.Report()->ScrollPosition(), k.position) << k.key << " from " << k.startPosition;
    // Positions count from zero and captions from one, so the top row shows the position plus one.
    EXPECT_EQ(form.Report()->Cell(0, 0), std::to_string(k.position + 1));
    EXPECT_FALSE(form.Report()->Following());
  }
}

TEST_F(MainWindowRunTest, AutoScrollResumesFollowingAtTheNextPoll) {
  TVantorixForm& form = ShowForm();
  // The long playms keeps the file in progress, so the poll is still running when the view is
  // clicked and the button is pressed.
  AddFiles({MediaFile("slow.vid", "infos=3\nplayms=60000\n")});
  form.btnBatchStartValidationClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.Report()->RowCount() == 3; }));
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The event goes to the viewport, the child widget in which a Qt item view receives its mouse
  // presses.
  QCoreApplication::sendEvent(BatchView()->viewport(), &click);
  EXPECT_FALSE(form.Report()->Following());
  form.btnAutoScrollClick();
  // The button leaves a request that a later poll carries out. The wait therefore needs both
  // signs: following is on again and the request has been taken back.
  EXPECT_TRUE(ProcessEventsUntil([&] { return form.Report()->Following() && !form.Report()->AutoScrollRequested(); }));
  form.btnBatchStopValidationClick();
  EXPECT_FALSE(form.Manager->GetEnabled());
  EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), 0)[3], "Aborted");
  // A run stopped by hand ends without the message that belongs to a completed one.
  EXPECT_FALSE(dialogs_->Showed("Validation completed."));
}

// A file interrupted by Stop keeps the lines it got: they show when it is
// chosen, and an export made right away holds them.
TEST_F(MainWindowRunTest, StopThenSelectThenExportShowsTheAbortedFilesLines) {
  TVantorixForm& form = ShowForm();
  // Two infos and one warning make the three lines awaited below, and the long playms keeps the
  // file unfinished until Stop. The run ends before b.vid has its turn, so the export holds a.vid
  // alone.
  AddFiles({MediaFile("a.vid", "infos=2\nwarnings=1\nplayms=60000\n"), MediaFile("b.vid")});
  form.btnBatchStartValidationClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.Report()->RowCount() == 3; }));
  form.btnBatchStopValidationClick();
  ASSERT_FALSE(form.Manager->GetEnabled());
  EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), 0)[3], "Aborted");

  ShowReportOf(*form.Batch(), 0);
  EXPECT_EQ(ReportCaptions(*form.Report()), Numbers(1, 3));

  const std::string report = ReportFilesIn(folder_).at(0);
  // The dialogs take their answers from queues, which must be filled before the click that asks.
  dialogs_->FilesToOpen.push_back(report);
  form.dxbarbtnExportReportToXMLClick();
  // The export goes next to the report, under the same name with the extension .xml.
  const TParsedXml parsed(ReadBytes(ChangeFileExt(report, ".xml")));
  ASSERT_TRUE(parsed.WellFormed()) << parsed.Errors();
  EXPECT_EQ(parsed.Texts("FILE_NAME"), std::vector<std::string>{folder_ + "a.vid"});
  EXPECT_EQ(parsed.Texts("REPORTS_COUNT").at(0), "3");
  EXPECT_EQ(parsed.Texts("REPORT").size(), 3u);
}

// A manager that does not stop in time holds the window only as long as the
// wait's limit.
TEST_F(MainWindowRunTest, StopWaitsForTheManagerOnlySoLong) {
  TVantorixFormTiming timing = TestFormTiming();
  timing.RunWaitLimit = 50ms;
  TVantorixForm& form = ShowForm(APP_TEST_MODULES_DIR, timing);
  // stopms=1000 lies far beyond the 50 ms wait, so the stop is bound to run into its limit.
  AddFiles({MediaFile("stuck.vid", "playms=60000\nstopms=1000\n")});
  form.btnBatchStartValidationClick();
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return form.Manager->GetCurrentItem() == 0 && form.Manager->GetProgress() > 0; }));
  // The capture starts after the set-up, so the count below concerns the stop alone.
  TLineCapture lines;
  form.btnBatchStopValidationClick();
  EXPECT_EQ(
      CountOf(lines.Lines(), "rqx: Error in TVantorixForm.btnBatchStopValidationClick - validation stop time out."), 1);
  EXPECT_FALSE(form.ValidationRunning());
  EXPECT_TRUE(IsEnabled(form, "btnBatchStartValidation"));
  // The window is idle again while the manager may still be busy. Waiting for the manager here
  // lets it finish before the test ends.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !form.Manager->GetEnabled(); }));
}

TEST_F(MainWindowRunTest, ClosingWhileArmedWaitsOnlySoLongForTheManager) {
  TVantorixFormTiming timing = TestFormTiming();
  timing.CloseDisableLimit = 50ms;
  TVantorixForm& form = ShowForm(APP_TEST_MODULES_DIR, timing);
  ChoosePage(1);
  std::filesystem::create_directories(folder_ + "watched");
  dialogs_->Folders.push_back(folder_ + "watched");
  form.WatchFolders()->btnAddWatchFolderClick();
  form.btnWatchFolderArmValidationClick();
  // The file is created after arming and inside the watched folder, so the manager has to find it
  // without any click.
  MediaFile("watched/stuck.vid", "playms=60000\nstopms=1000\n");
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return form.Manager->GetCurrentItem() == 0 && form.Manager->GetProgress() > 0; }));
  TLineCapture lines;
  // The added folder has not been saved, so closing asks about the list; No lets the close go on.
  dialogs_->Answers.push_back(TAnswer::No);
  // The window closes although the file needs longer to stop than the 50 ms allowed; the timeout
  // is logged once.
  EXPECT_TRUE(form.close());
  EXPECT_EQ(CountOf(lines.Lines(), "rqx: Error in TVantorixForm.FormClose - VantorixManager disable timeout."), 1);
}

TEST_F(MainWindowRunTest, ArmedWatchFoldersValidateNewFilesUntilDisarmed) {
  TVantorixForm& form = ShowForm();
  ChoosePage(1);
  std::filesystem::create_directories(folder_ + "watched");
  dialogs_->Folders.push_back(folder_ + "watched");
  form.WatchFolders()->btnAddWatchFolderClick();
  form.btnWatchFolderArmValidationClick();
  EXPECT_TRUE(form.Manager->GetEnabled());
  // These controls could change the folder list or the report while the manager works on them, so
  // they stay locked until disarming.
  for (const char* locked : {"lvWatchFolderList", "btnAddWatchFolder", "btnRemoveWatchFolder", "btnNewWatchFoldersList",
                             "btnLoadWatchFolderList", "btnWatchFolderLoadReport", "btnSaveWatchFolderList",
                             "btnSaveAsWatchFolderList", "btnWatchFolderClearReport", "btnWatchFolderArmValidation"}) {
    EXPECT_FALSE(form.findChild<QWidget*>(locked)->isEnabled()) << locked;
  }
  EXPECT_TRUE(IsEnabled(form, "btnWatchFolderDisarmValidation"));

  MediaFile("watched/late.vid", "warnings=2\n");
  // The wait joins the window's list, the report rows and the manager's own status. Disarming as
  // soon as one of them is there could cut the file short and leave it aborted.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    std::string name;
    int64_t duration = 0;
    int32_t status = 0;
    int32_t ordinal = 0;
    return form.WatchFolders()->MediaModel().ItemCount() == 1 && form.Report()->RowCount() == 3 &&
           form.Manager->GetBatchItem(0, name, duration, status, ordinal) == S_OK && status == mcsDone;
  }));
  EXPECT_EQ(form.Report()->Cell(2, 2), "Warning");
  form.btnWatchFolderDisarmValidationClick();
  EXPECT_FALSE(form.Manager->GetEnabled());
  EXPECT_TRUE(IsEnabled(form, "btnWatchFolderArmValidation"));
  EXPECT_TRUE(IsEnabled(form, "lvWatchFolderList"));
  // The file was finished before disarming, so it keeps its status instead of turning to Aborted.
  EXPECT_EQ(RowTexts(form.WatchFolders()->MediaModel(), 0)[3], "Done");
  EXPECT_FALSE(dialogs_->Showed("Validation completed."));
}

TEST_F(MainWindowRunTest, VideoWindowsAreHandedIntoThePreviewPanels) {
  TViewerModule viewer;
  // The result is dropped on purpose: the call takes away what earlier windows left in the log, so
  // the comparison below starts from nothing.
  viewer.TakeWindowLog();
  TVantorixForm& form = ShowForm();
  // Two files with two windows and then one with a single window: the layout must survive the
  // first change of file and be rebuilt at the second.
  AddFiles({MediaFile("two.vid", "windows=2\nplayms=100\n"), MediaFile("two-again.vid", "windows=2\nplayms=100\n"),
            MediaFile("one.vid", "windows=1\nplayms=100\n")});
  form.btnBatchStartValidationClick();
  const TPreviewArea* preview = form.Preview();
  ASSERT_TRUE(ProcessEventsUntil([&] { return preview->PanelCount() == 2; }));
  const TCaptionPanel* first = preview->Panel(0);
  const TCaptionPanel* second = preview->Panel(1);
  // The area is 400 by 300. Two panels side by side are 200 wide, at 4:3 they are 150 high, and
  // (300 - 150) / 2 = 75 centres them.
  EXPECT_EQ(first->geometry(), QRect(0, 75, 200, 150));
  EXPECT_EQ(second->geometry(), QRect(200, 75, 200, 150));
  EXPECT_EQ(second->Caption(), "Preview 2");
  // Each window's owner is its panel's window identifier (the panels go when the layout changes).
  const auto handle = [](const QWidget* panel) { return std::to_string(panel->winId()); };
  const std::string firstHandle = handle(first), secondHandle = handle(second);

  ASSERT_TRUE(ProcessEventsUntil([&] { return preview->PanelCount() == 1; }));
  EXPECT_EQ(preview->Panel(0)->geometry(), QRect(0, 0, 400, 300));
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialogs_->Showed("Validation completed."); }));

  // Positions are relative to the owning panel, so both windows are at 0,0 although the second
  // panel begins at x = 200.
  const std::string applied =
      "window0 style 1342177280;window0 position 0,0,200,150;window0 owner " + firstHandle + ";window0 visible -1;" +
      "window1 style 1342177280;window1 position 0,0,200,150;window1 owner " + secondHandle + ";window1 visible -1;";
  // The same text twice means the same owner handles twice; panels rebuilt between the first two
  // files could have brought new ones.
  EXPECT_EQ(viewer.TakeWindowLog(), applied + applied +
                                        "window0 style 1342177280;window0 position 0,0,400,300;window0 owner " +
                                        handle(preview->Panel(0)) + ";window0 visible -1;")
      << "the second file's windows go into the same two panels";
  EXPECT_EQ(viewer.LiveWindows(), 0);
}

TEST_F(MainWindowRunTest, LoadingAReportReplacesTheListByItsFiles) {
  TVantorixForm& form = ShowForm();
  AddFiles({MediaFile("a.vid", "infos=2\n"), MediaFile("b.vid", "errors=1\n")});
  // The list gets a file name first, so that the caption check after loading the report can show
  // that the name is dropped.
  dialogs_->FilesToSave.push_back(folder_ + "list.bls");
  form.Batch()->btnSaveBatchListAsClick();
  ASSERT_TRUE(RunBatch());
  const std::vector<std::string> reports = ReportFilesIn(folder_);
  ASSERT_EQ(reports.size(), 1u);

  // Adding c.vid changes the list after it was saved, which brings up the question; No gives the
  // change up.
  AddFiles({MediaFile("c.vid")});
  dialogs_->Answers.push_back(TAnswer::No);
  dialogs_->FilesToOpen.push_back(reports[0]);
  form.btnBatchLoadReportClick();
  EXPECT_EQ(dialogs_->Questions.back(), "This operation will clear batch list. Do you want to save it?");
  // The report's two files are there and c.vid is not, so loading replaces the list instead of
  // adding to it.
  ASSERT_EQ(form.Batch()->MediaModel().ItemCount(), 2);
  const std::vector<std::string> loaded = RowTexts(form.Batch()->MediaModel(), 1);
  EXPECT_EQ(loaded[1], folder_ + "b.vid");
  EXPECT_EQ(loaded[3], "Done");
  EXPECT_EQ(loaded[5], "1") << "the stored report's error count";
  EXPECT_EQ(form.Batch()->ChosenMediaRow(), 0);
  EXPECT_EQ(ReportCaptions(*form.Report()), Numbers(1, 2)) << "the first file's report";
  EXPECT_EQ(Caption(), "Vantorix ");

  // A report that cannot be loaded leaves no stale rows behind.
  const std::string unreadable = UnreadableReport();
  dialogs_->FilesToOpen.push_back(unreadable);
  form.btnBatchLoadReportClick();
  EXPECT_EQ(dialogs_->Messages.back(), "Error loading report file.");
  // The failed load may change the manager's list, so the rows are compared with the manager's
  // count and not with a fixed number.
  EXPECT_EQ(form.Batch()->MediaModel().ItemCount(), form.Manager->GetBatchListCount());
  EXPECT_EQ(form.Report()->RowCount(), 0);
  EXPECT_EQ(form.Report()->SelectedFile(), -1);
}

// The XML file replaces an existing one only once it is complete.
TEST_F(MainWindowRunTest, ExportToXmlAsksBeforeReplacingAndKeepsTheOldFileOnFailure) {
  TVantorixForm& form = ShowForm();
  AddFiles({MediaFile("a.vid", "warnings=1\n")});
  ASSERT_TRUE(RunBatch());
  const std::string report = ReportFilesIn(folder_).at(0);
  form.btnBatchClearReportClick();  // the run's report file is closed
  const std::string xml = ChangeFileExt(report, ".xml");
  // The short text shows later whether the file was replaced or left alone.
  std::ofstream(xml) << "old";

  dialogs_->FilesToOpen.push_back(report);
  dialogs_->Answers.push_back(TAnswer::No);
  form.dxbarbtnExportReportToXMLClick();
  EXPECT_EQ(dialogs_->Questions.back(), "File " + xml + " already exists. Do you want to replace it?");
  EXPECT_EQ(ReadBytes(xml), "old");

  // The first click used up its answers, so the file is queued again together with the new answer.
  dialogs_->FilesToOpen.push_back(report);
  dialogs_->Answers.push_back(TAnswer::Yes);
  form.dxbarbtnExportReportToXMLClick();
  const TParsedXml parsed(ReadBytes(xml));
  EXPECT_TRUE(parsed.WellFormed()) << parsed.Errors();

  const std::string unreadable = UnreadableReport();
  const std::string unreadableXml = folder_ + "unreadable.xml";
  std::ofstream(unreadableXml) << "old";
  dialogs_->FilesToOpen.push_back(unreadable);
  // Yes permits the replacement, so the old file survives here because the export fails before it
  // is replaced, not because of the answer.
  dialogs_->Answers.push_back(TAnswer::Yes);
  TLineCapture lines;
  form.dxbarbtnExportReportToXMLClick();
  EXPECT_EQ(dialogs_->Messages.back(), "Error exporting to XML.");
  EXPECT_EQ(
      CountOf(lines.Lines(), "rqx: Error in TVantorixForm.dxbarbtnExportReportToXMLClick - error exporting to XML."),
      1);
  EXPECT_EQ(ReadBytes(unreadableXml), "old");
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "no temporary file is left behind";
  }
}

}  // namespace
