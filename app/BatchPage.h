#pragma once
// TBatchPage, the main window's "Batch" page: the batch list of media files
// with its buttons, the view that shows the list and its run, and the files
// dropped on that view.

#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/ListPage.h"

class TBatchPage : public TListPage {
 public:
  // `enabledModuleCount` is the count of the modules of the running run.
  TBatchPage(TFormDialogs& dialogs, const int32_t& enabledModuleCount, std::string& lastAddedFolder,
             QWidget* parent = nullptr);

  int32_t ListCount() const override;
  bool NewListClick() override { return btnNewBatchListClick(); }

  void btnAddFileClick();
  void btnAddFolderClick();
  void btnAddFolderTreeClick();
  void btnRemoveFileClick();
  // The New, Load, Save and Save As handlers return whether they went
  // through: a refused save question, a failed or cancelled save, a failure.
  bool btnNewBatchListClick();
  bool btnLoadBatchListClick() { return Handled("btnLoadBatchListClick", &TListPage::LoadListClick); }
  bool btnSaveBatchListClick() { return Handled("btnSaveBatchListClick", &TListPage::SaveListClick); }
  bool btnSaveBatchListAsClick() { return Handled("btnSaveBatchListAsClick", &TListPage::SaveListAsClick); }
  HRESULT SaveBatchList(const std::string& FileName) { return SaveList(FileName); }
  HRESULT LoadBatchList(const std::string& FileName) { return LoadList(FileName); }

  // Files dropped on the batch view: taken while no run is on.
  void lvBatchMediaListMyWindowProc(const std::vector<std::string>& droppedNames);
  void WMDROPFILES(const std::vector<std::string>& names);
  // The view takes dropped files while `accept`.
  void AcceptDrops(bool accept);

  void ShowRunStarted() override;
  void ShowRunStopped() override;

  void ReadColumnWidths(int32_t* widths) const override;
  void ApplyColumnWidths(const int32_t* widths) override;

  // The folder of the file the operator added last.
  const std::string& LastMediaAddLocation() const { return lastMediaAddLocation_; }
  void SetLastMediaAddLocation(const std::string& folder) { lastMediaAddLocation_ = folder; }

 protected:
  HRESULT GetListEntry(int32_t index, std::string& entry) const override;
  void AddListEntry(const std::string& entry) override;
  HRESULT RemoveListEntry(int32_t index) override;
  void RemoveClick() override { btnRemoveFileClick(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddMediaFolder(int32_t recursive, const char* failureLine);

  void CreateControls();
  QToolButton *btnNewBatchList, *btnLoadBatchList, *btnSaveBatchList, *btnSaveBatchListAs, *btnAddFile, *btnAddFolder,
      *btnAddFolderTree, *btnRemoveFile, *btnBatchClearReport, *btnBatchLoadReport, *btnAutoScroll;
  QTableView* lvBatchMediaList;
  TMediaListModel* BatchMediaModel;
  QPushButton *btnBatchStartValidation, *btnBatchStopValidation;
  std::string lastMediaAddLocation_;
  bool acceptDrops_ = false;
};
