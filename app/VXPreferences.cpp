#include "app/VXPreferences.h"

#include <QFileDialog>
#include <QShowEvent>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/DialogSupport.h"
#include "platform/FileSystem.h"
#include "platform/GuardedCall.h"

namespace {

constexpr const char* kClassName = "TPreferencesForm";
constexpr int32_t kMaxRepeatCount = kRepeatContinuously - 1;

QWidget* AddPage(QTabWidget* pages, const char* name, const char* caption) {
  auto* page = new QWidget(pages);
  page->setObjectName(name);
  pages->addTab(page, caption);
  return page;
}

QLineEdit* AddReadOnlyEdit(QWidget* parent, const char* name, QRect place) {
  auto* edit = AddControl<QLineEdit>(parent, name, place);
  edit->setReadOnly(true);
  return edit;
}

QLabel* AddFreeSpaceLabel(QWidget* parent, const char* name, QRect place) {
  auto* label = AddControl<QLabel>(parent, name, place);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// A spin edit that starts disabled at 1 and brings a value outside 1 to
// `maximum` to the nearer bound.
QSpinBox* AddSpinEdit(QWidget* parent, const char* name, int32_t maximum, QRect place) {
  auto* spin = AddControl<QSpinBox>(parent, name, place);
  spin->setRange(1, maximum);
  spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  spin->setValue(1);
  spin->setEnabled(false);
  return spin;
}

QLabel* AddDisabledLabel(QWidget* parent, const char* name, const char* text, QPoint at) {
  QLabel* label = AddLabel(parent, name, text, at);
  label->setEnabled(false);
  return label;
}

std::string UsableFolder(std::string folder) {
  if (folder.empty()) folder = GetTmpPath();
  return IncludeTrailingSlash(std::move(folder));
}

TVantorixSettings WorkingCopy(TVantorixSettings settings) {
  settings.TemporaryFolder = UsableFolder(std::move(settings.TemporaryFolder));
  settings.ReportOutputFolder = UsableFolder(std::move(settings.ReportOutputFolder));
  return settings;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

int32_t Flag(const QCheckBox* box) { return box->isChecked() ? -1 : 0; }

}  // namespace

std::string FormatFreeDiskSpace(std::optional<uint64_t> freeBytes) {
  if (!freeBytes) return "Free disk space : Not available";
  const uint64_t mebibytes = *freeBytes >> 20;
  char number[64];
  std::snprintf(number, sizeof number, "%.2f  GB", static_cast<double>(mebibytes) / 1024.0);
  return std::string("Free disk space : ") + number;
}

std::string FreeDiskSpaceText(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return FormatFreeDiskSpace(std::nullopt);
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  if (error) return FormatFreeDiskSpace(std::nullopt);
  return FormatFreeDiskSpace(space.available);
}

TPreferencesForm::TPreferencesForm(const TVantorixSettings& settings, QWidget* parent)
    : QDialog(parent),
      btnOK(AddButton(this, "btnOK", "OK", {342, 176, 75, 25})),
      btnCancel(AddButton(this, "btnCancel", "Cancel", {423, 176, 75, 25})),
      PageControl1(new QTabWidget(this)),
      tsGeneral(AddPage(PageControl1, "tsGeneral", "General")),
      tsBatch(AddPage(PageControl1, "tsBatch", "Batch")),
      tsRemoteControl(AddPage(PageControl1, "tsRemoteControl", "Remote Control")),
      lbTempDir(AddLabel(tsGeneral, "lbTempDir", "Temporary Folder", {8, 8})),
      edTempDir(AddReadOnlyEdit(tsGeneral, "edTempDir", {8, 29, 441, 21})),
      btnTempDirSelect(AddButton(tsGeneral, "btnTempDirSelect", "...", {451, 27, 23, 23})),
      lbTempDiskFreeSpace(AddFreeSpaceLabel(tsGeneral, "lbTempDiskFreeSpace", {292, 8, 157, 15})),
      lbReportOutputFolder(AddLabel(tsGeneral, "lbReportOutputFolder", "Report Output Folder", {8, 57})),
      edReportOutputFolder(AddReadOnlyEdit(tsGeneral, "edReportOutputFolder", {8, 78, 441, 21})),
      btnReportOutputFolderSelect(AddButton(tsGeneral, "btnReportOutputFolderSelect", "...", {451, 76, 23, 23})),
      lbReportDiskFreeSpace(AddFreeSpaceLabel(tsGeneral, "lbReportDiskFreeSpace", {292, 57, 157, 15})),
      cbSeparateXMLReportForEveryFile(AddControl<QCheckBox>(tsGeneral, "cbSeparateXMLReportForEveryFile",
                                                            {8, 109, 209, 17}, "Separate XML Report For Every File")),
      RadioGroup1(AddRadioGroup(tsBatch, "RadioGroup1", "Batch Validation", {3, 3, 480, 119},
                                {"Run Batch Validation Once", "Run Batch Validation Multiple Times",
                                 "Repeat Batch Validation Continuously"},
                                {8, 21}, 36)),
      RadioGroup1Items(RadioItems(RadioGroup1)),
      lbRepeatCount(AddDisabledLabel(tsBatch, "lbRepeatCount", "Repeat Count", {284, 61})),
      seRepeatCount(AddSpinEdit(tsBatch, "seRepeatCount", kMaxRepeatCount, {355, 60, 110, 22})),
      cbEnableIPExternalControl(AddControl<QCheckBox>(tsRemoteControl, "cbEnableIPExternalControl", {32, 16, 169, 17},
                                                      "Enable IP External Control")),
      lbIPServerPort(AddDisabledLabel(tsRemoteControl, "lbIPServerPort", "IP Server Port", {56, 40})),
      sedIPServerPort(AddSpinEdit(tsRemoteControl, "sedIPServerPort", 65535, {131, 39, 110, 22})),
      Settings(WorkingCopy(settings)) {
  UseDialogLook(this);
  setWindowTitle("Preferences");
  setFixedSize(502, 208);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(4, 4, 495, 165);
  CentreOnMainWindow(this, parent);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnTempDirSelect, &QPushButton::clicked, this, [this] { btnTempDirSelectClick(); });
  connect(btnReportOutputFolderSelect, &QPushButton::clicked, this, [this] { btnReportOutputFolderSelectClick(); });
  // Toggled, not clicked: FormShow's changes bring the enabled states up to
  // date through the same handlers.
  connect(RadioGroup1Items, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) cxRadioGroup1Click();
  });
  connect(cbEnableIPExternalControl, &QCheckBox::toggled, this, [this] { cbEnableIPExternalControlClick(); });
}

void TPreferencesForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TPreferencesForm::FormShow() {
  GuardedCall(kClassName, "FormShow", [&] {
    edTempDir->setText(QString::fromStdString(Settings.TemporaryFolder));
    edReportOutputFolder->setText(QString::fromStdString(Settings.ReportOutputFolder));
    RefreshFreeDiskSpace();
    const int32_t count = Settings.BatchValidationRepeatCount;
    seRepeatCount->setValue(count == kRepeatContinuously || count <= 0 ? 1 : count);
    const TBatchMode mode = count <= 0 ? RunOnce : count == kRepeatContinuously ? RepeatContinuously : RunMultipleTimes;
    RadioGroup1Items->button(mode)->setChecked(true);
    cbEnableIPExternalControl->setChecked(Settings.EnableIPExternalControl != 0);
    sedIPServerPort->setValue(Settings.IPExternalControlPort);
    cbSeparateXMLReportForEveryFile->setChecked(Settings.SeparateXMLReportForEveryFile != 0);
    PageControl1->setCurrentWidget(tsGeneral);
  });
}

HRESULT TPreferencesForm::GeneralRefresh() {
  return GuardedCall(kClassName, "GeneralRefresh", E_FAIL, [&] {
    const bool multipleTimes = RadioGroup1Items->checkedId() == RunMultipleTimes;
    lbRepeatCount->setEnabled(multipleTimes);
    seRepeatCount->setEnabled(multipleTimes);
    const bool remoteControl = cbEnableIPExternalControl->isChecked();
    lbIPServerPort->setEnabled(remoteControl);
    sedIPServerPort->setEnabled(remoteControl);
    return S_OK;
  });
}

HRESULT TPreferencesForm::RefreshFreeDiskSpace() {
  return GuardedCall(kClassName, "RefreshFreeDiskSpace", E_FAIL, [&] {
    lbTempDiskFreeSpace->setText(QString::fromStdString(FreeDiskSpaceText(Text(edTempDir))));
    lbReportDiskFreeSpace->setText(QString::fromStdString(FreeDiskSpaceText(Text(edReportOutputFolder))));
    return S_OK;
  });
}

void TPreferencesForm::btnOKClick() {
  GuardedCall(kClassName, "btnOKClick", [&] {
    // A value typed into a spin box but not yet taken is brought into range
    // first, as losing the focus would.
    seRepeatCount->interpretText();
    sedIPServerPort->interpretText();
    Settings.TemporaryFolder = Text(edTempDir);
    Settings.ReportOutputFolder = Text(edReportOutputFolder);
    switch (RadioGroup1Items->checkedId()) {
      case RunMultipleTimes:
        Settings.BatchValidationRepeatCount = seRepeatCount->value();
        break;
      case RepeatContinuously:
        Settings.BatchValidationRepeatCount = kRepeatContinuously;
        break;
      default:
        Settings.BatchValidationRepeatCount = 0;
    }
    Settings.EnableIPExternalControl = Flag(cbEnableIPExternalControl);
    Settings.IPExternalControlPort = sedIPServerPort->value();
    Settings.SeparateXMLReportForEveryFile = Flag(cbSeparateXMLReportForEveryFile);
    accept();
  });
}

void TPreferencesForm::btnTempDirSelectClick() {
  GuardedCall(kClassName, "btnTempDirSelectClick", [&] { SelectFolder(edTempDir, "Temporary Folder"); });
}

void TPreferencesForm::btnReportOutputFolderSelectClick() {
  GuardedCall(kClassName, "btnReportOutputFolderSelectClick",
              [&] { SelectFolder(edReportOutputFolder, "Report Output Folder"); });
}

void TPreferencesForm::SelectFolder(QLineEdit* edit, const QString& title) {
  const QString chosen = BrowseForFolder(title, edit->text());
  if (chosen.isEmpty()) return;
  edit->setText(QString::fromStdString(IncludeTrailingSlash(chosen.toStdString())));
  RefreshFreeDiskSpace();
}

QString TPreferencesForm::BrowseForFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(this, title, startFolder);
}

void TPreferencesForm::cxRadioGroup1Click() {
  GuardedCall(kClassName, "cxRadioGroup1Click", [&] { GeneralRefresh(); });
}

void TPreferencesForm::cbEnableIPExternalControlClick() {
  GuardedCall(kClassName, "cbEnableIPExternalControlClick", [&] { GeneralRefresh(); });
}

bool VantorixPreferences(TVantorixSettings& settings, QWidget* parent) {
  return GuardedCall("", "VantorixPreferences", false, [&] {
    RequireWidgetApplication();
    TPreferencesForm form(settings, parent);
    if (form.exec() != QDialog::Accepted) return false;
    settings = form.Settings;
    return true;
  });
}
