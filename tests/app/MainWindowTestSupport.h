#pragma once
// The main window under test: the operator's answers scripted in advance,
// the waits shortened, the settings store and the report folder the test's
// own.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/FormDialogs.h"
#include "app/MediaListModel.h"
#include "app/ReportPanel.h"
#include "app/Unit1.h"
#include "common/DialogSupport.h"
#include "engine/ManagerTestSupport.h"

// Answers for the operator and a record of what the window showed.
class TScriptedDialogs : public TFormDialogs {
 public:
  std::deque<TAnswer> Answers;          // to the questions, in order; none left: Dismissed
  std::deque<std::string> FilesToOpen;  // none left: cancelled
  std::deque<std::string> FilesToSave;
  std::deque<std::string> Folders;
  std::function<bool(TVantorixSettings&)> Preferences = [](TVantorixSettings&) { return false; };
  std::function<bool(TIncludeExcludeExtensionsSettings&)> IncludeExclude = [](TIncludeExcludeExtensionsSettings&) {
    return false;
  };

  std::vector<std::string> Questions;
  std::vector<std::string> Messages;
  std::vector<std::string> FolderTitles;
  std::vector<std::string> FolderStarts;  // the folder each folder dialog started in
  int SplashShown = 0;
  int ModulesShown = 0;

  void ShowSplash() override { ++SplashShown; }
  TAnswer Ask(QWidget*, const std::string& question) override {
    Questions.push_back(question);
    return Take(Answers, TAnswer::Dismissed);
  }
  void ShowMessage(QWidget*, const std::string& message) override { Messages.push_back(message); }
  std::string ChooseFileToOpen(QWidget*, const std::string&, const std::string&) override {
    return Take(FilesToOpen, std::string());
  }
  std::string ChooseFileToSave(QWidget*, const std::string&, const std::string&) override {
    return Take(FilesToSave, std::string());
  }
  std::string ChooseFolder(QWidget*, const std::string& title, const std::string& start) override {
    FolderTitles.push_back(title);
    FolderStarts.push_back(start);
    return Take(Folders, std::string());
  }
  bool EditPreferences(QWidget*, TVantorixSettings& settings) override { return Preferences(settings); }
  bool ShowModules(QWidget*, TVantorixManager*) override {
    ++ModulesShown;
    return true;
  }
  bool EditIncludeExcludeExtensions(QWidget*, TIncludeExcludeExtensionsSettings& settings) override {
    return IncludeExclude(settings);
  }

  bool Showed(const std::string& message) const {
    return std::find(Messages.begin(), Messages.end(), message) != Messages.end();
  }

 private:
  template <class T>
  static T Take(std::deque<T>& queue, T none) {
    if (queue.empty()) return none;
    T next = std::move(queue.front());
    queue.pop_front();
    return next;
  }
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline int32_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int32_t>(std::count(lines.begin(), lines.end(), line));
}

inline void SendKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
}

// The "#" column of the report view.
inline std::vector<std::string> ReportCaptions(const TReportPanel& report) {
  std::vector<std::string> captions;
  for (int32_t row = 0; row < report.RowCount(); ++row) captions.push_back(report.Cell(row, 0));
  return captions;
}

// The control of a part that the operator's keys and clicks go to.
template <class Control = QWidget>
Control* ControlOf(const QObject& part, const char* name) {
  auto* control = part.findChild<Control*>(name);
  EXPECT_TRUE(control) << "no control " << name;
  return control;
}

// Whether a control or action of the window is enabled.
inline bool IsEnabled(const QWidget& window, const std::string& name) {
  if (const auto* widget = window.findChild<QWidget*>(QString::fromStdString(name))) return widget->isEnabled();
  if (const auto* action = window.findChild<QAction*>(QString::fromStdString(name))) return action->isEnabled();
  ADD_FAILURE() << "no control " << name;
  return false;
}

// What a live label of the window shows.
inline QString LabelText(const QWidget& window, const char* name) {
  const auto* label = ControlOf<QLabel>(window, name);
  return label ? label->text() : QString();
}

// Short waits: the tests run many starts and stops.
inline TVantorixFormTiming TestFormTiming() {
  TVantorixFormTiming timing;
  timing.PollInterval = std::chrono::milliseconds(10);
  timing.RunWaitInterval = std::chrono::milliseconds(2);
  timing.RunWaitLimit = std::chrono::milliseconds(5000);
  return timing;
}

class MainWindowTest : public AppTest {
 protected:
  void TearDown() override { form_.reset(); }

  // The window, shown (which starts it up) with the modules of
  // `modulesFolder`; runs write their reports into the test's folder.
  TVantorixForm& ShowForm(const std::string& modulesFolder = APP_TEST_MODULES_DIR,
                          TVantorixFormTiming timing = TestFormTiming()) {
    auto dialogs = std::make_unique<TScriptedDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TVantorixForm>(modulesFolder, std::move(dialogs), timing, FastTiming());
    form_->show();
    form_->Settings.ReportOutputFolder = folder_;
    return *form_;
  }

  // A media file for the viewer module; `settings` are its "key=value"
  // lines. Each file plays a little while, so that a run outlasts the
  // window's checks for its start.
  std::string MediaFile(const std::string& name, const std::string& settings = "") const {
    const std::string path = folder_ + name;
    std::ofstream(path) << "vxtest\nplayms=30\n" << settings;
    return path;
  }

  // Adds each file to the batch list through the Add File dialog.
  void AddFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      dialogs_->FilesToOpen.push_back(file);
      form_->Batch()->btnAddFileClick();
    }
  }

  // Starts the batch and waits for the window to say it has completed.
  bool RunBatch() {
    form_->btnBatchStartValidationClick();
    return ProcessEventsUntil([&] { return dialogs_->Showed("Validation completed."); });
  }

  // Chooses `row` of a page's media view so that its report shows from its
  // first line: the view shows a file's report when the chosen row changes.
  static void ShowReportOf(TListPage& page, int row) {
    page.UpdateListViewSelectedPosition(row == 0 ? 1 : 0);
    page.UpdateListViewSelectedPosition(row);
  }

  // The operator clicks the tab of page `index`.
  void ChoosePage(int index) { ControlOf<QTabWidget>(*form_, "PageControl1")->setCurrentIndex(index); }
  int ShownPage() const { return ControlOf<QTabWidget>(*form_, "PageControl1")->currentIndex(); }

  // The batch view, as the operator's keys, clicks and drops reach it.
  QTableView* BatchView() const { return ControlOf<QTableView>(*form_->Batch(), "lvBatchMediaList"); }

  std::string Caption() const { return form_->windowTitle().toStdString(); }

  // The texts of a view's row, as its model gives them.
  static std::vector<std::string> RowTexts(const QAbstractItemModel& model, int row) {
    std::vector<std::string> texts;
    for (int column = 0; column < model.columnCount(); ++column) {
      texts.push_back(model.index(row, column).data().toString().toStdString());
    }
    return texts;
  }

  std::unique_ptr<TVantorixForm> form_;
  TScriptedDialogs* dialogs_ = nullptr;
};
