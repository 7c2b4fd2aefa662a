// The main window's run controls (start and stop a batch run, arm and
// disarm the watch folders) and its 200 ms poll of the manager's live
// values.

#include <cstdio>

#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "app/Unit1.h"
#include "common/ValidationUtils.h"
#include "engine/VantorixUtils.h"
#include "platform/BinaryFile.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kZeroTimeText = "00:00:00.00";
constexpr const char* kZeroProgressText = "0.00 %";
constexpr double kRefTimeUnitsPerSecond = 10'000'000.0;

std::string FormatNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

bool TVantorixForm::AnyModuleEnabled() {
  const int32_t count = Manager->GetModulesCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t enabled = 0;
    if (Manager->GetModuleEnabled(static_cast<uint32_t>(i), enabled) == S_OK && enabled) return true;
  }
  return false;
}

bool TVantorixForm::CanCreateFile(const std::string& FileName) {
  TBinaryFile file;
  return file.Open(FileName, TFileMode::CreateAlways, TFileLock::Exclusive);
}

void TVantorixForm::SetLabel(QLabel* label, const std::string& text) {
  const QString shown = QString::fromStdString(text);
  if (label->text() != shown) label->setText(shown);
}

// ---------------------------------------------------------------------------
// Run controls

// The steps a start and an arm share: a module must be enabled, and the
// run's report file must be possible in the report folder. The report file
// of the last run is ejected on the way. The new report file's name, or
// none when the run must not start.
std::optional<std::string> TVantorixForm::PrepareRun() {
  if (!AnyModuleEnabled()) {
    dialogs_->ShowMessage(this, "You must enable at least one validation module.");
    return std::nullopt;
  }
  gbReport->ForgetDrawnLines();
  Manager->ReportOutputFolder = Settings.ReportOutputFolder;
  const std::string reportFile = GenerateTempReportFileName(IncludeTrailingSlash(Settings.ReportOutputFolder), ".vxr");
  Manager->EjectLogFile();
  EnabledModuleCount = Manager->GetEnabledModulesCount();
  if (!CanCreateFile(reportFile)) {
    dialogs_->ShowMessage(this, "Cannot create log file.");
    return std::nullopt;
  }
  return reportFile;
}

void TVantorixForm::ApplyRunSettings(const std::string& reportFile) {
  Manager->SetLogFile(reportFile);
  Manager->SetRepeatBatchListValidationCount(Settings.BatchValidationRepeatCount);
  Manager->SetSeparateReportForEveryFile(Settings.SeparateXMLReportForEveryFile);
}

void TVantorixForm::BeginRunState() {
  gbReport->StartFollowing();
  StartCounter = QueryPerformanceCounter();
  LastShownItem = -1;
}

// The manager serves a start or stop in its next round. The wait is bounded:
// a run may have come and gone between two checks, and a manager busy with
// a module must not hold the window for ever.
void TVantorixForm::WaitForEnabled(bool enabled, const char* handler) {
  TWaitCursor wait;
  const bool reached =
      WaitUntil([&] { return (Manager->GetEnabled() != 0) == enabled; }, timing_.RunWaitLimit, timing_.RunWaitInterval);
  if (!reached) WriteFormLine(handler, enabled ? "validation start time out." : "validation stop time out.");
}

void TVantorixForm::btnBatchStartValidationClick() {
  FormGuard("btnBatchStartValidationClick", [&] {
    if (Manager->GetBatchListCount() <= 0) {
      dialogs_->ShowMessage(this, "No files to validate.");
      return;
    }
    const std::optional<std::string> reportFile = PrepareRun();
    if (!reportFile) return;
    ApplyRunSettings(*reportFile);
    BeginRunState();
    TabSheet1->ShowRunStarted();
    GeneralEnable(0, false);
    Manager->SetDisableValidationOnEnd(-1);
    Manager->SetEnabled(-1);
    WaitForEnabled(true, "btnBatchStartValidationClick");
  });
}

void TVantorixForm::btnBatchStopValidationClick() {
  FormGuard("btnBatchStopValidationClick", [&] {
    TabSheet1->ShowRunStopped();
    GeneralEnable(0, true);
    StartCounter = 0;
    Manager->SetEnabled(0);
    WaitForEnabled(false, "btnBatchStopValidationClick");
    TabSheet1->RepaintMedia();
  });
}

void TVantorixForm::btnWatchFolderArmValidationClick() {
  FormGuard("SpeedButton1Click", [&] {
    const std::optional<std::string> reportFile = PrepareRun();
    if (!reportFile) return;
    Manager->ClearList();
    ApplyRunSettings(*reportFile);
    BeginRunState();
    GeneralEnable(1, false);
    TabSheet2->ShowRunStarted();
    Manager->ActivateWatchFolders();
    Manager->SetDisableValidationOnEnd(0);
    Manager->SetEnabled(-1);
    WaitForEnabled(true, "SpeedButton1Click");
  });
}

void TVantorixForm::btnWatchFolderDisarmValidationClick() {
  FormGuard("btnStartWatchFolderValidationClick", [&] {
    TabSheet2->ShowRunStopped();
    Manager->DeactivateWatchFolders();
    Manager->ResetWatchFolders();
    GeneralEnable(1, true);
    StartCounter = 0;
    Manager->SetEnabled(0);
    WaitForEnabled(false, "btnStartWatchFolderValidationClick");
    TabSheet2->RepaintMedia();
  });
}

// ---------------------------------------------------------------------------
// The poll

// The live values of the item the labels already show. The media view is
// redrawn when the item's status or module changed: the manager moves to
// the next item a moment before it marks that item as being processed, so
// the row may have been drawn in between.
void TVantorixForm::ShowLiveValues(int32_t ordinal, int32_t status, double& listSeconds) {
  SetLabel(lbPosition, FormatRefTimeText(Manager->GetMediaPosition()));
  SetLabel(lbDuration, FormatRefTimeText(Manager->GetMediaDuration()));
  SetLabel(lbProgress, FormatNumber("%.2f %%", Manager->GetProgress()));
  const int64_t listPosition = Manager->GetListPosition();
  SetLabel(lbListTime, FormatRefTimeText(listPosition));
  listSeconds = static_cast<double>(listPosition) / kRefTimeUnitsPerSecond;
  if (ordinal != LastShownOrdinal || status != LastShownStatus) {
    LastShownOrdinal = ordinal;
    LastShownStatus = status;
    ActivePage()->RepaintMedia();
  }
}

void TVantorixForm::ShowCurrentItem(double& listSeconds) {
  const int32_t current = Manager->GetCurrentItem();
  if (current < 0) {
    SetLabel(lbPosition, kZeroTimeText);
    SetLabel(lbProgress, kZeroProgressText);
    return;
  }
  std::string fileName;
  int64_t duration = 0;
  int32_t status = 0;
  int32_t ordinal = -1;
  if (FAILED(Manager->GetBatchItem(static_cast<uint32_t>(current), fileName, duration, status, ordinal))) {
    WriteFormLine("tmBatchTimer", "cannot get batch item.");
  }
  TListPage* page = ActivePage();
  if (gbReport->TakeAutoScrollRequest()) page->UpdateListViewSelectedPosition(current);
  if (current == LastShownItem) {
    ShowLiveValues(ordinal, status, listSeconds);
    return;
  }
  if (gbReport->Following()) page->UpdateListViewSelectedPosition(current);
  LastShownItem = current;
  LastShownStatus = status;
  page->RepaintMedia();
}

void TVantorixForm::ShowRunTimes(double listSeconds) {
  if (StartCounter == 0) return;
  const double elapsed = static_cast<double>(QueryPerformanceCounter() - StartCounter) / CounterFrequency;
  SetLabel(lbValidationTime, FormatSecondsText(elapsed));
  if (listSeconds > 0 && elapsed > 0) SetLabel(lbSpeed, FormatNumber("x %.2f", listSeconds / elapsed));
}

void TVantorixForm::tmBatchTimer() {
  if (!Manager) return;
  FormGuard("tmBatchTimer", [&] {
    const bool batchPage = ActivePageIndex() == 0;
    TListPage* page = ActivePage();
    double listSeconds = 0;
    pnPreview->ServePreviewRequest();
    if (Manager->GetEnabled()) {
      if (!batchPage) TabSheet2->ShowMediaCount(Manager->GetBatchListCount());
      ShowCurrentItem(listSeconds);
      ShowRunTimes(listSeconds);
      gbReport->UpdatelvReportAutoScroll(page->ChosenMediaRow());
      return;
    }
    SetLabel(lbPosition, kZeroTimeText);
    SetLabel(lbProgress, kZeroProgressText);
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
