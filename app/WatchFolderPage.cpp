// The main window's watch-folder page: adding and removing watch folders,
// the watch-folder list file, and the page's part in an armed run.

#include "app/WatchFolderPage.h"

#include <filesystem>

#include "app/FormControls.h"
#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "app/ViewColumns.h"
#include "engine/VantorixManager.h"

namespace {

const TListKind kWatchFolderList{
    kWatchFolderListExtension,
    WatchFolderListFileMarker,
    "Vantorix Watch Folder List (*.wls);;All Files (*)",
    "Watch folder list not saved. Do you want to save it?",
    "This operation will clear watch folder list. Do you want to save it?",
    "Error loading watch folder list.",
    "Error saving watch folder list.",
    "Error deleting existing watch folder list.",
    "Error creating watch folder list.",
    "LoadWatchFolderList",
    "cannot read watch folder list file.",
    "invalid watch folder list file.",
    "cannot add watch folder.",
    "SaveWatchFolderList",
    "cannot create watchfolder list file.",
    "cannot write watchfolder list file.",
    "cannot replace watchfolder list file.",
    "cannot GetWatchFolder.",
};

}  // namespace

TWatchFolderPage::TWatchFolderPage(TFormDialogs& dialogs, const int32_t& enabledModuleCount,
                                   std::string& lastAddedFolder, QWidget* parent)
    : TListPage(kWatchFolderList, dialogs, lastAddedFolder, parent) {
  setObjectName("TabSheet2");
  WatchFolderMediaModel = new TMediaListModel(enabledModuleCount, this);
  WatchFolderModel = new TWatchFolderListModel(this);
  CreateControls();
  ConnectControls(lvWatchFolderList, lvWatchFolderMediaList, WatchFolderMediaModel, btnWatchFolderArmValidation,
                  btnWatchFolderDisarmValidation);
  btnWatchFolderDisarmValidation->setEnabled(false);
}

void TWatchFolderPage::CreateControls() {
  using TSpec = TSpeedButtonSpec<TWatchFolderPage>;
  static const TSpec kButtons[] = {
      {&TWatchFolderPage::btnNewWatchFoldersList, "btnNewWatchFoldersList", "New Watch Folder List", 3,
       QStyle::SP_FileIcon, [](TWatchFolderPage& page) { page.btnNewWatchFoldersListClick(); }},
      {&TWatchFolderPage::btnLoadWatchFolderList, "btnLoadWatchFolderList", "Load Watch Folder List", 33,
       QStyle::SP_DialogOpenButton, [](TWatchFolderPage& page) { page.btnLoadWatchFolderListClick(); }},
      {&TWatchFolderPage::btnSaveWatchFolderList, "btnSaveWatchFolderList", "Save Watch Folder List", 63,
       QStyle::SP_DialogSaveButton, [](TWatchFolderPage& page) { page.btnSaveWatchFolderListClick(); }},
      {&TWatchFolderPage::btnSaveAsWatchFolderList, "btnSaveAsWatchFolderList", "Save As Watch Folder List", 93,
       QStyle::SP_DriveFDIcon, [](TWatchFolderPage& page) { page.btnSaveAsWatchFolderListClick(); }},
      {&TWatchFolderPage::btnAddWatchFolder, "btnAddWatchFolder", "Add Watch Folder", 133, QStyle::SP_DirIcon,
       [](TWatchFolderPage& page) { page.btnAddWatchFolderClick(); }},
      {&TWatchFolderPage::btnRemoveWatchFolder, "btnRemoveWatchFolder", "Remove Watch Folder", 163,
       QStyle::SP_TrashIcon, [](TWatchFolderPage& page) { page.btnRemoveWatchFolderClick(); }},
      {&TWatchFolderPage::btnWatchFolderClearReport, "btnWatchFolderClearReport", "Clear Report", 203,
       QStyle::SP_DialogResetButton, [](TWatchFolderPage& page) { emit page.ClearReportClicked(); }},
      {&TWatchFolderPage::btnWatchFolderLoadReport, "btnWatchFolderLoadReport", "Load Report", 233,
       QStyle::SP_FileDialogContentsView, [](TWatchFolderPage& page) { emit page.LoadReportClicked(); }},
      {&TWatchFolderPage::SpeedButton3, "SpeedButton3", "Auto Scroll", 273, QStyle::SP_ArrowDown,
       [](TWatchFolderPage& page) { emit page.AutoScrollClicked(); }},
  };
  gbWatchFolderList = AddGroupBox(this, "gbWatchFolderList", "Watch Folder List", {3, 2, 562, 136});
  AddSpeedButtons(*this, gbWatchFolderList, std::span<const TSpec>(kButtons), 16);
  lvWatchFolderList =
      AddVirtualListView(gbWatchFolderList, "lvWatchFolderList", {3, 42, 556, 77}, WatchFolderModel, {50, 480});
  lvWatchFolderMediaList = AddVirtualListView(this, "lvWatchFolderMediaList", {3, 144, 562, 197}, WatchFolderMediaModel,
                                              {30, 220, 80, 90, 60, 60});
  btnWatchFolderArmValidation = AddRunButton(this, "btnWatchFolderArmValidation", "Arm Validation", 3, 347);
  btnWatchFolderDisarmValidation = AddRunButton(this, "btnWatchFolderDisarmValidation", "Disarm Validation", 133, 347);
}

void TWatchFolderPage::SetManager(TVantorixManager* manager) {
  TListPage::SetManager(manager);
  WatchFolderModel->SetManager(manager);
}

// ---------------------------------------------------------------------------
// The list

int32_t TWatchFolderPage::ListCount() const { return Manager->GetWatchFoldersCount(); }

HRESULT TWatchFolderPage::GetListEntry(int32_t index, std::string& entry) const {
  return Manager->GetWatchFolder(static_cast<uint32_t>(index), entry);
}

// A watch folder must be a folder that exists, named by its full path: a
// relative one would depend on the program's working folder.
void TWatchFolderPage::AddListEntry(const std::string& entry) {
  if (entry.empty()) return;
  if (!std::filesystem::path(entry).is_absolute() || !IsExistingFolder(entry) ||
      FAILED(Manager->AddWatchFolder(entry))) {
    WriteFormLine(Kind().LoadMethod, Kind().AddFailure);
  }
}

HRESULT TWatchFolderPage::RemoveListEntry(int32_t index) {
  return Manager->RemoveWatchFolder(static_cast<uint32_t>(index));
}

void TWatchFolderPage::btnAddWatchFolderClick() {
  FormGuard("btnAddWatchFolderClick", [&] {
    AddChosenFolder(
        "Media Watch Folder", [&](const std::string& folder) { return Manager->AddWatchFolder(folder); },
        "rqx: Error in TVantorixForm.btnAddWatchFolderClick - cannot add watch folder.");
  });
}

void TWatchFolderPage::btnRemoveWatchFolderClick() {
  FormGuard("btnRemoveWatchFolderClick", [&] {
    RemoveSelectedRow("rqx: Error in TVantorixForm.btnRemoveWatchFolderClick - cannot remove watch folder.");
  });
}

bool TWatchFolderPage::btnNewWatchFoldersListClick() {
  return FormGuard("btnNewWatchFoldersListClick", false, [&] {
    if (!OfferToSaveList(Kind().SaveQuestion)) return false;
    SetListModified(Manager->GetWatchFoldersCount() != 0);
    if (FAILED(Manager->ClearWatchFolderList())) {
      WriteFormLine("btnClearWatchFoldersListClick", "cannot clear watch folder list.");
      return false;
    }
    Manager->EjectLogFile();
    emit ListChanged();
    emit ReportsToClear();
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

void TWatchFolderPage::EmptyFolderList() {
  Manager->ClearWatchFolderList();
  WatchFolderModel->SetItemCount(0);
}

// ---------------------------------------------------------------------------
// Runs and columns

// The controls that change the watch-folder list, which arming locks.
void TWatchFolderPage::SetWatchControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           lvWatchFolderList, btnAddWatchFolder, btnRemoveWatchFolder, btnNewWatchFoldersList, btnLoadWatchFolderList,
           btnWatchFolderLoadReport, btnSaveWatchFolderList, btnSaveAsWatchFolderList, btnWatchFolderClearReport}) {
    control->setEnabled(enabled);
  }
}

void TWatchFolderPage::ShowRunStarted() {
  SetRunning(true);
  SetWatchControlsEnabled(false);
  btnWatchFolderDisarmValidation->setEnabled(true);
  btnWatchFolderArmValidation->setEnabled(false);
  LastWatchMediaCount = 0;
  WatchFolderMediaModel->SetItemCount(0);
}

void TWatchFolderPage::ShowRunStopped() {
  SetRunning(false);
  SetWatchControlsEnabled(true);
  btnWatchFolderArmValidation->setEnabled(true);
  btnWatchFolderDisarmValidation->setEnabled(false);
}

void TWatchFolderPage::ShowMediaCount(int32_t count) {
  if (count == LastWatchMediaCount) return;
  WatchFolderMediaModel->SetItemCount(count);
  LastWatchMediaCount = count;
}

void TWatchFolderPage::ReadColumnWidths(int32_t* widths) const {
  ::ReadColumnWidths(lvWatchFolderList, widths, kWatchFolderColumns);
  ::ReadColumnWidths(lvWatchFolderMediaList, widths + kWatchFolderColumns, kMediaColumns);
}

void TWatchFolderPage::ApplyColumnWidths(const int32_t* widths) {
  ::ApplyColumnWidths(lvWatchFolderList, widths, kWatchFolderColumns);
  ::ApplyColumnWidths(lvWatchFolderMediaList, widths + kWatchFolderColumns, kMediaColumns);
}
