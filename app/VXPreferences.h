#pragma once
// The preferences dialog: the two folders, the per-file XML report switch,
// the batch repeat mode and count, and the remote-control switch and port.
// It edits a working copy of the settings; VantorixPreferences hands the
// copy back only when the operator confirms with OK.

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QTabWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "app/VantorixSettings.h"
#include "platform/HResult.h"

class TPreferencesForm : public QDialog {
  Q_OBJECT

 public:
  // Radio items of the batch mode.
  enum TBatchMode { RunOnce = 0, RunMultipleTimes = 1, RepeatContinuously = 2 };

  // The working copy is `settings` with both folders made usable: an empty
  // one is the temporary folder, and each ends in "/".
  explicit TPreferencesForm(const TVantorixSettings& settings, QWidget* parent = nullptr);

  QPushButton* btnOK;
  QPushButton* btnCancel;
  QTabWidget* PageControl1;
  QWidget* tsGeneral;
  QWidget* tsBatch;
  QWidget* tsRemoteControl;
  QLabel* lbTempDir;
  QLineEdit* edTempDir;
  QPushButton* btnTempDirSelect;
  QLabel* lbTempDiskFreeSpace;
  QLabel* lbReportOutputFolder;
  QLineEdit* edReportOutputFolder;
  QPushButton* btnReportOutputFolderSelect;
  QLabel* lbReportDiskFreeSpace;
  QCheckBox* cbSeparateXMLReportForEveryFile;
  QGroupBox* RadioGroup1;
  QButtonGroup* RadioGroup1Items;
  QLabel* lbRepeatCount;
  QSpinBox* seRepeatCount;
  QCheckBox* cbEnableIPExternalControl;
  QLabel* lbIPServerPort;
  QSpinBox* sedIPServerPort;

  // The working copy; after OK it holds the operator's choices.
  TVantorixSettings Settings;

  // The controls show the working copy; the "General" page comes up.
  void FormShow();
  // Takes the controls into the working copy and closes with OK.
  void btnOKClick();
  void btnTempDirSelectClick();
  void btnReportOutputFolderSelectClick();
  void cxRadioGroup1Click();
  void cbEnableIPExternalControlClick();
  // The repeat count is editable only for "multiple times", the port only
  // with remote control on.
  HRESULT GeneralRefresh();
  HRESULT RefreshFreeDiskSpace();

 protected:
  void showEvent(QShowEvent* event) override;
  // The folder browser, starting at `startFolder`; empty when cancelled.
  virtual QString BrowseForFolder(const QString& title, const QString& startFolder);

 private:
  void SelectFolder(QLineEdit* edit, const QString& title);
};

// Shows the dialog modally on `settings`. True when the operator confirmed
// with OK; `settings` then holds the choices. Otherwise `settings` stays as
// it was.
bool VantorixPreferences(TVantorixSettings& settings, QWidget* parent = nullptr);

// The free-space line of a folder: "Free disk space : " and the gibibytes
// free to the user with two decimals and "  GB", or
// "Free disk space : Not available" for a folder that is not an absolute
// path or whose volume cannot be asked.
std::string FreeDiskSpaceText(const std::string& folder);
// The same for a known byte count (none: the query failed).
std::string FormatFreeDiskSpace(std::optional<uint64_t> freeBytes);
