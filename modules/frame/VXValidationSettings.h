#pragma once
// The rule editor: every rule of the module in a list, and the selected
// rule's report type and enabled flag to change where the rule allows it.
// The editor works on a copy of the module's rule list and assigns it back
// on OK.

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>
#include <vector>

#include "modules/frame/ValidationSettings.h"

class TValidationSettingsForm : public QDialog {
 public:
  explicit TValidationSettingsForm(QWidget* parent = nullptr);

  QTableWidget* lvValidationSettings;
  QGroupBox* GroupBox1;
  QLineEdit* edID;
  QLineEdit* edName;
  QComboBox* cbReportType;
  QComboBox* cbEnabled;
  QLineEdit* edDescription;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  TValidationSettingList* SourceList = nullptr;  // the caller's list, not owned
  TValidationSettingList WorkingList;            // the copy the editor changes
  int32_t SelectedIndex = -1;                    // the row the group box shows, -1 for none

  // One row per record of SourceList; the first row selected.
  void FormShow();
  // The list view's current row changed to `row` (-1: none).
  void lvValidationSettingsChange(int row);
  // The group box shows the working record at `index`.
  void UpdateSelected(int32_t index);
  // The drop-down lists changed: the selected working record and its row follow.
  void cbReportTypePropertiesChange();
  void cbEnabledPropertiesChange();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A control that keeps its distance to the sides it is anchored on when the window is resized.
  struct TAnchoredControl {
    QWidget* Control;
    QRect DesignPlace;
    Qt::Edges Anchors;
  };
  void Anchor(QWidget* control, QRect place, Qt::Edges anchors);
  TValidationSetting* SelectedRecord();
  void SetCell(int row, int column, const QString& text);

  std::vector<TAnchoredControl> anchored_;
};

// Shows the rule editor on a copy of `list`. OK assigns the edited copy back
// to `list` (true); Cancel leaves `list` as it was (false).
bool EditValidationSettings(TValidationSettingList& list, QWidget* parent = nullptr);
