#pragma once
// TVantorixForm, the operator's console and the owner of the validation
// manager: the batch and watch-folder lists with their list files, the
// report view, the preview panels, the run controls with their 200 ms poll,
// and the program's start-up and shutdown.
//
// Everything here runs on the user-interface thread; the manager thread
// calls only into the preview area (PreviewArea.h), through its hand-off.

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/FormDialogs.h"
#include "app/ListFile.h"
#include "app/PreviewArea.h"
#include "app/ReportPanel.h"
#include "app/VantorixSettings.h"
#include "engine/VantorixManager.h"
#include "platform/HResult.h"
#include "platform/Sync.h"

class TMediaListModel;
class TWatchFolderListModel;
class TVantorixGreetingServer;

// The waits of the window. The defaults are the product's; tests shorten
// them.
struct TVantorixFormTiming {
  std::chrono::milliseconds PollInterval{200};        // tmBatch
  std::chrono::milliseconds RunWaitInterval{500};     // between checks for a start or stop to take effect
  std::chrono::milliseconds RunWaitLimit{15000};      // longest such wait
  std::chrono::milliseconds CloseDisableLimit{3000};  // for an armed run to stop at shutdown
  std::chrono::milliseconds PreviewTimeout{3000};     // preview hand-off, either side
};

// What a list file kind needs to be saved, loaded and named.
struct TListKind;
// A speed button of a page's button row.
struct TSpeedButtonSpec;

class TVantorixForm : public QWidget {
 public:
  // `programFolder` is the folder of the program file, where the modules
  // are found.
  explicit TVantorixForm(std::string programFolder, std::unique_ptr<TFormDialogs> dialogs = nullptr,
                         TVantorixFormTiming timing = {}, TVantorixManagerTiming managerTiming = {});
  ~TVantorixForm() override;

  // ----- Life cycle, enabling, caption, keys, page change, options
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  // True when the key was used.
  bool FormKeyDown(int key);
  // True when the page may change from the active one to the other.
  bool PageControl1Changing();
  void GeneralEnable(int32_t page, bool idle);
  HRESULT UpdateCaption();
  HRESULT ApplyIncludeExcludeExtensions();
  HRESULT ActivateExternalIPControl();
  HRESULT DeactivateExternalIPControl();
  void dxbarbtnPreferencessClick();
  void dxbarbtnModulesClick();
  void dxbarbtnIncExcExtensionsClick();
  void dxbarbtnExitClick();
  int32_t ActivePageIndex() const;

  // ----- Batch and watch-folder lists
  void btnAddFileClick();
  void btnAddFolderClick();
  void btnAddFolderTreeClick();
  void btnRemoveFileClick();
  // The New, Load, Save and Save As handlers return whether they went
  // through: a refused save question, a failed or cancelled save, a failure.
  bool btnNewBatchListClick();
  bool btnLoadBatchListClick();
  bool btnSaveBatchListClick();
  bool btnSaveBatchListAsClick();
  void btnAddWatchFolderClick();
  void btnRemoveWatchFolderClick();
  bool btnNewWatchFoldersListClick();
  bool btnLoadWatchFolderListClick();
  bool btnSaveWatchFolderListClick();
  bool btnSaveAsWatchFolderListClick();
  // Files dropped on the batch view.
  void lvBatchMediaListMyWindowProc(const std::vector<std::string>& droppedNames);
  void WMDROPFILES(const std::vector<std::string>& names);
  HRESULT SaveBatchList(const std::string& FileName);
  HRESULT LoadBatchList(const std::string& FileName);
  HRESULT SaveWatchFolderList(const std::string& FileName);
  HRESULT LoadWatchFolderList(const std::string& FileName);
  HRESULT UpdateListViewSelectedPosition(QTableView* View, int32_t Index);

  // ----- Reports
  HRESULT ClearReports();
  HRESULT LoadReport(const std::string& FileName);
  void btnAutoScrollClick();
  void btnBatchClearReportClick();
  void btnWatchFolderClearReportClick();
  void dxbarbtnClearReportClick();
  void btnBatchLoadReportClick();
  void btnWatchFolderLoadReportClick();
  void dxbarbtnLoadReportClick();
  void dxbarbtnExportReportToXMLClick();

  // ----- Parts
  TPreviewArea* Preview() const { return pnPreview; }
  TReportPanel* Report() const { return gbReport; }

  // ----- Run control
  void btnBatchStartValidationClick();
  void btnBatchStopValidationClick();
  void btnWatchFolderArmValidationClick();
  void btnWatchFolderDisarmValidationClick();
  void tmBatchTimer();
  bool AnyModuleEnabled();
  static bool CanCreateFile(const std::string& FileName);

  // ----- Controls
  QMenuBar* ActionMainMenuBar1;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QGroupBox *gbPosition, *gbDuration, *gbProgress, *gbValidationTime, *gbListTime, *gbSpeed;
  QLabel *lbPosition, *lbDuration, *lbProgress, *lbValidationTime, *lbListTime, *lbSpeed;
  QTimer* tmBatch;

  QToolButton *btnNewBatchList, *btnLoadBatchList, *btnSaveBatchList, *btnSaveBatchListAs, *btnAddFile, *btnAddFolder,
      *btnAddFolderTree, *btnRemoveFile, *btnBatchClearReport, *btnBatchLoadReport, *btnAutoScroll;
  QTableView* lvBatchMediaList;
  QPushButton *btnBatchStartValidation, *btnBatchStopValidation;

  QGroupBox* gbWatchFolderList;
  QToolButton *btnNewWatchFoldersList, *btnLoadWatchFolderList, *btnSaveWatchFolderList, *btnSaveAsWatchFolderList,
      *btnAddWatchFolder, *btnRemoveWatchFolder, *btnWatchFolderClearReport, *btnWatchFolderLoadReport, *SpeedButton3;
  QTableView* lvWatchFolderList;
  QTableView* lvWatchFolderMediaList;
  QPushButton *btnWatchFolderArmValidation, *btnWatchFolderDisarmValidation;

  QAction *NewBatchListAction, *LoadBatchListAction, *SaveBatchListAction, *SaveAsBatchListAction,
      *NewWatchFolderListAction, *LoadWatchFolderListAction, *SaveWatchFolderListAction, *SaveAsWatchFolderListAction,
      *ClearReportAction, *LoadReportAction, *ExportReportToXMLAction, *ExitAction;
  QAction *AddFileAction, *AddFolderAction, *AddFolderTreeAction, *RemoveFileAction, *AutoScrollAction,
      *StartValidationAction, *StopValidationAction;
  QAction *AddWatchFolderAction, *RemoveWatchFolderAction, *AutoScrollWFAction, *ArmValidationAction,
      *DisarmValidationAction;
  QAction *PreferencesAction, *ModulesAction, *IncExcExtensionsAction;

  TMediaListModel* BatchMediaModel;
  TMediaListModel* WatchFolderMediaModel;
  TWatchFolderListModel* WatchFolderModel;

  // ----- State
  TVantorixSettings Settings;
  std::string ProgramFolder;
  std::unique_ptr<TVantorixManager> Manager;
  // The remote-control server with its message builder.
  std::unique_ptr<TVantorixGreetingServer> ServerSocket1;
  std::unique_ptr<TIncludeExcludeExtensionsSettings> IncludeExcludeSettings;
  int64_t CounterFrequency = 0;
  int64_t StartCounter = 0;
  int32_t ValidationRunning = 0;
  int32_t LastShownItem = -1;
  int32_t LastShownOrdinal = -1;
  int32_t LastShownStatus = 0;  // status of that item when it was last drawn
  int32_t EnabledModuleCount = 0;
  int32_t LastWatchMediaCount = 0;

  int32_t ListModified = 0;
  std::string BatchListFileName;
  std::string WatchFolderListFileName;
  std::string LastMediaAddLocation;
  std::string LastAddedFolder;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Construction of the controls, top to bottom.
  void CreateMenus();
  void CreateLiveLabels();
  void CreateBatchPage();
  void CreateWatchFolderPage();
  void AddSpeedButtons(QWidget* parent, std::span<const TSpeedButtonSpec> buttons, int y);
  template <class Result>
  QAction* AddAction(QMenu* menu, const char* name, const char* caption, Result (TVantorixForm::*handler)());
  void ConnectViews();

  // Settings storage between the window's controls and the store.
  TVantorixFormState CurrentFormState() const;
  void ApplyFormState(const TVantorixFormState& state);
  HRESULT LoadRegistry();
  HRESULT SaveRegistry();

  // The page control: the page the window shows, and a change asked for by
  // the operator.
  void ShowPage(int32_t page);
  // Neither list has a file any more, and the list is as loaded.
  void ForgetListFiles();
  void PageControl1Change(int index);
  void WithdrawBatchViewDrop();
  void FreeManager();

  // Lists: the two kinds share every step but what they list.
  int32_t ListCount(const TListKind& kind);
  QTableView* ListView(const TListKind& kind);
  void RefreshListView(const TListKind& kind);
  bool OfferToSaveList(const TListKind& kind, const std::string& question, bool dismissKeeps = false);
  bool SaveListClick(const TListKind& kind);
  bool SaveListAsClick(const TListKind& kind);
  bool LoadListClick(const TListKind& kind);
  TListFileWrite WriteList(const TListKind& kind, const std::string& fileName);
  HRESULT SaveList(const TListKind& kind, const std::string& fileName);
  HRESULT LoadList(const TListKind& kind, const std::string& fileName);
  void AddListEntry(const TListKind& kind, const std::string& entry);
  void AddMediaFolder(int32_t recursive, const char* failureLine);
  void RemoveSelectedRow(QTableView* view, const TListKind& kind, const char* failureLine);

  // Reports.
  bool LoadReportClick(const TListKind& kind, const std::string& question);
  void RefreshAfterReportLoad();

  // Run control.
  std::optional<std::string> PrepareRun();
  void ApplyRunSettings(const std::string& reportFile);
  void BeginRunState();
  void WaitForEnabled(bool enabled, const char* handler);
  void ShowCurrentItem(QTableView* view, double& listSeconds);
  void ShowLiveValues(int32_t ordinal, int32_t status, QTableView* view, double& listSeconds);
  void ShowRunTimes(double listSeconds);
  void SetLabel(QLabel* label, const std::string& text);
  QTableView* ActiveMediaView();
  TMediaListModel* MediaModel(QTableView* view);
  void SetWatchControlsEnabled(bool enabled);

  TPreviewArea* pnPreview;
  TReportPanel* gbReport;
  QToolButton* btnTestPreview;

  std::unique_ptr<TFormDialogs> dialogs_;
  const TVantorixFormTiming timing_;
  const TVantorixManagerTiming managerTiming_;
  const std::string programFolder_;
  bool shown_ = false;
  bool closed_ = false;
  bool acceptDrops_ = false;  // the batch view takes dropped files
  int32_t pageShown_ = 0;
};
