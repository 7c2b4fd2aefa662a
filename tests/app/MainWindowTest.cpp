// The main window without runs: start-up, enabling, caption, lists and
// their files, the close question, pages, keys, drops and options.

#include <QAccessible>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <filesystem>
#include <set>
#include <sstream>

#include "MainWindowTestSupport.h"
#include "app/MediaListModel.h"
#include "app/VantorixSocket.h"
#include "engine/WatchFolderUtils.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sends the pair of events that a drag makes, first enter and then drop. sendEvent returns after
// the event has been handled, so both events may point to the mime data on this stack frame.
void DropFiles(QWidget* target, const std::vector<std::string>& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  mime.setUrls(urls);
  const QPointF at(10, 10);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

TEST_F(MainWindowTest, StartsUpWithItsModulesDefaultsAndStoredPage) {
  // Stored before the form exists, because the page is chosen from the registry during start-up.
  TRegistryStore::CurrentUser().WriteInteger(kVantorixRegistryKey, "ActivePageIndex", 1);
  TVantorixForm& form = ShowForm();
  EXPECT_EQ(dialogs_->SplashShown, 1);
  ASSERT_TRUE(form.Manager);
  EXPECT_EQ(form.Manager->GetModulesCount(), 1);
  EXPECT_EQ(form.ProgramFolder, APP_TEST_MODULES_DIR);
  EXPECT_EQ(form.ActivePageIndex(), 1);
  EXPECT_EQ(ShownPage(), 1);
  // Page 1 holds the watch folders, so arming is offered there and starting a batch is not.
  EXPECT_TRUE(IsEnabled(form, "ArmValidationAction"));
  EXPECT_FALSE(IsEnabled(form, "StartValidationAction"));
  EXPECT_EQ(form.Settings.IPExternalControlPort, 7803);
  EXPECT_EQ(Caption(), "Vantorix ");
  EXPECT_EQ(form.size(), QSize(995, 752));
  EXPECT_TRUE(form.PollActive());
  int32_t stored = 0;
  // The check is that a number is stored under FormTop, whatever it is.
  EXPECT_EQ(TRegistryStore::CurrentUser().ReadInteger(kVantorixRegistryKey, "FormTop", stored), TRegistryRead::Ok);
  for (const char* label : {"lbPosition", "lbDuration", "lbValidationTime", "lbListTime"}) {
    EXPECT_EQ(form.findChild<QLabel*>(label)->text(), "00:00:00.00") << label;
  }
  // The start texts have their own form: progress reads 00.00 % here but 0.00 % after a run.
  EXPECT_EQ(LabelText(form, "lbProgress"), "00.00 %");
  EXPECT_EQ(LabelText(form, "lbSpeed"), "x 01.00");
}

// Each icon-only tool button is named after its action for screen readers,
// not after the group box it sits in.
TEST_F(MainWindowTest, EveryToolButtonCarriesItsOwnAccessibleName) {
  TVantorixForm& form = ShowForm();
  for (QWidget* page : std::initializer_list<QWidget*>{form.Batch(), form.WatchFolders()}) {
    std::set<QString> names;
    const QList<QToolButton*> buttons = page->findChildren<QToolButton*>();
    // Without a button the loop would check nothing and the test would pass.
    ASSERT_FALSE(buttons.isEmpty());
    for (QToolButton* button : buttons) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
      ASSERT_TRUE(accessible);
      const QString name = accessible->text(QAccessible::Name);
      EXPECT_EQ(name, button->toolTip()) << button->objectName().toStdString();
      names.insert(name);
    }
    // A set drops duplicates, so equal sizes mean that no two buttons on the page share a name.
    EXPECT_EQ(names.size(), static_cast<size_t>(buttons.size())) << page->objectName().toStdString();
  }
}

// The views and their headers are drawn in the window's font, whichever
// part builds them.
TEST_F(MainWindowTest, EveryViewShowsTheWindowsFont) {
  TVantorixForm& form = ShowForm();
  const QList<QTableView*> views = form.findChildren<QTableView*>();
  // The fixed count fails when a view is added or lost, so the loop cannot quietly check fewer of
  // them.
  ASSERT_EQ(views.size(), 4);
  for (const QTableView* view : views) {
    const std::string name = view->objectName().toStdString();
    EXPECT_EQ(view->font(), form.font()) << name;
    // The header is a widget of its own whose font can differ from that of its view.
    EXPECT_EQ(view->horizontalHeader()->font(), form.font()) << name;
  }
}

TEST_F(MainWindowTest, GeneralEnableFollowsThePageAndTheRunState) {
  // The values serve as indexes into the expected array below, so their order must match the order
  // there.
  enum When { BatchIdle, BatchRunning, WatchIdle, WatchRunning, Idle };
  const std::vector<std::pair<When, std::vector<std::string>>> controls = {
      {BatchIdle, {"btnAddFile",          "btnRemoveFile",       "btnAddFolder",          "btnAddFolderTree",
                   "btnNewBatchList",     "btnSaveBatchList",    "btnSaveBatchListAs",    "btnLoadBatchList",
                   "btnBatchClearReport", "btnBatchLoadReport",  "AddFileAction",         "AddFolderAction",
                   "AddFolderTreeAction", "RemoveFileAction",    "AutoScrollAction",      "NewBatchListAction",
                   "LoadBatchListAction", "SaveBatchListAction", "SaveAsBatchListAction", "StartValidationAction"}},
      {BatchRunning, {"StopValidationAction"}},
      {WatchIdle,
       {"btnAddWatchFolder", "btnRemoveWatchFolder", "btnNewWatchFoldersList", "btnLoadWatchFolderList",
        "btnSaveWatchFolderList", "btnSaveAsWatchFolderList", "btnWatchFolderClearReport", "btnWatchFolderLoadReport",
        "AddWatchFolderAction", "RemoveWatchFolderAction", "AutoScrollWFAction", "NewWatchFolderListAction",
        "LoadWatchFolderListAction", "SaveWatchFolderListAction", "SaveAsWatchFolderListAction",
        "ArmValidationAction"}},
      {WatchRunning, {"DisarmValidationAction"}},
      {Idle,
       {"ClearReportAction", "LoadReportAction", "ExportReportToXMLAction", "PreferencesAction", "ModulesAction",
        "IncExcExtensionsAction", "ExitAction"}},
  };
  // GeneralEnable has to leave these controls alone.
  const std::vector<std::string> untouched = {
      "btnBatchStartValidation",        "btnBatchStopValidation", "btnWatchFolderArmValidation",
      "btnWatchFolderDisarmValidation", "btnAutoScroll",          "SpeedButton3"};
  TVantorixForm& form = ShowForm();
  for (int32_t page : {0, 1}) {
    for (bool idle : {true, false}) {
      for (const std::string& name : untouched)
        form.findChild<QWidget*>(QString::fromStdString(name))->setEnabled(false);
      form.GeneralEnable(page, idle);
      // For page 0 and idle this gives true, false, false, false, true: the batch controls and the
      // common ones are on, while both stop controls and the watch folder page are off.
      const bool expected[] = {page == 0 && idle, page == 0 && !idle, page == 1 && idle, page == 1 && !idle, idle};
      for (const auto& [when, names] : controls) {
        for (const std::string& name : names) {
          EXPECT_EQ(IsEnabled(form, name), expected[when]) << name << " page " << page << " idle " << idle;
        }
      }
      for (const std::string& name : untouched) EXPECT_FALSE(IsEnabled(form, name)) << name;
    }
  }
}

// The caption shows the active page's list file and " * " while the list
// differs from it.
TEST_F(MainWindowTest, CaptionFollowsTheListFileAndItsModifiedFlag) {
  TVantorixForm& form = ShowForm();
  const std::string a = MediaFile("a.vid");
  const std::string b = MediaFile("b.vid");
  const std::string list = folder_ + "list.bls";
  // The steps depend on each other, so a new one placed in the middle changes the state that the
  // later captions expect.
  const struct {
    const char* step;
    std::function<void()> run;
    std::string caption;
  } steps[] = {
      {"start", [] {}, "Vantorix "},
      {"add a file", [&] { AddFiles({a}); }, "Vantorix  * "},
      {"save as",
       [&] {
         // The chosen name ends in .txt, but the list is saved as list.bls, and the caption shows
         // that name.
         dialogs_->FilesToSave.push_back(folder_ + "list.txt");
         form.Batch()->btnSaveBatchListAsClick();
       },
       "Vantorix " + list},
      {"add another", [&] { AddFiles({b}); }, "Vantorix " + list + " * "},
      {"save", [&] { form.Batch()->btnSaveBatchListClick(); }, "Vantorix " + list},
      {"remove",
       [&] {
         BatchView()->selectRow(0);
         form.Batch()->btnRemoveFileClick();
       },
       "Vantorix " + list + " * "},
      {"new list without saving",
       [&] {
         // Emptying the list keeps its file name but sets the mark, because the empty list now
         // differs from the file.
         dialogs_->Answers.push_back(TAnswer::No);
         form.Batch()->btnNewBatchListClick();
       },
       "Vantorix " + list + " * "},
      {"load into the empty list",
       [&] {
         // Into an empty list the load brings just what the file holds, so the mark goes away.
         dialogs_->FilesToOpen.push_back(list);
         form.Batch()->btnLoadBatchListClick();
       },
       "Vantorix " + list},
      {"load into a list that holds files",
       [&] {
         // The list already holds entries here, so after the same load it is not equal to the file
         // and the mark is set.
         dialogs_->FilesToOpen.push_back(list);
         form.Batch()->btnLoadBatchListClick();
       },
       "Vantorix " + list + " * "},
      {"leave the page",
       [&] {
         // Yes agrees to give the list up, and No declines to save it first.
         dialogs_->Answers = {TAnswer::Yes, TAnswer::No};
         ChoosePage(1);
       },
       "Vantorix "},
  };
  for (const auto& step : steps) {
    step.run();
    EXPECT_EQ(Caption(), step.caption) << step.step;
  }
  EXPECT_EQ(form.ActivePageIndex(), 1);
  EXPECT_EQ(form.Manager->GetBatchListCount(), 0);
}

TEST_F(MainWindowTest, BatchListFileRoundTripsThroughTheWindow) {
  TVantorixForm& form = ShowForm();
  const std::string a = MediaFile("a.vid");
  const std::string b = MediaFile("b.vid");
  // The same file is added twice on purpose: duplicates are kept, and they are written to the file
  // as well.
  AddFiles({a, a, b});
  // The name is chosen without an extension, and .bls is added to it.
  dialogs_->FilesToSave.push_back(folder_ + "media");
  ASSERT_TRUE(form.Batch()->btnSaveBatchListAsClick());
  const std::string saved = ReadBytes(folder_ + "media.bls");
  EXPECT_EQ(saved, std::string(BatchListFileMarker) + "\r\n" + a + ";\r\n" + a + ";\r\n" + b + ";\r\n");

  // Save As onto the existing file, answered No, leaves it alone.
  AddFiles({a});
  dialogs_->FilesToSave.push_back(folder_ + "media.bls");
  dialogs_->Answers.push_back(TAnswer::No);
  EXPECT_FALSE(form.Batch()->btnSaveBatchListAsClick());
  EXPECT_EQ(dialogs_->Questions.back(), "Replace existing file?");
  EXPECT_EQ(ReadBytes(folder_ + "media.bls"), saved);

  dialogs_->Answers.push_back(TAnswer::No);
  // The answer No lets the list be emptied without saving the fourth entry.
  ASSERT_TRUE(form.Batch()->btnNewBatchListClick());
  dialogs_->FilesToOpen.push_back(folder_ + "media.bls");
  ASSERT_TRUE(form.Batch()->btnLoadBatchListClick());
  // Three entries and not four: the list comes from the file alone.
  ASSERT_EQ(form.Batch()->MediaModel().ItemCount(), 3);
  EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), 2)[1], b);

  dialogs_->FilesToSave.push_back(folder_ + "again.bls");
  ASSERT_TRUE(form.Batch()->btnSaveBatchListAsClick());
  // Saving what was just loaded must give the same bytes, so neither direction loses or adds
  // anything.
  EXPECT_EQ(ReadBytes(folder_ + "again.bls"), saved);
}

TEST_F(MainWindowTest, AListFileThatCannotBeUsedLoadsNothing) {
  TVantorixForm& form = ShowForm();
  const std::string a = MediaFile("a.vid");
  // The first file is well formed but carries the marker of a watch folder list, and the second
  // has a path where the marker belongs. Both give the general message, while a missing file has
  // its own.
  const struct {
    const char* name;
    std::string bytes;  // empty: no such file
    const char* message;
  } cases[] = {
      {"other.bls", std::string(WatchFolderListFileMarker) + "\r\n" + a + ";\r\n", "Error loading batch list."},
      {"nomarker.bls", a + ";\r\n", "Error loading batch list."},
      {"missing.bls", "", "File not found."},
  };
  for (const auto& c : cases) {
    if (!c.bytes.empty()) WriteBytes(folder_ + c.name, c.bytes);
    dialogs_->FilesToOpen.push_back(folder_ + c.name);
    EXPECT_FALSE(form.Batch()->btnLoadBatchListClick()) << c.name;
    EXPECT_EQ(dialogs_->Messages.back(), c.message) << c.name;
    EXPECT_EQ(form.Manager->GetBatchListCount(), 0) << c.name;
    // A refused load must not take over the file name either, or a later save would write to a
    // file that is no list of this kind.
    EXPECT_EQ(Caption(), "Vantorix ") << c.name;
  }
}

// Only absolute paths of existing folders become watch folders; empty
// fields are skipped silently.
TEST_F(MainWindowTest, WatchFolderListSkipsEmptyRelativeAndMissingFolders) {
  TVantorixForm& form = ShowForm();
  ChoosePage(1);
  std::filesystem::create_directories(folder_ + "watched");
  // The marker is written in lower case, which is accepted because it is compared as a GUID.
  const std::string marker = "{5dc39443-ef8c-4c86-b3ff-24121e6a6476}";
  // Five fields follow the marker: two empty ones, a relative path, a missing folder and a good
  // one.
  WriteBytes(folder_ + "folders.wls",
             marker + "\r\n\r\n;\r\nwatched/;\r\n" + folder_ + "missing/;\r\n" + folder_ + "watched/;\r\n");
  DebugLines lines;
  dialogs_->FilesToOpen.push_back(folder_ + "folders.wls");
  ASSERT_TRUE(form.WatchFolders()->btnLoadWatchFolderListClick());
  ASSERT_EQ(form.Manager->GetWatchFoldersCount(), 1);
  EXPECT_EQ(RowTexts(form.WatchFolders()->FolderModel(), 0), (std::vector<std::string>{"1", folder_ + "watched/"}));
  // Two lines are logged, one for the relative path and one for the missing folder; the empty
  // fields leave no trace.
  EXPECT_EQ(CountOf(lines.Lines(), "rqx: Error in TVantorixForm.LoadWatchFolderList - cannot add watch folder."), 2);
  // The list counts as unchanged after loading, even though it holds fewer folders than the file
  // has lines.
  EXPECT_EQ(Caption(), "Vantorix " + folder_ + "folders.wls");
}

TEST_F(MainWindowTest, SaveAsNamesTheStepThatFailed) {
  TVantorixForm& form = ShowForm();
  AddFiles({MediaFile("a.vid")});
  // A folder with content takes the place of the list file. It exists, so the replace question
  // comes first, and the save fails after Yes because the folder cannot be deleted like a file.
  std::filesystem::create_directories(folder_ + "taken.bls/inside");
  const struct {
    std::string chosen;
    std::deque<TAnswer> answers;
    const char* message;
  } cases[] = {
      {folder_ + "missing/list.bls", {}, "Error creating batch list."},
      {folder_ + "taken.bls", {TAnswer::Yes}, "Error deleting existing batch list."},
  };
  for (const auto& c : cases) {
    dialogs_->FilesToSave.push_back(c.chosen);
    // The first case has no answers queued, because the target does not exist and there is nothing
    // to replace.
    dialogs_->Answers = c.answers;
    EXPECT_FALSE(form.Batch()->btnSaveBatchListAsClick()) << c.chosen;
    EXPECT_EQ(dialogs_->Messages.back(), c.message) << c.chosen;
    // After a failed save the list is still marked as changed and has not taken the chosen name.
    EXPECT_EQ(Caption(), "Vantorix  * ") << c.chosen;
  }
}

// Closing asks about the list of the page in front, and closes only when
// the list was saved or was not to be saved.
TEST_F(MainWindowTest, CloseQuestionConcernsTheActivePageAndItsAnswer) {
  const struct {
    int32_t page;
    TAnswer answer;
    bool saveChosen;  // a file is chosen in the Save As dialog
    bool closes;
    const char* question;
  } cases[] = {
      {0, TAnswer::Yes, true, true, "Batch list not saved. Do you want to save it?"},
      {0, TAnswer::Yes, false, false, "Batch list not saved. Do you want to save it?"},
      {0, TAnswer::No, false, true, "Batch list not saved. Do you want to save it?"},
      {0, TAnswer::Dismissed, false, false, "Batch list not saved. Do you want to save it?"},
      {1, TAnswer::Yes, true, true, "Watch folder list not saved. Do you want to save it?"},
      {1, TAnswer::No, false, true, "Watch folder list not saved. Do you want to save it?"},
      {1, TAnswer::Dismissed, false, false, "Watch folder list not saved. Do you want to save it?"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(run));
    // A close that succeeds frees the manager, so each case needs a window of its own.
    TVantorixForm& form = ShowForm();
    // The running number gives each case its own file, so the check for its existence cannot find
    // one saved by an earlier case.
    const std::string saved = folder_ + "saved" + std::to_string(run++) + (c.page == 0 ? ".bls" : ".wls");
    if (c.page == 0) {
      AddFiles({MediaFile("a.vid")});
    } else {
      ChoosePage(1);
      // The test folder itself becomes the watch folder; adding it is enough to make the list
      // unsaved.
      dialogs_->Folders.push_back(folder_);
      form.WatchFolders()->btnAddWatchFolderClick();
    }
    // With nothing queued the Save As dialog ends without a file. Yes then saves nothing, and the
    // window has to stay open.
    if (c.saveChosen) dialogs_->FilesToSave.push_back(saved);
    dialogs_->Answers.push_back(c.answer);
    EXPECT_EQ(form.close(), c.closes);
    EXPECT_EQ(dialogs_->Questions, std::vector<std::string>{c.question});
    EXPECT_EQ(std::filesystem::exists(saved), c.saveChosen);
    EXPECT_EQ(form.Manager != nullptr, !c.closes) << "closing frees the manager";
    // The window goes before the next case builds another one.
    form_.reset();
  }
}

TEST_F(MainWindowTest, CloseWithoutChangesAsksNothingAndSavesTheSettings) {
  TVantorixForm& form = ShowForm();
  // Set directly and not through the preferences dialog, so the value can reach the registry by
  // the close alone.
  form.Settings.BatchValidationRepeatCount = 3;
  ChoosePage(1);
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(dialogs_->Questions.empty());
  int32_t value = 0;
  ASSERT_EQ(TRegistryStore::CurrentUser().ReadInteger(kVantorixRegistryKey, "BatchValidationRepeatCount", value),
            TRegistryRead::Ok);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(TRegistryStore::CurrentUser().ReadInteger(kVantorixRegistryKey, "ActivePageIndex", value),
            TRegistryRead::Ok);
  EXPECT_EQ(value, 1);
}

TEST_F(MainWindowTest, PageChangeAsksBeforeEjectingAList) {
  TVantorixForm& form = ShowForm();
  // Without a list nothing is asked.
  ChoosePage(1);
  EXPECT_EQ(form.ActivePageIndex(), 1);
  EXPECT_TRUE(dialogs_->Questions.empty());

  dialogs_->Folders.push_back(folder_);
  form.WatchFolders()->btnAddWatchFolderClick();
  // Two questions can follow each other: whether to eject the list and, after Yes, whether to save
  // it. No or a dismissal at the first one ends the matter, so a second answer is needed in the
  // last case alone.
  const struct {
    std::deque<TAnswer> answers;
    int32_t page;
  } cases[] = {
      {{TAnswer::No}, 1},
      {{TAnswer::Dismissed}, 1},
      {{TAnswer::Yes, TAnswer::No}, 0},
  };
  for (const auto& c : cases) {
    dialogs_->Answers = c.answers;
    ChoosePage(0);
    EXPECT_EQ(form.ActivePageIndex(), c.page);
    EXPECT_EQ(ShownPage(), c.page);
  }
  // The three attempts make four questions, the eject question three times and the save question
  // once, so the first and the last entry show one of each kind.
  EXPECT_EQ(dialogs_->Questions.front(), "This operation will eject your watch folder list. Do you want to proceed?");
  EXPECT_EQ(dialogs_->Questions.back(), "Watch folder list not saved. Do you want to save it?");
  EXPECT_EQ(form.Manager->GetWatchFoldersCount(), 0);
  // Ejecting clears the mark along with the folders; otherwise the next page change would ask
  // about an empty list.
  EXPECT_FALSE(form.WatchFolders()->ListModified());
  EXPECT_FALSE(form.Batch()->ListModified());

  // During a run the page does not change, and nothing is asked.
  AddFiles({MediaFile("long.vid", "playms=60000\n")});
  dialogs_->Questions.clear();
  form.btnBatchStartValidationClick();
  ASSERT_TRUE(form.ValidationRunning());
  ChoosePage(1);
  EXPECT_EQ(form.ActivePageIndex(), 0);
  EXPECT_TRUE(dialogs_->Questions.empty());
  form.btnBatchStopValidationClick();
}

// A failed save behind "Yes" keeps the list: the page stays.
TEST_F(MainWindowTest, PageStaysWhenTheChosenSaveFails) {
  TVantorixForm& form = ShowForm();
  AddFiles({MediaFile("a.vid")});
  // The first Yes gives the list up and the second asks for it to be saved. The save fails because
  // the folder does not exist, and that calls off the whole page change.
  dialogs_->Answers = {TAnswer::Yes, TAnswer::Yes};
  dialogs_->FilesToSave.push_back(folder_ + "missing/list.bls");
  ChoosePage(1);
  EXPECT_EQ(form.ActivePageIndex(), 0);
  EXPECT_EQ(form.Manager->GetBatchListCount(), 1);
  EXPECT_EQ(dialogs_->Messages, std::vector<std::string>{"Error creating batch list."});
}

TEST_F(MainWindowTest, DeleteKeyRemovesTheSelectedRowOfTheFocusedView) {
  TVantorixForm& form = ShowForm();
  // The long playms keeps the run going while the key is tried during it.
  const std::string longPlay = "playms=60000\n";
  AddFiles({MediaFile("a.vid", longPlay), MediaFile("b.vid", longPlay), MediaFile("c.vid", longPlay)});
  QTableView* view = BatchView();
  // The key acts on the focused view, so the focus is set before each press.
  view->setFocus();
  view->selectRow(2);
  SendKey(view, Qt::Key_Delete);
  ASSERT_EQ(form.Manager->GetBatchListCount(), 2);
  EXPECT_EQ(form.Batch()->ChosenMediaRow(), 1) << "the new last row";

  form.btnBatchStartValidationClick();
  ASSERT_TRUE(form.ValidationRunning());
  // Focus is given again, so that the refusal below is due to the run and not to a lost focus.
  view->setFocus();
  {
    // The block limits the capture to this one key press, leaving out what stopping the run may
    // log.
    DebugLines lines;
    SendKey(view, Qt::Key_Delete);
    EXPECT_EQ(form.Manager->GetBatchListCount(), 2) << "nothing during a run";
    EXPECT_EQ(lines.Lines(), std::vector<std::string>{}) << "not even an attempt";
  }
  form.btnBatchStopValidationClick();

  view->setFocus();
  view->selectRow(0);
  SendKey(view, Qt::Key_Delete);
  ASSERT_EQ(form.Manager->GetBatchListCount(), 1);
  EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), 0)[1], folder_ + "b.vid");
  // With the first of two rows removed, the selection stays on row 0, where b.vid has moved up.
  EXPECT_EQ(form.Batch()->ChosenMediaRow(), 0);
}

TEST_F(MainWindowTest, FilesDroppedOnTheBatchViewAreAdded) {
  TVantorixForm& form = ShowForm();
  const std::string a = MediaFile("a.vid", "playms=60000\n");
  // Of the three paths only the existing file becomes an entry; the folder and the missing file
  // are left out.
  DropFiles(BatchView()->viewport(), {a, folder_, folder_ + "missing.vid"});
  EXPECT_EQ(form.Batch()->MediaModel().ItemCount(), 1);
  EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), 0)[1], a);
  EXPECT_EQ(Caption(), "Vantorix  * ");

  // A folder alone adds nothing but marks the list.
  dialogs_->FilesToSave.push_back(folder_ + "list.bls");
  // Saving clears the mark, so the mark checked after the next drop can come from that drop alone.
  form.Batch()->btnSaveBatchListClick();
  DropFiles(BatchView()->viewport(), {folder_});
  EXPECT_EQ(form.Batch()->MediaModel().ItemCount(), 1);
  EXPECT_TRUE(form.Batch()->ListModified());

  // During a run a drop adds nothing and leaves the list as saved.
  ASSERT_TRUE(form.Batch()->btnSaveBatchListClick());
  form.btnBatchStartValidationClick();
  ASSERT_TRUE(form.ValidationRunning());
  // The file dropped is already listed, but the list accepts duplicates, so the count of 1 below
  // shows that the run held it back.
  DropFiles(BatchView()->viewport(), {a});
  EXPECT_EQ(form.Manager->GetBatchListCount(), 1);
  EXPECT_FALSE(form.Batch()->ListModified());
  form.btnBatchStopValidationClick();
}

TEST_F(MainWindowTest, AddsFoldersAndFolderTrees) {
  TVantorixForm& form = ShowForm();
  std::filesystem::create_directories(folder_ + "media/sub");
  std::ofstream(folder_ + "media/a.vid") << "a";
  std::ofstream(folder_ + "media/sub/b.vid") << "b";
  // One answer for each of the two clicks below.
  dialogs_->Folders = {folder_ + "media", folder_ + "media"};
  form.Batch()->btnAddFolderClick();
  // The plain folder brings a.vid and leaves out what lies in sub.
  EXPECT_EQ(form.Batch()->MediaModel().ItemCount(), 1);
  form.Batch()->btnAddFolderTreeClick();
  EXPECT_EQ(dialogs_->FolderStarts.back(), folder_ + "media/") << "the folder added last";
  // The tree brings a.vid again and b.vid from the subfolder, so 1 + 2 = 3 entries, with a.vid
  // listed twice.
  EXPECT_EQ(form.Batch()->MediaModel().ItemCount(), 3);
  EXPECT_EQ(dialogs_->FolderTitles, (std::vector<std::string>{"Media Folder", "Media Folder"}));
  EXPECT_EQ(Caption(), "Vantorix  * ");
}

TEST(MediaRows, ShowStatusTextsAndColours) {
  const struct {
    int32_t status;
    const char* text;
  } statuses[] = {{0, ""}, {1, "Processing [2/3]"}, {2, "Done"}, {3, "Cannot process"}, {4, "Aborted"}};
  // Of these texts the one for status 1 uses the other two arguments. The pass is counted from
  // zero, so 1 of 3 reads [2/3].
  for (const auto& s : statuses) EXPECT_EQ(MediaStatusText(s.status, 1, 3), s.text);

  using Row = std::vector<std::string>;
  // The last two columns count warnings and errors. Errors come first: 2 warnings with 1 error
  // give the error colour. A row without status and counts has no colour.
  const struct {
    Row texts;
    std::optional<QColor> colour;
  } rows[] = {
      {{"1", "a", "00:00:00.00", ""}, std::nullopt},
      {{"1", "a", "00:00:00.00", "Done", "0", "0"}, QColor(238, 255, 238)},
      {{"1", "a", "00:00:00.00", "Done", "2", "0"}, QColor(255, 255, 204)},
      {{"1", "a", "00:00:00.00", "Done", "2", "1"}, QColor(255, 204, 204)},
      {{"1", "a", "00:00:00.00", "Done", "0", "1"}, QColor(255, 204, 204)},
  };
  for (const auto& row : rows) EXPECT_EQ(MediaRowColour(row.texts), row.colour) << row.texts.size();

  // The report types use the same red and yellow as the media rows; None and Unknown leave a row
  // uncoloured.
  for (const auto& [type, colour] :
       std::vector<std::pair<std::string, std::optional<QColor>>>{{"Info", QColor(238, 238, 255)},
                                                                  {"Error", QColor(255, 204, 204)},
                                                                  {"Warning", QColor(255, 255, 204)},
                                                                  {"None", std::nullopt},
                                                                  {"Unknown", std::nullopt}}) {
    EXPECT_EQ(ReportRowColour(type), colour) << type;
  }
}

// The preview panels' test button steps through the layouts, then shows
// none, then starts again from one panel.
TEST_F(MainWindowTest, TestPreviewButtonStepsThroughTheLayouts) {
  TVantorixForm& form = ShowForm();
  TPreviewArea* preview = form.Preview();
  QToolButton* button = form.findChild<QToolButton*>("btnTestPreview");
  ASSERT_TRUE(button);
  // The first click shows the empty layout, so count starts at 0, and the seventeenth click shows
  // 16 panels.
  for (int32_t count = 0; count <= 16; ++count) {
    button->click();
    EXPECT_EQ(preview->PanelCount(), count);
    // The child widgets are counted as well, because panels left over from an earlier layout would
    // not show in PanelCount.
    EXPECT_EQ(preview->findChildren<TCaptionPanel*>().size(), static_cast<size_t>(count));
  }
  EXPECT_EQ(preview->Panel(15)->Caption(), "Preview 16");
  // A module's video window is placed by the panel's window identifier, which means the same in every process.
  TPanelRect rect{};
  HWND handle = nullptr;
  ASSERT_TRUE(preview->PreviewPanelOf(15, rect, handle));
  EXPECT_EQ(handle, HwndOfWindowId(preview->Panel(15)->winId()));
  // The area's own caption is blank while panels are shown and reads Preview again once there are
  // none.
  EXPECT_EQ(preview->Caption(), "");
  button->click();
  EXPECT_EQ(preview->PanelCount(), 0);
  EXPECT_EQ(preview->Caption(), "Preview");
  EXPECT_TRUE(preview->findChildren<TCaptionPanel*>().isEmpty());
  button->click();
  EXPECT_EQ(preview->PanelCount(), 1) << "the layouts start again from one panel";
}

// A port the test may listen on.
uint16_t FreePort() {
  QTcpServer probe;
  // Port 0 lets the system choose a free port. The probe closes when the function returns, which
  // leaves the port to the window's server.
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The server restarts only when its switch or port changed: a connected
// client stays connected through any other change.
TEST_F(MainWindowTest, PreferencesRestartTheServerOnlyForItsOwnSettings) {
  TVantorixForm& form = ShowForm();
  const uint16_t port = FreePort();
  // The function plays the user's part in the dialog: it edits the settings it is given and
  // returns true for OK.
  dialogs_->Preferences = [&](TVantorixSettings& settings) {
    settings.EnableIPExternalControl = -1;
    settings.IPExternalControlPort = port;
    return true;
  };
  form.dxbarbtnPreferencessClick();
  ASSERT_EQ(form.ServerSocket1->ListeningPort(), port);

  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, port);
  // Data from the server shows that it has taken the client on, which a finished connect alone
  // would not.
  ASSERT_TRUE(ProcessEventsUntil([&] { return client.bytesAvailable() > 0; }));
  dialogs_->Preferences = [&](TVantorixSettings& settings) {
    // A setting that has nothing to do with the server, changed while the client is connected.
    settings.ReportOutputFolder = folder_ + "reports/";
    return true;
  };
  form.dxbarbtnPreferencessClick();
  // A disconnect would reach the client as an event, so pending events are handled before its
  // state is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
  std::string stored;
  TRegistryStore::CurrentUser().ReadString(kVantorixRegistryKey, "ReportOutputFolder", stored);
  EXPECT_EQ(stored, folder_ + "reports/") << "OK saves the settings";

  // The server still holds the first port, so the probe is given a different one.
  const uint16_t otherPort = FreePort();
  dialogs_->Preferences = [&](TVantorixSettings& settings) {
    settings.IPExternalControlPort = otherPort;
    return true;
  };
  form.dxbarbtnPreferencessClick();
  EXPECT_EQ(form.ServerSocket1->ListeningPort(), otherPort);
  // The move to the new port closes the old connection, and the client learns of it through
  // events.
  EXPECT_TRUE(ProcessEventsUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(MainWindowTest, IncludeExcludeExtensionsApplyToTheManager) {
  TVantorixForm& form = ShowForm();
  dialogs_->IncludeExclude = [](TIncludeExcludeExtensionsSettings& settings) {
    // The include list takes effect once it is switched on with -1; from then on files with other
    // extensions are refused.
    settings.IncludeEnabled = -1;
    settings.IncludeList = {".ts"};
    return true;
  };
  form.dxbarbtnIncExcExtensionsClick();
  AddFiles({MediaFile("a.vid"), MediaFile("b.ts")});
  // a.vid is turned away by the include list and b.ts gets in, without a restart of the window.
  ASSERT_EQ(form.Manager->GetBatchListCount(), 1);
  EXPECT_EQ(RowTexts(form.Batch()->MediaModel(), 0)[1], folder_ + "b.ts");

  // ModulesCount is read after the dialog because the save that follows is what must have stored
  // it.
  form.dxbarbtnModulesClick();
  EXPECT_EQ(dialogs_->ModulesShown, 1);
  int32_t modules = 0;
  EXPECT_EQ(TRegistryStore::CurrentUser().ReadInteger(kVantorixRegistryKey, "ModulesCount", modules),
            TRegistryRead::Ok);
  EXPECT_EQ(modules, 1) << "the modules dialog is followed by a save";
}

// In a plain QMessageBox with Yes and No, Esc counts as the No button. Callers treat a dismissal
// differently, for example by keeping the window open, so the box has to tell the two apart.
TEST(QuestionBox, EscDismissesTheQuestion) {
  const struct {
    std::function<void(TQuestionBox&)> act;
    TAnswer answer;
  } cases[] = {
      {[](TQuestionBox& box) { box.button(QMessageBox::Yes)->click(); }, TAnswer::Yes},
      {[](TQuestionBox& box) { box.button(QMessageBox::No)->click(); }, TAnswer::No},
      {[](TQuestionBox& box) { SendKey(&box, Qt::Key_Escape); }, TAnswer::Dismissed},
      {[](TQuestionBox& box) { box.close(); }, TAnswer::Dismissed},
  };
  for (const auto& c : cases) {
    TQuestionBox box(nullptr, "Proceed?");
    // show does not block as exec would, so the test can act on the box and then read its answer.
    box.show();
    c.act(box);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Answer(), c.answer);
  }
}

}  // namespace
