// The main window's front: its parts and menus, start-up, shutdown,
// enabling rules, caption, page change and option actions.

#include "app/Unit1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include "app/FormControls.h"
#include "app/FormSupport.h"
#include "app/VantorixSocket.h"
#include "engine/VantorixUtils.h"
#include "platform/FileSystem.h"

namespace {

constexpr int kClientWidth = 995;
constexpr int kClientHeight = 752;
constexpr int kBatchPage = 0;
constexpr int kWatchFolderPage = 1;

// When a control of GeneralEnable's table is enabled.
enum class TEnabledWhen { BatchIdle, BatchRunning, WatchIdle, WatchRunning, Idle };

struct TEnableRule {
  const char* Control;
  TEnabledWhen When;
};

constexpr TEnableRule kGeneralEnableRules[] = {
    {"btnAddFile", TEnabledWhen::BatchIdle},
    {"btnRemoveFile", TEnabledWhen::BatchIdle},
    {"btnAddFolder", TEnabledWhen::BatchIdle},
    {"btnAddFolderTree", TEnabledWhen::BatchIdle},
    {"btnNewBatchList", TEnabledWhen::BatchIdle},
    {"btnSaveBatchList", TEnabledWhen::BatchIdle},
    {"btnSaveBatchListAs", TEnabledWhen::BatchIdle},
    {"btnLoadBatchList", TEnabledWhen::BatchIdle},
    {"btnBatchClearReport", TEnabledWhen::BatchIdle},
    {"btnBatchLoadReport", TEnabledWhen::BatchIdle},
    {"AddFileAction", TEnabledWhen::BatchIdle},
    {"AddFolderAction", TEnabledWhen::BatchIdle},
    {"AddFolderTreeAction", TEnabledWhen::BatchIdle},
    {"RemoveFileAction", TEnabledWhen::BatchIdle},
    {"AutoScrollAction", TEnabledWhen::BatchIdle},
    {"NewBatchListAction", TEnabledWhen::BatchIdle},
    {"LoadBatchListAction", TEnabledWhen::BatchIdle},
    {"SaveBatchListAction", TEnabledWhen::BatchIdle},
    {"SaveAsBatchListAction", TEnabledWhen::BatchIdle},
    {"StartValidationAction", TEnabledWhen::BatchIdle},
    {"StopValidationAction", TEnabledWhen::BatchRunning},
    {"btnAddWatchFolder", TEnabledWhen::WatchIdle},
    {"btnRemoveWatchFolder", TEnabledWhen::WatchIdle},
    {"btnNewWatchFoldersList", TEnabledWhen::WatchIdle},
    {"btnLoadWatchFolderList", TEnabledWhen::WatchIdle},
    {"btnSaveWatchFolderList", TEnabledWhen::WatchIdle},
    {"btnSaveAsWatchFolderList", TEnabledWhen::WatchIdle},
    {"btnWatchFolderClearReport", TEnabledWhen::WatchIdle},
    {"btnWatchFolderLoadReport", TEnabledWhen::WatchIdle},
    {"AddWatchFolderAction", TEnabledWhen::WatchIdle},
    {"RemoveWatchFolderAction", TEnabledWhen::WatchIdle},
    {"AutoScrollWFAction", TEnabledWhen::WatchIdle},
    {"NewWatchFolderListAction", TEnabledWhen::WatchIdle},
    {"LoadWatchFolderListAction", TEnabledWhen::WatchIdle},
    {"SaveWatchFolderListAction", TEnabledWhen::WatchIdle},
    {"SaveAsWatchFolderListAction", TEnabledWhen::WatchIdle},
    {"ArmValidationAction", TEnabledWhen::WatchIdle},
    {"DisarmValidationAction", TEnabledWhen::WatchRunning},
    {"ClearReportAction", TEnabledWhen::Idle},
    {"LoadReportAction", TEnabledWhen::Idle},
    {"ExportReportToXMLAction", TEnabledWhen::Idle},
    {"PreferencesAction", TEnabledWhen::Idle},
    {"ModulesAction", TEnabledWhen::Idle},
    {"IncExcExtensionsAction", TEnabledWhen::Idle},
    {"ExitAction", TEnabledWhen::Idle},
};

bool IsEnabledWhen(TEnabledWhen when, int32_t page, bool idle) {
  switch (when) {
    case TEnabledWhen::BatchIdle:
      return page == kBatchPage && idle;
    case TEnabledWhen::BatchRunning:
      return page == kBatchPage && !idle;
    case TEnabledWhen::WatchIdle:
      return page == kWatchFolderPage && idle;
    case TEnabledWhen::WatchRunning:
      return page == kWatchFolderPage && !idle;
    case TEnabledWhen::Idle:
      return idle;
  }
  return false;
}

void SetControlEnabled(QObject* control, bool enabled) {
  if (auto* widget = qobject_cast<QWidget*>(control)) widget->setEnabled(enabled);
  if (auto* action = qobject_cast<QAction*>(control)) action->setEnabled(enabled);
}

// The stored column widths: the batch page's views, the watch-folder
// page's, then the report's.
constexpr int kBatchColumnsAt = 0;
constexpr int kWatchFolderColumnsAt = TListPage::kMediaColumns;
constexpr int kReportColumnsAt =
    kWatchFolderColumnsAt + TWatchFolderPage::kWatchFolderColumns + TListPage::kMediaColumns;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TVantorixForm::TVantorixForm(std::string programFolder, std::unique_ptr<TFormDialogs> dialogs,
                             TVantorixFormTiming timing, TVantorixManagerTiming managerTiming)
    : dialogs_(dialogs ? std::move(dialogs) : std::make_unique<TScreenDialogs>()),
      timing_(timing),
      managerTiming_(managerTiming),
      programFolder_(std::move(programFolder)) {
  setObjectName("VantorixForm");
  setFont(FormFont(11));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);

  pnPreview = new TPreviewArea(timing_.PreviewTimeout, this);
  pnPreview->setObjectName("pnPreview");
  pnPreview->setGeometry(8, 30, 400, 300);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(414, 30, 577, 408);
  // The run controller comes before the pages: their media views show a
  // file's progress against the module count of its run.
  RunControl = new TRunController(*dialogs_, timing_.RunWaitLimit, timing_.RunWaitInterval, this);
  RunControl->setGeometry(8, 333, 400, 102);
  // The pages are built inside the page control, so that their views take
  // the window's font from the start.
  TabSheet1 = new TBatchPage(*dialogs_, RunControl->EnabledModuleCount(), LastAddedFolder, PageControl1);
  PageControl1->addTab(TabSheet1, "Batch");
  TabSheet2 = new TWatchFolderPage(*dialogs_, RunControl->EnabledModuleCount(), LastAddedFolder, PageControl1);
  PageControl1->addTab(TabSheet2, "Watch Folder");
  gbReport = new TReportPanel(this);
  gbReport->setObjectName("gbReport");
  gbReport->setGeometry(8, 438, 980, 307);
  CreateMenus();

  tmBatch = new QTimer(this);
  tmBatch->setObjectName("tmBatch");
  tmBatch->setInterval(static_cast<int>(timing_.PollInterval.count()));
  connect(tmBatch, &QTimer::timeout, this, [this] { tmBatchTimer(); });

  btnTestPreview = new QToolButton(this);
  btnTestPreview->setObjectName("btnTestPreview");
  btnTestPreview->setText("Test Preview");
  btnTestPreview->setGeometry(1, 305, 6, 25);
  btnTestPreview->setVisible(false);
  connect(btnTestPreview, &QToolButton::clicked, pnPreview, [this] { pnPreview->btnTestPreviewClick(); });

  ConnectPage(TabSheet1);
  ConnectPage(TabSheet2);
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) { PageControl1Change(index); });
  StopValidationAction->setEnabled(false);
  DisarmValidationAction->setEnabled(false);
  UpdateCaption();
}

TVantorixForm::~TVantorixForm() {
  tmBatch->stop();
  FreeManager();
}

// The manager thread calls into the preview area (the preview hand-off)
// and the views ask the manager for their rows: the manager goes before the
// window's parts do, and the views forget it first.
void TVantorixForm::FreeManager() {
  TabSheet1->SetManager(nullptr);
  TabSheet2->SetManager(nullptr);
  RunControl->SetManager(nullptr);
  gbReport->SetReport(nullptr);
  Manager.reset();
}

template <class Target, class Result>
QAction* TVantorixForm::AddAction(QMenu* menu, const char* name, const char* caption, Target* target,
                                  Result (Target::*handler)()) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  menu->addAction(action);
  connect(action, &QAction::triggered, target, [target, handler] { (target->*handler)(); });
  return action;
}

void TVantorixForm::CreateMenus() {
  ActionMainMenuBar1 = new QMenuBar(this);
  ActionMainMenuBar1->setObjectName("ActionMainMenuBar1");
  ActionMainMenuBar1->setGeometry(0, 0, kClientWidth, 29);

  QMenu* file = ActionMainMenuBar1->addMenu("&File");
  NewBatchListAction =
      AddAction(file, "NewBatchListAction", "&New Batch List", TabSheet1, &TBatchPage::btnNewBatchListClick);
  LoadBatchListAction =
      AddAction(file, "LoadBatchListAction", "&Load Batch List...", TabSheet1, &TBatchPage::btnLoadBatchListClick);
  SaveBatchListAction =
      AddAction(file, "SaveBatchListAction", "&Save Batch List", TabSheet1, &TBatchPage::btnSaveBatchListClick);
  SaveAsBatchListAction = AddAction(file, "SaveAsBatchListAction", "S&ave As Batch List...", TabSheet1,
                                    &TBatchPage::btnSaveBatchListAsClick);
  file->addSeparator();
  NewWatchFolderListAction = AddAction(file, "NewWatchFolderListAction", "N&ew Watch Folder List", TabSheet2,
                                       &TWatchFolderPage::btnNewWatchFoldersListClick);
  LoadWatchFolderListAction = AddAction(file, "LoadWatchFolderListAction", "L&oad Watch Folder List...", TabSheet2,
                                        &TWatchFolderPage::btnLoadWatchFolderListClick);
  SaveWatchFolderListAction = AddAction(file, "SaveWatchFolderListAction", "Sa&ve Watch Folder List", TabSheet2,
                                        &TWatchFolderPage::btnSaveWatchFolderListClick);
  SaveAsWatchFolderListAction = AddAction(file, "SaveAsWatchFolderListAction", "Save As &Watch Folder List...",
                                          TabSheet2, &TWatchFolderPage::btnSaveAsWatchFolderListClick);
  file->addSeparator();
  ClearReportAction =
      AddAction(file, "ClearReportAction", "&Clear Report", this, &TVantorixForm::dxbarbtnClearReportClick);
  LoadReportAction =
      AddAction(file, "LoadReportAction", "Loa&d Report...", this, &TVantorixForm::dxbarbtnLoadReportClick);
  ExportReportToXMLAction = AddAction(file, "ExportReportToXMLAction", "E&xport Report To XML", this,
                                      &TVantorixForm::dxbarbtnExportReportToXMLClick);
  file->addSeparator();
  ExitAction = AddAction(file, "ExitAction", "Ex&it", this, &TVantorixForm::dxbarbtnExitClick);

  QMenu* batch = ActionMainMenuBar1->addMenu("&Batch");
  AddFileAction = AddAction(batch, "AddFileAction", "&Add File", TabSheet1, &TBatchPage::btnAddFileClick);
  AddFolderAction = AddAction(batch, "AddFolderAction", "A&dd Folder", TabSheet1, &TBatchPage::btnAddFolderClick);
  AddFolderTreeAction =
      AddAction(batch, "AddFolderTreeAction", "Add &Folder Tree", TabSheet1, &TBatchPage::btnAddFolderTreeClick);
  RemoveFileAction = AddAction(batch, "RemoveFileAction", "&Remove File", TabSheet1, &TBatchPage::btnRemoveFileClick);
  batch->addSeparator();
  AutoScrollAction = AddAction(batch, "AutoScrollAction", "A&uto Scroll", this, &TVantorixForm::btnAutoScrollClick);
  batch->addSeparator();
  StartValidationAction = AddAction(batch, "StartValidationAction", "&Start Validation", this,
                                    &TVantorixForm::btnBatchStartValidationClick);
  StopValidationAction =
      AddAction(batch, "StopValidationAction", "S&top Validation", this, &TVantorixForm::btnBatchStopValidationClick);

  QMenu* watch = ActionMainMenuBar1->addMenu("&Watch Folder");
  AddWatchFolderAction = AddAction(watch, "AddWatchFolderAction", "&Add Watch Folder", TabSheet2,
                                   &TWatchFolderPage::btnAddWatchFolderClick);
  RemoveWatchFolderAction = AddAction(watch, "RemoveWatchFolderAction", "&Remove Watch Folder", TabSheet2,
                                      &TWatchFolderPage::btnRemoveWatchFolderClick);
  watch->addSeparator();
  AutoScrollWFAction = AddAction(watch, "AutoScrollWFAction", "A&uto Scroll", this, &TVantorixForm::btnAutoScrollClick);
  watch->addSeparator();
  ArmValidationAction = AddAction(watch, "ArmValidationAction", "Ar&m Validation", this,
                                  &TVantorixForm::btnWatchFolderArmValidationClick);
  DisarmValidationAction = AddAction(watch, "DisarmValidationAction", "&Disarm Validation", this,
                                     &TVantorixForm::btnWatchFolderDisarmValidationClick);

  QMenu* options = ActionMainMenuBar1->addMenu("&Options");
  PreferencesAction =
      AddAction(options, "PreferencesAction", "&Preferences...", this, &TVantorixForm::dxbarbtnPreferencessClick);
  ModulesAction = AddAction(options, "ModulesAction", "&Modules...", this, &TVantorixForm::dxbarbtnModulesClick);
  IncExcExtensionsAction = AddAction(options, "IncExcExtensionsAction", "&Inc/Exc Extensions...", this,
                                     &TVantorixForm::dxbarbtnIncExcExtensionsClick);
}

// The page's signals: the list's caption, the reports, the buttons the
// window serves.
void TVantorixForm::ConnectPage(TListPage* page) {
  connect(page, &TListPage::ListChanged, this, [this] { UpdateCaption(); });
  connect(page, &TListPage::ReportsToClear, this, [this] { ClearReports(); });
  connect(page, &TListPage::ReportViewToEmpty, gbReport, &TReportPanel::EmptyReportView);
  connect(page, &TListPage::MediaFileChosen, gbReport, &TReportPanel::lvBatchMediaListChange);
  connect(page, &TListPage::MediaViewClicked, gbReport, &TReportPanel::lvBatchMediaListClick);
  connect(page, &TListPage::AutoScrollClicked, this, [this] { btnAutoScrollClick(); });
  const bool batch = page == TabSheet1;
  connect(page, &TListPage::ClearReportClicked, this,
          [this, batch] { batch ? btnBatchClearReportClick() : btnWatchFolderClearReportClick(); });
  connect(page, &TListPage::LoadReportClicked, this,
          [this, batch] { batch ? btnBatchLoadReportClick() : btnWatchFolderLoadReportClick(); });
  connect(page, &TListPage::StartClicked, this,
          [this, batch] { batch ? btnBatchStartValidationClick() : btnWatchFolderArmValidationClick(); });
  connect(page, &TListPage::StopClicked, this,
          [this, batch] { batch ? btnBatchStopValidationClick() : btnWatchFolderDisarmValidationClick(); });
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void TVantorixForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TVantorixForm::FormShow() {
  FormGuard("FormShow", [&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    dialogs_->ShowSplash();
    ServerSocket1 = std::make_unique<TVantorixGreetingServer>();
    Settings.TemporaryFolder = GetTmpPath();
    Settings.ReportOutputFolder = GetTmpPath();
    Settings.BatchValidationRepeatCount = 0;
    Settings.EnableIPExternalControl = 0;
    Settings.IPExternalControlPort = kDefaultIPExternalControlPort;
    Settings.SeparateXMLReportForEveryFile = 0;
    ProgramFolder = IncludeTrailingSlash(programFolder_);
    // The first start of a new user writes the defaults of every module (as
    // the manager loads them) and of the program: one transaction for all.
    TRegistryTransaction startDefaults(TRegistryStore::CurrentUser());
    // Grid lines are part of the views' report style.
    Manager = std::make_unique<TVantorixManager>(ProgramFolder, managerTiming_);
    TabSheet1->SetManager(Manager.get());
    TabSheet2->SetManager(Manager.get());
    RunControl->SetManager(Manager.get());
    gbReport->SetReport(Manager.get());
    const HRESULT registered =
        Manager->SetConstructPreviewWindowsFunction([preview = pnPreview](int32_t count, IVideoWindow** windows) {
          return preview->ConstructPreviewWindowsThrd(count, windows);
        });
    if (FAILED(registered)) WriteFormLine("FormShow", "cannot call SetConstructPreviewWindowsFunction.");
    TabSheet1->ForgetListFile();
    IncludeExcludeSettings = std::make_unique<TIncludeExcludeExtensionsSettings>();
    if (FAILED(LoadRegistry())) WriteFormLine("FormShow", "failed to load the settings from registry.");
    startDefaults.Commit();
    UpdateCaption();
    GeneralEnable(ActivePageIndex(), true);
    TabSheet1->AcceptDrops(true);
    ApplyIncludeExcludeExtensions();
    ActivateExternalIPControl();
    tmBatch->start();
  });
}

void TVantorixForm::closeEvent(QCloseEvent* event) {
  if (closed_ || !shown_) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// Asks about the list of the page in front: the batch list, or the
// watch-folder list whose edits would otherwise be lost unasked. The
// window closes only when the list was saved, was not to be saved, or
// needs no question.
bool TVantorixForm::FormCloseQuery() {
  return FormGuard("FormCloseQuery", false, [&] {
    TListPage* page = ActivePage();
    return page->OfferToSaveList(page->Kind().SaveQuestion, true);
  });
}

void TVantorixForm::FormClose() {
  FormGuard("FormClose", [&] {
    closed_ = true;
    DeactivateExternalIPControl();
    TabSheet1->AcceptDrops(false);
    if (TabSheet1->StopEnabled()) btnBatchStopValidationClick();
    tmBatch->stop();
    if (Manager) Manager->EjectLogFile();
    if (FAILED(SaveRegistry())) WriteFormLine("FormClose", "failed to save the settings in registry.");
    if (Manager && Manager->GetEnabled()) {
      Manager->SetEnabled(0);
      if (!WaitUntil([this] { return !Manager->GetEnabled(); }, timing_.CloseDisableLimit,
                     std::chrono::milliseconds(1))) {
        WriteFormLine("FormClose", "VantorixManager disable timeout.");
      }
    }
    FreeManager();
    ServerSocket1.reset();
    IncludeExcludeSettings.reset();
    CoUninitialize();
  });
}

// ---------------------------------------------------------------------------
// Settings storage

TVantorixFormState TVantorixForm::CurrentFormState() const {
  TVantorixFormState state;
  state.Top = y();
  state.Left = x();
  state.Width = width();
  state.Height = height();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    state.ScreenWidth = screen->geometry().width();
    state.ScreenHeight = screen->geometry().height();
  }
  int32_t* widths = state.ColumnWidths.data();
  TabSheet1->ReadColumnWidths(widths + kBatchColumnsAt);
  TabSheet2->ReadColumnWidths(widths + kWatchFolderColumnsAt);
  gbReport->ReadColumnWidths(widths + kReportColumnsAt);
  state.LastMediaAddLocation = TabSheet1->LastMediaAddLocation();
  state.LastAddedFolder = LastAddedFolder;
  state.ActivePageIndex = ActivePageIndex();
  return state;
}

void TVantorixForm::ApplyFormState(const TVantorixFormState& state) {
  move(state.Left, state.Top);
  const int32_t* widths = state.ColumnWidths.data();
  TabSheet1->ApplyColumnWidths(widths + kBatchColumnsAt);
  TabSheet2->ApplyColumnWidths(widths + kWatchFolderColumnsAt);
  gbReport->ApplyColumnWidths(widths + kReportColumnsAt);
  TabSheet1->SetLastMediaAddLocation(state.LastMediaAddLocation);
  LastAddedFolder = state.LastAddedFolder;
  ShowPage(state.ActivePageIndex);
}

HRESULT TVantorixForm::LoadRegistry() {
  TVantorixFormState state = CurrentFormState();
  TVantorixSettingsStorage storage(Settings, state, Manager.get(), IncludeExcludeSettings.get());
  const HRESULT result = storage.LoadRegistry();
  ApplyFormState(state);
  return result;
}

HRESULT TVantorixForm::SaveRegistry() {
  TVantorixFormState state = CurrentFormState();
  return TVantorixSettingsStorage(Settings, state, Manager.get(), IncludeExcludeSettings.get()).SaveRegistry();
}

// ---------------------------------------------------------------------------
// Enabling, caption, keys, pages

void TVantorixForm::GeneralEnable(int32_t page, bool idle) {
  FormGuard("GeneralEnable", [&] {
    for (const TEnableRule& rule : kGeneralEnableRules) {
      SetControlEnabled(findChild<QObject*>(rule.Control), IsEnabledWhen(rule.When, page, idle));
    }
  });
}

HRESULT TVantorixForm::UpdateCaption() {
  return FormGuard("UpdateCaption", E_FAIL, [&] {
    const TListPage* page = ActivePage();
    std::string caption = "Vantorix " + page->ListFileName();
    if (page->ListModified()) caption += " * ";
    setWindowTitle(QString::fromStdString(caption));
    return S_OK;
  });
}

int32_t TVantorixForm::ActivePageIndex() const { return pageShown_; }

TListPage* TVantorixForm::ActivePage() const {
  return ActivePageIndex() == kBatchPage ? static_cast<TListPage*>(TabSheet1) : TabSheet2;
}

bool TVantorixForm::ValidationRunning() const { return ActivePage()->Running(); }

void TVantorixForm::ShowPage(int32_t page) {
  pageShown_ = std::clamp(page, kBatchPage, kWatchFolderPage);
  const QSignalBlocker blocker(PageControl1);
  PageControl1->setCurrentIndex(pageShown_);
}

// The page control has already changed its page: it goes back while the
// change is decided, and on to the new page only when it is allowed.
void TVantorixForm::PageControl1Change(int index) {
  if (index == pageShown_) return;
  ShowPage(pageShown_);
  if (PageControl1Changing()) ShowPage(index);
}

bool TVantorixForm::PageControl1Changing() {
  return FormGuard("PageControl1Changing", false, [&] {
    if (ValidationRunning()) return false;
    if (ActivePageIndex() == kBatchPage) {
      if (Manager->GetBatchListCount() > 0 || TabSheet1->ListModified()) {
        if (dialogs_->Ask(this, "This operation will eject your batch list. Do you want to proceed?") != TAnswer::Yes) {
          return false;
        }
      }
      if (!TabSheet1->btnNewBatchListClick()) return false;
      GeneralEnable(kWatchFolderPage, true);
    } else {
      if (Manager->GetWatchFoldersCount() != 0 || TabSheet2->ListModified()) {
        if (dialogs_->Ask(this, "This operation will eject your watch folder list. Do you want to proceed?") !=
            TAnswer::Yes) {
          return false;
        }
      }
      if (!TabSheet2->btnNewWatchFoldersListClick()) return false;
      GeneralEnable(kBatchPage, true);
    }
    ForgetListFiles();
    return true;
  });
}

void TVantorixForm::ForgetListFiles() {
  TabSheet1->ForgetListFile();
  TabSheet2->ForgetListFile();
  UpdateCaption();
}

// ---------------------------------------------------------------------------
// Options

HRESULT TVantorixForm::ApplyIncludeExcludeExtensions() {
  return FormGuard("ApplyIncludeExcludeExtensions", E_FAIL, [&] {
    Manager->ClearIncludeExtensionListItems();
    Manager->ClearExcludeExtensionListItems();
    Manager->SetIncludeExtensionsEnabled(IncludeExcludeSettings->IncludeEnabled);
    Manager->SetExcludeExtensionsEnabled(IncludeExcludeSettings->ExcludeEnabled);
    for (const std::string& extension : IncludeExcludeSettings->IncludeList)
      Manager->AddIncludeExtensionListItem(extension);
    for (const std::string& extension : IncludeExcludeSettings->ExcludeList)
      Manager->AddExcludeExtensionListItem(extension);
    return S_OK;
  });
}

HRESULT TVantorixForm::ActivateExternalIPControl() {
  return ServerSocket1 ? ServerSocket1->ActivateExternalIPControl(Settings) : S_OK;
}

HRESULT TVantorixForm::DeactivateExternalIPControl() {
  return ServerSocket1 ? ServerSocket1->DeactivateExternalIPControl() : S_OK;
}

void TVantorixForm::dxbarbtnPreferencessClick() {
  FormGuard("dxBarButton13Click", [&] {
    const TVantorixSettings before = Settings;
    if (!dialogs_->EditPreferences(this, Settings)) return;
    SaveRegistry();
    if (Settings.EnableIPExternalControl != before.EnableIPExternalControl ||
        Settings.IPExternalControlPort != before.IPExternalControlPort) {
      DeactivateExternalIPControl();
      ActivateExternalIPControl();
    }
  });
}

void TVantorixForm::dxbarbtnModulesClick() {
  FormGuard("dxBarButton14Click", [&] {
    dialogs_->ShowModules(this, Manager.get());
    SaveRegistry();
  });
}

void TVantorixForm::dxbarbtnIncExcExtensionsClick() {
  FormGuard("dxbarbtnIncExcExtensionsClick", [&] {
    if (dialogs_->EditIncludeExcludeExtensions(this, *IncludeExcludeSettings)) ApplyIncludeExcludeExtensions();
  });
}

void TVantorixForm::dxbarbtnExitClick() {
  FormGuard("dxbarbtnExitClick", [&] { close(); });
}
