/*
 * Tests the preferences dialog: how each field of the settings record is turned into a control's
 * state when shown and back again on OK. The form works on its own Settings member, which FormShow
 * loads into the controls and btnOKClick fills from them, so most tests build a form, call
 * FormShow, operate the controls and read form.Settings. The folder picker is replaced by a
 * subclass that returns a prepared answer and records what it was asked. The closing test instead
 * calls VantorixPreferences, which blocks, and steers the dialog from a timer queued beforehand.
 */
#include "app/VXPreferences.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <functional>
#include <string>

#include "AppTestSupport.h"

namespace {

// The dialog with the folder browser answered by the test.
class TTestPreferencesForm : public TPreferencesForm {
 public:
  using TPreferencesForm::TPreferencesForm;

  QString Answer;      // what the browser returns; empty: cancelled
  QString AskedTitle;  // what it was asked
  QString AskedStart;

 protected:
  // Stands in for the blocking folder browser and notes the title and start folder, so the test
  // can tell which of the two buttons asked and from where.
  QString BrowseForFolder(const QString& title, const QString& startFolder) override {
    AskedTitle = title;
    AskedStart = startFolder;
    return Answer;
  }
};

// Gives both folder fields the same value, so one expected text serves for both, and leaves the
// other fields at their defaults.
TVantorixSettings SettingsIn(const std::string& folder) {
  TVantorixSettings settings;
  settings.TemporaryFolder = folder;
  settings.ReportOutputFolder = folder;
  return settings;
}

using PreferencesTest = AppTest;

// One stored number carries both the mode and the count: 0 or less is a single run, 2147483647 is
// endless, and what lies between is a number of runs. The spin box shows 1 and is disabled in the
// two modes that do not use it.
TEST_F(PreferencesTest, RepeatCountMapsToTheModeAndBack) {
  const struct {
    int32_t Stored;
    int Mode;
    int SpinValue;
    bool SpinEnabled;
  } cases[] = {
      {0, TPreferencesForm::RunOnce, 1, false},
      {-4, TPreferencesForm::RunOnce, 1, false},
      {1, TPreferencesForm::RunMultipleTimes, 1, true},
      {5, TPreferencesForm::RunMultipleTimes, 5, true},
      {2147483646, TPreferencesForm::RunMultipleTimes, 2147483646, true},
      {2147483647, TPreferencesForm::RepeatContinuously, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    TVantorixSettings settings = SettingsIn(folder_);
    settings.BatchValidationRepeatCount = c.Stored;
    TPreferencesForm form(settings);
    form.FormShow();
    EXPECT_EQ(form.RadioGroup1Items->checkedId(), c.Mode);
    EXPECT_EQ(form.seRepeatCount->value(), c.SpinValue);
    EXPECT_EQ(form.seRepeatCount->isEnabled(), c.SpinEnabled);
    EXPECT_EQ(form.lbRepeatCount->isEnabled(), c.SpinEnabled);
    form.btnOKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Opening the dialog and pressing OK keeps the stored count, except that a negative one is
    // normalised: -4 comes back as 0.
    EXPECT_EQ(form.Settings.BatchValidationRepeatCount, c.Stored <= 0 ? 0 : c.Stored);
  }
}

TEST_F(PreferencesTest, ChoosingAModeStoresItsCount) {
  const struct {
    int Mode;
    int32_t Stored;
  } cases[] = {
      {TPreferencesForm::RunOnce, 0},
      {TPreferencesForm::RunMultipleTimes, 5},
      {TPreferencesForm::RepeatContinuously, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TVantorixSettings settings = SettingsIn(folder_);
    // The starting count of 3 differs from the three expected results, so a mode that stored
    // nothing would be noticed.
    settings.BatchValidationRepeatCount = 3;
    TPreferencesForm form(settings);
    form.FormShow();
    form.RadioGroup1Items->button(c.Mode)->click();
    EXPECT_EQ(form.seRepeatCount->isEnabled(), c.Mode == TPreferencesForm::RunMultipleTimes);
    // The spin box is enabled in the middle mode alone, so the 5 must turn up there and must not
    // leak into the other two.
    if (form.seRepeatCount->isEnabled()) form.seRepeatCount->setValue(5);
    form.btnOK->click();
    EXPECT_EQ(form.Settings.BatchValidationRepeatCount, c.Stored);
  }
}

// Out-of-range ports move to the nearest limit as soon as they are shown, and OK stores the value
// shown: -5 becomes 1 and 70000 becomes 65535.
TEST_F(PreferencesTest, SpinEditsBringValuesIntoTheirRange) {
  const struct {
    int32_t Port;
    int32_t Shown;
  } cases[] = {{7803, 7803}, {0, 1}, {-5, 1}, {70000, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Port);
    TVantorixSettings settings = SettingsIn(folder_);
    settings.IPExternalControlPort = c.Port;
    TPreferencesForm form(settings);
    form.FormShow();
    EXPECT_EQ(form.sedIPServerPort->value(), c.Shown);
    form.btnOKClick();
    EXPECT_EQ(form.Settings.IPExternalControlPort, c.Shown);
  }

  // A count typed but not yet taken when OK is clicked.
  TVantorixSettings settings = SettingsIn(folder_);
  settings.BatchValidationRepeatCount = 5;
  TPreferencesForm form(settings);
  form.FormShow();
  // Writing into the inner line edit leaves the text pending, as when a user types and goes
  // straight to OK. The pending 0 must be taken and raised to the minimum of 1, instead of the
  // earlier 5 being stored.
  form.seRepeatCount->findChild<QLineEdit*>()->setText("0");
  form.btnOKClick();
  EXPECT_EQ(form.Settings.BatchValidationRepeatCount, 1);
}

TEST_F(PreferencesTest, SwitchesAndTheirControls) {
  TVantorixSettings settings = SettingsIn(folder_);
  settings.EnableIPExternalControl = -1;
  settings.IPExternalControlPort = 9100;
  settings.SeparateXMLReportForEveryFile = -1;
  TPreferencesForm form(settings);
  form.FormShow();
  EXPECT_TRUE(form.cbEnableIPExternalControl->isChecked());
  EXPECT_TRUE(form.sedIPServerPort->isEnabled());
  EXPECT_TRUE(form.lbIPServerPort->isEnabled());
  EXPECT_TRUE(form.cbSeparateXMLReportForEveryFile->isChecked());
  EXPECT_EQ(form.PageControl1->currentWidget(), form.tsGeneral);

  // Clicking the box must disable the port field at once, yet the port itself is kept: 9100 is
  // still in the record after OK.
  form.cbEnableIPExternalControl->click();
  EXPECT_FALSE(form.sedIPServerPort->isEnabled());
  EXPECT_FALSE(form.lbIPServerPort->isEnabled());
  form.cbSeparateXMLReportForEveryFile->click();
  form.btnOKClick();
  EXPECT_EQ(form.Settings.EnableIPExternalControl, 0);
  EXPECT_EQ(form.Settings.IPExternalControlPort, 9100);
  EXPECT_EQ(form.Settings.SeparateXMLReportForEveryFile, 0);

  // Starts from the record the first form produced, where the flag is 0, so one click turns it on.
  TPreferencesForm again(form.Settings);
  again.FormShow();
  again.cbEnableIPExternalControl->click();
  again.btnOKClick();
  EXPECT_EQ(again.Settings.EnableIPExternalControl, -1);  // true is all bits set
}

// An empty folder is replaced by the temporary path, and a separator is added where the stored
// text lacks one but not doubled where it is present. The adjusted text is also what OK stores.
// The folders are not checked for existence here, since "/data/reports" is shown as given.
TEST_F(PreferencesTest, FoldersOpenUsableWithTheirTrailingSeparator) {
  const std::string tmp = GetTmpPath();
  const struct {
    std::string Stored;
    std::string Shown;
  } cases[] = {
      {"", tmp},
      {"/data/reports", "/data/reports/"},
      {"/data/reports/", "/data/reports/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    TPreferencesForm form(SettingsIn(c.Stored));
    form.FormShow();
    EXPECT_EQ(form.edTempDir->text().toStdString(), c.Shown);
    EXPECT_EQ(form.edReportOutputFolder->text().toStdString(), c.Shown);
    form.btnOKClick();
    EXPECT_EQ(form.Settings.TemporaryFolder, c.Shown);
    EXPECT_EQ(form.Settings.ReportOutputFolder, c.Shown);
  }
}

TEST_F(PreferencesTest, APickedFolderGetsItsSeparatorAndItsFreeSpace) {
  TTestPreferencesForm form(SettingsIn("/nowhere/at/all/"));
  form.FormShow();
  EXPECT_EQ(form.lbReportDiskFreeSpace->text(), "Free disk space : Not available");

  // The fixture's folder ends in a separator. It is cut off to give an answer without one, and the
  // dialog has to put it back.
  form.Answer = QString::fromStdString(folder_.substr(0, folder_.size() - 1));
  form.btnReportOutputFolderSelect->click();
  EXPECT_EQ(form.AskedTitle, "Report Output Folder");
  EXPECT_EQ(form.AskedStart, "/nowhere/at/all/");
  EXPECT_EQ(form.edReportOutputFolder->text().toStdString(), folder_);
  EXPECT_TRUE(form.lbReportDiskFreeSpace->text().endsWith("  GB")) << form.lbReportDiskFreeSpace->text().toStdString();

  form.Answer.clear();  // cancelled: nothing changes
  form.btnTempDirSelect->click();
  EXPECT_EQ(form.AskedTitle, "Temporary Folder");
  EXPECT_EQ(form.edTempDir->text(), "/nowhere/at/all/");

  // The root is already its own separator, so it must not turn into "//".
  form.Answer = "/";
  form.btnTempDirSelect->click();
  EXPECT_EQ(form.edTempDir->text(), "/");
}

TEST(FreeDiskSpaceTest, ShowsGibibytesWithTwoDecimalsOrNotAvailable) {
  const struct {
    std::optional<uint64_t> Bytes;
    const char* Text;
  } cases[] = {
      {1536ull << 20, "Free disk space : 1.50  GB"},
      {(1536ull << 20) + 1048575, "Free disk space : 1.50  GB"},  // whole mebibytes only
      {0, "Free disk space : 0.00  GB"},
      {1ull << 50, "Free disk space : 1048576.00  GB"},
      {std::nullopt, "Free disk space : Not available"},
  };
  // The amounts are in units of 1024: 1536 mebibytes divided by 1024 gives 1.50, and 2 to the
  // power of 50 bytes gives 1048576.00. Zero bytes is a real amount and differs from an absent
  // one, which reads as not available.
  for (const auto& c : cases) EXPECT_EQ(FormatFreeDiskSpace(c.Bytes), c.Text);

  // An empty path, a relative one, one starting with two slashes and a folder that does not exist
  // are all answered with the same text.
  for (const char* folder : {"", "relative/folder/", "//server/share/", "/no/such/folder/here/"}) {
    EXPECT_EQ(FreeDiskSpaceText(folder), "Free disk space : Not available") << folder;
  }
  // The free space of the root changes from run to run, so only the fixed parts around the number
  // are compared.
  EXPECT_TRUE(FreeDiskSpaceText("/").starts_with("Free disk space : "));
  EXPECT_TRUE(FreeDiskSpaceText("/").ends_with("  GB"));
}

// Runs `operate` on the modal dialog once it is up.
void OnModalDialog(const std::function<void(TPreferencesForm&)>& operate) {
  // The function is captured by value because the timer fires after this helper has returned. The
  // helper must therefore be called before the call that opens the dialog.
  QTimer::singleShot(0, [operate] {
    auto* form = qobject_cast<TPreferencesForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    operate(*form);
  });
}

TEST_F(PreferencesTest, OnlyOkChangesTheRecord) {
  const struct {
    const char* Way;
    std::function<void(TPreferencesForm&)> Close;
    bool Confirmed;
  } cases[] = {
      {"OK", [](TPreferencesForm& form) { form.btnOK->click(); }, true},
      {"Cancel", [](TPreferencesForm& form) { form.btnCancel->click(); }, false},
      {"Esc",
       [](TPreferencesForm& form) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&form, &escape);
       },
       false},
      {"window closed", [](TPreferencesForm& form) { form.close(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Way);
    const TVantorixSettings before = SettingsIn(folder_);
    // A copy is edited, so that for the cancelled cases the whole record can be compared with the
    // one from before.
    TVantorixSettings settings = before;
    // Capturing the case by reference holds because the modal call below runs this step before the
    // loop moves on.
    OnModalDialog([&c](TPreferencesForm& form) {
      form.RadioGroup1Items->button(TPreferencesForm::RepeatContinuously)->click();
      form.cbEnableIPExternalControl->click();
      c.Close(form);
    });
    EXPECT_EQ(VantorixPreferences(settings), c.Confirmed);
    if (c.Confirmed) {
      EXPECT_EQ(settings.BatchValidationRepeatCount, 2147483647);
      EXPECT_EQ(settings.EnableIPExternalControl, -1);
    } else {
      EXPECT_EQ(settings, before);
    }
  }
}

TEST_F(PreferencesTest, LaidOutAsDesigned) {
  TPreferencesForm form(SettingsIn(folder_));
  EXPECT_EQ(form.windowTitle(), "Preferences");
  EXPECT_EQ(form.size(), QSize(502, 208));
  EXPECT_EQ(form.PageControl1->count(), 3);
  EXPECT_EQ(form.PageControl1->tabText(0), "General");
  EXPECT_EQ(form.PageControl1->tabText(1), "Batch");
  EXPECT_EQ(form.PageControl1->tabText(2), "Remote Control");
  EXPECT_EQ(form.seRepeatCount->minimum(), 1);
  // The maximum is one below 2147483647, so a typed count cannot be mistaken for the value that
  // means endless repeating.
  EXPECT_EQ(form.seRepeatCount->maximum(), 2147483646);
  EXPECT_EQ(form.sedIPServerPort->minimum(), 1);
  EXPECT_EQ(form.sedIPServerPort->maximum(), 65535);
  EXPECT_TRUE(form.edTempDir->isReadOnly());
  EXPECT_TRUE(form.edReportOutputFolder->isReadOnly());
  EXPECT_EQ(form.RadioGroup1Items->button(2)->text(), "Repeat Batch Validation Continuously");
}

}  // namespace
