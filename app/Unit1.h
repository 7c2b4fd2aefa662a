#pragma once
// TVantorixForm, the operator's console and the owner of the validation
// manager: the front that puts its parts together (the batch page, the
// watch-folder page, the report panel and the preview area), with the menu
// actions, the enabling rules, the caption, the page change, the run
// controls with their 200 ms poll, and the program's start-up and shutdown.
//
// Everything here runs on the user-interface thread; the manager thread
// calls only into the preview area (PreviewArea.h), through its hand-off.

#include <QAction>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/BatchPage.h"
#include "app/FormDialogs.h"
#include "app/PreviewArea.h"
#include "app/ReportPanel.h"
#include "app/RunController.h"
#include "app/VantorixSettings.h"
#include "app/WatchFolderPage.h"
#include "engine/VantorixManager.h"
#include "platform/HResult.h"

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

class TVantorixForm : public QWidget {
 public:
  // `programFolder` is the folder of the program file, where the modules
  // are found.
  explicit TVantorixForm(std::string programFolder, std::unique_ptr<TFormDialogs> dialogs = nullptr,
                         TVantorixFormTiming timing = {}, TVantorixManagerTiming managerTiming = {});
  ~TVantorixForm() override;

  // ----- The parts
  TBatchPage* Batch() const { return TabSheet1; }
  TWatchFolderPage* WatchFolders() const { return TabSheet2; }
  TReportPanel* Report() const { return gbReport; }
  TPreviewArea* Preview() const { return pnPreview; }

  // ----- Life cycle, enabling, caption, page change, options
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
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

  // ----- Run control
  void btnBatchStartValidationClick();
  void btnBatchStopValidationClick();
  void btnWatchFolderArmValidationClick();
  void btnWatchFolderDisarmValidationClick();
  void tmBatchTimer();
  // A run is on, on the page in front.
  bool ValidationRunning() const;
  bool PollActive() const { return tmBatch->isActive(); }

  // ----- State
  TVantorixSettings Settings;
  std::string ProgramFolder;
  std::unique_ptr<TVantorixManager> Manager;
  // The remote-control server with its message builder.
  std::unique_ptr<TVantorixGreetingServer> ServerSocket1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Construction of the controls, top to bottom.
  void CreateMenus();
  template <class Target, class Result>
  QAction* AddAction(QMenu* menu, const char* name, const char* caption, Target* target, Result (Target::*handler)());
  void ConnectPage(TListPage* page);

  // Settings storage between the window's controls and the store.
  TVantorixFormState CurrentFormState() const;
  void ApplyFormState(const TVantorixFormState& state);
  HRESULT LoadRegistry();
  HRESULT SaveRegistry();

  // The page control: the page the window shows, and a change asked for by
  // the operator.
  TListPage* ActivePage() const;
  void ShowPage(int32_t page);
  // Neither list has a file any more, and the list is as loaded.
  void ForgetListFiles();
  void PageControl1Change(int index);
  void FreeManager();

  // Reports.
  bool LoadReportClick(TListPage& page);
  void RefreshAfterReportLoad();

  // ----- Controls
  QMenuBar* ActionMainMenuBar1;
  TPreviewArea* pnPreview;
  QTabWidget* PageControl1;
  TBatchPage* TabSheet1;
  TWatchFolderPage* TabSheet2;
  TRunController* RunControl;
  TReportPanel* gbReport;
  QTimer* tmBatch;
  QToolButton* btnTestPreview;

  QAction *NewBatchListAction, *LoadBatchListAction, *SaveBatchListAction, *SaveAsBatchListAction,
      *NewWatchFolderListAction, *LoadWatchFolderListAction, *SaveWatchFolderListAction, *SaveAsWatchFolderListAction,
      *ClearReportAction, *LoadReportAction, *ExportReportToXMLAction, *ExitAction;
  QAction *AddFileAction, *AddFolderAction, *AddFolderTreeAction, *RemoveFileAction, *AutoScrollAction,
      *StartValidationAction, *StopValidationAction;
  QAction *AddWatchFolderAction, *RemoveWatchFolderAction, *AutoScrollWFAction, *ArmValidationAction,
      *DisarmValidationAction;
  QAction *PreferencesAction, *ModulesAction, *IncExcExtensionsAction;

  // ----- State
  std::unique_ptr<TIncludeExcludeExtensionsSettings> IncludeExcludeSettings;
  // The folder the operator added last, on either page.
  std::string LastAddedFolder;

  std::unique_ptr<TFormDialogs> dialogs_;
  const TVantorixFormTiming timing_;
  const TVantorixManagerTiming managerTiming_;
  const std::string programFolder_;
  bool shown_ = false;
  bool closed_ = false;
  int32_t pageShown_ = 0;
};
