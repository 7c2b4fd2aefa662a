#pragma once
// TVantorixManager, the validation engine: owns the module host, the batch
// list with its extension filters, the watch-folder threads and, while its
// thread runs, the report object. Its thread takes the files of the batch
// list one after the other through every enabled module in module order,
// keeps the live values the main window shows, and at the end of the list
// stops, starts a new pass into a new report file, or (watch mode) waits
// for new files.
//
// Threads: the user-interface thread calls every public operation; the
// manager thread makes every module and report call of a run; the watch
// threads call NewWatchFolderMediaFile.
//
// Lock order: WatchCallbackLock, then BatchLock; BatchLock is held only for
// single accesses to the list, never across a module call, a wait, the
// preview callback or a report call. The batch list, the extension filter
// and the watch-folder list (BatchList.h, ExtensionFilter.h,
// WatchFolderList.h) keep their own locks.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/BatchList.h"
#include "engine/ExtensionFilter.h"
#include "engine/LockedVariable.h"
#include "engine/MediaClip.h"
#include "engine/VXReportQueries.h"
#include "engine/VantorixClass.h"
#include "engine/VantorixReport.h"
#include "engine/WatchFolderList.h"
#include "engine/WatchFolderUtils.h"
#include "platform/Sync.h"

// The waits of the run loop. The defaults are the product's; tests shorten
// them.
struct TVantorixManagerTiming {
  std::chrono::milliseconds RoundWait{1};       // per round of the manager thread
  std::chrono::milliseconds LoadSpacing{2500};  // at least this long between two loads
  std::chrono::milliseconds LoadPause{1000};    // before every load
  std::chrono::milliseconds StartTimeout{2000};  // for the thread's set-up
  std::chrono::milliseconds StopTimeout{5000};   // for a running validation to stop at destruction
  TWatchFolderTiming Watch;
};

// The main window's preview hand-off, called on the manager thread with no
// lock of the manager held: (0, null) when the panels are to be emptied, or
// (n, windows) with n references that pass to the callee, which releases
// them.
using TConstructPreviewWindowsFunction = std::function<HRESULT(int32_t count, IVideoWindow** windows)>;

// The host's report line for a file that every enabled module declined.
inline constexpr const char* kNoModuleCouldProcessLine = "No enabled module could process the file.";

// The manager answers the report queries for the report object of its
// thread (IVXReportQueries): the main window asks it, never the report
// object.
class TVantorixManager : public IVXReportQueries {
 public:
  static constexpr int32_t kRepeatWithoutEnd = 2147483647;
  static constexpr int32_t kMaxPreviewWindows = 1024;

  // Loads the modules of `modulesFolder` and starts the manager thread;
  // returns once the thread is set up (or its start wait ran out).
  explicit TVantorixManager(const std::string& modulesFolder, TVantorixManagerTiming timing = {});
  // Stops a running validation, the watch threads and the manager thread,
  // then unloads the modules.
  virtual ~TVantorixManager();
  TVantorixManager(const TVantorixManager&) = delete;
  TVantorixManager& operator=(const TVantorixManager&) = delete;

  // Run control. The request is served in the thread's next round; poll
  // GetEnabled to see it.
  void SetEnabled(int32_t value);
  HRESULT SetConstructPreviewWindowsFunction(TConstructPreviewWindowsFunction callback);
  HRESULT ConstructPreviewWindows(int32_t count, IVideoWindow** windows);
  // The first enabled module after `index` and its position among the
  // enabled modules; both -1 when none follows.
  HRESULT GetNextModuleIndex(int32_t& index, int32_t& ordinal);

  // Batch list. The operations that change it are refused while running.
  HRESULT AddFile(const std::string& fileName, int32_t status, int64_t duration);
  HRESULT AddBatchMediaFolder(const std::string& folder, int32_t recursive);
  HRESULT RemoveFile(uint32_t index);
  HRESULT ClearList();
  HRESULT ResetList();
  HRESULT AbortList();
  // Fills the batch list from a stored report file: entry i is stored file i.
  HRESULT LoadLogFile(const std::string& fileName);
  int32_t GetBatchListCount();
  HRESULT GetBatchItem(uint32_t index, std::string& fileName, int64_t& duration, int32_t& status,
                       int32_t& moduleOrdinal);
  int32_t GetCurrentItem();

  // Run settings and the report file, refused while running.
  HRESULT SetDisableValidationOnEnd(int32_t value);
  HRESULT SetRepeatBatchListValidationCount(int32_t count);
  HRESULT SetSeparateReportForEveryFile(int32_t value);
  HRESULT SetLogFile(const std::string& fileName);
  HRESULT EjectLogFile();

  // Extension filters, refused while running. At most one of the two rules
  // is on.
  HRESULT SetIncludeExtensionsEnabled(int32_t value);
  HRESULT SetExcludeExtensionsEnabled(int32_t value);
  HRESULT AddIncludeExtensionListItem(const std::string& extension);
  HRESULT AddExcludeExtensionListItem(const std::string& extension);
  HRESULT ClearIncludeExtensionListItems();
  HRESULT ClearExcludeExtensionListItems();
  bool CheckIncludeExcludeList(const std::string& fileName);

  // Live values, readable at any time.
  int32_t GetEnabled();
  int64_t GetMediaDuration();
  int64_t GetMediaPosition();
  double GetProgress();
  int64_t GetListPosition();

  // Modules, forwarded to the module host; allowed during a run.
  int32_t GetModulesCount();
  int32_t GetEnabledModulesCount();
  HRESULT GetModuleName(uint32_t index, std::string& name);
  HRESULT GetModuleEnabled(uint32_t index, int32_t& enabled);
  HRESULT SetModuleEnabled(uint32_t index, int32_t enabled);
  HRESULT ConfigureModule(uint32_t index, HWND parentWindow);

  // Report queries, answered by the report file of the thread's report
  // object; E_FAIL while the manager thread has none.
  HRESULT GetValidatedFilesCount(int32_t& count) override;
  HRESULT GetValidationFileID(int32_t fileIndex, int32_t& id) override;
  HRESULT GetValidationFileName(int32_t fileIndex, std::string& name) override;
  HRESULT GetValidationFileReportsCount(int32_t fileIndex, int32_t& count) override;
  HRESULT GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex, int32_t& count) override;
  HRESULT GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count) override;
  HRESULT GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count) override;
  HRESULT GetValidationFileReport(int32_t fileIndex, int32_t reportIndex, int32_t& moduleID, int32_t& reportType,
                                  std::string& msg) override;
  HRESULT GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration) override;

  // Watch folders. Adding, removing and clearing are refused while running.
  HRESULT AddWatchFolder(const std::string& folder);
  HRESULT RemoveWatchFolder(uint32_t index);
  HRESULT ClearWatchFolderList();
  int32_t GetWatchFoldersCount();
  HRESULT GetWatchFolder(uint32_t index, std::string& folder);
  HRESULT ActivateWatchFolders();
  HRESULT DeactivateWatchFolders();
  HRESULT ResetWatchFolders();
  // The watch threads' callback: appends the file when it is a regular file
  // that the extension filters accept. Allowed during a run.
  void NewWatchFolderMediaFile(const std::string& fileName);

  // Folder of the report files and XML reports of the manager's own making;
  // the main window writes it before each start.
  std::string ReportOutputFolder;

 private:
  // The thread and its round.
  void Execute();
  void SetUpThread();
  void EndThread();
  void Round();
  void EndOfListReached();
  void StartNextPass();
  void RestartList();
  void ServeRequest();
  void StartRun();
  void StopRun();
  void PollModule();
  void ModuleFinishedFile();
  void LoadCurrentFile();
  void LoadFailed(const std::string& fileName);
  void PlayLoadedFile();
  void HandOutVideoWindows();
  void FinishFile(size_t clipCount, TMediaClipStatus status);
  void WaitForLoadSpacing();
  bool SelectNextModule();
  void SelectFirstModule();
  void CallPreview(int32_t count, IVideoWindow** windows);
  std::string NewReportFileName(const char* ext) const;

  template <class Operation>
  HRESULT Refusable(const char* name, const char* what, Operation&& operation);
  template <class Change>
  HRESULT ChangeFilters(const char* operation, const char* what, Change&& change);
  ComPtr<TVantorixReport> CurrentReport();
  template <class... Parameters, class... Arguments>
  HRESULT QueryReport(const char* name, HRESULT (IVXReportQueries::*query)(Parameters...), Arguments&&... arguments);

  const TVantorixManagerTiming timing_;
  TEvent StopEvent;
  std::atomic<int32_t> Enabled{0};         // written by the manager thread only
  std::atomic<int32_t> ToggleRequest{0};   // a request waits: set by SetEnabled, cleared by the thread
  std::atomic<int32_t> RequestedState{0};  // what the last SetEnabled asked for
  std::atomic<int32_t> CurrentItem{-1};
  int32_t LoadNext = 0;
  TVantorix FVantorix;
  TBatchList BatchList;
  TLockedInt64 Duration;
  TLockedInt64 Position;
  TLockedDouble Progress;
  TLockedInt64 ListTime;
  std::mutex previewLock_;  // guards PreviewCallback
  TConstructPreviewWindowsFunction PreviewCallback;
  std::atomic<int32_t> Started{0};
  int64_t CounterFrequency = 0;
  int64_t LastLoadTime = 0;
  int32_t ModuleIndex = -1;
  std::atomic<int32_t> ModuleOrdinal{-1};
  std::array<IVideoWindow*, kMaxPreviewWindows> PreviewWindows{};
  std::mutex reportLock_;  // guards ReportObject
  ComPtr<TVantorixReport> ReportObject;
  std::atomic<int32_t> RepeatBatchListValidationCount{0};
  std::atomic<int32_t> DisableValidationOnEnd{-1};
  std::atomic<int32_t> SeparateReportForEveryFile{0};
  TCriticalSection WatchCallbackLock;
  TExtensionFilter Filter;
  TWatchFolderList WatchFolders{[this](const std::string& fileName) { NewWatchFolderMediaFile(fileName); },
                                timing_.Watch};

  // The manager thread's own: the end of the list was reached; the file
  // finished last, the file whose report section was opened last, the
  // result of the last Play.
  int32_t EndOfList = 0;
  int32_t LastDone = -1;
  int32_t LastStarted = -1;
  HRESULT PlayResult = S_OK;
  int32_t FileAccepted = 0;  // some module has loaded the file of the open section

  std::thread thread_;
};
