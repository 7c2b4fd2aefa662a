// The setup dialog, its handlers called as its events would call them.

#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "modules/frame/SetupForm.h"

namespace {

// Checks how the setup dialog moves timeouts between its fields and its spin boxes, and how its
// rule editor reaches a rule list. A test calls FormShow to fill the boxes from the fields, then
// clicks a button: OK writes the boxes back, Cancel leaves the fields alone. The form starts with
// a load and an unload timeout outside the boxes' range, so a value that was clamped can be told
// from one that was kept.
class SetupFormTest : public testing::Test {
 protected:
  void SetUp() override {
    form_.LoadTimeout = 50;
    form_.UnloadTimeout = 700000;
    // Neither value has a spin box checked here; OK must leave both as they are.
    form_.PlayTimeout = 7;
    form_.StopTimeout = 8;
  }

  TSetupFrm form_{nullptr, "Subrex Setup"};
};

TEST_F(SetupFormTest, ShowsTheModulesCaptionAndTheTimeoutControls) {
  EXPECT_EQ(form_.windowTitle(), "Subrex Setup");
  EXPECT_EQ(form_.size(), QSize(290, 142));
  // Equal limits keep the user from resizing the dialog.
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize());
  const std::pair<QLabel*, const char*> labels[] = {{form_.lbLoadTimeout, "Load Timeout"},
                                                    {form_.lbSec1, "ms"},
                                                    {form_.lbUnloadTimeout, "Unload Timeout"},
                                                    {form_.lbSec2, "ms"}};
  for (const auto& [label, text] : labels) EXPECT_EQ(label->text(), text);
  for (QSpinBox* box : {form_.seLoadTimeout, form_.seUnloadTimeout}) {
    EXPECT_EQ(box->minimum(), 100);
    EXPECT_EQ(box->maximum(), 600000);
  }
  const std::pair<QPushButton*, const char*> buttons[] = {
      {form_.btnAdvanced, "Advanced"}, {form_.btnOK, "OK"}, {form_.btnCancel, "Cancel"}};
  for (const auto& [button, text] : buttons) EXPECT_EQ(button->text(), text);
}

TEST_F(SetupFormTest, OkStoresTheShownValuesAndLeavesPlayAndStop) {
  form_.FormShow();
  EXPECT_EQ(form_.seLoadTimeout->value(), 100);
  EXPECT_EQ(form_.seUnloadTimeout->value(), 600000);
  form_.seUnloadTimeout->setValue(2500);
  form_.btnOK->click();
  EXPECT_EQ(form_.result(), QDialog::Accepted);
  // Nobody edited this box: OK stores the shown 100 over the field's 50.
  EXPECT_EQ(form_.LoadTimeout, 100);
  EXPECT_EQ(form_.UnloadTimeout, 2500);
  EXPECT_EQ(form_.PlayTimeout, 7);
  EXPECT_EQ(form_.StopTimeout, 8);
}

TEST_F(SetupFormTest, CancelKeepsTheFields) {
  form_.FormShow();
  form_.seLoadTimeout->setValue(3000);
  form_.btnCancel->click();
  EXPECT_EQ(form_.result(), QDialog::Rejected);
  EXPECT_EQ(form_.LoadTimeout, 50);
  EXPECT_EQ(form_.UnloadTimeout, 700000);
}

TEST_F(SetupFormTest, AdvancedEditsTheRuleListItself) {
  TValidationSettingList rules;
  rules.AddItem({201, "Rule", rtInfo, -1, "Description", -1, -1});
  form_.ValidationSettings = &rules;
  // Set up before the click, which returns only when the editor has closed.
  WhenModal([](QDialog& editor) {
    ChangeRuleType(editor, 201, 2);
    Click(editor, "btnOK");
  });
  form_.btnAdvanced->click();
  // The setup dialog's own OK was never clicked, so the editor's OK alone changes the list.
  EXPECT_EQ(rules.GetValidationSetting(0)->ReportType, rtError);
}

}  // namespace
