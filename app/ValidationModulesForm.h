#pragma once
// The modules dialog: lists the loaded validation modules with their state,
// enables and disables them and opens a module's own setup dialog. Every
// change reaches the manager at once; while a validation runs the dialog
// only shows. Its column widths live in the settings store.

#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <cstdint>

#include <array>

#include "app/VantorixSettings.h"
#include "engine/VantorixManager.h"
#include "platform/HResult.h"

class TValidationModulesModel;

class TValidationModulesFrm : public QDialog {
  Q_OBJECT

 public:
  // `manager` stays the caller's; the dialog never frees it.
  explicit TValidationModulesFrm(TVantorixManager* manager, QWidget* parent = nullptr);

  QTableView* lvValidationModules;
  QPushButton* btnEnable;
  QPushButton* btnDisable;
  QPushButton* btnSetup;
  QPushButton* btnClose;

  // One row per loaded module, the first selected; the stored column widths.
  // While a validation runs, only Close stays usable.
  void FormShow();
  void btnEnableClick();
  void btnDisableClick();
  // Flips the selected module's state.
  void lvValidationModulesDblClick();
  // The selected module's setup dialog, owned by this dialog.
  void btnSetupClick();
  // Stores the column widths.
  void FormClose();

  // The three column widths, read from or written to the settings store.
  HRESULT LoadRegistry();
  HRESULT SaveRegistry();

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc and Enter click Close.
  void keyPressEvent(QKeyEvent* event) override;
  // Every way of closing passes here.
  void done(int result) override;

 private:
  using TColumnWidths = std::array<int32_t, kValidationModulesColumns.size()>;

  void SetSelectedModuleEnabled(int32_t enabled, const char* handler, const char* failure);
  void ShowModuleChange();
  TColumnWidths ColumnWidths() const;
  void SetColumnWidths(const TColumnWidths& widths);

  TVantorixManager* Manager;
  TValidationModulesModel* modules_;
};

// Shows the dialog modally on `manager`. True once it has closed; false
// when it could not be shown.
bool ShowValidationModulesForm(TVantorixManager* manager, QWidget* parent = nullptr);
