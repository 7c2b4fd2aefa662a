#include "modules/frame/SetupForm.h"

#include <QShowEvent>

#include "modules/frame/VXValidationSettings.h"
#include "platform/GuardedCall.h"

namespace {

constexpr const char* kClassName = "TSetupFrm";
constexpr int kMinimumTimeout = 100;
constexpr int kMaximumTimeout = 600000;

QSpinBox* AddTimeoutBox(QWidget* parent, const char* name, QRect place) {
  auto* box = AddControl<QSpinBox>(parent, name, place);
  box->setRange(kMinimumTimeout, kMaximumTimeout);
  return box;
}

}  // namespace

TSetupFrm::TSetupFrm(QWidget* parent, const char* caption)
    : QDialog(parent),
      lbLoadTimeout(AddLabel(this, "lbLoadTimeout", "Load Timeout", {40, 16})),
      seLoadTimeout(AddTimeoutBox(this, "seLoadTimeout", {112, 15, 121, 22})),
      lbSec1(AddLabel(this, "lbSec1", "ms", {239, 16})),
      lbUnloadTimeout(AddLabel(this, "lbUnloadTimeout", "Unload Timeout", {30, 38})),
      seUnloadTimeout(AddTimeoutBox(this, "seUnloadTimeout", {112, 37, 121, 22})),
      lbSec2(AddLabel(this, "lbSec2", "ms", {239, 38})),
      btnAdvanced(AddButton(this, "btnAdvanced", "Advanced", {15, 104, 75, 25})),
      btnOK(AddButton(this, "btnOK", "OK", {120, 104, 75, 25})),
      btnCancel(AddButton(this, "btnCancel", "Cancel", {201, 104, 75, 25})) {
  UseDialogLook(this);
  setWindowTitle(caption);
  setFixedSize(290, 142);
  CentreOnScreen(this, parent);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnAdvanced, &QPushButton::clicked, this, [this] { btnAdvancedClick(); });
}

void TSetupFrm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TSetupFrm::FormShow() {
  GuardedCall(kClassName, "FormShow", [&] {
    seLoadTimeout->setValue(LoadTimeout);
    seUnloadTimeout->setValue(UnloadTimeout);
  });
}

void TSetupFrm::btnOKClick() {
  GuardedCall(kClassName, "btnOKClick", [&] {
    LoadTimeout = seLoadTimeout->value();
    UnloadTimeout = seUnloadTimeout->value();
    accept();
  });
}

void TSetupFrm::btnAdvancedClick() {
  GuardedCall(kClassName, "btnAdvancedClick", [&] {
    if (ValidationSettings) EditValidationSettings(*ValidationSettings, this);
  });
}
