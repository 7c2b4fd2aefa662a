// The main window's controls, start-up, shutdown, enabling rules, caption,
// keys, page change and option actions.

#include "app/Unit1.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <span>

#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "app/VantorixSocket.h"
#include "app/ViewColumns.h"
#include "common/DialogSupport.h"
#include "engine/VantorixUtils.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

constexpr int kClientWidth = 995;
constexpr int kClientHeight = 752;
constexpr int kSpeedButtonSize = 25;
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

QFont FormFont(int pixelSize, bool bold = false) {
  QFont font("Tahoma");
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

QGroupBox* AddGroupBox(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->setGeometry(place);
  return box;
}

// A live label filling its group box: centred, bold, grey.
QLabel* AddLiveLabel(QGroupBox* box, const char* name, const char* text) {
  auto* label = new QLabel(text, box);
  label->setObjectName(name);
  label->setGeometry(2, 14, box->width() - 4, box->height() - 16);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(FormFont(13, true));
  label->setStyleSheet("color: grey; background: transparent;");
  return label;
}

QPushButton* AddRunButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(x, y, 125, 25);
  return button;
}

QTableView* AddVirtualListView(QWidget* parent, const char* name, QRect place, QAbstractItemModel* model,
                               const QList<int>& widths) {
  auto* view = new QTableView(parent);
  view->setObjectName(name);
  view->setGeometry(place);
  view->setModel(model);
  UseReportStyle(view);
  view->verticalHeader()->setDefaultSectionSize(17);
  for (int column = 0; column < widths.size(); ++column) view->setColumnWidth(column, widths[column]);
  return view;
}

// The columns of the four views in the order of the stored widths.
constexpr int kMediaColumns = 6;
constexpr int kWatchFolderColumns = 2;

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

  BatchMediaModel = new TMediaListModel(EnabledModuleCount, this);
  WatchFolderMediaModel = new TMediaListModel(EnabledModuleCount, this);
  WatchFolderModel = new TWatchFolderListModel(this);

  pnPreview = new TPreviewArea(timing_.PreviewTimeout, this);
  pnPreview->setObjectName("pnPreview");
  pnPreview->setGeometry(8, 30, 400, 300);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(414, 30, 577, 408);
  CreateBatchPage();
  CreateWatchFolderPage();
  CreateLiveLabels();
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

  ConnectViews();
  btnBatchStopValidation->setEnabled(false);
  btnWatchFolderDisarmValidation->setEnabled(false);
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
  for (TVirtualListModel* model :
       std::initializer_list<TVirtualListModel*>{BatchMediaModel, WatchFolderMediaModel, WatchFolderModel}) {
    model->SetManager(nullptr);
  }
  gbReport->SetReport(nullptr);
  Manager.reset();
}

template <class Result>
QAction* TVantorixForm::AddAction(QMenu* menu, const char* name, const char* caption,
                                  Result (TVantorixForm::*handler)()) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  menu->addAction(action);
  connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  return action;
}

void TVantorixForm::CreateMenus() {
  ActionMainMenuBar1 = new QMenuBar(this);
  ActionMainMenuBar1->setObjectName("ActionMainMenuBar1");
  ActionMainMenuBar1->setGeometry(0, 0, kClientWidth, 29);

  QMenu* file = ActionMainMenuBar1->addMenu("&File");
  NewBatchListAction = AddAction(file, "NewBatchListAction", "&New Batch List", &TVantorixForm::btnNewBatchListClick);
  LoadBatchListAction =
      AddAction(file, "LoadBatchListAction", "&Load Batch List...", &TVantorixForm::btnLoadBatchListClick);
  SaveBatchListAction =
      AddAction(file, "SaveBatchListAction", "&Save Batch List", &TVantorixForm::btnSaveBatchListClick);
  SaveAsBatchListAction =
      AddAction(file, "SaveAsBatchListAction", "S&ave As Batch List...", &TVantorixForm::btnSaveBatchListAsClick);
  file->addSeparator();
  NewWatchFolderListAction = AddAction(file, "NewWatchFolderListAction", "N&ew Watch Folder List",
                                       &TVantorixForm::btnNewWatchFoldersListClick);
  LoadWatchFolderListAction = AddAction(file, "LoadWatchFolderListAction", "L&oad Watch Folder List...",
                                        &TVantorixForm::btnLoadWatchFolderListClick);
  SaveWatchFolderListAction = AddAction(file, "SaveWatchFolderListAction", "Sa&ve Watch Folder List",
                                        &TVantorixForm::btnSaveWatchFolderListClick);
  SaveAsWatchFolderListAction = AddAction(file, "SaveAsWatchFolderListAction", "Save As &Watch Folder List...",
                                          &TVantorixForm::btnSaveAsWatchFolderListClick);
  file->addSeparator();
  ClearReportAction = AddAction(file, "ClearReportAction", "&Clear Report", &TVantorixForm::dxbarbtnClearReportClick);
  LoadReportAction = AddAction(file, "LoadReportAction", "Loa&d Report...", &TVantorixForm::dxbarbtnLoadReportClick);
  ExportReportToXMLAction = AddAction(file, "ExportReportToXMLAction", "E&xport Report To XML",
                                      &TVantorixForm::dxbarbtnExportReportToXMLClick);
  file->addSeparator();
  ExitAction = AddAction(file, "ExitAction", "Ex&it", &TVantorixForm::dxbarbtnExitClick);

  QMenu* batch = ActionMainMenuBar1->addMenu("&Batch");
  AddFileAction = AddAction(batch, "AddFileAction", "&Add File", &TVantorixForm::btnAddFileClick);
  AddFolderAction = AddAction(batch, "AddFolderAction", "A&dd Folder", &TVantorixForm::btnAddFolderClick);
  AddFolderTreeAction =
      AddAction(batch, "AddFolderTreeAction", "Add &Folder Tree", &TVantorixForm::btnAddFolderTreeClick);
  RemoveFileAction = AddAction(batch, "RemoveFileAction", "&Remove File", &TVantorixForm::btnRemoveFileClick);
  batch->addSeparator();
  AutoScrollAction = AddAction(batch, "AutoScrollAction", "A&uto Scroll", &TVantorixForm::btnAutoScrollClick);
  batch->addSeparator();
  StartValidationAction =
      AddAction(batch, "StartValidationAction", "&Start Validation", &TVantorixForm::btnBatchStartValidationClick);
  StopValidationAction =
      AddAction(batch, "StopValidationAction", "S&top Validation", &TVantorixForm::btnBatchStopValidationClick);

  QMenu* watch = ActionMainMenuBar1->addMenu("&Watch Folder");
  AddWatchFolderAction =
      AddAction(watch, "AddWatchFolderAction", "&Add Watch Folder", &TVantorixForm::btnAddWatchFolderClick);
  RemoveWatchFolderAction =
      AddAction(watch, "RemoveWatchFolderAction", "&Remove Watch Folder", &TVantorixForm::btnRemoveWatchFolderClick);
  watch->addSeparator();
  AutoScrollWFAction = AddAction(watch, "AutoScrollWFAction", "A&uto Scroll", &TVantorixForm::btnAutoScrollClick);
  watch->addSeparator();
  ArmValidationAction =
      AddAction(watch, "ArmValidationAction", "Ar&m Validation", &TVantorixForm::btnWatchFolderArmValidationClick);
  DisarmValidationAction = AddAction(watch, "DisarmValidationAction", "&Disarm Validation",
                                     &TVantorixForm::btnWatchFolderDisarmValidationClick);

  QMenu* options = ActionMainMenuBar1->addMenu("&Options");
  PreferencesAction =
      AddAction(options, "PreferencesAction", "&Preferences...", &TVantorixForm::dxbarbtnPreferencessClick);
  ModulesAction = AddAction(options, "ModulesAction", "&Modules...", &TVantorixForm::dxbarbtnModulesClick);
  IncExcExtensionsAction = AddAction(options, "IncExcExtensionsAction", "&Inc/Exc Extensions...",
                                     &TVantorixForm::dxbarbtnIncExcExtensionsClick);
}

void TVantorixForm::CreateLiveLabels() {
  gbPosition = AddGroupBox(this, "gbPosition", "Position", {8, 333, 132, 50});
  gbDuration = AddGroupBox(this, "gbDuration", "Duration", {142, 333, 132, 50});
  gbProgress = AddGroupBox(this, "gbProgress", "Progress", {276, 333, 132, 50});
  gbValidationTime = AddGroupBox(this, "gbValidationTime", "Validation Time", {8, 385, 132, 50});
  gbListTime = AddGroupBox(this, "gbListTime", "List Time", {142, 385, 132, 50});
  gbSpeed = AddGroupBox(this, "gbSpeed", "Speed", {276, 385, 132, 50});
  lbPosition = AddLiveLabel(gbPosition, "lbPosition", "00:00:00.00");
  lbDuration = AddLiveLabel(gbDuration, "lbDuration", "00:00:00.00");
  lbProgress = AddLiveLabel(gbProgress, "lbProgress", "00.00 %");
  lbValidationTime = AddLiveLabel(gbValidationTime, "lbValidationTime", "00:00:00.00");
  lbListTime = AddLiveLabel(gbListTime, "lbListTime", "00:00:00.00");
  lbSpeed = AddLiveLabel(gbSpeed, "lbSpeed", "x 01.00");
}

// A speed button of a page's row: 25 x 25 with its hint and icon.
struct TSpeedButtonSpec {
  QToolButton* TVantorixForm::*Button;
  const char* Name;
  const char* Hint;
  int X;
  QStyle::StandardPixmap Icon;
};

const TSpeedButtonSpec kBatchButtons[] = {
    {&TVantorixForm::btnNewBatchList, "btnNewBatchList", "New Batch List", 3, QStyle::SP_FileIcon},
    {&TVantorixForm::btnLoadBatchList, "btnLoadBatchList", "Load Batch List", 33, QStyle::SP_DialogOpenButton},
    {&TVantorixForm::btnSaveBatchList, "btnSaveBatchList", "Save Batch List", 63, QStyle::SP_DialogSaveButton},
    {&TVantorixForm::btnSaveBatchListAs, "btnSaveBatchListAs", "Save As Batch List", 93, QStyle::SP_DriveFDIcon},
    {&TVantorixForm::btnAddFile, "btnAddFile", "Add File", 133, QStyle::SP_FileLinkIcon},
    {&TVantorixForm::btnAddFolder, "btnAddFolder", "Add Folder", 163, QStyle::SP_DirIcon},
    {&TVantorixForm::btnAddFolderTree, "btnAddFolderTree", "Add Folder Tree", 193, QStyle::SP_DirOpenIcon},
    {&TVantorixForm::btnRemoveFile, "btnRemoveFile", "Remove File", 223, QStyle::SP_TrashIcon},
    {&TVantorixForm::btnBatchClearReport, "btnBatchClearReport", "Clear Report", 263, QStyle::SP_DialogResetButton},
    {&TVantorixForm::btnBatchLoadReport, "btnBatchLoadReport", "Load Report", 293, QStyle::SP_FileDialogContentsView},
    {&TVantorixForm::btnAutoScroll, "btnAutoScroll", "Auto Scroll", 333, QStyle::SP_ArrowDown},
};

const TSpeedButtonSpec kWatchFolderButtons[] = {
    {&TVantorixForm::btnNewWatchFoldersList, "btnNewWatchFoldersList", "New Watch Folder List", 3, QStyle::SP_FileIcon},
    {&TVantorixForm::btnLoadWatchFolderList, "btnLoadWatchFolderList", "Load Watch Folder List", 33,
     QStyle::SP_DialogOpenButton},
    {&TVantorixForm::btnSaveWatchFolderList, "btnSaveWatchFolderList", "Save Watch Folder List", 63,
     QStyle::SP_DialogSaveButton},
    {&TVantorixForm::btnSaveAsWatchFolderList, "btnSaveAsWatchFolderList", "Save As Watch Folder List", 93,
     QStyle::SP_DriveFDIcon},
    {&TVantorixForm::btnAddWatchFolder, "btnAddWatchFolder", "Add Watch Folder", 133, QStyle::SP_DirIcon},
    {&TVantorixForm::btnRemoveWatchFolder, "btnRemoveWatchFolder", "Remove Watch Folder", 163, QStyle::SP_TrashIcon},
    {&TVantorixForm::btnWatchFolderClearReport, "btnWatchFolderClearReport", "Clear Report", 203,
     QStyle::SP_DialogResetButton},
    {&TVantorixForm::btnWatchFolderLoadReport, "btnWatchFolderLoadReport", "Load Report", 233,
     QStyle::SP_FileDialogContentsView},
    {&TVantorixForm::SpeedButton3, "SpeedButton3", "Auto Scroll", 273, QStyle::SP_ArrowDown},
};

void TVantorixForm::AddSpeedButtons(QWidget* parent, std::span<const TSpeedButtonSpec> buttons, int y) {
  for (const TSpeedButtonSpec& spec : buttons) {
    auto* button = new QToolButton(parent);
    button->setObjectName(spec.Name);
    button->setToolTip(spec.Hint);
    // An icon-only button would otherwise be named after its group box.
    button->setAccessibleName(spec.Hint);
    button->setAutoRaise(true);
    button->setIcon(style()->standardIcon(spec.Icon));
    button->setGeometry(spec.X, y, kSpeedButtonSize, kSpeedButtonSize);
    this->*spec.Button = button;
  }
}

void TVantorixForm::CreateBatchPage() {
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  PageControl1->addTab(TabSheet1, "Batch");
  AddSpeedButtons(TabSheet1, kBatchButtons, 3);
  lvBatchMediaList =
      AddVirtualListView(TabSheet1, "lvBatchMediaList", {4, 30, 562, 311}, BatchMediaModel, {30, 220, 80, 90, 60, 60});
  btnBatchStartValidation = AddRunButton(TabSheet1, "btnBatchStartValidation", "Start Validation", 3, 347);
  btnBatchStopValidation = AddRunButton(TabSheet1, "btnBatchStopValidation", "Stop Validation", 133, 347);
}

void TVantorixForm::CreateWatchFolderPage() {
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  PageControl1->addTab(TabSheet2, "Watch Folder");
  gbWatchFolderList = AddGroupBox(TabSheet2, "gbWatchFolderList", "Watch Folder List", {3, 2, 562, 136});
  AddSpeedButtons(gbWatchFolderList, kWatchFolderButtons, 16);
  lvWatchFolderList =
      AddVirtualListView(gbWatchFolderList, "lvWatchFolderList", {3, 42, 556, 77}, WatchFolderModel, {50, 480});
  lvWatchFolderMediaList = AddVirtualListView(TabSheet2, "lvWatchFolderMediaList", {3, 144, 562, 197},
                                              WatchFolderMediaModel, {30, 220, 80, 90, 60, 60});
  btnWatchFolderArmValidation = AddRunButton(TabSheet2, "btnWatchFolderArmValidation", "Arm Validation", 3, 347);
  btnWatchFolderDisarmValidation =
      AddRunButton(TabSheet2, "btnWatchFolderDisarmValidation", "Disarm Validation", 133, 347);
}

// Buttons run the same handlers as their actions; the views report their
// events through the window's event filter.
void TVantorixForm::ConnectViews() {
  const auto onClick = [this](QAbstractButton* button, auto handler) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  onClick(btnNewBatchList, &TVantorixForm::btnNewBatchListClick);
  onClick(btnLoadBatchList, &TVantorixForm::btnLoadBatchListClick);
  onClick(btnSaveBatchList, &TVantorixForm::btnSaveBatchListClick);
  onClick(btnSaveBatchListAs, &TVantorixForm::btnSaveBatchListAsClick);
  onClick(btnAddFile, &TVantorixForm::btnAddFileClick);
  onClick(btnAddFolder, &TVantorixForm::btnAddFolderClick);
  onClick(btnAddFolderTree, &TVantorixForm::btnAddFolderTreeClick);
  onClick(btnRemoveFile, &TVantorixForm::btnRemoveFileClick);
  onClick(btnBatchClearReport, &TVantorixForm::btnBatchClearReportClick);
  onClick(btnBatchLoadReport, &TVantorixForm::btnBatchLoadReportClick);
  onClick(btnAutoScroll, &TVantorixForm::btnAutoScrollClick);
  onClick(btnBatchStartValidation, &TVantorixForm::btnBatchStartValidationClick);
  onClick(btnBatchStopValidation, &TVantorixForm::btnBatchStopValidationClick);
  onClick(btnNewWatchFoldersList, &TVantorixForm::btnNewWatchFoldersListClick);
  onClick(btnLoadWatchFolderList, &TVantorixForm::btnLoadWatchFolderListClick);
  onClick(btnSaveWatchFolderList, &TVantorixForm::btnSaveWatchFolderListClick);
  onClick(btnSaveAsWatchFolderList, &TVantorixForm::btnSaveAsWatchFolderListClick);
  onClick(btnAddWatchFolder, &TVantorixForm::btnAddWatchFolderClick);
  onClick(btnRemoveWatchFolder, &TVantorixForm::btnRemoveWatchFolderClick);
  onClick(btnWatchFolderClearReport, &TVantorixForm::btnWatchFolderClearReportClick);
  onClick(btnWatchFolderLoadReport, &TVantorixForm::btnWatchFolderLoadReportClick);
  onClick(SpeedButton3, &TVantorixForm::btnAutoScrollClick);
  onClick(btnWatchFolderArmValidation, &TVantorixForm::btnWatchFolderArmValidationClick);
  onClick(btnWatchFolderDisarmValidation, &TVantorixForm::btnWatchFolderDisarmValidationClick);

  for (QTableView* view : {lvBatchMediaList, lvWatchFolderMediaList}) {
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] {
      const int row = SelectedRow(view);
      if (row >= 0) gbReport->lvBatchMediaListChange(row);
    });
    view->viewport()->installEventFilter(this);
  }
  for (QWidget* watched : {static_cast<QWidget*>(lvWatchFolderList), static_cast<QWidget*>(lvBatchMediaList)}) {
    watched->installEventFilter(this);
  }
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) { PageControl1Change(index); });
}

bool TVantorixForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress) {
    return FormKeyDown(static_cast<QKeyEvent*>(event)->key());
  }
  if (type == QEvent::MouseButtonPress) {
    if (watched == lvBatchMediaList->viewport() || watched == lvWatchFolderMediaList->viewport()) {
      gbReport->lvBatchMediaListClick();
    }
    return false;
  }
  if (watched != lvBatchMediaList->viewport() || !acceptDrops_) return false;
  // The batch view takes files dropped on it.
  if (type == QEvent::DragEnter || type == QEvent::DragMove) {
    auto* drag = static_cast<QDropEvent*>(event);
    if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
    return true;
  }
  if (type == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    std::vector<std::string> names;
    for (const QUrl& url : drop->mimeData()->urls()) {
      if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
    }
    drop->acceptProposedAction();
    lvBatchMediaListMyWindowProc(names);
    return true;
  }
  return false;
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
    CounterFrequency = QueryPerformanceFrequency();
    ProgramFolder = IncludeTrailingSlash(programFolder_);
    // The first start of a new user writes the defaults of every module (as
    // the manager loads them) and of the program: one transaction for all.
    TRegistryTransaction startDefaults(TRegistryStore::CurrentUser());
    // Grid lines are part of the views' report style.
    Manager = std::make_unique<TVantorixManager>(ProgramFolder, managerTiming_);
    BatchMediaModel->SetManager(Manager.get());
    WatchFolderMediaModel->SetManager(Manager.get());
    WatchFolderModel->SetManager(Manager.get());
    gbReport->SetReport(Manager.get());
    const HRESULT registered = Manager->SetConstructPreviewWindowsFunction(
        [preview = pnPreview](int32_t count, IVideoWindow** windows) {
          return preview->ConstructPreviewWindowsThrd(count, windows);
        });
    if (FAILED(registered)) WriteFormLine("FormShow", "cannot call SetConstructPreviewWindowsFunction.");
    ListModified = 0;
    BatchListFileName.clear();
    IncludeExcludeSettings = std::make_unique<TIncludeExcludeExtensionsSettings>();
    if (FAILED(LoadRegistry())) WriteFormLine("FormShow", "failed to load the settings from registry.");
    startDefaults.Commit();
    UpdateCaption();
    GeneralEnable(ActivePageIndex(), true);
    lvBatchMediaList->viewport()->setAcceptDrops(true);
    acceptDrops_ = true;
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
    const TListKind& kind = ActivePageIndex() == kBatchPage ? kBatchList : kWatchFolderList;
    return OfferToSaveList(kind, kind.SaveQuestion, true);
  });
}

void TVantorixForm::FormClose() {
  FormGuard("FormClose", [&] {
    closed_ = true;
    DeactivateExternalIPControl();
    WithdrawBatchViewDrop();
    if (btnBatchStopValidation->isEnabled()) btnBatchStopValidationClick();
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

void TVantorixForm::WithdrawBatchViewDrop() {
  acceptDrops_ = false;
  lvBatchMediaList->viewport()->setAcceptDrops(false);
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
  ReadColumnWidths(lvBatchMediaList, widths, kMediaColumns);
  ReadColumnWidths(lvWatchFolderList, widths + kMediaColumns, kWatchFolderColumns);
  ReadColumnWidths(lvWatchFolderMediaList, widths + kMediaColumns + kWatchFolderColumns, kMediaColumns);
  gbReport->ReadColumnWidths(widths + 2 * kMediaColumns + kWatchFolderColumns);
  state.LastMediaAddLocation = LastMediaAddLocation;
  state.LastAddedFolder = LastAddedFolder;
  state.ActivePageIndex = ActivePageIndex();
  return state;
}

void TVantorixForm::ApplyFormState(const TVantorixFormState& state) {
  move(state.Left, state.Top);
  const int32_t* widths = state.ColumnWidths.data();
  ApplyColumnWidths(lvBatchMediaList, widths, kMediaColumns);
  ApplyColumnWidths(lvWatchFolderList, widths + kMediaColumns, kWatchFolderColumns);
  ApplyColumnWidths(lvWatchFolderMediaList, widths + kMediaColumns + kWatchFolderColumns, kMediaColumns);
  gbReport->ApplyColumnWidths(widths + 2 * kMediaColumns + kWatchFolderColumns);
  LastMediaAddLocation = state.LastMediaAddLocation;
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
    std::string caption = "Vantorix ";
    caption += ActivePageIndex() == kBatchPage ? BatchListFileName : WatchFolderListFileName;
    if (ListModified) caption += " * ";
    setWindowTitle(QString::fromStdString(caption));
    return S_OK;
  });
}

int32_t TVantorixForm::ActivePageIndex() const { return pageShown_; }

bool TVantorixForm::FormKeyDown(int key) {
  if (key != Qt::Key_Delete || ValidationRunning) return false;
  return FormGuard("FormClose", false, [&] {
    QWidget* focused = focusWidget();
    if (ActivePageIndex() == kBatchPage && focused == lvBatchMediaList) {
      btnRemoveFileClick();
      return true;
    }
    if (ActivePageIndex() == kWatchFolderPage && focused == lvWatchFolderList) {
      btnRemoveWatchFolderClick();
      return true;
    }
    return false;
  });
}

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
    if (ValidationRunning) return false;
    if (ActivePageIndex() == kBatchPage) {
      if (Manager->GetBatchListCount() > 0 || ListModified) {
        if (dialogs_->Ask(this, "This operation will eject your batch list. Do you want to proceed?") != TAnswer::Yes) {
          return false;
        }
      }
      if (!btnNewBatchListClick()) return false;
      GeneralEnable(kWatchFolderPage, true);
    } else {
      if (Manager->GetWatchFoldersCount() != 0 || ListModified) {
        if (dialogs_->Ask(this, "This operation will eject your watch folder list. Do you want to proceed?") !=
            TAnswer::Yes) {
          return false;
        }
      }
      if (!btnNewWatchFoldersListClick()) return false;
      GeneralEnable(kBatchPage, true);
    }
    ForgetListFiles();
    return true;
  });
}

void TVantorixForm::ForgetListFiles() {
  BatchListFileName.clear();
  WatchFolderListFileName.clear();
  ListModified = 0;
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
