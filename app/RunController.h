#pragma once
// TRunController, the run side of the main window: the live values of the
// running file (position, duration, progress, validation time, list time,
// speed) with their labels, the steps that a batch start and a watch-folder
// arm share, the bounded wait for the manager to take a start or stop, and
// what the poll shows of a run.

#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/FormDialogs.h"
#include "app/VantorixSettings.h"

class TListPage;
class TReportPanel;
class TVantorixManager;

class TRunController : public QWidget {
 public:
  // A start or stop is checked for every `waitInterval`, up to `waitLimit`.
  TRunController(TFormDialogs& dialogs, std::chrono::milliseconds waitLimit, std::chrono::milliseconds waitInterval,
                 QWidget* parent);

  // The manager the run asks; null while there is none.
  void SetManager(TVantorixManager* manager) { Manager = manager; }
  // The count of the modules of the running run, which the media views
  // show a file's progress against.
  const int32_t& EnabledModuleCount() const { return enabledModuleCount_; }

  bool AnyModuleEnabled();
  static bool CanCreateFile(const std::string& FileName);

  // The steps a start and an arm share: a module must be enabled, and the
  // run's report file must be possible in the report folder. The report
  // file of the last run is ejected on the way. The new report file's name,
  // or none when the run must not start.
  std::optional<std::string> PrepareRun(const TVantorixSettings& settings, TReportPanel& report);
  void ApplyRunSettings(const std::string& reportFile, const TVantorixSettings& settings);
  // The run's clock starts, and the report view follows it.
  void BeginRunState(TReportPanel& report);
  // The run's clock stops.
  void EndRunState() { StartCounter = 0; }
  // Waits, bounded, until the manager is enabled or disabled as asked;
  // `handler` names the handler in the time-out's line.
  void WaitForEnabled(bool enabled, const char* handler);

  // One poll while the manager runs: the current item chosen in the page's
  // media view, its live values and the run's times.
  void ShowRunning(TListPage& page, TReportPanel& report);
  // One poll while the manager is idle.
  void ShowIdle();

 private:
  void ShowCurrentItem(TListPage& page, TReportPanel& report, double& listSeconds);
  void ShowLiveValues(int32_t ordinal, int32_t status, TListPage& page, double& listSeconds);
  void ShowRunTimes(double listSeconds);
  static void SetLabel(QLabel* label, const std::string& text);

  TFormDialogs& dialogs_;
  const std::chrono::milliseconds waitLimit_;
  const std::chrono::milliseconds waitInterval_;
  TVantorixManager* Manager = nullptr;

  QGroupBox *gbPosition, *gbDuration, *gbProgress, *gbValidationTime, *gbListTime, *gbSpeed;
  QLabel *lbPosition, *lbDuration, *lbProgress, *lbValidationTime, *lbListTime, *lbSpeed;

  int64_t CounterFrequency = 0;
  int64_t StartCounter = 0;
  int32_t LastShownItem = -1;
  int32_t LastShownOrdinal = -1;
  int32_t LastShownStatus = 0;  // status of that item when it was last drawn
  int32_t enabledModuleCount_ = 0;
};
