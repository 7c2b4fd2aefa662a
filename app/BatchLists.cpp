// The main window's lists: the batch list and the watch-folder list with
// their views, adding and removing entries, dropped files, and the list
// files.

#include <filesystem>
#include <system_error>

#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "app/Unit1.h"
#include "common/DialogSupport.h"
#include "platform/FileSystem.h"

namespace {

TVirtualListModel* ModelOf(QTableView* view) { return static_cast<TVirtualListModel*>(view->model()); }

void SelectRow(QTableView* view, int32_t row) {
  view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared steps of the two list kinds

int32_t TVantorixForm::ListCount(const TListKind& kind) {
  return kind.Kind == TListKind::Batch ? Manager->GetBatchListCount() : Manager->GetWatchFoldersCount();
}

QTableView* TVantorixForm::ListView(const TListKind& kind) {
  return kind.Kind == TListKind::Batch ? lvBatchMediaList : lvWatchFolderList;
}

void TVantorixForm::RefreshListView(const TListKind& kind) { ModelOf(ListView(kind))->SetItemCount(ListCount(kind)); }

// Before a list is dropped: when it holds entries not saved, the operator
// may save it first. False when the list must stay: the save the operator
// chose failed or was cancelled, or (`dismissKeeps`) the question was
// dismissed.
bool TVantorixForm::OfferToSaveList(const TListKind& kind, const std::string& question, bool dismissKeeps) {
  if (ListCount(kind) <= 0 || !ListModified) return true;
  switch (dialogs_->Ask(this, question)) {
    case TAnswer::Yes:
      if (!SaveListClick(kind)) return false;
      ListModified = 0;
      return true;
    case TAnswer::No:
      return true;
    case TAnswer::Dismissed:
      return !dismissKeeps;
  }
  return false;
}

TListFileWrite TVantorixForm::WriteList(const TListKind& kind, const std::string& fileName) {
  std::vector<std::string> entries;
  const int32_t count = ListCount(kind);
  for (int32_t i = 0; i < count; ++i) {
    std::string entry;
    int64_t duration = 0;
    int32_t status = 0;
    int32_t ordinal = 0;
    const HRESULT result = kind.Kind == TListKind::Batch
                               ? Manager->GetBatchItem(static_cast<uint32_t>(i), entry, duration, status, ordinal)
                               : Manager->GetWatchFolder(static_cast<uint32_t>(i), entry);
    if (FAILED(result)) {
      WriteFormLine(kind.SaveMethod, kind.GetEntryFailure);
      continue;
    }
    entries.push_back(entry);
  }
  const TListFileWrite written = WriteListFile(fileName, kind.Marker, entries);
  switch (written) {
    case TListFileWrite::CannotCreate:
      WriteFormLine(kind.SaveMethod, kind.CreateFailure);
      break;
    case TListFileWrite::CannotWrite:
      WriteFormLine(kind.SaveMethod, kind.WriteFailure);
      break;
    case TListFileWrite::CannotReplace:
      WriteFormLine(kind.SaveMethod, kind.ReplaceFailure);
      break;
    case TListFileWrite::Ok:
      break;
  }
  return written;
}

HRESULT TVantorixForm::SaveList(const TListKind& kind, const std::string& fileName) {
  return FormGuard(kind.SaveMethod, E_FAIL, [&] {
    return WriteList(kind, ChangeFileExt(fileName, kind.Extension)) == TListFileWrite::Ok ? S_OK : E_FAIL;
  });
}

void TVantorixForm::AddListEntry(const TListKind& kind, const std::string& entry) {
  if (kind.Kind == TListKind::Batch) {
    if (FAILED(Manager->AddFile(entry, 0, 0))) WriteFormLine(kind.LoadMethod, kind.AddFailure);
    return;
  }
  // A watch folder must be a folder that exists, named by its full path:
  // a relative one would depend on the program's working folder.
  if (entry.empty()) return;
  if (!std::filesystem::path(entry).is_absolute() || !IsExistingFolder(entry) ||
      FAILED(Manager->AddWatchFolder(entry))) {
    WriteFormLine(kind.LoadMethod, kind.AddFailure);
  }
}

HRESULT TVantorixForm::LoadList(const TListKind& kind, const std::string& fileName) {
  return FormGuard(kind.LoadMethod, E_FAIL, [&] {
    const TListFileRead read = ReadListFile(ChangeFileExt(fileName, kind.Extension), kind.Marker,
                                            [&](const std::string& entry) { AddListEntry(kind, entry); });
    RefreshListView(kind);
    if (read == TListFileRead::CannotRead) WriteFormLine(kind.LoadMethod, kind.ReadFailure);
    if (read == TListFileRead::WrongMarker) WriteFormLine(kind.LoadMethod, kind.InvalidFile);
    return read == TListFileRead::Ok ? S_OK : E_FAIL;
  });
}

// Loading appends to the list held. The list is unmodified afterwards only
// when it was empty before: otherwise it differs from the file it is now
// named after.
bool TVantorixForm::LoadListClick(const TListKind& kind) {
  if (!OfferToSaveList(kind, kind.SaveQuestion)) return false;
  const std::string chosen = dialogs_->ChooseFileToOpen(this, kind.Filter, "");
  if (chosen.empty()) return false;
  const std::string target = ChangeFileExt(chosen, kind.Extension);
  if (!IsExistingNonFolder(target)) {
    dialogs_->ShowMessage(this, "File not found.");
    return false;
  }
  const int32_t countBefore = ListCount(kind);
  if (FAILED(LoadList(kind, target))) {
    if (ListCount(kind) != countBefore) ListModified = -1;
    UpdateCaption();
    dialogs_->ShowMessage(this, kind.LoadError);
    return false;
  }
  ListModified = countBefore > 0 ? -1 : 0;
  this->*kind.FileName = target;
  UpdateCaption();
  return true;
}

bool TVantorixForm::SaveListClick(const TListKind& kind) {
  const std::string& fileName = this->*kind.FileName;
  if (fileName.empty() || !IsExistingNonFolder(fileName)) return SaveListAsClick(kind);
  if (FAILED(SaveList(kind, fileName))) {
    dialogs_->ShowMessage(this, kind.SaveError);
    return false;
  }
  ListModified = 0;
  UpdateCaption();
  return true;
}

// The new list replaces an existing file only once it is complete, so the
// messages name the step that failed: making the new file, writing it, or
// putting it in the old one's place.
bool TVantorixForm::SaveListAsClick(const TListKind& kind) {
  const std::string chosen = dialogs_->ChooseFileToSave(this, kind.Filter, "");
  if (chosen.empty()) return false;
  const std::string target = ChangeFileExt(chosen, kind.Extension);
  std::error_code error;
  if (std::filesystem::exists(target, error) && dialogs_->Ask(this, "Replace existing file?") != TAnswer::Yes) {
    return false;
  }
  switch (WriteList(kind, target)) {
    case TListFileWrite::CannotCreate:
      dialogs_->ShowMessage(this, kind.CreateError);
      return false;
    case TListFileWrite::CannotWrite:
      dialogs_->ShowMessage(this, kind.SaveError);
      return false;
    case TListFileWrite::CannotReplace:
      dialogs_->ShowMessage(this, kind.ReplaceError);
      return false;
    case TListFileWrite::Ok:
      break;
  }
  this->*kind.FileName = target;
  ListModified = 0;
  UpdateCaption();
  return true;
}

void TVantorixForm::RemoveSelectedRow(QTableView* view, const TListKind& kind, const char* failureLine) {
  const int32_t row = SelectedRow(view);
  if (row < 0) return;
  const HRESULT removed = kind.Kind == TListKind::Batch ? Manager->RemoveFile(static_cast<uint32_t>(row))
                                                        : Manager->RemoveWatchFolder(static_cast<uint32_t>(row));
  if (FAILED(removed)) {
    OutputDebugLine(failureLine);
    return;
  }
  ListModified = -1;
  UpdateCaption();
  if (kind.Kind == TListKind::Batch) ClearReports();
  RefreshListView(kind);
  const int32_t count = ModelOf(view)->ItemCount();
  if (count > 0) SelectRow(view, std::min(row, count - 1));
  view->setFocus();
}

// ---------------------------------------------------------------------------
// Batch list

void TVantorixForm::btnAddFileClick() {
  FormGuard("btnAddFileClick", [&] {
    const std::string chosen = dialogs_->ChooseFileToOpen(this, "", LastMediaAddLocation);
    if (chosen.empty() || !IsExistingNonFolder(chosen)) return;
    LastMediaAddLocation = IncludeTrailingSlash(std::filesystem::path(chosen).parent_path().string());
    if (FAILED(Manager->AddFile(chosen, 0, 0))) {
      WriteFormLine("btnAddFileClick", "cannot add file.");
      return;
    }
    ListModified = -1;
    UpdateCaption();
    RefreshListView(kBatchList);
  });
}

void TVantorixForm::AddMediaFolder(int32_t recursive, const char* failureLine) {
  std::string folder = dialogs_->ChooseFolder(this, "Media Folder", LastAddedFolder);
  if (folder.empty()) return;
  folder = IncludeTrailingSlash(folder);
  LastAddedFolder = folder;
  HRESULT added = S_OK;
  {
    TWaitCursor wait;
    added = Manager->AddBatchMediaFolder(folder, recursive);
  }
  if (FAILED(added)) {
    OutputDebugLine(failureLine);
  } else {
    ListModified = -1;
    UpdateCaption();
  }
  RefreshListView(kBatchList);
}

void TVantorixForm::btnAddFolderClick() {
  FormGuard("btnAddFolderClick",
            [&] { AddMediaFolder(0, "rqx: Error in TVantorixForm.btnAddFolderClick - cannot add folder."); });
}

void TVantorixForm::btnAddFolderTreeClick() {
  FormGuard("btnAddFolderTreeClick",
            [&] { AddMediaFolder(-1, "rqx: Error in TVantorixForm.btnAddFolderTreeClick - cannot add folder tree."); });
}

void TVantorixForm::btnRemoveFileClick() {
  FormGuard("btnRemoveFileClick", [&] {
    RemoveSelectedRow(lvBatchMediaList, kBatchList,
                      "rqx: Error in TVantorixForm.btnRemoveFileClick - cannot remove file.");
  });
}

// A drop while no run is active; a drop marks the list modified even when
// it added nothing.
void TVantorixForm::lvBatchMediaListMyWindowProc(const std::vector<std::string>& droppedNames) {
  if (ValidationRunning) return;
  WMDROPFILES(droppedNames);
  ListModified = -1;
  UpdateCaption();
  RefreshListView(kBatchList);
}

void TVantorixForm::WMDROPFILES(const std::vector<std::string>& names) {
  FormGuard("WMDROPFILES", [&] {
    TWaitCursor wait;
    for (const std::string& name : names) {
      if (IsExistingNonFolder(name) && FAILED(Manager->AddFile(name, 0, 0))) WriteFormLine("WMDROPFILES", "cannot add file.");
    }
  });
}

bool TVantorixForm::btnNewBatchListClick() {
  return FormGuard("btnNewBatchListClick", false, [&] {
    if (!OfferToSaveList(kBatchList, kBatchList.SaveQuestion)) return false;
    ListModified = Manager->GetBatchListCount() > 0 ? -1 : 0;
    if (FAILED(Manager->ClearList())) {
      WriteFormLine("btnClearListClick", "cannot clear list.");
      return false;
    }
    Manager->EjectLogFile();
    UpdateCaption();
    BatchMediaModel->SetItemCount(0);
    gbReport->EmptyReportView();
    return true;
  });
}

bool TVantorixForm::btnLoadBatchListClick() {
  return FormGuard("btnLoadBatchListClick", false, [&] { return LoadListClick(kBatchList); });
}

bool TVantorixForm::btnSaveBatchListClick() {
  return FormGuard("btnSaveBatchListClick", false, [&] { return SaveListClick(kBatchList); });
}

bool TVantorixForm::btnSaveBatchListAsClick() {
  return FormGuard("btnSaveBatchListAsClick", false, [&] { return SaveListAsClick(kBatchList); });
}

HRESULT TVantorixForm::SaveBatchList(const std::string& FileName) { return SaveList(kBatchList, FileName); }

HRESULT TVantorixForm::LoadBatchList(const std::string& FileName) { return LoadList(kBatchList, FileName); }

// ---------------------------------------------------------------------------
// Watch-folder list

void TVantorixForm::btnAddWatchFolderClick() {
  FormGuard("btnAddWatchFolderClick", [&] {
    std::string folder = dialogs_->ChooseFolder(this, "Media Watch Folder", LastAddedFolder);
    if (folder.empty()) return;
    folder = IncludeTrailingSlash(folder);
    LastAddedFolder = folder;
    HRESULT added = S_OK;
    {
      TWaitCursor wait;
      added = Manager->AddWatchFolder(folder);
    }
    if (FAILED(added)) {
      WriteFormLine("btnAddWatchFolderClick", "cannot add watch folder.");
    } else {
      ListModified = -1;
      UpdateCaption();
    }
    RefreshListView(kWatchFolderList);
  });
}

void TVantorixForm::btnRemoveWatchFolderClick() {
  FormGuard("btnRemoveWatchFolderClick", [&] {
    RemoveSelectedRow(lvWatchFolderList, kWatchFolderList,
                      "rqx: Error in TVantorixForm.btnRemoveWatchFolderClick - cannot remove watch folder.");
  });
}

bool TVantorixForm::btnNewWatchFoldersListClick() {
  return FormGuard("btnNewWatchFoldersListClick", false, [&] {
    if (!OfferToSaveList(kWatchFolderList, kWatchFolderList.SaveQuestion)) return false;
    ListModified = Manager->GetWatchFoldersCount() != 0 ? -1 : 0;
    if (FAILED(Manager->ClearWatchFolderList())) {
      WriteFormLine("btnClearWatchFoldersListClick", "cannot clear watch folder list.");
      return false;
    }
    Manager->EjectLogFile();
    UpdateCaption();
    ClearReports();
    WatchFolderModel->SetItemCount(0);
    lvWatchFolderList->setFocus();
    if (FAILED(Manager->ClearList())) {
      WriteFormLine("btnClearWatchFoldersListClick", "cannot clear batch list.");
      return false;
    }
    WatchFolderMediaModel->SetItemCount(0);
    return true;
  });
}

bool TVantorixForm::btnLoadWatchFolderListClick() {
  return FormGuard("btnLoadWatchFolderListClick", false, [&] { return LoadListClick(kWatchFolderList); });
}

bool TVantorixForm::btnSaveWatchFolderListClick() {
  return FormGuard("btnSaveWatchFolderListClick", false, [&] { return SaveListClick(kWatchFolderList); });
}

bool TVantorixForm::btnSaveAsWatchFolderListClick() {
  return FormGuard("btnSaveAsWatchFolderListClick", false, [&] { return SaveListAsClick(kWatchFolderList); });
}

HRESULT TVantorixForm::SaveWatchFolderList(const std::string& FileName) { return SaveList(kWatchFolderList, FileName); }

HRESULT TVantorixForm::LoadWatchFolderList(const std::string& FileName) { return LoadList(kWatchFolderList, FileName); }

// ---------------------------------------------------------------------------
// Selection

HRESULT TVantorixForm::UpdateListViewSelectedPosition(QTableView* View, int32_t Index) {
  return FormGuard("UpdateListViewSelectedPosition", E_FAIL, [&] {
    if (Index < 0 || Index >= View->model()->rowCount()) return E_FAIL;
    SelectRow(View, Index);
    View->scrollTo(View->model()->index(Index, 0), QAbstractItemView::PositionAtCenter);
    ModelOf(View)->Repaint();
    return S_OK;
  });
}
