#pragma once
// TListPage, what the two pages of the main window share: a list the
// operator keeps in a file (the batch list of media files, or the
// watch-folder list), with its file name and modified flag, and the media
// view of the page's runs. TBatchPage and TWatchFolderPage add what they
// list and how.
//
// The page tells the window around it what changed through its signals;
// the buttons of the page that act on reports and runs are the window's.

#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "app/FormDialogs.h"
#include "app/ListFile.h"
#include "platform/HResult.h"

class TMediaListModel;
class TVantorixManager;

// A list the operator keeps in a file. Texts are the operator's messages
// and the debugger lines of the kind's handlers.
struct TListKind {
  const char* Extension;
  const char* Marker;
  const char* Filter;
  const char* SaveQuestion;
  const char* LoadReportQuestion;
  const char* LoadError;
  const char* SaveError;
  const char* ReplaceError;
  const char* CreateError;
  // Debugger lines: the reading and writing operations' names and their
  // "what" texts.
  const char* LoadMethod;
  const char* ReadFailure;
  const char* InvalidFile;
  const char* AddFailure;
  const char* SaveMethod;
  const char* CreateFailure;
  const char* WriteFailure;
  const char* ReplaceFailure;
  const char* GetEntryFailure;
};

class TListPage : public QWidget {
  Q_OBJECT

 public:
  // The media view's stored column widths.
  static constexpr int kMediaColumns = 6;

  const TListKind& Kind() const { return kind_; }
  // The manager the lists and views ask; null while there is none.
  virtual void SetManager(TVantorixManager* manager);

  // ----- The list and its file
  virtual int32_t ListCount() const = 0;
  // Empties the list, after the operator was offered to save it. False
  // when the list stays.
  virtual bool NewListClick() = 0;
  // Loading appends to the list held.
  bool LoadListClick();
  bool SaveListClick();
  bool SaveListAsClick();
  HRESULT SaveList(const std::string& FileName);
  HRESULT LoadList(const std::string& FileName);
  // Before the list is dropped: when it holds entries not saved, the
  // operator may save it first. False when the list must stay: the save the
  // operator chose failed or was cancelled, or (`dismissKeeps`) the
  // question was dismissed.
  bool OfferToSaveList(const std::string& question, bool dismissKeeps = false);
  const std::string& ListFileName() const { return listFileName_; }
  bool ListModified() const { return listModified_ != 0; }
  // The list has no file any more, and is as loaded.
  void ForgetListFile();

  // ----- Runs: the page is locked while its run is on
  virtual void ShowRunStarted() = 0;
  virtual void ShowRunStopped() = 0;
  bool Running() const { return running_; }
  // The stop button is enabled: the window has a run on this page.
  bool StopEnabled() const { return stopButton_->isEnabled(); }

  // ----- The media view
  const TMediaListModel& MediaModel() const { return *mediaModel_; }
  void SetMediaCount(int32_t count);
  void RepaintMedia();
  // The row chosen in the media view; -1 when none.
  int32_t ChosenMediaRow() const;
  // Chooses item `Index` of the media view, shown in its middle.
  HRESULT UpdateListViewSelectedPosition(int32_t Index);
  // No item chosen, then the first one when there is one.
  void ChooseFirstMediaItem();

  // The stored column widths of the page's views, in their order.
  virtual void ReadColumnWidths(int32_t* widths) const = 0;
  virtual void ApplyColumnWidths(const int32_t* widths) = 0;

 signals:
  // The list or its file changed: the caption follows.
  void ListChanged();
  // The list lost entries that the reports speak of.
  void ReportsToClear();
  // The report view shows nothing of an emptied list.
  void ReportViewToEmpty();
  // A file chosen in the media view, and a click into it.
  void MediaFileChosen(int row);
  void MediaViewClicked();
  // The page's buttons that the window serves.
  void ClearReportClicked();
  void LoadReportClicked();
  void AutoScrollClicked();
  void StartClicked();
  void StopClicked();

 protected:
  TListPage(const TListKind& kind, TFormDialogs& dialogs, std::string& lastAddedFolder, QWidget* parent);

  // The list's entry `index` as its file keeps it.
  virtual HRESULT GetListEntry(int32_t index, std::string& entry) const = 0;
  // An entry read from a list file; a failure writes its line.
  virtual void AddListEntry(const std::string& entry) = 0;
  virtual HRESULT RemoveListEntry(int32_t index) = 0;
  // The Delete key in the list view: the page's Remove button.
  virtual void RemoveClick() = 0;
  // The list view shows the list's count again.
  void RefreshListView();
  // The list was changed by the operator.
  void MarkModified();
  void SetListModified(bool modified) { listModified_ = modified ? -1 : 0; }
  void RemoveSelectedRow(const char* failureLine);
  // Asks for a folder (`title`), starting at the folder added last, and
  // adds it with `add`; a failure writes `failureLine`.
  void AddChosenFolder(const char* title, const std::function<HRESULT(const std::string& folder)>& add,
                       const char* failureLine);
  // Connects the page's views and buttons; once they are built.
  void ConnectControls(QTableView* listView, QTableView* mediaView, TMediaListModel* mediaModel,
                       QPushButton* startButton, QPushButton* stopButton);
  void ConnectToSignal(QAbstractButton* button, void (TListPage::*signal)());
  // Runs `step` as the handler `method`.
  bool Handled(const char* method, bool (TListPage::*step)());
  void SetRunning(bool running) { running_ = running; }
  QWidget* DialogParent() { return window(); }

  bool eventFilter(QObject* watched, QEvent* event) override;

  TVantorixManager* Manager = nullptr;
  TFormDialogs& dialogs_;
  // The folder the operator added last, on either page: both folder
  // dialogs start there.
  std::string& LastAddedFolder;

 private:
  TListFileWrite WriteList(const std::string& fileName);
  bool DeleteKeyDown(int key);

  const TListKind& kind_;
  QTableView* listView_ = nullptr;
  QTableView* mediaView_ = nullptr;
  TMediaListModel* mediaModel_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  std::string listFileName_;
  int32_t listModified_ = 0;
  bool running_ = false;
};
