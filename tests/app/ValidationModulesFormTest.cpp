/*
 * Tests the dialog that lists the manager's modules and enables, disables or configures the
 * selected one. The form works directly on the manager passed to it, so the tests click a button
 * and then compare two views: the flags read from the manager and the row texts read from the
 * table's model. Further tests cover moving the selection by other means, an empty selection or
 * list, a running validation, and the column widths that are stored when the dialog closes and
 * read again by the next FormShow. The fixture supplies a manager with Alpha at index 0 and Beta
 * at index 1.
 */
#include "app/ValidationModulesForm.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestModulesFixture.h"
#include "app/VantorixSettings.h"
#include "platform/DynamicLibrary.h"

namespace {

// Reads through the model instead of the table widget, so it returns what the model would show at
// this moment.
std::vector<std::string> Row(const TValidationModulesFrm& form, int row) {
  std::vector<std::string> texts;
  const QAbstractItemModel* model = form.lvValidationModules->model();
  for (int column = 0; column < model->columnCount(); ++column) {
    texts.push_back(model->data(model->index(row, column)).toString().toStdString());
  }
  return texts;
}

// The first column counts from 1, so the module at index 0 is numbered "1".
const std::vector<std::string> kAlphaEnabled = {"1", "Alpha", "Enabled"};
const std::vector<std::string> kAlphaDisabled = {"1", "Alpha", "Disabled"};
const std::vector<std::string> kBetaEnabled = {"2", "Beta", "Enabled"};

using ValidationModulesFormTest = TestModulesTest;

TEST_F(ValidationModulesFormTest, ListsTheModulesAndChangesTheirStateAtOnce) {
  TValidationModulesFrm form(manager_.get());
  form.FormShow();
  ASSERT_EQ(form.lvValidationModules->model()->rowCount(), 2);
  EXPECT_EQ(Row(form, 0), kAlphaEnabled);
  EXPECT_EQ(Row(form, 1), kBetaEnabled);
  // FormShow selects the first row, which is why the Disable click below needs no selection of its
  // own.
  EXPECT_EQ(form.lvValidationModules->selectionModel()->selectedRows().front().row(), 0);

  form.btnDisable->click();
  // The flag is read from the manager straight after the click, with no OK step between them.
  EXPECT_EQ(Flags()[0], 0);
  EXPECT_EQ(Row(form, 0), kAlphaDisabled);
  form.btnEnable->click();
  EXPECT_NE(Flags()[0], 0);
  EXPECT_EQ(Row(form, 0), kAlphaEnabled);

  // A double click flips the selected module.
  form.lvValidationModules->selectRow(1);
  form.lvValidationModulesDblClick();
  EXPECT_EQ(Flags()[1], 0);
  EXPECT_EQ(Row(form, 1), (std::vector<std::string>{"2", "Beta", "Disabled"}));
  form.lvValidationModulesDblClick();
  EXPECT_NE(Flags()[1], 0);
  EXPECT_EQ(Row(form, 1), kBetaEnabled);

  // The rows show the manager's state, whoever changed it.
  ASSERT_EQ(manager_->SetModuleEnabled(0, 0), S_OK);
  // No refresh of the form is called after the change, so the model must ask the manager for the
  // state each time it is read.
  EXPECT_EQ(Row(form, 0), kAlphaDisabled);
}

// The module the buttons act on is the selected one, however the selection
// moved: by the keyboard or through the accessibility interface.
TEST_F(ValidationModulesFormTest, KeyboardAndAccessibilitySelectTheModuleTheButtonsActOn) {
  TValidationModulesFrm form(manager_.get());
  form.show();
  form.FormShow();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // The Down key moves the selection from row 0 to row 1, so the button has to disable Beta and
  // leave Alpha at -1.
  QCoreApplication::sendEvent(form.lvValidationModules, &down);
  form.btnDisable->click();
  EXPECT_EQ(Flags(), (std::vector<int32_t>{-1, 0}));

  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(form.lvValidationModules);
  ASSERT_TRUE(view && view->tableInterface());
  // Row 1 is deselected first, so that row 0 is the only selected one when the button is clicked.
  view->tableInterface()->unselectRow(1);
  ASSERT_TRUE(view->tableInterface()->selectRow(0));
  form.btnDisable->click();
  // Beta stays disabled from the earlier step, so Alpha's flag is the one that shows which row the
  // second click reached.
  EXPECT_EQ(Flags(), (std::vector<int32_t>{0, 0}));
}

TEST_F(ValidationModulesFormTest, WithoutASelectionTheButtonsDoNothing) {
  TValidationModulesFrm form(manager_.get());
  form.FormShow();
  form.lvValidationModules->clearSelection();
  // Collects the debug output from here on; an empty list at the end shows that the buttons also
  // reported no error.
  DebugLines lines;
  form.btnDisable->click();
  form.lvValidationModulesDblClick();
  form.btnSetup->click();
  EXPECT_NE(Flags()[0], 0);
  EXPECT_NE(Flags()[1], 0);
  EXPECT_TRUE(lines.Lines().empty());
}

TEST_F(ValidationModulesFormTest, SetupCallsTheSelectedModulesConfigure) {
  // A second handle on the library the host loaded: the same module, whose
  // last call can be read.
  DynamicLibrary beta;
  ASSERT_TRUE(beta.Load(std::string(HOST_MODULES_DIR) + "/beta.vxl")) << beta.LastError();
  // Looks the function up and calls it anew each time, so it gives the module's latest call and
  // not a remembered one.
  const auto lastCall = [&] { return std::string(beta.Bind<const char*()>("TestModuleLastCall")()); };
  TValidationModulesFrm form(manager_.get());
  form.FormShow();
  form.lvValidationModules->selectRow(1);
  // Guards the check below: had the last call already been Configure, the click would prove
  // nothing.
  ASSERT_NE(lastCall(), "Configure");
  DebugLines lines;
  form.btnSetup->click();
  EXPECT_EQ(lastCall(), "Configure");
  EXPECT_TRUE(lines.Lines().empty());
}

TEST_F(ValidationModulesFormTest, WhileAValidationRunsOnlyCloseIsUsable) {
  // An armed watch run stays enabled until it is stopped. Without a main
  // window, the manager's preview hand-off fails with a line.
  DebugLines lines;
  ASSERT_EQ(manager_->SetDisableValidationOnEnd(0), S_OK);
  manager_->SetEnabled(-1);
  // The enabled state changes while events are processed, so the test waits for it before building
  // the form.
  ASSERT_TRUE(ProcessEventsUntil([&] { return manager_->GetEnabled() != 0; }));

  TValidationModulesFrm form(manager_.get());
  form.FormShow();
  // The modules are still listed during a run; the table is merely disabled.
  EXPECT_EQ(form.lvValidationModules->model()->rowCount(), 2);
  EXPECT_FALSE(form.lvValidationModules->isEnabled());
  EXPECT_FALSE(form.btnEnable->isEnabled());
  EXPECT_FALSE(form.btnDisable->isEnabled());
  EXPECT_FALSE(form.btnSetup->isEnabled());
  EXPECT_TRUE(form.btnClose->isEnabled());

  // Stops the run and waits until the manager reports it, so the fixture is not torn down in the
  // middle of one.
  manager_->SetEnabled(0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return manager_->GetEnabled() == 0; }));
}

TEST_F(ValidationModulesFormTest, EscEnterAndCloseCloseTheDialogAndStoreTheColumnWidths) {
  // A key of 0 stands for a click on the Close button instead of a key press.
  for (const int key : {int{Qt::Key_Escape}, int{Qt::Key_Return}, int{Qt::Key_Enter}, 0}) {
    SCOPED_TRACE(key);
    // Each pass gets its own database; otherwise the width stored by the pass before would satisfy
    // the check.
    TRegistryStore::SetDatabasePath(TestFolder(std::to_string(key)) + "registry.db");
    QTimer::singleShot(0, [key] {
      auto* form = qobject_cast<TValidationModulesFrm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->lvValidationModules->setColumnWidth(1, 222);
      if (key == 0) {
        form->btnClose->click();
        return;
      }
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      // The key is sent to the table and not to the dialog, so a table that swallowed Enter or
      // Escape would leave the dialog open.
      QApplication::sendEvent(form->lvValidationModules, &press);
    });
    EXPECT_TRUE(ShowValidationModulesForm(manager_.get()));
    int32_t width = 0;
    EXPECT_EQ(TRegistryStore::CurrentUser().ReadInteger(kVantorixRegistryKey, "ValidationModules_1_Width", width),
              TRegistryRead::Ok);
    EXPECT_EQ(width, 222);

    // The next showing takes the stored widths; a missing one keeps the designed width.
    TValidationModulesFrm again(manager_.get());
    again.FormShow();
    EXPECT_EQ(again.lvValidationModules->columnWidth(1), 222);
  }
  // A text where a number belongs counts as unreadable, so column 2 keeps its designed width of
  // 80.
  ASSERT_TRUE(TRegistryStore::CurrentUser().WriteString(kVantorixRegistryKey, "ValidationModules_2_Width", "wide"));
  TValidationModulesFrm form(manager_.get());
  form.FormShow();
  EXPECT_EQ(form.lvValidationModules->columnWidth(2), 80);
}

TEST_F(ValidationModulesFormTest, AnEmptyModuleListShowsNoRowsAndTheButtonsDoNothing) {
  // This manager is given the test's own folder, which holds no modules.
  TVantorixManager empty(folder_);
  TValidationModulesFrm form(&empty);
  form.FormShow();
  EXPECT_EQ(form.lvValidationModules->model()->rowCount(), 0);
  DebugLines lines;
  form.btnEnable->click();
  form.btnDisable->click();
  form.btnSetup->click();
  form.lvValidationModulesDblClick();
  EXPECT_TRUE(lines.Lines().empty());
}

TEST_F(ValidationModulesFormTest, LaidOutAsDesigned) {
  // FormShow is not called, so the widths are the designed ones, before stored widths can replace
  // them.
  TValidationModulesFrm form(manager_.get());
  EXPECT_EQ(form.windowTitle(), "Validation Modules");
  EXPECT_EQ(form.size(), QSize(320, 240));
  const QAbstractItemModel* model = form.lvValidationModules->model();
  const std::vector<std::pair<QString, int>> columns = {{"#", 50}, {"Name", 180}, {"Status", 80}};
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), columns[column].first);
    EXPECT_EQ(form.lvValidationModules->columnWidth(column), columns[column].second);
  }
}

}  // namespace
