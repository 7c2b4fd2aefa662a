// What the main window's two pages share: the list kept in a file, its
// saving and loading, removing the chosen entry, and the media view.

#include "app/ListPage.h"

#include <QKeyEvent>
#include <filesystem>
#include <system_error>

#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "common/DialogSupport.h"
#include "engine/VantorixManager.h"

namespace {

TVirtualListModel* ModelOf(QTableView* view) { return static_cast<TVirtualListModel*>(view->model()); }

void SelectRow(QTableView* view, int32_t row) {
  view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

TListPage::TListPage(const TListKind& kind, TFormDialogs& dialogs, std::string& lastAddedFolder, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), LastAddedFolder(lastAddedFolder), kind_(kind) {}

void TListPage::ConnectControls(QTableView* listView, QTableView* mediaView, TMediaListModel* mediaModel,
                                QPushButton* startButton, QPushButton* stopButton) {
  listView_ = listView;
  mediaView_ = mediaView;
  mediaModel_ = mediaModel;
  stopButton_ = stopButton;
  ConnectToSignal(startButton, &TListPage::StartClicked);
  ConnectToSignal(stopButton, &TListPage::StopClicked);
  connect(mediaView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const int row = SelectedRow(mediaView_);
    if (row >= 0) emit MediaFileChosen(row);
  });
  listView->installEventFilter(this);
  mediaView->viewport()->installEventFilter(this);
}

void TListPage::ConnectToSignal(QAbstractButton* button, void (TListPage::*signal)()) {
  connect(button, &QAbstractButton::clicked, this, signal);
}

bool TListPage::Handled(const char* method, bool (TListPage::*step)()) {
  return FormGuard(method, false, [&] { return (this->*step)(); });
}

void TListPage::SetManager(TVantorixManager* manager) {
  Manager = manager;
  mediaModel_->SetManager(manager);
}

// The Delete key removes the chosen entry of the focused list view; a click
// into the media view takes the report view over.
bool TListPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listView_ && event->type() == QEvent::KeyPress) {
    return DeleteKeyDown(static_cast<QKeyEvent*>(event)->key());
  }
  if (watched == mediaView_->viewport() && event->type() == QEvent::MouseButtonPress) emit MediaViewClicked();
  return false;
}

// True when the key was used.
bool TListPage::DeleteKeyDown(int key) {
  if (key != Qt::Key_Delete || running_) return false;
  return FormGuard("FormClose", false, [&] {
    if (!isVisible() || window()->focusWidget() != listView_) return false;
    RemoveClick();
    return true;
  });
}

// ---------------------------------------------------------------------------
// The list and its file

void TListPage::RefreshListView() { ModelOf(listView_)->SetItemCount(ListCount()); }

void TListPage::MarkModified() {
  listModified_ = -1;
  emit ListChanged();
}

void TListPage::ForgetListFile() {
  listFileName_.clear();
  listModified_ = 0;
}

bool TListPage::OfferToSaveList(const std::string& question, bool dismissKeeps) {
  if (ListCount() <= 0 || !listModified_) return true;
  switch (dialogs_.Ask(DialogParent(), question)) {
    case TAnswer::Yes:
      if (!SaveListClick()) return false;
      listModified_ = 0;
      return true;
    case TAnswer::No:
      return true;
    case TAnswer::Dismissed:
      return !dismissKeeps;
  }
  return false;
}

TListFileWrite TListPage::WriteList(const std::string& fileName) {
  std::vector<std::string> entries;
  const int32_t count = ListCount();
  for (int32_t i = 0; i < count; ++i) {
    std::string entry;
    if (FAILED(GetListEntry(i, entry))) {
      WriteFormLine(kind_.SaveMethod, kind_.GetEntryFailure);
      continue;
    }
    entries.push_back(entry);
  }
  const TListFileWrite written = WriteListFile(fileName, kind_.Marker, entries);
  switch (written) {
    case TListFileWrite::CannotCreate:
      WriteFormLine(kind_.SaveMethod, kind_.CreateFailure);
      break;
    case TListFileWrite::CannotWrite:
      WriteFormLine(kind_.SaveMethod, kind_.WriteFailure);
      break;
    case TListFileWrite::CannotReplace:
      WriteFormLine(kind_.SaveMethod, kind_.ReplaceFailure);
      break;
    case TListFileWrite::Ok:
      break;
  }
  return written;
}

HRESULT TListPage::SaveList(const std::string& FileName) {
  return FormGuard(kind_.SaveMethod, E_FAIL, [&] {
    return WriteList(ChangeFileExt(FileName, kind_.Extension)) == TListFileWrite::Ok ? S_OK : E_FAIL;
  });
}

HRESULT TListPage::LoadList(const std::string& FileName) {
  return FormGuard(kind_.LoadMethod, E_FAIL, [&] {
    const TListFileRead read = ReadListFile(ChangeFileExt(FileName, kind_.Extension), kind_.Marker,
                                            [&](const std::string& entry) { AddListEntry(entry); });
    RefreshListView();
    if (read == TListFileRead::CannotRead) WriteFormLine(kind_.LoadMethod, kind_.ReadFailure);
    if (read == TListFileRead::WrongMarker) WriteFormLine(kind_.LoadMethod, kind_.InvalidFile);
    return read == TListFileRead::Ok ? S_OK : E_FAIL;
  });
}

// Loading appends to the list held. The list is unmodified afterwards only
// when it was empty before: otherwise it differs from the file it is now
// named after.
bool TListPage::LoadListClick() {
  if (!OfferToSaveList(kind_.SaveQuestion)) return false;
  const std::string chosen = dialogs_.ChooseFileToOpen(DialogParent(), kind_.Filter, "");
  if (chosen.empty()) return false;
  const std::string target = ChangeFileExt(chosen, kind_.Extension);
  if (!IsExistingNonFolder(target)) {
    dialogs_.ShowMessage(DialogParent(), "File not found.");
    return false;
  }
  const int32_t countBefore = ListCount();
  if (FAILED(LoadList(target))) {
    if (ListCount() != countBefore) listModified_ = -1;
    emit ListChanged();
    dialogs_.ShowMessage(DialogParent(), kind_.LoadError);
    return false;
  }
  listModified_ = countBefore > 0 ? -1 : 0;
  listFileName_ = target;
  emit ListChanged();
  return true;
}

bool TListPage::SaveListClick() {
  if (listFileName_.empty() || !IsExistingNonFolder(listFileName_)) return SaveListAsClick();
  if (FAILED(SaveList(listFileName_))) {
    dialogs_.ShowMessage(DialogParent(), kind_.SaveError);
    return false;
  }
  listModified_ = 0;
  emit ListChanged();
  return true;
}

// The new list replaces an existing file only once it is complete, so the
// messages name the step that failed: making the new file, writing it, or
// putting it in the old one's place.
bool TListPage::SaveListAsClick() {
  const std::string chosen = dialogs_.ChooseFileToSave(DialogParent(), kind_.Filter, "");
  if (chosen.empty()) return false;
  const std::string target = ChangeFileExt(chosen, kind_.Extension);
  std::error_code error;
  if (std::filesystem::exists(target, error) &&
      dialogs_.Ask(DialogParent(), "Replace existing file?") != TAnswer::Yes) {
    return false;
  }
  switch (WriteList(target)) {
    case TListFileWrite::CannotCreate:
      dialogs_.ShowMessage(DialogParent(), kind_.CreateError);
      return false;
    case TListFileWrite::CannotWrite:
      dialogs_.ShowMessage(DialogParent(), kind_.SaveError);
      return false;
    case TListFileWrite::CannotReplace:
      dialogs_.ShowMessage(DialogParent(), kind_.ReplaceError);
      return false;
    case TListFileWrite::Ok:
      break;
  }
  listFileName_ = target;
  listModified_ = 0;
  emit ListChanged();
  return true;
}

void TListPage::RemoveSelectedRow(const char* failureLine) {
  const int32_t row = SelectedRow(listView_);
  if (row < 0) return;
  if (FAILED(RemoveListEntry(row))) {
    OutputDebugLine(failureLine);
    return;
  }
  MarkModified();
  // A media file removed from the batch list takes its report lines along.
  if (listView_ == mediaView_) emit ReportsToClear();
  RefreshListView();
  const int32_t count = ModelOf(listView_)->ItemCount();
  if (count > 0) SelectRow(listView_, std::min(row, count - 1));
  listView_->setFocus();
}

void TListPage::AddChosenFolder(const char* title, const std::function<HRESULT(const std::string& folder)>& add,
                                const char* failureLine) {
  std::string folder = dialogs_.ChooseFolder(DialogParent(), title, LastAddedFolder);
  if (folder.empty()) return;
  folder = IncludeTrailingSlash(folder);
  LastAddedFolder = folder;
  HRESULT added = S_OK;
  {
    TWaitCursor wait;
    added = add(folder);
  }
  if (FAILED(added)) {
    OutputDebugLine(failureLine);
  } else {
    MarkModified();
  }
  RefreshListView();
}

// ---------------------------------------------------------------------------
// The media view

void TListPage::SetMediaCount(int32_t count) { mediaModel_->SetItemCount(count); }

void TListPage::RepaintMedia() { mediaModel_->Repaint(); }

int32_t TListPage::ChosenMediaRow() const { return SelectedRow(mediaView_); }

HRESULT TListPage::UpdateListViewSelectedPosition(int32_t Index) {
  return FormGuard("UpdateListViewSelectedPosition", E_FAIL, [&] {
    if (Index < 0 || Index >= mediaView_->model()->rowCount()) return E_FAIL;
    SelectRow(mediaView_, Index);
    mediaView_->scrollTo(mediaView_->model()->index(Index, 0), QAbstractItemView::PositionAtCenter);
    mediaModel_->Repaint();
    return S_OK;
  });
}

void TListPage::ChooseFirstMediaItem() {
  mediaView_->clearSelection();
  if (mediaView_->model()->rowCount() > 0) UpdateListViewSelectedPosition(0);
}
