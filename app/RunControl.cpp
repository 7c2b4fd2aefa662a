// The main window's run controls (start and stop a batch run, arm and
// disarm the watch folders) and its 200 ms poll of the manager.

#include "app/FormSupport.h"
#include "app/Unit1.h"

// ---------------------------------------------------------------------------
// Run controls

void TVantorixForm::btnBatchStartValidationClick() {
  FormGuard("btnBatchStartValidationClick", [&] {
    if (Manager->GetBatchListCount() <= 0) {
      dialogs_->ShowMessage(this, "No files to validate.");
      return;
    }
    const std::optional<std::string> reportFile = RunControl->PrepareRun(Settings, *gbReport);
    if (!reportFile) return;
    RunControl->ApplyRunSettings(*reportFile, Settings);
    RunControl->BeginRunState(*gbReport);
    TabSheet1->ShowRunStarted();
    GeneralEnable(0, false);
    Manager->SetDisableValidationOnEnd(-1);
    Manager->SetEnabled(-1);
    RunControl->WaitForEnabled(true, "btnBatchStartValidationClick");
  });
}

void TVantorixForm::btnBatchStopValidationClick() {
  FormGuard("btnBatchStopValidationClick", [&] {
    TabSheet1->ShowRunStopped();
    GeneralEnable(0, true);
    RunControl->EndRunState();
    Manager->SetEnabled(0);
    RunControl->WaitForEnabled(false, "btnBatchStopValidationClick");
    TabSheet1->RepaintMedia();
  });
}

void TVantorixForm::btnWatchFolderArmValidationClick() {
  FormGuard("SpeedButton1Click", [&] {
    const std::optional<std::string> reportFile = RunControl->PrepareRun(Settings, *gbReport);
    if (!reportFile) return;
    Manager->ClearList();
    RunControl->ApplyRunSettings(*reportFile, Settings);
    RunControl->BeginRunState(*gbReport);
    GeneralEnable(1, false);
    TabSheet2->ShowRunStarted();
    Manager->ActivateWatchFolders();
    Manager->SetDisableValidationOnEnd(0);
    Manager->SetEnabled(-1);
    RunControl->WaitForEnabled(true, "SpeedButton1Click");
  });
}

void TVantorixForm::btnWatchFolderDisarmValidationClick() {
  FormGuard("btnStartWatchFolderValidationClick", [&] {
    TabSheet2->ShowRunStopped();
    Manager->DeactivateWatchFolders();
    Manager->ResetWatchFolders();
    GeneralEnable(1, true);
    RunControl->EndRunState();
    Manager->SetEnabled(0);
    RunControl->WaitForEnabled(false, "btnStartWatchFolderValidationClick");
    TabSheet2->RepaintMedia();
  });
}

// ---------------------------------------------------------------------------
// The poll

void TVantorixForm::tmBatchTimer() {
  if (!Manager) return;
  FormGuard("tmBatchTimer", [&] {
    const bool batchPage = ActivePageIndex() == 0;
    TListPage* page = ActivePage();
    pnPreview->ServePreviewRequest();
    if (Manager->GetEnabled()) {
      if (!batchPage) TabSheet2->ShowMediaCount(Manager->GetBatchListCount());
      RunControl->ShowRunning(*page, *gbReport);
      gbReport->UpdatelvReportAutoScroll(page->ChosenMediaRow());
      return;
    }
    RunControl->ShowIdle();
    if (!page->StopEnabled()) return;
    // The run has ended by itself.
    if (batchPage) {
      btnBatchStopValidationClick();
    } else {
      btnWatchFolderDisarmValidationClick();
    }
    page->RepaintMedia();
    gbReport->UpdatelvReportAutoScroll(page->ChosenMediaRow());
    dialogs_->ShowMessage(this, "Validation completed.");
  });
}
