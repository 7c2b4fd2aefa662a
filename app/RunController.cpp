// The run side of the main window: the live values and their labels, the
// steps a start and an arm share, and what the poll shows of a run.

#include "app/RunController.h"

#include <cstdio>

#include "app/FormControls.h"
#include "app/FormSupport.h"
#include "app/ListPage.h"
#include "app/ReportPanel.h"
#include "common/ValidationUtils.h"
#include "engine/VantorixManager.h"
#include "engine/VantorixUtils.h"
#include "platform/BinaryFile.h"
#include "platform/Clock.h"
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

// Two rows of three group boxes, each with its live label.
TRunController::TRunController(TFormDialogs& dialogs, std::chrono::milliseconds waitLimit,
                               std::chrono::milliseconds waitInterval, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), waitLimit_(waitLimit), waitInterval_(waitInterval) {
  gbPosition = AddGroupBox(this, "gbPosition", "Position", {0, 0, 132, 50});
  gbDuration = AddGroupBox(this, "gbDuration", "Duration", {134, 0, 132, 50});
  gbProgress = AddGroupBox(this, "gbProgress", "Progress", {268, 0, 132, 50});
  gbValidationTime = AddGroupBox(this, "gbValidationTime", "Validation Time", {0, 52, 132, 50});
  gbListTime = AddGroupBox(this, "gbListTime", "List Time", {134, 52, 132, 50});
  gbSpeed = AddGroupBox(this, "gbSpeed", "Speed", {268, 52, 132, 50});
  lbPosition = AddLiveLabel(gbPosition, "lbPosition", "00:00:00.00");
  lbDuration = AddLiveLabel(gbDuration, "lbDuration", "00:00:00.00");
  lbProgress = AddLiveLabel(gbProgress, "lbProgress", "00.00 %");
  lbValidationTime = AddLiveLabel(gbValidationTime, "lbValidationTime", "00:00:00.00");
  lbListTime = AddLiveLabel(gbListTime, "lbListTime", "00:00:00.00");
  lbSpeed = AddLiveLabel(gbSpeed, "lbSpeed", "x 01.00");
  CounterFrequency = QueryPerformanceFrequency();
}

bool TRunController::AnyModuleEnabled() {
  const int32_t count = Manager->GetModulesCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t enabled = 0;
    if (Manager->GetModuleEnabled(static_cast<uint32_t>(i), enabled) == S_OK && enabled) return true;
  }
  return false;
}

bool TRunController::CanCreateFile(const std::string& FileName) {
  TBinaryFile file;
  return file.Open(FileName, TFileMode::CreateAlways, TFileLock::Exclusive);
}

void TRunController::SetLabel(QLabel* label, const std::string& text) {
  const QString shown = QString::fromStdString(text);
  if (label->text() != shown) label->setText(shown);
}

// ---------------------------------------------------------------------------
// Starting and stopping

std::optional<std::string> TRunController::PrepareRun(const TVantorixSettings& settings, TReportPanel& report) {
  if (!AnyModuleEnabled()) {
    dialogs_.ShowMessage(window(), "You must enable at least one validation module.");
    return std::nullopt;
  }
  report.ForgetDrawnLines();
  Manager->ReportOutputFolder = settings.ReportOutputFolder;
  const std::string reportFile = GenerateTempReportFileName(IncludeTrailingSlash(settings.ReportOutputFolder), ".vxr");
  Manager->EjectLogFile();
  enabledModuleCount_ = Manager->GetEnabledModulesCount();
  if (!CanCreateFile(reportFile)) {
    dialogs_.ShowMessage(window(), "Cannot create log file.");
    return std::nullopt;
  }
  return reportFile;
}

void TRunController::ApplyRunSettings(const std::string& reportFile, const TVantorixSettings& settings) {
  Manager->SetLogFile(reportFile);
  Manager->SetRepeatBatchListValidationCount(settings.BatchValidationRepeatCount);
  Manager->SetSeparateReportForEveryFile(settings.SeparateXMLReportForEveryFile);
}

void TRunController::BeginRunState(TReportPanel& report) {
  report.StartFollowing();
  StartCounter = QueryPerformanceCounter();
  LastShownItem = -1;
}

// The manager serves a start or stop in its next round. The wait is bounded:
// a run may have come and gone between two checks, and a manager busy with
// a module must not hold the window for ever.
void TRunController::WaitForEnabled(bool enabled, const char* handler) {
  TWaitCursor wait;
  const bool reached = WaitUntil([&] { return (Manager->GetEnabled() != 0) == enabled; }, waitLimit_, waitInterval_);
  if (!reached) WriteFormLine(handler, enabled ? "validation start time out." : "validation stop time out.");
}

// ---------------------------------------------------------------------------
// The poll

// The live values of the item the labels already show. The media view is
// redrawn when the item's status or module changed: the manager moves to
// the next item a moment before it marks that item as being processed, so
// the row may have been drawn in between.
void TRunController::ShowLiveValues(int32_t ordinal, int32_t status, TListPage& page, double& listSeconds) {
  SetLabel(lbPosition, FormatRefTimeText(Manager->GetMediaPosition()));
  SetLabel(lbDuration, FormatRefTimeText(Manager->GetMediaDuration()));
  SetLabel(lbProgress, FormatNumber("%.2f %%", Manager->GetProgress()));
  const int64_t listPosition = Manager->GetListPosition();
  SetLabel(lbListTime, FormatRefTimeText(listPosition));
  listSeconds = static_cast<double>(listPosition) / kRefTimeUnitsPerSecond;
  if (ordinal != LastShownOrdinal || status != LastShownStatus) {
    LastShownOrdinal = ordinal;
    LastShownStatus = status;
    page.RepaintMedia();
  }
}

void TRunController::ShowCurrentItem(TListPage& page, TReportPanel& report, double& listSeconds) {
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
  if (report.TakeAutoScrollRequest()) page.UpdateListViewSelectedPosition(current);
  if (current == LastShownItem) {
    ShowLiveValues(ordinal, status, page, listSeconds);
    return;
  }
  if (report.Following()) page.UpdateListViewSelectedPosition(current);
  LastShownItem = current;
  LastShownStatus = status;
  page.RepaintMedia();
}

void TRunController::ShowRunTimes(double listSeconds) {
  if (StartCounter == 0) return;
  const double elapsed = static_cast<double>(QueryPerformanceCounter() - StartCounter) / CounterFrequency;
  SetLabel(lbValidationTime, FormatSecondsText(elapsed));
  if (listSeconds > 0 && elapsed > 0) SetLabel(lbSpeed, FormatNumber("x %.2f", listSeconds / elapsed));
}

void TRunController::ShowRunning(TListPage& page, TReportPanel& report) {
  double listSeconds = 0;
  ShowCurrentItem(page, report, listSeconds);
  ShowRunTimes(listSeconds);
}

void TRunController::ShowIdle() {
  SetLabel(lbPosition, kZeroTimeText);
  SetLabel(lbProgress, kZeroProgressText);
}
