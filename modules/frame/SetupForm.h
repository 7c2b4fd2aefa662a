#pragma once
// The module's setup dialog: the load and unload time-outs, and the way to
// the rule editor ("Advanced"). The caller fills the fields, shows the dialog
// modally and, when it closes with OK, takes the time-outs back.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <cstdint>

#include "common/DialogSupport.h"
#include "modules/frame/ValidationSettings.h"

class TSetupFrm : public QDialog {
 public:
  TSetupFrm(QWidget* parent, const char* caption);

  QLabel* lbLoadTimeout;
  QSpinBox* seLoadTimeout;
  QLabel* lbSec1;
  QLabel* lbUnloadTimeout;
  QSpinBox* seUnloadTimeout;
  QLabel* lbSec2;
  QPushButton* btnAdvanced;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // Milliseconds. Play and stop have no control: they pass through unchanged.
  int32_t LoadTimeout = 0;
  int32_t UnloadTimeout = 0;
  int32_t PlayTimeout = 0;
  int32_t StopTimeout = 0;
  // The module's rule list itself, which the rule editor changes on its OK.
  TValidationSettingList* ValidationSettings = nullptr;

  // The spin boxes show the time-outs (a value out of range as the nearer limit).
  void FormShow();
  // Takes the spin boxes' values and closes with OK.
  void btnOKClick();
  // Opens the rule editor on the module's rule list.
  void btnAdvancedClick();

 protected:
  void showEvent(QShowEvent* event) override;
};
