/*
 * Drives the dialog that edits the include and exclude extension lists, by clicking its real
 * buttons and comparing the table rows with the settings record behind them. The tests cover the
 * dot put in front of typed extensions, adding and removing entries, the mode that decides which
 * list can be edited, and which ways of closing hand the edits back. Where a test builds the form
 * itself, it fills Settings first and then calls FormShow, which brings the controls in line with
 * the record. The last behaviour test goes through EditIncludeExcludeExtension and works on the
 * modal dialog from a queued timer call.
 */
#include "app/VXIncludeExcludeExtensions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "AppTestSupport.h"

namespace {

// The dialog with the input box answered by the test, one answer per Add.
class TTestExtensionsForm : public TIncludeExcludeExtensionsForm {
 public:
  using TIncludeExcludeExtensionsForm::TIncludeExcludeExtensionsForm;

  // Must hold one entry for each Add click that reaches the input box, because front() on an empty
  // deque is undefined.
  std::deque<QString> Answers;

 protected:
  QString AskExtension() override {
    const QString answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

// Reads column 0 of each row and dereferences the item there, so it needs tables whose rows all
// have an item in that column.
std::vector<std::string> Rows(const QTableWidget* view) {
  std::vector<std::string> rows;
  for (int row = 0; row < view->rowCount(); ++row) rows.push_back(view->item(row, 0)->text().toStdString());
  return rows;
}

// The typed text is neither trimmed nor changed in case, and only its first character counts: "
// mov " starts with a blank, so it becomes ". mov ", while "..x" already starts with a dot and
// stays as it is.
TEST(ExtensionWithDotTest, PrefixesADotUnlessThereIsOne) {
  const struct {
    const char* Typed;
    const char* Stored;
  } cases[] = {
      {"mov", ".mov"}, {".mov", ".mov"}, {"MOV", ".MOV"}, {"  ", ".  "}, {" mov ", ". mov "}, {"..x", "..x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionWithDot(c.Typed), c.Stored) << c.Typed;
}

using IncludeExcludeTest = AppTest;

TEST_F(IncludeExcludeTest, AddAndRemoveKeepViewAndListInStep) {
  TTestExtensionsForm form;
  // Include mode has to be on before FormShow, because the include buttons are disabled in the
  // other modes and click() does nothing on a disabled button.
  form.Settings.IncludeEnabled = -1;
  form.FormShow();
  form.Answers = {"mov", ".mov", "", "MOV"};  // "" is a cancelled input box
  // Four clicks give three entries: the cancelled one adds nothing, "mov" and ".mov" both end as
  // ".mov" and are both kept, and ".MOV" counts as a different text.
  for (int i = 0; i < 4; ++i) form.btnAddInc->click();
  const std::vector<std::string> added = {".mov", ".mov", ".MOV"};
  EXPECT_EQ(form.Settings.IncludeList, added);
  EXPECT_EQ(Rows(form.lvExtensionIncludeList), added);
  EXPECT_TRUE(form.Settings.ExcludeList.empty());

  // Row 1 is the second ".mov", so one of the two equal entries has to survive the removal.
  form.lvExtensionIncludeList->selectRow(1);
  form.btnRemoveInc->click();
  EXPECT_EQ(form.Settings.IncludeList, (std::vector<std::string>{".mov", ".MOV"}));
  EXPECT_EQ(Rows(form.lvExtensionIncludeList), form.Settings.IncludeList);

  // Nothing selected: nothing removed.
  form.lvExtensionIncludeList->clearSelection();
  form.btnRemoveInc->click();
  EXPECT_EQ(form.Settings.IncludeList.size(), 2u);

  // The mode is switched first so that the exclude buttons become usable.
  form.RadioGroup1Items->button(TIncludeExcludeExtensionsForm::ExcludeMode)->click();
  form.Answers = {"tmp"};
  form.btnAddExc->click();
  EXPECT_EQ(form.Settings.ExcludeList, std::vector<std::string>{".tmp"});
  EXPECT_EQ(Rows(form.lvExtensionExcludeList), form.Settings.ExcludeList);
}

// Each case gives the two stored flags, the mode shown for them, a mode the user then picks (-1
// for none) and the flags expected after OK. At most one flag is set after OK: with both stored as
// -1, include mode is shown and the exclude flag comes back as 0.
TEST_F(IncludeExcludeTest, TheModeDecidesWhichListIsUsableAndWhichFlagIsSet) {
  const struct {
    const char* What;
    int32_t Include;
    int32_t Exclude;
    int ShownMode;
    int ChosenMode;
    int32_t IncludeAfterOk;
    int32_t ExcludeAfterOk;
  } cases[] = {
      {"include", -1, 0, TIncludeExcludeExtensionsForm::IncludeMode, -1, -1, 0},
      {"exclude", 0, -1, TIncludeExcludeExtensionsForm::ExcludeMode, -1, 0, -1},
      {"neither", 0, 0, TIncludeExcludeExtensionsForm::AllFilesMode, -1, 0, 0},
      {"both: include shown and kept alone", -1, -1, TIncludeExcludeExtensionsForm::IncludeMode, -1, -1, 0},
      {"all files chosen clears both", -1, 0, TIncludeExcludeExtensionsForm::IncludeMode,
       TIncludeExcludeExtensionsForm::AllFilesMode, 0, 0},
      {"exclude chosen", -1, 0, TIncludeExcludeExtensionsForm::IncludeMode,
       TIncludeExcludeExtensionsForm::ExcludeMode, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TIncludeExcludeExtensionsForm form;
    form.Settings = {c.Include, {".mov", ".mp4"}, c.Exclude, {".tmp"}};
    form.FormShow();
    EXPECT_EQ(form.RadioGroup1Items->checkedId(), c.ShownMode);
    EXPECT_EQ(Rows(form.lvExtensionIncludeList), form.Settings.IncludeList);
    EXPECT_EQ(Rows(form.lvExtensionExcludeList), form.Settings.ExcludeList);
    if (c.ChosenMode >= 0) form.RadioGroup1Items->button(c.ChosenMode)->click();
    // Read after the optional click, so the enabled checks below hold for the mode in force when
    // OK is pressed.
    const int mode = form.RadioGroup1Items->checkedId();
    const auto expectEnabled = [](std::initializer_list<QWidget*> controls, bool enabled) {
      for (QWidget* control : controls) EXPECT_EQ(control->isEnabled(), enabled) << control->objectName().toStdString();
    };
    expectEnabled({form.lvExtensionIncludeList, form.btnAddInc, form.btnRemoveInc},
                  mode == TIncludeExcludeExtensionsForm::IncludeMode);
    expectEnabled({form.lvExtensionExcludeList, form.btnAddExc, form.btnRemoveExc},
                  mode == TIncludeExcludeExtensionsForm::ExcludeMode);
    form.btnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Settings.IncludeEnabled, c.IncludeAfterOk);
    EXPECT_EQ(form.Settings.ExcludeEnabled, c.ExcludeAfterOk);
    // The lists outlive a mode that does not use them.
    EXPECT_EQ(form.Settings.IncludeList, (std::vector<std::string>{".mov", ".mp4"}));
    EXPECT_EQ(form.Settings.ExcludeList, std::vector<std::string>{".tmp"});
  }
}

TEST_F(IncludeExcludeTest, OnlyOkHandsTheResultBack) {
  const struct {
    const char* Way;
    std::function<void(TIncludeExcludeExtensionsForm&)> Close;
    bool Confirmed;
  } cases[] = {
      {"OK", [](TIncludeExcludeExtensionsForm& form) { form.btnOK->click(); }, true},
      {"Cancel", [](TIncludeExcludeExtensionsForm& form) { form.btnCancel->click(); }, false},
      {"window closed", [](TIncludeExcludeExtensionsForm& form) { form.close(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Way);
    // Starts in exclude mode, so that both the change of mode and the removed entry show up in the
    // result.
    const TIncludeExcludeExtensionsSettings before = {0, {".mov", ".mp4"}, -1, {".tmp"}};
    TIncludeExcludeExtensionsSettings settings = before;
    // Queued before the dialog opens, because the call below blocks until it closes; the zero
    // timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&c] {
      auto* form = qobject_cast<TIncludeExcludeExtensionsForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      // The same edits are made whichever way the dialog is closed: include mode is chosen and row
      // 0, ".mov", is removed. After OK only ".mp4" is left, and after the other two ways the
      // record must equal the earlier one.
      form->RadioGroup1Items->button(TIncludeExcludeExtensionsForm::IncludeMode)->click();
      form->lvExtensionIncludeList->selectRow(0);
      form->btnRemoveInc->click();
      c.Close(*form);
    });
    EXPECT_EQ(EditIncludeExcludeExtension(settings), c.Confirmed);
    if (c.Confirmed) {
      EXPECT_EQ(settings.IncludeEnabled, -1);
      EXPECT_EQ(settings.ExcludeEnabled, 0);
      EXPECT_EQ(settings.IncludeList, std::vector<std::string>{".mp4"});
      EXPECT_EQ(settings.ExcludeList, before.ExcludeList);
    } else {
      EXPECT_EQ(settings.IncludeEnabled, before.IncludeEnabled);
      EXPECT_EQ(settings.ExcludeEnabled, before.ExcludeEnabled);
      EXPECT_EQ(settings.IncludeList, before.IncludeList);
      EXPECT_EQ(settings.ExcludeList, before.ExcludeList);
    }
  }
}

TEST_F(IncludeExcludeTest, LaidOutAsDesigned) {
  // FormShow is not called here, so these are the values the constructor leaves: all files mode,
  // with the include list disabled.
  TIncludeExcludeExtensionsForm form;
  EXPECT_EQ(form.windowTitle(), "Include/Exclude File Extensions Properties");
  EXPECT_EQ(form.size(), QSize(328, 391));
  EXPECT_EQ(form.RadioGroup1->title(), "Include/Exclude File Extensions Mode");
  EXPECT_EQ(form.RadioGroup1Items->checkedId(), TIncludeExcludeExtensionsForm::AllFilesMode);
  EXPECT_EQ(form.RadioGroup1Items->button(1)->text(), "Enable Extension Include List");
  EXPECT_EQ(form.lvExtensionIncludeList->horizontalHeaderItem(0)->text(), "Extension");
  EXPECT_EQ(form.lvExtensionIncludeList->columnWidth(0), 140);
  EXPECT_FALSE(form.lvExtensionIncludeList->isEnabled());
  EXPECT_EQ(form.lvExtensionIncludeList->editTriggers(), QAbstractItemView::NoEditTriggers);
}

}  // namespace
