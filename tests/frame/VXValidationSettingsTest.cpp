// The rule editor, its handlers called as its events would call them.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>

#include "DialogTestSupport.h"
#include "FrameTestSupport.h"
#include "modules/frame/VXValidationSettings.h"

namespace {

// Drives the rule editor over four rules and checks that the table, the edit controls and the
// working copy stay in step. Selecting a row sets SelectedIndex and fills the controls; changing a
// drop-down writes to the working copy and its table row. The list the rules came from changes
// only when EditValidationSettings ends with OK. Most tests call Show first, because the form
// starts without rules.
class RuleEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The arguments of Rule are ID, type, enabled, type editable and enabled editable, with -1 for
    // yes and 0 for no. So 101 lets only its flag be changed, 201 both and 203 neither, while 299
    // has a type, 9, that the editor has no name for.
    for (const TValidationSetting& record : {Rule(101, rtInfo, -1, 0, -1), Rule(201, rtWarning, 0, -1, -1),
                                             Rule(203, rtError, -1, 0, 0), Rule(299, 9, -1, -1, -1)}) {
      rules_.AddItem(record);
    }
  }
  // The editor as EditValidationSettings sets it up, shown.
  void Show() {
    form_.SourceList = &rules_;
    // The form edits this copy, so rules_ keeps the original values to compare with. It must be
    // filled before FormShow, which builds the table.
    ASSERT_TRUE(form_.WorkingList.AssignValidationSettingList(rules_));
    form_.FormShow();
  }
  QString Cell(int row, int column) { return form_.lvValidationSettings->item(row, column)->text(); }
  QStringList Row(int row) {
    QStringList cells;
    for (int column = 0; column < form_.lvValidationSettings->columnCount(); ++column) cells << Cell(row, column);
    return cells;
  }
  void Select(int row) { form_.lvValidationSettings->setCurrentCell(row, 0); }

  TValidationSettingList rules_;
  TValidationSettingsForm form_;
};

TEST_F(RuleEditorTest, ShowsEveryRuleAndSelectsTheFirst) {
  Show();
  ASSERT_EQ(form_.lvValidationSettings->rowCount(), 4);
  EXPECT_EQ(Row(0), QStringList({"101", "Name 101", "Info", "Yes", "Description 101"}));
  EXPECT_EQ(Row(1), QStringList({"201", "Name 201", "Warning", "No", "Description 201"}));
  EXPECT_EQ(Row(3), QStringList({"299", "Name 299", "Unknown", "Yes", "Description 299"}));
  EXPECT_EQ(form_.SelectedIndex, 0);
  EXPECT_EQ(form_.edID->text(), "101");
  EXPECT_EQ(form_.edName->text(), "Name 101");
  EXPECT_EQ(form_.edDescription->text(), "Description 101");
  EXPECT_EQ(form_.cbReportType->currentText(), "Info");
  EXPECT_EQ(form_.cbEnabled->currentText(), "Yes");
}

// The rule shown for editing is the selected one, however the selection
// moved: by the keyboard or through the accessibility interface.
TEST_F(RuleEditorTest, KeyboardAndAccessibilitySelectTheRuleShown) {
  // Show() only calls the handler; this makes the widget itself visible.
  form_.show();
  Show();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // Sent straight to the table and handled before the call returns, so neither focus nor an event
  // loop matters.
  QCoreApplication::sendEvent(form_.lvValidationSettings, &down);
  EXPECT_EQ(form_.SelectedIndex, 1);
  EXPECT_EQ(form_.edID->text(), "201");

  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(form_.lvValidationSettings);
  ASSERT_TRUE(view && view->tableInterface());
  view->tableInterface()->unselectRow(1);
  ASSERT_TRUE(view->tableInterface()->selectRow(2));
  EXPECT_EQ(form_.SelectedIndex, 2);
  EXPECT_EQ(form_.edID->text(), "203");
}

TEST_F(RuleEditorTest, DropDownListsFollowWhatTheRuleAllows) {
  Show();
  struct Case {
    int row;
    bool typeEnabled, flagEnabled;
    const char* type;
    const char* flag;
  };
  // The order of the cases matters: row 3 shows "Error" only because row 2 was selected just
  // before it. After row 1 it would show "Warning".
  const Case cases[] = {
      {0, false, true, "Info", "Yes"},
      {1, true, true, "Warning", "No"},
      {2, false, false, "Error", "Yes"},
      // A type without an item leaves the list as the row before left it.
      {3, true, true, "Error", "Yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Select(c.row);
    EXPECT_EQ(form_.SelectedIndex, c.row);
    EXPECT_EQ(form_.cbReportType->isEnabled(), c.typeEnabled);
    EXPECT_EQ(form_.cbEnabled->isEnabled(), c.flagEnabled);
    EXPECT_EQ(form_.cbReportType->currentText(), c.type);
    EXPECT_EQ(form_.cbEnabled->currentText(), c.flag);
  }
  // Showing a rule changed nothing.
  EXPECT_EQ(form_.WorkingList.GetValidationSetting(3)->ReportType, 9);
}

TEST_F(RuleEditorTest, ChangesGoToTheWorkingCopyAndItsRow) {
  Show();
  Select(1);
  form_.cbReportType->setCurrentIndex(2);
  // The item index is not the stored value: item 0 is "Yes" and stores -1, item 1 is "No" and
  // stores 0.
  form_.cbEnabled->setCurrentIndex(0);
  EXPECT_EQ(Row(1), QStringList({"201", "Name 201", "Error", "Yes", "Description 201"}));
  EXPECT_EQ(*form_.WorkingList.GetValidationSetting(1), Rule(201, rtError, -1, -1, -1));
  form_.cbEnabled->setCurrentIndex(1);
  EXPECT_EQ(form_.WorkingList.GetValidationSetting(1)->Enabled, 0);
  EXPECT_EQ(Cell(1, 3), "No");
  // The source rule is still a disabled warning, as edits stay in the copy until the editor is
  // confirmed.
  EXPECT_EQ(*rules_.GetValidationSetting(1), Rule(201, rtWarning, 0, -1, -1));
}

TEST_F(RuleEditorTest, EmptyListShowsNothingSelected) {
  TValidationSettingList empty;
  form_.SourceList = &empty;
  form_.FormShow();
  EXPECT_EQ(form_.lvValidationSettings->rowCount(), 0);
  EXPECT_EQ(form_.SelectedIndex, -1);
  // With SelectedIndex at -1 there is no rule to change, so the handlers must neither touch a
  // record nor add one.
  form_.cbReportType->setCurrentIndex(2);
  form_.cbEnabled->setCurrentIndex(1);
  EXPECT_EQ(form_.WorkingList.GetCount(), 0);
}

TEST_F(RuleEditorTest, LaidOutAsTheSystemShowsIt) {
  EXPECT_EQ(form_.windowTitle(), "Validation Settings");
  EXPECT_EQ(form_.size(), QSize(842, 293));
  EXPECT_EQ(form_.GroupBox1->title(), "Validation");
  const std::pair<const char*, int> columns[] = {
      {"ID", 30}, {"Name", 200}, {"Type", 80}, {"Enabled", 60}, {"Description", 200}};
  // Has to hold before the loop, which dereferences the header item of each of the five columns.
  ASSERT_EQ(form_.lvValidationSettings->columnCount(), 5);
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(form_.lvValidationSettings->horizontalHeaderItem(column)->text(), columns[column].first);
    EXPECT_EQ(form_.lvValidationSettings->columnWidth(column), columns[column].second);
  }
  QStringList types;
  for (int item = 0; item < form_.cbReportType->count(); ++item) types << form_.cbReportType->itemText(item);
  // This order gives the item numbers used by the other tests their meaning: 0 is Info, 1 Warning
  // and 2 Error.
  EXPECT_EQ(types, QStringList({"Info", "Warning", "Error"}));
  for (QLineEdit* edit : {form_.edID, form_.edName, form_.edDescription}) {
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(edit->isEnabled());
  }
}

TEST_F(RuleEditorTest, ResizingKeepsTheControlsOnTheirSides) {
  form_.show();
  // Grows the form from 842 x 293 by 158 in width and 107 in height, the two amounts added in the
  // rectangles below.
  form_.resize(1000, 400);
  QApplication::processEvents();
  // The expected rectangles hold for this exact size only, so the test stops if the window did not
  // get it.
  ASSERT_EQ(form_.size(), QSize(1000, 400));
  EXPECT_EQ(form_.lvValidationSettings->geometry(), QRect(0, 0, 616 + 158, 256 + 107));
  // The list takes up all the extra width. The group box moves right by 158, keeps its width of
  // 222 and only gets taller; the buttons move both ways and keep their size.
  EXPECT_EQ(form_.GroupBox1->geometry(), QRect(618 + 158, 0, 222, 256 + 107));
  EXPECT_EQ(form_.btnOK->geometry(), QRect(684 + 158, 262 + 107, 75, 25));
  EXPECT_EQ(form_.btnCancel->geometry(), QRect(765 + 158, 262 + 107, 75, 25));
}

TEST_F(RuleEditorTest, EditOkAssignsTheCopyAndCancelLeavesTheList) {
  struct Case {
    const char* button;
    bool result;
    int32_t type;
  };
  // Cancel has to come first: it must find rule 201 still a warning, which the OK case then turns
  // into Info.
  const Case cases[] = {{"btnCancel", false, rtWarning}, {"btnOK", true, rtInfo}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    WhenModal([&](QDialog& editor) {
      ChangeRuleType(editor, 201, 0);
      Click(editor, c.button);
    });
    // Opens an editor of its own, not form_, and returns once the handler above has clicked the
    // button; the result tells whether it was OK.
    EXPECT_EQ(EditValidationSettings(rules_), c.result);
    EXPECT_EQ(rules_.GetValidationSetting(1)->ReportType, c.type);
    // OK replaces the list's contents; appending the copy would give 8 rules.
    EXPECT_EQ(rules_.GetCount(), 4);
  }
}

}  // namespace
