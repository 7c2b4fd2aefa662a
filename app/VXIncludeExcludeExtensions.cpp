#include "app/VXIncludeExcludeExtensions.h"

#include <QInputDialog>
#include <QShowEvent>

#include "common/DialogSupport.h"
#include "platform/GuardedCall.h"

namespace {

constexpr const char* kClassName = "TIncludeExcludeExtensionsForm";

QTableWidget* AddExtensionView(QGroupBox* group, const char* name) {
  QTableWidget* view = AddListView(group, name, {3, 16, 158, 201}, {"Extension"}, {140});
  view->setEnabled(false);
  return view;
}

void AppendRow(QTableWidget* view, const std::string& extension) {
  const int row = view->rowCount();
  view->insertRow(row);
  view->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(extension)));
}

void ShowList(QTableWidget* view, const std::vector<std::string>& list) {
  view->setRowCount(0);
  for (const std::string& extension : list) AppendRow(view, extension);
}

void EnableListGroup(bool enabled, QTableWidget* view, QPushButton* add, QPushButton* remove) {
  view->setEnabled(enabled);
  add->setEnabled(enabled);
  remove->setEnabled(enabled);
}

}  // namespace

std::string ExtensionWithDot(const std::string& text) { return text.starts_with('.') ? text : "." + text; }

TIncludeExcludeExtensionsForm::TIncludeExcludeExtensionsForm(QWidget* parent)
    : QDialog(parent),
      RadioGroup1(AddRadioGroup(this, "RadioGroup1", "Include/Exclude File Extensions Mode", {0, 0, 327, 105},
                                {"Add All Files", "Enable Extension Include List", "Enable Extension Exclude List"},
                                {8, 21}, 27)),
      RadioGroup1Items(RadioItems(RadioGroup1)),
      GroupBox1(AddControl<QGroupBox>(this, "GroupBox1", {0, 106, 163, 249}, "Extension Include List")),
      lvExtensionIncludeList(AddExtensionView(GroupBox1, "lvExtensionIncludeList")),
      btnAddInc(AddButton(GroupBox1, "btnAddInc", "Add", {3, 217, 79, 25})),
      btnRemoveInc(AddButton(GroupBox1, "btnRemoveInc", "Remove", {82, 217, 79, 25})),
      GroupBox2(AddControl<QGroupBox>(this, "GroupBox2", {164, 106, 163, 249}, "Extension Exclude List")),
      lvExtensionExcludeList(AddExtensionView(GroupBox2, "lvExtensionExcludeList")),
      btnAddExc(AddButton(GroupBox2, "btnAddExc", "Add", {3, 217, 79, 25})),
      btnRemoveExc(AddButton(GroupBox2, "btnRemoveExc", "Remove", {82, 217, 79, 25})),
      btnOK(AddButton(this, "btnOK", "OK", {172, 361, 75, 25})),
      btnCancel(AddButton(this, "btnCancel", "Cancel", {252, 361, 75, 25})) {
  UseDialogLook(this);
  setWindowTitle("Include/Exclude File Extensions Properties");
  setFixedSize(328, 391);
  CentreOnMainWindow(this, parent);
  connect(RadioGroup1Items, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) cxRadioGroup1Click();
  });
  connect(btnAddInc, &QPushButton::clicked, this, [this] { btnAddIncClick(); });
  connect(btnAddExc, &QPushButton::clicked, this, [this] { btnAddExcClick(); });
  connect(btnRemoveInc, &QPushButton::clicked, this, [this] { btnRemoveIncClick(); });
  connect(btnRemoveExc, &QPushButton::clicked, this, [this] { btnRemoveExcClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TIncludeExcludeExtensionsForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TIncludeExcludeExtensionsForm::FormShow() {
  GuardedCall(kClassName, "FormShow", [&] {
    ShowList(lvExtensionIncludeList, Settings.IncludeList);
    ShowList(lvExtensionExcludeList, Settings.ExcludeList);
    const TMode mode = Settings.IncludeEnabled   ? IncludeMode
                       : Settings.ExcludeEnabled ? ExcludeMode
                                                 : AllFilesMode;
    RadioGroup1Items->button(mode)->setChecked(true);
    GeneralRefresh();
  });
}

void TIncludeExcludeExtensionsForm::GeneralRefresh() {
  GuardedCall(kClassName, "GeneralRefresh", [&] {
    const int mode = RadioGroup1Items->checkedId();
    EnableListGroup(mode == IncludeMode, lvExtensionIncludeList, btnAddInc, btnRemoveInc);
    EnableListGroup(mode == ExcludeMode, lvExtensionExcludeList, btnAddExc, btnRemoveExc);
  });
}

void TIncludeExcludeExtensionsForm::cxRadioGroup1Click() { GeneralRefresh(); }

void TIncludeExcludeExtensionsForm::btnAddIncClick() {
  GuardedCall(kClassName, "btnAddIncClick", [&] { AddExtension(lvExtensionIncludeList, Settings.IncludeList); });
}

void TIncludeExcludeExtensionsForm::btnAddExcClick() {
  GuardedCall(kClassName, "btnAddExcClick", [&] { AddExtension(lvExtensionExcludeList, Settings.ExcludeList); });
}

void TIncludeExcludeExtensionsForm::btnRemoveIncClick() {
  GuardedCall(kClassName, "btnRemoveIncClick",
              [&] { RemoveExtension(lvExtensionIncludeList, Settings.IncludeList); });
}

void TIncludeExcludeExtensionsForm::btnRemoveExcClick() {
  GuardedCall(kClassName, "btnRemoveExcClick",
              [&] { RemoveExtension(lvExtensionExcludeList, Settings.ExcludeList); });
}

void TIncludeExcludeExtensionsForm::AddExtension(QTableWidget* view, std::vector<std::string>& list) {
  const std::string text = AskExtension().toStdString();
  if (text.empty()) return;
  list.push_back(ExtensionWithDot(text));
  AppendRow(view, list.back());
}

// Views and lists are kept in the same order, so the selected row is the
// list's entry of the same index.
void TIncludeExcludeExtensionsForm::RemoveExtension(QTableWidget* view, std::vector<std::string>& list) {
  const int row = SelectedRow(view);
  if (row < 0 || static_cast<size_t>(row) >= list.size()) return;
  view->removeRow(row);
  list.erase(list.begin() + row);
}

QString TIncludeExcludeExtensionsForm::AskExtension() {
  return QInputDialog::getText(this, "Add Extension", "Extension");
}

void TIncludeExcludeExtensionsForm::btnOKClick() {
  GuardedCall(kClassName, "btnOKClick", [&] {
    const int mode = RadioGroup1Items->checkedId();
    Settings.IncludeEnabled = mode == IncludeMode ? -1 : 0;
    Settings.ExcludeEnabled = mode == ExcludeMode ? -1 : 0;
    accept();
  });
}

bool EditIncludeExcludeExtension(TIncludeExcludeExtensionsSettings& settings, QWidget* parent) {
  return GuardedCall("", "EditIncludeExcludeExtension", false, [&] {
    RequireWidgetApplication();
    TIncludeExcludeExtensionsForm form(parent);
    if (!CopyIncludeExcludeExtensionsSettings(&settings, &form.Settings)) return false;
    if (form.exec() != QDialog::Accepted) return false;
    return CopyIncludeExcludeExtensionsSettings(&form.Settings, &settings);
  });
}
