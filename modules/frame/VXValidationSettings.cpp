#include "modules/frame/VXValidationSettings.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSignalBlocker>

#include "common/DialogSupport.h"
#include "engine/VantorixControlInterface.h"
#include "platform/GuardedCall.h"

namespace {

constexpr const char* kClassName = "TValidationSettingsForm";

// The client area the controls are placed for; resizing moves or stretches them by their anchors.
constexpr QSize kDesignSize{842, 293};

enum TColumn { colID, colName, colType, colEnabled, colDescription };

struct TColumnLayout {
  const char* Caption;
  int Width;
};
constexpr TColumnLayout kColumns[] = {{"ID", 30}, {"Name", 200}, {"Type", 80}, {"Enabled", 60}, {"Description", 200}};

// The drop-down lists' items: report types 1 to 3, and the enabled flag.
constexpr int kFirstListedType = rtInfo;
constexpr int kLastListedType = rtError;
constexpr int kYesItem = 0;
constexpr int kNoItem = 1;

QLineEdit* AddShowOnlyEdit(QWidget* parent, const char* name, QRect place) {
  auto* edit = AddControl<QLineEdit>(parent, name, place);
  edit->setReadOnly(true);
  edit->setEnabled(false);
  return edit;
}

QComboBox* AddDropDownList(QWidget* parent, const char* name, const QStringList& items, QRect place) {
  auto* list = AddControl<QComboBox>(parent, name, place);
  list->addItems(items);
  return list;
}

QTableWidget* AddRuleView(QWidget* parent) {
  auto* view = new QTableWidget(0, static_cast<int>(std::size(kColumns)), parent);
  view->setObjectName("lvValidationSettings");
  for (int column = 0; column < view->columnCount(); ++column) {
    view->setHorizontalHeaderItem(column, new QTableWidgetItem(kColumns[column].Caption));
    view->setColumnWidth(column, kColumns[column].Width);
  }
  view->verticalHeader()->hide();
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The selected row stays marked when the view loses the focus.
  QPalette palette = view->palette();
  palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
  palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                   palette.brush(QPalette::Active, QPalette::HighlightedText));
  view->setPalette(palette);
  return view;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString FlagText(int32_t flag) { return flag != 0 ? "Yes" : "No"; }

}  // namespace

TValidationSettingsForm::TValidationSettingsForm(QWidget* parent)
    : QDialog(parent),
      lvValidationSettings(AddRuleView(this)),
      GroupBox1(new QGroupBox("Validation", this)),
      edID(AddShowOnlyEdit(GroupBox1, "edID", {84, 28, 121, 21})),
      edName(AddShowOnlyEdit(GroupBox1, "edName", {84, 64, 121, 21})),
      cbReportType(AddDropDownList(GroupBox1, "cbReportType", {"Info", "Warning", "Error"}, {84, 100, 121, 21})),
      cbEnabled(AddDropDownList(GroupBox1, "cbEnabled", {"Yes", "No"}, {84, 136, 121, 21})),
      edDescription(AddShowOnlyEdit(GroupBox1, "edDescription", {85, 172, 121, 21})),
      btnOK(AddButton(this, "btnOK", "OK", {684, 262, 75, 25})),
      btnCancel(AddButton(this, "btnCancel", "Cancel", {765, 262, 75, 25})) {
  GroupBox1->setObjectName("GroupBox1");
  AddLabel(GroupBox1, "lbID", "ID", {12, 31});
  AddLabel(GroupBox1, "lbName", "Name", {12, 67});
  AddLabel(GroupBox1, "lbReportType", "Report Type", {12, 103});
  AddLabel(GroupBox1, "lbEnabled", "Enabled", {12, 139});
  AddLabel(GroupBox1, "lbDescription", "Description", {12, 175});

  Anchor(lvValidationSettings, {0, 0, 616, 256}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
  Anchor(GroupBox1, {618, 0, 222, 256}, Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
  Anchor(btnOK, btnOK->geometry(), Qt::RightEdge | Qt::BottomEdge);
  Anchor(btnCancel, btnCancel->geometry(), Qt::RightEdge | Qt::BottomEdge);

  UseDialogLook(this);
  setWindowTitle("Validation Settings");
  setSizeGripEnabled(true);
  // The window may shrink to 600 wide; the controls need the designed height.
  setMinimumSize(600, kDesignSize.height());
  resize(kDesignSize);
  CentreOnMainWindow(this, parent);

  // The selection, not the current cell, names the rule: the keyboard moves
  // both, while the accessibility interface moves only the selection.
  connect(lvValidationSettings, &QTableWidget::itemSelectionChanged, this, [this] {
    const QList<QTableWidgetSelectionRange> ranges = lvValidationSettings->selectedRanges();
    if (!ranges.isEmpty()) lvValidationSettingsChange(ranges.front().topRow());
  });
  connect(cbReportType, &QComboBox::currentIndexChanged, this, [this] { cbReportTypePropertiesChange(); });
  connect(cbEnabled, &QComboBox::currentIndexChanged, this, [this] { cbEnabledPropertiesChange(); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TValidationSettingsForm::Anchor(QWidget* control, QRect place, Qt::Edges anchors) {
  control->setGeometry(place);
  anchored_.push_back({control, place, anchors});
}

void TValidationSettingsForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const QSize growth = event->size() - kDesignSize;
  for (const TAnchoredControl& anchored : anchored_) {
    QRect place = anchored.DesignPlace;
    if (anchored.Anchors & Qt::RightEdge) {
      if (anchored.Anchors & Qt::LeftEdge) {
        place.setWidth(place.width() + growth.width());
      } else {
        place.translate(growth.width(), 0);
      }
    }
    if (anchored.Anchors & Qt::BottomEdge) {
      if (anchored.Anchors & Qt::TopEdge) {
        place.setHeight(place.height() + growth.height());
      } else {
        place.translate(0, growth.height());
      }
    }
    anchored.Control->setGeometry(place);
  }
}

void TValidationSettingsForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TValidationSettingsForm::FormShow() {
  GuardedCall(kClassName, "FormShow", [&] {
    lvValidationSettings->setShowGrid(true);
    SelectedIndex = -1;
    lvValidationSettings->setRowCount(0);
    if (!SourceList) return;
    const int32_t count = SourceList->GetCount();
    lvValidationSettings->setRowCount(count);
    for (int32_t row = 0; row < count; ++row) {
      const TValidationSetting* record = SourceList->GetValidationSetting(row);
      if (!record) break;
      SetCell(row, colID, QString::number(record->ID));
      SetCell(row, colName, Text(record->Name));
      SetCell(row, colType, ReportTypeToText(record->ReportType));
      SetCell(row, colEnabled, FlagText(record->Enabled));
      SetCell(row, colDescription, Text(record->Description));
    }
    if (count > 0) lvValidationSettings->setCurrentCell(0, colID);
  });
}

void TValidationSettingsForm::lvValidationSettingsChange(int row) {
  GuardedCall(kClassName, "lvValidationSettingsChange", [&] {
    if (row < 0 || row == SelectedIndex) return;
    SelectedIndex = row;
    UpdateSelected(SelectedIndex);
  });
}

void TValidationSettingsForm::UpdateSelected(int32_t index) {
  GuardedCall(kClassName, "UpdateSelected", [&] {
    const TValidationSetting* record = WorkingList.GetValidationSetting(index);
    if (!record) return;
    // Showing a record is no change of it.
    const QSignalBlocker blockType(cbReportType);
    const QSignalBlocker blockEnabled(cbEnabled);
    edID->setText(QString::number(record->ID));
    edName->setText(Text(record->Name));
    // A type without an item leaves the list's selection as it was.
    if (record->ReportType >= kFirstListedType && record->ReportType <= kLastListedType) {
      cbReportType->setCurrentIndex(record->ReportType - kFirstListedType);
    }
    cbReportType->setEnabled(record->TypeEditable != 0);
    cbEnabled->setCurrentIndex(record->Enabled != 0 ? kYesItem : kNoItem);
    cbEnabled->setEnabled(record->EnabledEditable != 0);
    edDescription->setText(Text(record->Description));
  });
}

void TValidationSettingsForm::cbReportTypePropertiesChange() {
  GuardedCall(kClassName, "cbReportTypePropertiesChange", [&] {
    TValidationSetting* record = SelectedRecord();
    const int item = cbReportType->currentIndex();
    if (!record || item < 0) return;
    record->ReportType = kFirstListedType + item;
    SetCell(SelectedIndex, colType, ReportTypeToText(record->ReportType));
  });
}

void TValidationSettingsForm::cbEnabledPropertiesChange() {
  GuardedCall(kClassName, "cbEnabledPropertiesChange", [&] {
    TValidationSetting* record = SelectedRecord();
    const int item = cbEnabled->currentIndex();
    if (!record || item < 0) return;
    record->Enabled = item == kYesItem ? -1 : 0;
    SetCell(SelectedIndex, colEnabled, FlagText(record->Enabled));
  });
}

TValidationSetting* TValidationSettingsForm::SelectedRecord() {
  return WorkingList.GetValidationSetting(SelectedIndex);
}

void TValidationSettingsForm::SetCell(int row, int column, const QString& text) {
  if (QTableWidgetItem* item = lvValidationSettings->item(row, column)) {
    item->setText(text);
  } else {
    lvValidationSettings->setItem(row, column, new QTableWidgetItem(text));
  }
}

bool EditValidationSettings(TValidationSettingList& list, QWidget* parent) {
  return GuardedCall("", "EditValidationSettings", false, [&] {
    TValidationSettingsForm form(parent);
    form.SourceList = &list;
    if (!form.WorkingList.AssignValidationSettingList(list)) return false;
    if (form.exec() != QDialog::Accepted) return false;
    return form.SourceList->AssignValidationSettingList(form.WorkingList);
  });
}
