#pragma once
// The include/exclude dialog: which file extensions the batch and
// watch-folder additions accept. It edits a settings object of its own;
// EditIncludeExcludeExtension copies that back only on OK.

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <string>
#include <vector>

#include "engine/VantorixManager.h"

class TIncludeExcludeExtensionsForm : public QDialog {
  Q_OBJECT

 public:
  // Radio items of the mode.
  enum TMode { AllFilesMode = 0, IncludeMode = 1, ExcludeMode = 2 };

  explicit TIncludeExcludeExtensionsForm(QWidget* parent = nullptr);

  QGroupBox* RadioGroup1;
  QButtonGroup* RadioGroup1Items;
  QGroupBox* GroupBox1;
  QTableWidget* lvExtensionIncludeList;
  QPushButton* btnAddInc;
  QPushButton* btnRemoveInc;
  QGroupBox* GroupBox2;
  QTableWidget* lvExtensionExcludeList;
  QPushButton* btnAddExc;
  QPushButton* btnRemoveExc;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // The form's own copy; the views show its lists in the same order.
  TIncludeExcludeExtensionsSettings Settings;

  // The views show the lists; the mode is the include list when its flag is
  // set, else the exclude list when that flag is set, else all files.
  void FormShow();
  // Each list and its buttons are usable only in its own mode; the lists
  // keep their entries while unusable.
  void GeneralRefresh();
  void cxRadioGroup1Click();
  void btnAddIncClick();
  void btnAddExcClick();
  void btnRemoveIncClick();
  void btnRemoveExcClick();
  // The mode becomes the two flags (at most one set) and the dialog closes
  // with OK.
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // The input box for a new extension; empty when cancelled.
  virtual QString AskExtension();

 private:
  void AddExtension(QTableWidget* view, std::vector<std::string>& list);
  void RemoveExtension(QTableWidget* view, std::vector<std::string>& list);
};

// Shows the dialog modally on a copy of `settings`. True when the operator
// confirmed with OK; `settings` then holds the result. Otherwise `settings`
// stays as it was.
bool EditIncludeExcludeExtension(TIncludeExcludeExtensionsSettings& settings, QWidget* parent = nullptr);

// The extension as the lists keep it: `text` with a "." in front unless it
// begins with one; otherwise as typed (not trimmed, no case folded).
std::string ExtensionWithDot(const std::string& text);
