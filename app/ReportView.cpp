// The main window's report view: up to 18 lines of one validated file with
// a scroll bar over all of its lines, following the newest lines during a
// run; clearing, loading and exporting report files.

#include <QBrush>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "app/Unit1.h"
#include "common/DialogSupport.h"
#include "engine/ReportToXML.h"
#include "engine/VantorixControlInterface.h"

namespace {

constexpr const char* kReportFilter = "Vantorix Report (*.vxr);;All Files (*)";

// A failed report query ends the fill at the handler's boundary.
void CheckQuery(HRESULT result) {
  if (FAILED(result)) throw std::runtime_error("report query failed");
}

QTableWidgetItem* ReportCell(const std::string& text, const std::optional<QColor>& colour) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  if (colour) item->setBackground(QBrush(*colour));
  return item;
}

}  // namespace

void TVantorixForm::EmptyReportView() {
  if (lvReport->rowCount() > 0) lvReport->setRowCount(0);
}

// Lines `first` to `first` + `count` - 1 of file `fileIndex`, one row each:
// the line's number from 1, the module, the type and the message.
void TVantorixForm::AddReportRows(int32_t fileIndex, int32_t first, int32_t count) {
  for (int32_t line = first; line < first + count; ++line) {
    int32_t moduleID = 0;
    int32_t reportType = 0;
    std::string message;
    CheckQuery(Manager->GetValidationFileReport(fileIndex, line, moduleID, reportType, message));
    const std::string typeText = ReportTypeToText(reportType);
    const std::optional<QColor> colour = ReportRowColour(typeText);
    const int row = lvReport->rowCount();
    lvReport->insertRow(row);
    lvReport->setItem(row, 0, ReportCell(std::to_string(line + 1), colour));
    lvReport->setItem(row, 1, ReportCell(ModuleIDToText(moduleID), colour));
    lvReport->setItem(row, 2, ReportCell(typeText, colour));
    lvReport->setItem(row, 3, ReportCell(message, colour));
  }
}

void TVantorixForm::UpdatelvReport(int32_t FileIndex, int32_t Position) {
  FormGuard("UpdatelvReport", [&] {
    int32_t files = 0;
    CheckQuery(Manager->GetValidatedFilesCount(files));
    if (files == 0 || FileIndex < 0 || FileIndex >= files) {
      EmptyReportView();
      return;
    }
    int32_t lines = 0;
    CheckQuery(Manager->GetValidationFileReportsCount(FileIndex, lines));
    if (Position < 0 || Position >= lines) {
      EmptyReportView();
      return;
    }
    ScrollBarEx1->setRange(0, std::max(0, lines - kReportPageLines));
    ScrollBarEx1->setValue(Position);
    EmptyReportView();
    AddReportRows(FileIndex, Position, std::min(lines - Position, kReportPageLines));
  });
}

void TVantorixForm::UpdatelvReportAutoScroll(QTableView* View) {
  FormGuard("UpdatelvReportAutoScroll", [&] {
    int32_t files = 0;
    CheckQuery(Manager->GetValidatedFilesCount(files));
    if (files == 0) {
      EmptyReportView();
      return;
    }
    const int32_t newest = files - 1;
    int32_t lines = 0;
    CheckQuery(Manager->GetValidationFileReportsCount(newest, lines));
    if (SelectedRow(View) == newest) {
      ScrollBarEx1->setRange(0, std::max(0, lines - kReportPageLines));
      ScrollBarEx1->setValue(ReportAutoFollow ? lines : ScrollBarEx1->value());
    }
    if (!ReportAutoFollow) return;
    if (lines == 0) {
      EmptyReportView();
      return;
    }
    const bool drawn = LastDrawnFileCount >= 0 && LastDrawnReportCount >= 0 && LastDrawnFileCount == files &&
                       LastDrawnReportCount == lines;
    if (drawn) return;
    const int32_t shown = std::min(lines, kReportPageLines);
    EmptyReportView();
    AddReportRows(newest, lines - shown, shown);
    LastDrawnFileCount = files;
    LastDrawnReportCount = lines;
  });
}

// ---------------------------------------------------------------------------
// Taking over the view and giving it back

void TVantorixForm::lvBatchMediaListChange(int32_t row) {
  FormGuard("lvBatchMediaListChange", [&] {
    if (row < 0 || row == SelectedFile) return;
    SelectedFile = row;
    UpdatelvReport(row, 0);
  });
}

void TVantorixForm::lvBatchMediaListClick() {
  FormGuard("lvBatchMediaListClick", [&] {
    if (!ViewLock) return;
    TLockGuard guard(*ViewLock);
    ReportAutoFollow = 0;
  });
}

void TVantorixForm::lvReportClick() { ReportAutoFollow = 0; }

void TVantorixForm::ScrollBarEx1Scroll(int position) {
  FormGuard("ScrollBarEx1Scroll", [&] {
    ReportAutoFollow = 0;
    UpdatelvReport(SelectedFile, position);
  });
}

void TVantorixForm::btnAutoScrollClick() { AutoScrollRequest = -1; }

void TVantorixForm::SelectReportRow(int32_t row) {
  if (lvReport->rowCount() == 0) return;
  lvReport->selectRow(row);
  lvReport->setFocus();
}

// Keys that move past the rows shown move the scroll bar; moving within the
// rows is the view's own.
void TVantorixForm::lvReportKeyDown(int key) {
  FormGuard("lvReportKeyDown", [&] {
    ReportAutoFollow = 0;
    const int32_t position = ScrollBarEx1->value();
    const int32_t maximum = ScrollBarEx1->maximum();
    const int32_t current = SelectedRow(lvReport);
    const int32_t lastRow = lvReport->rowCount() - 1;
    int32_t moved = -1;
    bool toLastRow = false;
    if (key == Qt::Key_Down && lastRow >= 0 && current == lastRow && position < maximum) {
      moved = position + 1;
      toLastRow = true;
    } else if (key == Qt::Key_Up && lastRow >= 0 && current == 0 && position > 0) {
      moved = position - 1;
    } else if (key == Qt::Key_PageDown && position < maximum) {
      moved = std::min(maximum, position + kReportPageLines);
      toLastRow = true;
    } else if (key == Qt::Key_PageUp && position > 0) {
      moved = std::max(0, position - kReportPageLines);
    }
    if (moved < 0) return;
    ScrollBarEx1->setValue(moved);
    UpdatelvReport(SelectedFile, moved);
    SelectReportRow(toLastRow ? lvReport->rowCount() - 1 : 0);
  });
}

// ---------------------------------------------------------------------------
// Clearing

HRESULT TVantorixForm::ClearReports() {
  return FormGuard("ClearReports", E_FAIL, [&] {
    Manager->EjectLogFile();
    Manager->ResetList();
    EmptyReportView();
    BatchMediaModel->Repaint();
    WatchFolderMediaModel->Repaint();
    return S_OK;
  });
}

void TVantorixForm::btnBatchClearReportClick() {
  FormGuard("btnClearReportClick", [&] { ClearReports(); });
}

void TVantorixForm::btnWatchFolderClearReportClick() {
  FormGuard("btnWatchFolderClearReportClick", [&] {
    ClearReports();
    if (FAILED(Manager->ClearList())) {
      WriteFormLine("SpeedButton7Click", "cannot clear list.");
      return;
    }
    WatchFolderMediaModel->SetItemCount(0);
  });
}

void TVantorixForm::dxbarbtnClearReportClick() {
  if (ActivePageIndex() == 0) {
    btnBatchClearReportClick();
  } else {
    btnWatchFolderClearReportClick();
  }
}

// ---------------------------------------------------------------------------
// Loading and exporting report files

HRESULT TVantorixForm::LoadReport(const std::string& FileName) {
  return FormGuard("LoadReport", E_FAIL, [&] { return Manager->LoadLogFile(FileName); });
}

// The media view of the page in front shows the list as the manager holds
// it after a load, whether the load succeeded or not, and no file's report
// is chosen.
void TVantorixForm::RefreshAfterReportLoad() {
  MediaModel(ActiveMediaView())->SetItemCount(Manager->GetBatchListCount());
  SelectedFile = -1;
  EmptyReportView();
}

bool TVantorixForm::LoadReportClick(const TListKind& kind, const std::string& question) {
  if (!OfferToSaveList(kind, question)) return false;
  const std::string chosen = dialogs_->ChooseFileToOpen(this, kReportFilter, "");
  if (chosen.empty()) return false;
  if (!IsExistingNonFolder(chosen)) {
    dialogs_->ShowMessage(this, "File not found.");
    return false;
  }
  HRESULT loaded = E_FAIL;
  {
    TWaitCursor wait;
    loaded = LoadReport(chosen);
  }
  RefreshAfterReportLoad();
  if (loaded != S_OK) {
    dialogs_->ShowMessage(this, "Error loading report file.");
    return false;
  }
  if (kind.Kind == TListKind::WatchFolders) {
    Manager->ClearWatchFolderList();
    WatchFolderModel->SetItemCount(0);
  }
  QTableView* view = ActiveMediaView();
  view->clearSelection();
  if (view->model()->rowCount() > 0) UpdateListViewSelectedPosition(view, 0);
  ForgetListFiles();
  return true;
}

void TVantorixForm::btnBatchLoadReportClick() {
  FormGuard("btnBatchLoadReportClick", [&] { LoadReportClick(kBatchList, kBatchList.LoadReportQuestion); });
}

void TVantorixForm::btnWatchFolderLoadReportClick() {
  FormGuard("btnWatchFolderLoadReportClick",
            [&] { LoadReportClick(kWatchFolderList, kWatchFolderList.LoadReportQuestion); });
}

void TVantorixForm::dxbarbtnLoadReportClick() {
  if (ActivePageIndex() == 0) {
    btnBatchLoadReportClick();
  } else {
    btnWatchFolderLoadReportClick();
  }
}

// The XML file is written under a new name beside its target and takes the
// target's place only once it is complete: an existing file is never lost
// to a failed export.
void TVantorixForm::dxbarbtnExportReportToXMLClick() {
  FormGuard("dxbarbtnExportReportToXMLClick", [&] {
    const std::string chosen = dialogs_->ChooseFileToOpen(this, kReportFilter, "");
    if (chosen.empty()) return;
    if (!IsExistingNonFolder(chosen)) {
      dialogs_->ShowMessage(this, "File not found.");
      return;
    }
    const std::string xmlName = ChangeFileExt(chosen, ".xml");
    std::error_code error;
    if (std::filesystem::exists(xmlName, error) &&
        dialogs_->Ask(this, "File " + xmlName + " already exists. Do you want to replace it?") != TAnswer::Yes) {
      return;
    }
    const std::string temporaryName = TemporarySiblingName(xmlName);
    HRESULT exported = E_FAIL;
    {
      TWaitCursor wait;
      exported = ReportFileToXML(chosen, temporaryName);
    }
    if (exported != S_OK) {
      std::filesystem::remove(temporaryName, error);
      WriteFormLine("dxbarbtnExportReportToXMLClick", "error exporting to XML.");
      dialogs_->ShowMessage(this, "Error exporting to XML.");
      return;
    }
    if (!ReplaceWithTemporary(temporaryName, xmlName)) dialogs_->ShowMessage(this, "Cannot replace destination file.");
  });
}
