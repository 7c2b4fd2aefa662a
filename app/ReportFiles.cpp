// The main window's report files: clearing the run's report, loading a
// stored report in place of the list, exporting a report to XML.

#include <filesystem>
#include <system_error>

#include "app/FormSupport.h"
#include "app/Unit1.h"
#include "engine/ReportToXML.h"

namespace {

constexpr const char* kReportFilter = "Vantorix Report (*.vxr);;All Files (*)";

}  // namespace

// The report view follows the run again from the next poll.
void TVantorixForm::btnAutoScrollClick() { gbReport->btnAutoScrollClick(); }

// ---------------------------------------------------------------------------
// Clearing

HRESULT TVantorixForm::ClearReports() {
  return FormGuard("ClearReports", E_FAIL, [&] {
    Manager->EjectLogFile();
    Manager->ResetList();
    gbReport->EmptyReportView();
    TabSheet1->RepaintMedia();
    TabSheet2->RepaintMedia();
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
    TabSheet2->SetMediaCount(0);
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
  ActivePage()->SetMediaCount(Manager->GetBatchListCount());
  gbReport->ForgetChosenFile();
}

bool TVantorixForm::LoadReportClick(TListPage& page) {
  if (!page.OfferToSaveList(page.Kind().LoadReportQuestion)) return false;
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
  if (&page == TabSheet2) TabSheet2->EmptyFolderList();
  ActivePage()->ChooseFirstMediaItem();
  ForgetListFiles();
  return true;
}

void TVantorixForm::btnBatchLoadReportClick() {
  FormGuard("btnBatchLoadReportClick", [&] { LoadReportClick(*TabSheet1); });
}

void TVantorixForm::btnWatchFolderLoadReportClick() {
  FormGuard("btnWatchFolderLoadReportClick", [&] { LoadReportClick(*TabSheet2); });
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
