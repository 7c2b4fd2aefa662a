#pragma once
// TWatchFolderPage, the main window's "Watch Folder" page: the list of
// watched folders with its buttons, and the view of the media files found
// in them while the folders are armed.

#include <QGroupBox>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <string>

#include "app/ListPage.h"

class TWatchFolderListModel;

class TWatchFolderPage : public TListPage {
 public:
  // The stored column widths of the folder view.
  static constexpr int kWatchFolderColumns = 2;

  // `enabledModuleCount` is the count of the modules of the running run.
  TWatchFolderPage(TFormDialogs& dialogs, const int32_t& enabledModuleCount, std::string& lastAddedFolder,
                   QWidget* parent = nullptr);

  void SetManager(TVantorixManager* manager) override;
  int32_t ListCount() const override;
  bool NewListClick() override { return btnNewWatchFoldersListClick(); }

  void btnAddWatchFolderClick();
  void btnRemoveWatchFolderClick();
  // The New, Load, Save and Save As handlers return whether they went
  // through: a refused save question, a failed or cancelled save, a failure.
  bool btnNewWatchFoldersListClick();
  bool btnLoadWatchFolderListClick() { return Handled("btnLoadWatchFolderListClick", &TListPage::LoadListClick); }
  bool btnSaveWatchFolderListClick() { return Handled("btnSaveWatchFolderListClick", &TListPage::SaveListClick); }
  bool btnSaveAsWatchFolderListClick() { return Handled("btnSaveAsWatchFolderListClick", &TListPage::SaveListAsClick); }
  HRESULT SaveWatchFolderList(const std::string& FileName) { return SaveList(FileName); }
  HRESULT LoadWatchFolderList(const std::string& FileName) { return LoadList(FileName); }
  // No watch folders any more: a loaded report took the list's place.
  void EmptyFolderList();

  // Arming locks the folder list; the media view shows the files found.
  void ShowRunStarted() override;
  void ShowRunStopped() override;
  // The count of media files the armed folders gave so far.
  void ShowMediaCount(int32_t count);

  const TWatchFolderListModel& FolderModel() const { return *WatchFolderModel; }

  void ReadColumnWidths(int32_t* widths) const override;
  void ApplyColumnWidths(const int32_t* widths) override;

 protected:
  HRESULT GetListEntry(int32_t index, std::string& entry) const override;
  void AddListEntry(const std::string& entry) override;
  HRESULT RemoveListEntry(int32_t index) override;
  void RemoveClick() override { btnRemoveWatchFolderClick(); }

 private:
  void CreateControls();
  void SetWatchControlsEnabled(bool enabled);

  QGroupBox* gbWatchFolderList;
  QToolButton *btnNewWatchFoldersList, *btnLoadWatchFolderList, *btnSaveWatchFolderList, *btnSaveAsWatchFolderList,
      *btnAddWatchFolder, *btnRemoveWatchFolder, *btnWatchFolderClearReport, *btnWatchFolderLoadReport, *SpeedButton3;
  QTableView* lvWatchFolderList;
  QTableView* lvWatchFolderMediaList;
  TMediaListModel* WatchFolderMediaModel;
  TWatchFolderListModel* WatchFolderModel;
  QPushButton *btnWatchFolderArmValidation, *btnWatchFolderDisarmValidation;
  int32_t LastWatchMediaCount = 0;
};
