// The main window's batch page: adding and removing media files, dropped
// files, the batch list file, and the page's part in a run.

#include "app/BatchPage.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "app/FormControls.h"
#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "app/ViewColumns.h"
#include "engine/VantorixManager.h"

namespace {

const TListKind kBatchList{
    kBatchListExtension,
    BatchListFileMarker,
    "Vantorix Batch List (*.bls);;All Files (*)",
    "Batch list not saved. Do you want to save it?",
    "This operation will clear batch list. Do you want to save it?",
    "Error loading batch list.",
    "Error saving batch list.",
    "Error deleting existing batch list.",
    "Error creating batch list.",
    "LoadBatchList",
    "cannot read batchlist file.",
    "invalid batchlist file.",
    "cannot add file.",
    "SaveBatchList",
    "cannot create batchlist file.",
    "cannot write batchlist file.",
    "cannot replace batchlist file.",
    "cannot GetBatchItem.",
};

}  // namespace

TBatchPage::TBatchPage(TFormDialogs& dialogs, const int32_t& enabledModuleCount, std::string& lastAddedFolder,
                       QWidget* parent)
    : TListPage(kBatchList, dialogs, lastAddedFolder, parent) {
  setObjectName("TabSheet1");
  BatchMediaModel = new TMediaListModel(enabledModuleCount, this);
  CreateControls();
  ConnectControls(lvBatchMediaList, lvBatchMediaList, BatchMediaModel, btnBatchStartValidation, btnBatchStopValidation);
  btnBatchStopValidation->setEnabled(false);
}

void TBatchPage::CreateControls() {
  using TSpec = TSpeedButtonSpec<TBatchPage>;
  static const TSpec kButtons[] = {
      {&TBatchPage::btnNewBatchList, "btnNewBatchList", "New Batch List", 3, QStyle::SP_FileIcon,
       [](TBatchPage& page) { page.btnNewBatchListClick(); }},
      {&TBatchPage::btnLoadBatchList, "btnLoadBatchList", "Load Batch List", 33, QStyle::SP_DialogOpenButton,
       [](TBatchPage& page) { page.btnLoadBatchListClick(); }},
      {&TBatchPage::btnSaveBatchList, "btnSaveBatchList", "Save Batch List", 63, QStyle::SP_DialogSaveButton,
       [](TBatchPage& page) { page.btnSaveBatchListClick(); }},
      {&TBatchPage::btnSaveBatchListAs, "btnSaveBatchListAs", "Save As Batch List", 93, QStyle::SP_DriveFDIcon,
       [](TBatchPage& page) { page.btnSaveBatchListAsClick(); }},
      {&TBatchPage::btnAddFile, "btnAddFile", "Add File", 133, QStyle::SP_FileLinkIcon,
       [](TBatchPage& page) { page.btnAddFileClick(); }},
      {&TBatchPage::btnAddFolder, "btnAddFolder", "Add Folder", 163, QStyle::SP_DirIcon,
       [](TBatchPage& page) { page.btnAddFolderClick(); }},
      {&TBatchPage::btnAddFolderTree, "btnAddFolderTree", "Add Folder Tree", 193, QStyle::SP_DirOpenIcon,
       [](TBatchPage& page) { page.btnAddFolderTreeClick(); }},
      {&TBatchPage::btnRemoveFile, "btnRemoveFile", "Remove File", 223, QStyle::SP_TrashIcon,
       [](TBatchPage& page) { page.btnRemoveFileClick(); }},
      {&TBatchPage::btnBatchClearReport, "btnBatchClearReport", "Clear Report", 263, QStyle::SP_DialogResetButton,
       [](TBatchPage& page) { emit page.ClearReportClicked(); }},
      {&TBatchPage::btnBatchLoadReport, "btnBatchLoadReport", "Load Report", 293, QStyle::SP_FileDialogContentsView,
       [](TBatchPage& page) { emit page.LoadReportClicked(); }},
      {&TBatchPage::btnAutoScroll, "btnAutoScroll", "Auto Scroll", 333, QStyle::SP_ArrowDown,
       [](TBatchPage& page) { emit page.AutoScrollClicked(); }},
  };
  AddSpeedButtons(*this, this, std::span<const TSpec>(kButtons), 3);
  lvBatchMediaList =
      AddVirtualListView(this, "lvBatchMediaList", {4, 30, 562, 311}, BatchMediaModel, {30, 220, 80, 90, 60, 60});
  btnBatchStartValidation = AddRunButton(this, "btnBatchStartValidation", "Start Validation", 3, 347);
  btnBatchStopValidation = AddRunButton(this, "btnBatchStopValidation", "Stop Validation", 133, 347);
}

// ---------------------------------------------------------------------------
// The list

int32_t TBatchPage::ListCount() const { return Manager->GetBatchListCount(); }

HRESULT TBatchPage::GetListEntry(int32_t index, std::string& entry) const {
  int64_t duration = 0;
  int32_t status = 0;
  int32_t ordinal = 0;
  return Manager->GetBatchItem(static_cast<uint32_t>(index), entry, duration, status, ordinal);
}

void TBatchPage::AddListEntry(const std::string& entry) {
  if (FAILED(Manager->AddFile(entry, 0, 0))) WriteFormLine(Kind().LoadMethod, Kind().AddFailure);
}

HRESULT TBatchPage::RemoveListEntry(int32_t index) { return Manager->RemoveFile(static_cast<uint32_t>(index)); }

void TBatchPage::btnAddFileClick() {
  FormGuard("btnAddFileClick", [&] {
    const std::string chosen = dialogs_.ChooseFileToOpen(DialogParent(), "", lastMediaAddLocation_);
    if (chosen.empty() || !IsExistingNonFolder(chosen)) return;
    lastMediaAddLocation_ = IncludeTrailingSlash(std::filesystem::path(chosen).parent_path().string());
    if (FAILED(Manager->AddFile(chosen, 0, 0))) {
      WriteFormLine("btnAddFileClick", "cannot add file.");
      return;
    }
    MarkModified();
    RefreshListView();
  });
}

void TBatchPage::AddMediaFolder(int32_t recursive, const char* failureLine) {
  AddChosenFolder(
      "Media Folder", [&](const std::string& folder) { return Manager->AddBatchMediaFolder(folder, recursive); },
      failureLine);
}

void TBatchPage::btnAddFolderClick() {
  FormGuard("btnAddFolderClick",
            [&] { AddMediaFolder(0, "rqx: Error in TVantorixForm.btnAddFolderClick - cannot add folder."); });
}

void TBatchPage::btnAddFolderTreeClick() {
  FormGuard("btnAddFolderTreeClick",
            [&] { AddMediaFolder(-1, "rqx: Error in TVantorixForm.btnAddFolderTreeClick - cannot add folder tree."); });
}

void TBatchPage::btnRemoveFileClick() {
  FormGuard("btnRemoveFileClick",
            [&] { RemoveSelectedRow("rqx: Error in TVantorixForm.btnRemoveFileClick - cannot remove file."); });
}

bool TBatchPage::btnNewBatchListClick() {
  return FormGuard("btnNewBatchListClick", false, [&] {
    if (!OfferToSaveList(Kind().SaveQuestion)) return false;
    SetListModified(Manager->GetBatchListCount() > 0);
    if (FAILED(Manager->ClearList())) {
      WriteFormLine("btnClearListClick", "cannot clear list.");
      return false;
    }
    Manager->EjectLogFile();
    emit ListChanged();
    BatchMediaModel->SetItemCount(0);
    emit ReportViewToEmpty();
    return true;
  });
}

// ---------------------------------------------------------------------------
// Dropped files

void TBatchPage::AcceptDrops(bool accept) {
  acceptDrops_ = accept;
  lvBatchMediaList->viewport()->setAcceptDrops(accept);
}

bool TBatchPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != lvBatchMediaList->viewport() || !acceptDrops_) return TListPage::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type == QEvent::DragEnter || type == QEvent::DragMove) {
    auto* drag = static_cast<QDropEvent*>(event);
    if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
    return true;
  }
  if (type == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    std::vector<std::string> names;
    for (const QUrl& url : drop->mimeData()->urls()) {
      if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
    }
    drop->acceptProposedAction();
    lvBatchMediaListMyWindowProc(names);
    return true;
  }
  return TListPage::eventFilter(watched, event);
}

// A drop marks the list modified even when it added nothing.
void TBatchPage::lvBatchMediaListMyWindowProc(const std::vector<std::string>& droppedNames) {
  if (Running()) return;
  WMDROPFILES(droppedNames);
  MarkModified();
  RefreshListView();
}

void TBatchPage::WMDROPFILES(const std::vector<std::string>& names) {
  FormGuard("WMDROPFILES", [&] {
    TWaitCursor wait;
    for (const std::string& name : names) {
      if (IsExistingNonFolder(name) && FAILED(Manager->AddFile(name, 0, 0)))
        WriteFormLine("WMDROPFILES", "cannot add file.");
    }
  });
}

// ---------------------------------------------------------------------------
// Runs and columns

void TBatchPage::ShowRunStarted() {
  SetRunning(true);
  btnBatchStopValidation->setEnabled(true);
  btnBatchStartValidation->setEnabled(false);
  if (BatchMediaModel->ItemCount() > 0) {
    lvBatchMediaList->scrollToTop();
    lvBatchMediaList->selectRow(0);
  }
}

void TBatchPage::ShowRunStopped() {
  SetRunning(false);
  btnBatchStartValidation->setEnabled(true);
  btnBatchStopValidation->setEnabled(false);
}

void TBatchPage::ReadColumnWidths(int32_t* widths) const {
  ::ReadColumnWidths(lvBatchMediaList, widths, kMediaColumns);
}

void TBatchPage::ApplyColumnWidths(const int32_t* widths) {
  ::ApplyColumnWidths(lvBatchMediaList, widths, kMediaColumns);
}
