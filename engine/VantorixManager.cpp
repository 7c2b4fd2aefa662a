/*
 * Runs a batch of media files through the loaded modules on a thread of its own, while callers
 * steer and watch it from outside. In each round the thread serves a pending start or stop, then
 * loads the current file into the selected module or polls that module; a file visits the enabled
 * modules one after another before the next file gets its turn. SetEnabled merely posts a request,
 * and Enabled changes when the thread serves it. List, filter and run setting changes by callers
 * are refused while Enabled is non-zero, but files from watch folders still join the list. The
 * report object is shared through counted references taken under reportLock_.
 */
#include "engine/VantorixManager.h"

#include <optional>
#include <string_view>

#include "engine/ReportToXML.h"
#include "engine/VantorixUtils.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/GuardedCall.h"
#include "platform/WaitUntil.h"

namespace {

// Every module ID the report names, registered with its display name.
constexpr int32_t kReportedModuleIDs[] = {midNone,   midPellorin, midQuandel, midWavrex,   midTsrex,
                                          midTrevanne, midMovrex, midSubrex,  midVantorix, midHollitz};

// Puts the class name before the operation: "AddFile" with " - cannot create media clip." becomes
// a line of "TVantorixManager.AddFile". The texts bring their own leading " - ".
void ReportManagerLine(std::string_view operation, std::string_view text) {
  WriteErrorLine("TVantorixManager." + std::string(operation), text);
}

constexpr std::string_view kClassName = "TVantorixManager";

// A failed module call of the run loop: one line, and the run goes on.
void CheckModuleCall(HRESULT result, std::string_view what) {
  // FAILED is true for negative results alone, so a success code such as S_FALSE writes no line
  // here, although PollModule ends the file for any Play result other than S_OK.
  if (FAILED(result)) ReportManagerLine("Execute", std::string(" - ").append(what));
}

// A value a module reports through `call`; 0, with the line, when the call
// fails.
template <class Value, class Call>
Value ModuleValue(Call&& call, std::string_view what) {
  Value value{};
  const HRESULT result = call(value);
  CheckModuleCall(result, what);
  // A module may have written to `value` before it failed, so the failure path gives a fresh zero
  // instead of whatever was left there.
  return FAILED(result) ? Value{} : value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

TVantorixManager::TVantorixManager(const std::string& modulesFolder, TVantorixManagerTiming timing)
    : timing_(timing) {
  GuardedCall(kClassName, "Create", [&] {
    // Pairs with the CoUninitialize of the destructor. COM counts these calls per thread, so the
    // manager has to be created and destroyed on the same thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The module table must be complete before the thread starts, because SetUpThread walks it
    // without a lock to hand out the report object.
    FVantorix.Initialize(modulesFolder);  // a program without modules still starts
    // Set before the thread exists, since WaitForLoadSpacing on that thread converts its spacing
    // with this value.
    CounterFrequency = QueryPerformanceFrequency();
    thread_ = std::thread(&TVantorixManager::Execute, this);
    // Started is set as the last step of SetUpThread, so once this wait succeeds the modules have
    // been offered the report and CurrentReport can return it. A time-out is only logged:
    // construction completes and the thread goes on.
    if (!WaitUntil([this] { return Started != 0; }, timing_.StartTimeout)) {
      OutputDebugLine("rqx: Error in TVantorixManager.Create - initialization time out.");
    }
  });
}

TVantorixManager::~TVantorixManager() {
  GuardedCall(kClassName, "Destroy", [&] {
    // The run is stopped while the thread is still in its rounds, because the thread itself serves
    // the request and sets Enabled to 0. Signalling StopEvent first would end the rounds without
    // StopRun, leaving the clips unaborted and an open report section unclosed.
    if (Enabled) {
      SetEnabled(0);
      if (!WaitUntil([this] { return Enabled == 0; }, timing_.StopTimeout)) {
        OutputDebugLine("rqx: Error in TVantorixManager.Destroy - Enabled = False time out.");
      }
    }
    // The watch threads call back into the batch list: they go first.
    WatchFolders.Clear();
    // The thread is not joinable when the constructor never got as far as starting it; joining it
    // then would throw.
    if (thread_.joinable()) {
      StopEvent.Set();
      thread_.join();
    }
  });
  CoUninitialize();
}

// ---------------------------------------------------------------------------
// The manager thread

void TVantorixManager::Execute() {
  GuardedCall(kClassName, "Execute", [&] {
    SetUpThread();
    while (!StopEvent.Wait(static_cast<uint32_t>(timing_.RoundWait.count()))) Round();
  });
  // Kept outside the guarded call above, so that it follows the loop as a separate step with a
  // guard of its own.
  EndThread();
}

// Prepares the thread in a fixed order: the report object learns the module names, the modules
// receive it, ReportObject makes it reachable for callers, and Started releases the waiting
// constructor. Moving Started forward would let callers in while CurrentReport is still empty.
void TVantorixManager::SetUpThread() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EndOfList = 0;
  ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
  for (const int32_t moduleID : kReportedModuleIDs) report->AddModuleName(moduleID, ModuleIDToText(moduleID));
  FVantorix.SetVantorixReport(report.Get());
  {
    std::lock_guard guard(reportLock_);
    ReportObject = std::move(report);
  }
  Started = -1;
}

// Leaves the module as a stop would, closes the report file (its counts
// written) here on the host's side, and drops the thread's report reference.
// The object lives on while a module holds one, but its file is closed: a
// module never closes the host's report, whenever it lets go.
void TVantorixManager::EndThread() {
  GuardedCall(kClassName, "Execute", [&] {
    FVantorix.Stop(ModuleIndex);
    FVantorix.UnloadFile(ModuleIndex);
    // The reference is moved out under the lock and the file closed after it, so reportLock_ is
    // not held during file work. From then on CurrentReport returns an empty pointer and report
    // queries give E_FAIL.
    ComPtr<TVantorixReport> report;
    {
      std::lock_guard guard(reportLock_);
      report = std::move(ReportObject);
    }
    if (report) report->EjectLogFile();
  });
  // Comes after the guarded block, whose end has already dropped the local report reference.
  CoUninitialize();
}

// One step of the state machine, run each time the wait for StopEvent times out. The end of the
// list is handled before requests, so a start that arrives as a run ends begins a new run in the
// same round. After that a running batch does one thing per round: load a file when LoadNext is
// set, otherwise poll.
void TVantorixManager::Round() {
  if (!DisableValidationOnEnd) EndOfList = 0;  // watch mode: the run never ends by itself
  if (EndOfList) EndOfListReached();
  ServeRequest();
  if (!Enabled) return;
  if (LoadNext) {
    LoadCurrentFile();
  } else {
    PollModule();
  }
}

// Clears the preview and the module selection, then either ends the run or starts another pass.
// Enabled stays non-zero between passes, so callers' list changes remain refused there.
void TVantorixManager::EndOfListReached() {
  EndOfList = 0;
  LoadNext = 0;
  CallPreview(0, nullptr);
  ModuleIndex = -1;
  ModuleOrdinal = -1;
  LastDone = -1;
  BatchList.MarkDone(CurrentItem);
  // The count is the number of passes after the first. With 2, the first pass ends with 2 left and
  // the second with 1, and each starts another; the third ends with 0 and the run stops, which
  // makes three passes.
  if (RepeatBatchListValidationCount <= 0) {
    Enabled = 0;
    return;
  }
  StartNextPass();
}

// A further pass over the list, into a new report file. ListTime goes on
// adding up over the passes of one run.
void TVantorixManager::StartNextPass() {
  // kRepeatWithoutEnd is left as it is, so the test in EndOfListReached finds the same value after
  // every pass; other counts go down by one.
  if (RepeatBatchListValidationCount != kRepeatWithoutEnd) --RepeatBatchListValidationCount;
  RestartList();
  if (ComPtr<TVantorixReport> report = CurrentReport()) {
    // The finished pass's file is closed before the report object is pointed at a newly named one.
    report->EjectLogFile();
    report->SetLogFile(NewReportFileName(".vxr"));
  }
  Enabled = -1;
}

// Back to the first file and the first enabled module, every clip pending
// with duration 0.
void TVantorixManager::RestartList() {
  CurrentItem = -1;
  LastStarted = -1;
  LastDone = -1;
  // Modules are chosen anew at each restart, so enabled flags changed since the last selection
  // count from here on.
  SelectFirstModule();
  LoadNext = -1;
  BatchList.Reset();
}

// Serves a start or stop request. The requested state, not a toggle, is
// compared with Enabled: a start and a stop within one round cancel out,
// and a stop that arrives as the run ends by itself starts nothing.
void TVantorixManager::ServeRequest() {
  // The exchange takes the request and clears it in one step. A request posted after it stays set
  // for the next round instead of being wiped by a separate clear.
  if (!ToggleRequest.exchange(0)) return;
  const bool wanted = RequestedState != 0;
  if (wanted == (Enabled != 0)) return;
  if (wanted) {
    StartRun();
  } else {
    StopRun();
  }
}

// Enabled is set last, once the positions, the module selection and the clips are back at their
// start. LoadNext is set by RestartList, so the same round already loads the first file.
void TVantorixManager::StartRun() {
  RestartList();
  // Zeroed here and not in RestartList, because StartNextPass uses RestartList too and must keep
  // the time added so far.
  ListTime.SetValue(0);
  Enabled = -1;
}

// The report section of the interrupted file is closed with the lines it
// got, so that the file's report reads back, loads and exports whole; the
// file itself stays aborted.
void TVantorixManager::StopRun() {
  // Worked out before the indexes are reset below. LastStarted 2 with LastDone 1 means that file 2
  // has an open section; 2 and 2 means that it was closed by FinishFile, and a second
  // FileValidationEnd would be one too many.
  const bool sectionOpen = LastStarted != -1 && LastStarted != LastDone;
  CurrentItem = -1;
  LastStarted = -1;
  LastDone = -1;
  // ModuleIndex keeps its value after a stop; the next StartRun selects the first enabled module
  // again through RestartList.
  CheckModuleCall(FVantorix.Stop(ModuleIndex), "cannot stop vantorix.");
  CheckModuleCall(FVantorix.UnloadFile(ModuleIndex), "cannot unload file.");
  CallPreview(0, nullptr);
  Enabled = 0;
  BatchList.Abort();
  if (ComPtr<TVantorixReport> report = CurrentReport(); report && sectionOpen) report->FileValidationEnd();
}

// Publishes position and progress for the live getters, then decides whether the module is through
// with the file. A value that cannot be read is published as 0, so a failed GetProgress does not
// by itself end the file.
void TVantorixManager::PollModule() {
  Position.SetValue(ModuleValue<REFERENCE_TIME>(
      [&](REFERENCE_TIME& position) { return FVantorix.GetMediaPosition(ModuleIndex, position); },
      "cannot GetMediaPosition."));
  const double progress = ModuleValue<double>(
      [&](double& value) { return FVantorix.GetProgress(ModuleIndex, value); }, "cannot GetProgress.");
  Progress.SetValue(progress);
  // Any result of Play but S_OK ends the file for this module.
  if (progress >= 100.0 || PlayResult != S_OK) ModuleFinishedFile();
}

// Takes the file away from the module, adds its time to the list time and zeroes the live values.
// The file then goes to the next enabled module, or is finished when there is none.
void TVantorixManager::ModuleFinishedFile() {
  CheckModuleCall(FVantorix.Stop(ModuleIndex), "cannot Stop.");
  CheckModuleCall(FVantorix.UnloadFile(ModuleIndex), "cannot unload file.");
  ListTime.AddValue(BatchList.FinishModule(CurrentItem));
  // Taken before the next module is selected and passed on, so that FinishFile decides with this
  // count. A file that a watch folder adds later is seen when LoadCurrentFile takes a fresh count.
  const size_t clipCount = BatchList.Count();
  Position.SetValue(0);
  Duration.SetValue(0);
  Progress.SetValue(0);
  if (SelectNextModule()) {
    LoadNext = -1;  // the same file goes to that module next
  } else {
    FinishFile(clipCount, mcsDone);
  }
}

// The list only grows during a run: the count taken here stays true.
void TVantorixManager::LoadCurrentFile() {
  const int32_t count = static_cast<int32_t>(BatchList.Count());
  // The second test holds when the last file is finished. In watch mode Round clears EndOfList
  // again and LoadNext stays set, so this check repeats every round. With 3 clips and CurrentItem
  // and LastDone both 2 it keeps waiting; once a fourth clip arrives, 3 >= 4 is false and loading
  // goes on.
  if (count == 0 || (CurrentItem + 1 >= count && CurrentItem == LastDone)) {
    EndOfList = -1;  // nothing to load
    return;
  }
  // Moves from -1 to 0 at the start of a pass, and past the last file when watch mode brought a
  // new one. Between other files FinishFile has already advanced CurrentItem, so the two differ
  // and nothing is skipped. For a further module on the same file they differ as well, and the
  // item stays.
  if (CurrentItem == LastDone) ++CurrentItem;  // the previous file is finished
  const TMediaClip clip = BatchList.StartProcessing(CurrentItem);
  const std::string& fileName = clip.FileName;
  WaitForLoadSpacing();
  // True only for the first module that gets this file. Later modules write into the same report
  // section and leave FileAccepted as it is, so it tells whether at least one module has loaded
  // the file.
  if (CurrentItem != LastStarted) {
    LastStarted = CurrentItem;
    FileAccepted = 0;
    if (ComPtr<TVantorixReport> report = CurrentReport()) report->FileValidationStart(fileName, clip.ID);
  }
  Sleep(static_cast<uint32_t>(timing_.LoadPause.count()));
  if (FAILED(FVantorix.LoadFile(ModuleIndex, fileName))) {
    LoadFailed(fileName);
    return;
  }
  FileAccepted = -1;
  PlayLoadedFile();
}

// A module declined the file: a further enabled module gets it next round
// while the file exists; a missing file is reported once and skips the
// remaining modules. A file that no module took cannot pass for a clean
// one: its status says so, and so does one line of the host's.
void TVantorixManager::LoadFailed(const std::string& fileName) {
  // LoadNext is still set when this method is entered, so the early return below is enough to have
  // the next round offer the same file to the newly selected module.
  const size_t clipCount = BatchList.Count();
  const bool exists = FileExists(fileName);
  // SelectNextModule runs even for a missing file. That does no harm to the order, since
  // FinishFile goes back to the first module.
  if (SelectNextModule() && exists) return;
  if (ComPtr<TVantorixReport> report = CurrentReport()) {
    if (!exists) {
      report->Report(midVantorix, rtError, "File not found.");
    } else if (!FileAccepted) {
      report->Report(midVantorix, rtError, kNoModuleCouldProcessLine);
    }
  }
  // A file that one module loaded counts as done even when a later module declined it;
  // mcsCannotProcess is left for files that none loaded.
  FinishFile(clipCount, FileAccepted ? mcsDone : mcsCannotProcess);
}

// Runs after a successful LoadFile. The windows are handed out before Play, so the preview is in
// place when playback begins.
void TVantorixManager::PlayLoadedFile() {
  const REFERENCE_TIME duration = ModuleValue<REFERENCE_TIME>(
      [&](REFERENCE_TIME& value) { return FVantorix.GetMediaDuration(ModuleIndex, value); },
      "cannot get media duration.");
  Duration.SetValue(duration);
  BatchList.SetDuration(CurrentItem, duration);
  HandOutVideoWindows();
  // The result is kept for PollModule, which ends the file in the next round when it is not S_OK.
  // A failed Play thus takes the same path of Stop, UnloadFile and next module as a finished one.
  PlayResult = FVantorix.Play(ModuleIndex);
  CheckModuleCall(PlayResult, "cannot play.");
  LoadNext = 0;
}

// Collects the module's video windows, in the order of their indexes, and
// hands them to the main window. A window that comes with a failure result
// is released here; beyond the room of PreviewWindows no more are asked for.
void TVantorixManager::HandOutVideoWindows() {
  int32_t count = 0;
  // A module without video, or one that gives a negative count, is treated as having no windows.
  if (FAILED(FVantorix.GetVideoWindowsCount(ModuleIndex, count)) || count < 0) count = 0;
  int32_t kept = 0;
  for (int32_t index = 0; index < count && kept < kMaxPreviewWindows; ++index) {
    ComPtr<IVideoWindow> window;
    // Detach passes the counted reference to PreviewWindows, and whoever receives the array must
    // release it. Kept windows are packed: if window 1 of 3 fails, windows 0 and 2 land in slots 0
    // and 1.
    if (FVantorix.GetVideoWindow(ModuleIndex, index, window) == S_OK && window) PreviewWindows[kept++] = window.Detach();
  }
  // Called with 0 as well, so that the receiver learns that this module has no windows.
  CallPreview(kept, kept > 0 ? PreviewWindows.data() : nullptr);
}

// After the file's last module, or when no further module can take it.
void TVantorixManager::FinishFile(size_t clipCount, TMediaClipStatus status) {
  // The next file begins with the first enabled module, not with the one that finished this file.
  SelectFirstModule();
  BatchList.SetStatus(CurrentItem, status);
  ComPtr<TVantorixReport> report = CurrentReport();
  if (report) report->FileValidationEnd();
  // The export needs the section closed above and the index of this file, so it stands before
  // CurrentItem moves on.
  if (SeparateReportForEveryFile && report) ExportClipXMLReport(report->Queries(), CurrentItem, NewReportFileName(".xml"));
  LastDone = CurrentItem;
  // With 3 clips, item 1 gives 2 < 3 and moves on to item 2; item 2 gives 3 < 3, false, and flags
  // the end of the list. CurrentItem then stays on the last file, where LoadCurrentFile and
  // EndOfListReached expect it.
  if (static_cast<size_t>(CurrentItem + 1) < clipCount) {
    ++CurrentItem;
  } else {
    EndOfList = -1;
  }
  // Set even at the end of the list: in watch mode it keeps LoadCurrentFile looking for new files,
  // and otherwise EndOfListReached clears it.
  LoadNext = -1;
}

// A stop requested during this wait is served after the load and its Play.
void TVantorixManager::WaitForLoadSpacing() {
  // Multiplied before the division so that short spacings keep their precision. A spacing of 500
  // at 10,000,000 ticks a second gives 5,000,000 ticks, half a second.
  const int64_t spacing = timing_.LoadSpacing.count() * CounterFrequency / 1000;
  while (QueryPerformanceCounter() - LastLoadTime < spacing) Sleep(1);
  LastLoadTime = QueryPerformanceCounter();
}

// Moves ModuleIndex to the next enabled module; false when none follows
// (both indexes are then -1).
bool TVantorixManager::SelectNextModule() {
  // The search works on copies, so the members change only after it is over and a reader such as
  // GetBatchItem sees no value from the middle of it.
  int32_t index = ModuleIndex;
  int32_t ordinal = ModuleOrdinal;
  GetNextModuleIndex(index, ordinal);
  ModuleIndex = index;
  ModuleOrdinal = ordinal;
  return index >= 0;
}

// Starting from -1 makes every index a later one, so the search yields the lowest enabled module,
// or -1 when none is enabled.
void TVantorixManager::SelectFirstModule() {
  ModuleIndex = -1;
  SelectNextModule();
}

// A failed hand-over is logged and the run goes on. With no callback set, ConstructPreviewWindows
// gives E_FAIL, so that line also appears in a run without a preview.
void TVantorixManager::CallPreview(int32_t count, IVideoWindow** windows) {
  if (FAILED(ConstructPreviewWindows(count, windows))) {
    OutputDebugLine("rqx: Error in TVantorixManager.Execute - cannot construct preview windows.");
  }
}

std::string TVantorixManager::NewReportFileName(const char* ext) const {
  return GenerateTempReportFileName(IncludeTrailingSlash(ReportOutputFolder), ext);
}

// ---------------------------------------------------------------------------
// Run control

void TVantorixManager::SetEnabled(int32_t value) {
  // The wanted state is stored before the flag is raised, because ServeRequest takes the flag
  // first and reads the state after it. The other order could make it act on the state of an
  // earlier request.
  RequestedState = value ? -1 : 0;
  ToggleRequest = -1;
}

HRESULT TVantorixManager::SetConstructPreviewWindowsFunction(TConstructPreviewWindowsFunction callback) {
  return GuardedCall(kClassName, "SetConstructPreviewWindowsFunction", E_FAIL, [&] {
    std::lock_guard guard(previewLock_);
    PreviewCallback = std::move(callback);
    return S_OK;
  });
}

// Without a callback nobody takes the windows over: they are released here.
HRESULT TVantorixManager::ConstructPreviewWindows(int32_t count, IVideoWindow** windows) {
  // The callback is copied under previewLock_ and called after the lock is released, so it may
  // itself call SetConstructPreviewWindowsFunction without blocking on that lock. When it is
  // called, the window references in the array become its responsibility.
  return GuardedCall(kClassName, "ConstructPreviewWindows", E_FAIL, [&] {
    TConstructPreviewWindowsFunction callback;
    {
      std::lock_guard guard(previewLock_);
      callback = PreviewCallback;
    }
    if (callback) return callback(count, windows);
    for (int32_t i = 0; windows && i < count; ++i) windows[i]->Release();
    return E_FAIL;
  });
}

// Finds the first enabled module behind `index` and its place among the enabled ones. With modules
// 0 and 2 enabled and 1 disabled, index 0 leads to index 2 and ordinal 1. Earlier modules are
// walked too, since the ordinal has to count them. Reaching the end is no failure: it gives S_OK
// with both values at -1.
HRESULT TVantorixManager::GetNextModuleIndex(int32_t& index, int32_t& ordinal) {
  return GuardedCall(kClassName, "GetNextModuleIndex", E_FAIL, [&] {
    const int32_t count = FVantorix.GetModulesCount();
    int32_t enabledSoFar = 0;
    for (int32_t i = 0; i < count; ++i) {
      int32_t enabled = 0;
      if (FAILED(FVantorix.GetModuleEnabled(static_cast<uint32_t>(i), enabled)) || !enabled) continue;
      ++enabledSoFar;
      if (i > index) {
        index = i;
        ordinal = enabledSoFar - 1;
        return S_OK;
      }
    }
    index = -1;
    ordinal = -1;
    return S_OK;
  });
}

// ---------------------------------------------------------------------------
// Batch list

// Runs `operation` unless a run is on; then writes its refusal line
// ("cannot <what> while the validation is enabled.") and gives E_FAIL.
template <class Operation>
HRESULT TVantorixManager::Refusable(const char* name, const char* what, Operation&& operation) {
  return GuardedCall(kClassName, name, E_FAIL, [&] {
    if (Enabled) {
      ReportManagerLine(name, std::string(" - cannot ").append(what).append(" while the validation is enabled."));
      return E_FAIL;
    }
    return operation();
  });
}

// A path that is no regular file, or that the filters turn away, is passed over with S_OK, so
// success does not prove that the list grew.
HRESULT TVantorixManager::AddFile(const std::string& fileName, int32_t status, int64_t duration) {
  return Refusable("AddFile", "add file", [&] {
    if (!IsRegularFile(fileName) || !CheckIncludeExcludeList(fileName)) return S_OK;
    try {
      BatchList.Add(fileName, static_cast<TMediaClipStatus>(status), duration);
    } catch (...) {
      ReportManagerLine("AddFile", " - cannot create media clip.");
      return E_FAIL;
    }
    return S_OK;
  });
}

// The filter check is handed in as a predicate, so files found in the folder meet the same
// extension rules as those of AddFile.
HRESULT TVantorixManager::AddBatchMediaFolder(const std::string& folder, int32_t recursive) {
  return Refusable("AddBatchMediaFolder", "add batch media folder", [&] {
    try {
      BatchList.AddFolder(folder, recursive != 0, [this](const std::string& name) { return CheckIncludeExcludeList(name); });
    } catch (...) {
      ReportManagerLine("AddBatchMediaFolder", " - cannot create media clip.");
      return E_FAIL;
    }
    return S_OK;
  });
}

HRESULT TVantorixManager::RemoveFile(uint32_t index) {
  return Refusable("RemoveFile", "remove file", [&] {
    if (BatchList.Remove(index)) return S_OK;
    ReportManagerLine("RemoveFile", " - invalid clip index.");
    return E_FAIL;
  });
}

HRESULT TVantorixManager::ClearList() {
  return Refusable("ClearList", "clear list", [&] {
    BatchList.Clear();
    return S_OK;
  });
}

HRESULT TVantorixManager::ResetList() {
  return Refusable("ResetList", "reset list", [&] {
    BatchList.Reset();
    return S_OK;
  });
}

HRESULT TVantorixManager::AbortList() {
  return Refusable("AbortList", "abort list", [&] {
    BatchList.Abort();
    return S_OK;
  });
}

// Every stored file gets its entry, also one whose name or duration cannot
// be read, so that entry i always shows stored file i.
HRESULT TVantorixManager::LoadLogFile(const std::string& fileName) {
  return Refusable("LoadLogFile", "loag log file", [&] {
    // One reference is held for the whole load, so the object stays alive throughout. An empty one
    // gives E_FAIL and returns below, before it is used again.
    const ComPtr<TVantorixReport> report = CurrentReport();
    HRESULT result = report ? report->EjectLogFile() : E_FAIL;
    if (FAILED(result)) {
      ReportManagerLine("LoadLogFile", " - cannot eject log file.");
      return result;
    }
    // The list is emptied before the new file is read, so a failure from here on leaves it without
    // the earlier clips.
    if (FAILED(result = ClearList())) {
      ReportManagerLine("LoadLogFile", " - cannot clear batch list.");
      return result;
    }
    if (FAILED(result = report->LoadLogFile(fileName))) {
      ReportManagerLine("LoadLogFile", " - cannot load log file.");
      return result;
    }
    int32_t count = 0;
    if (FAILED(result = report->Queries().GetValidatedFilesCount(count))) {
      ReportManagerLine("LoadLogFile", " - cannot get validated files count.");
      return result;
    }
    for (int32_t i = 0; i < count; ++i) {
      std::string name;
      if (FAILED(report->Queries().GetValidationFileName(i, name))) {
        ReportManagerLine("LoadLogFile", " - cannot get validated file name.");
      }
      int64_t duration = 0;
      if (FAILED(report->Queries().GetValidationFileReportedMediaDuration(i, duration))) {
        duration = 0;
        ReportManagerLine("LoadLogFile", " - cannot get validated file duration.");
      }
      try {
        BatchList.Add(name, mcsDone, duration);
      } catch (...) {
        ReportManagerLine("LoadLogFile", " - cannot add validated file name.");
      }
    }
    return S_OK;
  });
}

int32_t TVantorixManager::GetBatchListCount() {
  return GuardedCall(kClassName, "GetBatchListCount", 0, [&] { return static_cast<int32_t>(BatchList.Count()); });
}

HRESULT TVantorixManager::GetBatchItem(uint32_t index, std::string& fileName, int64_t& duration, int32_t& status,
                                       int32_t& moduleOrdinal) {
  return GuardedCall(kClassName, "GetBatchItem", E_FAIL, [&] {
    const std::optional<TMediaClip> clip = BatchList.Item(index);
    if (!clip) {
      ReportManagerLine("GetBatchItem", " - invalid item index.");
      return E_FAIL;
    }
    fileName = clip->FileName;
    duration = clip->Duration;
    status = clip->Status;
    // This belongs to the run and not to the clip: it is the place of the current module among the
    // enabled ones, the same for every index asked for, and -1 when no module is selected.
    moduleOrdinal = ModuleOrdinal;
    return S_OK;
  });
}

int32_t TVantorixManager::GetCurrentItem() { return CurrentItem; }

// ---------------------------------------------------------------------------
// Run settings and the report file

HRESULT TVantorixManager::SetDisableValidationOnEnd(int32_t value) {
  // Zero selects watch mode, in which Round keeps clearing EndOfList and the run waits for new
  // files; any other value lets the run end after the last file.
  return Refusable("SetDisableValidationOnEnd", "set DisableValidationOnEnd", [&] {
    DisableValidationOnEnd = value;
    return S_OK;
  });
}

HRESULT TVantorixManager::SetRepeatBatchListValidationCount(int32_t count) {
  return Refusable("SetRepeatBatchListValidationCount", "set RepeatBatchListValidationCount", [&] {
    RepeatBatchListValidationCount = count;
    return S_OK;
  });
}

HRESULT TVantorixManager::SetSeparateReportForEveryFile(int32_t value) {
  return Refusable("SetSeparateReportForEveryFile", "set SeparateReportForEveryFile", [&] {
    SeparateReportForEveryFile = value;
    return S_OK;
  });
}

HRESULT TVantorixManager::SetLogFile(const std::string& fileName) {
  return Refusable("SetLogFile", "set log file", [&] {
    const ComPtr<TVantorixReport> report = CurrentReport();
    return report ? report->SetLogFile(fileName) : E_FAIL;
  });
}

HRESULT TVantorixManager::EjectLogFile() {
  return Refusable("EjectLogFile", "eject log file", [&] {
    const ComPtr<TVantorixReport> report = CurrentReport();
    return report ? report->EjectLogFile() : E_FAIL;
  });
}

// ---------------------------------------------------------------------------
// Extension filters

template <class Change>
HRESULT TVantorixManager::ChangeFilters(const char* operation, const char* what, Change&& change) {
  // Filters are consulted when files are added, so a change affects later additions and leaves
  // clips already in the list alone.
  return Refusable(operation, what, [&] {
    change();
    return S_OK;
  });
}

HRESULT TVantorixManager::SetIncludeExtensionsEnabled(int32_t value) {
  return ChangeFilters("SetIncludeExtensionsEnabled", "enable/disable include extension",
                       [&] { Filter.SetIncludeEnabled(value); });
}

HRESULT TVantorixManager::SetExcludeExtensionsEnabled(int32_t value) {
  return ChangeFilters("SetExcludeExtensionsEnabled", "enable/disable exclude extension",
                       [&] { Filter.SetExcludeEnabled(value); });
}

HRESULT TVantorixManager::AddIncludeExtensionListItem(const std::string& extension) {
  return ChangeFilters("AddIncludeExtensionListItem", "add include extension",
                       [&] { Filter.AddIncludeItem(extension); });
}

HRESULT TVantorixManager::AddExcludeExtensionListItem(const std::string& extension) {
  return ChangeFilters("AddExcludeExtensionListItem", "add exclude extension",
                       [&] { Filter.AddExcludeItem(extension); });
}

HRESULT TVantorixManager::ClearIncludeExtensionListItems() {
  return ChangeFilters("ClearIncludeExtensionListItems", "clear include extension",
                       [&] { Filter.ClearIncludeItems(); });
}

HRESULT TVantorixManager::ClearExcludeExtensionListItems() {
  return ChangeFilters("ClearExcludeExtensionListItems", "clear exclude extension",
                       [&] { Filter.ClearExcludeItems(); });
}

bool TVantorixManager::CheckIncludeExcludeList(const std::string& fileName) {
  // A check that fails with an exception counts as a refusal, and the file is not added.
  return GuardedCall(kClassName, "CheckIncludeExcludeList", false, [&] { return Filter.Accepts(fileName); });
}

// ---------------------------------------------------------------------------
// Live values

int32_t TVantorixManager::GetEnabled() { return Enabled; }
int64_t TVantorixManager::GetMediaDuration() { return Duration.GetValue(); }
int64_t TVantorixManager::GetMediaPosition() { return Position.GetValue(); }
double TVantorixManager::GetProgress() { return Progress.GetValue(); }
// The time of finished module runs plus the position in the current one: 50,000,000 and 20,000,000
// units of 100 ns give 7 seconds. WrappingAdd is used because plain signed overflow would be
// undefined.
int64_t TVantorixManager::GetListPosition() { return WrappingAdd(ListTime.GetValue(), Position.GetValue()); }

// ---------------------------------------------------------------------------
// Modules

int32_t TVantorixManager::GetModulesCount() {
  return GuardedCall(kClassName, "GetModulesCount", 0, [&] { return FVantorix.GetModulesCount(); });
}

int32_t TVantorixManager::GetEnabledModulesCount() {
  return GuardedCall(kClassName, "GetEnabledModulesCount", 0, [&] {
    int32_t enabledCount = 0;
    const int32_t count = FVantorix.GetModulesCount();
    for (int32_t i = 0; i < count; ++i) {
      int32_t enabled = 0;
      // A module whose flag cannot be read is not counted, in line with GetNextModuleIndex, which
      // passes over it.
      if (SUCCEEDED(FVantorix.GetModuleEnabled(static_cast<uint32_t>(i), enabled)) && enabled) ++enabledCount;
    }
    return enabledCount;
  });
}

HRESULT TVantorixManager::GetModuleName(uint32_t index, std::string& name) {
  name.clear();
  return GuardedCall(kClassName, "GetModuleName", E_FAIL, [&] { return FVantorix.GetModuleName(index, name); });
}

HRESULT TVantorixManager::GetModuleEnabled(uint32_t index, int32_t& enabled) {
  return GuardedCall(kClassName, "GetModuleEnabled", E_FAIL, [&] { return FVantorix.GetModuleEnabled(index, enabled); });
}

HRESULT TVantorixManager::SetModuleEnabled(uint32_t index, int32_t enabled) {
  // Allowed during a run. The current module keeps its file, and the new flag takes effect the
  // next time a module is selected.
  return GuardedCall(kClassName, "SetModuleEnabled", E_FAIL, [&] { return FVantorix.SetModuleEnabled(index, enabled); });
}

HRESULT TVantorixManager::ConfigureModule(uint32_t index, HWND parentWindow) {
  return GuardedCall(kClassName, "ConfigureModule", E_FAIL, [&] {
    // The module's own result is not passed on: the caller gets S_OK once the call has returned.
    FVantorix.Configure(index, parentWindow);
    return S_OK;
  });
}

// ---------------------------------------------------------------------------
// Report queries

ComPtr<TVantorixReport> TVantorixManager::CurrentReport() {
  // The lock covers just the copying of the pointer. The counted copy keeps the object alive for
  // the caller even if EndThread drops the manager's reference meanwhile.
  std::lock_guard guard(reportLock_);
  return ReportObject;
}

// Asks the report file of the thread's report object, E_FAIL when there is
// none.
template <class... Parameters, class... Arguments>
HRESULT TVantorixManager::QueryReport(const char* name, HRESULT (IVXReportQueries::*query)(Parameters...),
                                      Arguments&&... arguments) {
  // Not tied to Enabled, so reports can be read while a run is still adding lines.
  return GuardedCall(kClassName, name, E_FAIL, [&] {
    const ComPtr<TVantorixReport> report = CurrentReport();
    return report ? (report->Queries().*query)(std::forward<Arguments>(arguments)...) : E_FAIL;
  });
}

HRESULT TVantorixManager::GetValidatedFilesCount(int32_t& count) {
  return QueryReport("GetValidatedFilesCount", &IVXReportQueries::GetValidatedFilesCount, count);
}

HRESULT TVantorixManager::GetValidationFileID(int32_t fileIndex, int32_t& id) {
  return QueryReport("GetValidationFileID", &IVXReportQueries::GetValidationFileID, fileIndex, id);
}

HRESULT TVantorixManager::GetValidationFileName(int32_t fileIndex, std::string& name) {
  name.clear();
  return QueryReport("GetValidationFileName", &IVXReportQueries::GetValidationFileName, fileIndex, name);
}

HRESULT TVantorixManager::GetValidationFileReportsCount(int32_t fileIndex, int32_t& count) {
  return QueryReport("GetValidationFileReportsCount", &IVXReportQueries::GetValidationFileReportsCount, fileIndex,
                     count);
}

HRESULT TVantorixManager::GetValidationFileModuleReportsCount(int32_t fileIndex, int32_t groupIndex, int32_t& count) {
  return QueryReport("GetValidationFileModuleReportsCount", &IVXReportQueries::GetValidationFileModuleReportsCount,
                     fileIndex, groupIndex, count);
}

HRESULT TVantorixManager::GetValidationFileReportWarningsCount(int32_t fileIndex, int32_t& count) {
  return QueryReport("GetValidationFileReportWarningsCount", &IVXReportQueries::GetValidationFileReportWarningsCount,
                     fileIndex, count);
}

HRESULT TVantorixManager::GetValidationFileReportErrorsCount(int32_t fileIndex, int32_t& count) {
  return QueryReport("GetValidationFileReportErrorsCount", &IVXReportQueries::GetValidationFileReportErrorsCount,
                     fileIndex, count);
}

HRESULT TVantorixManager::GetValidationFileReportedMediaDuration(int32_t fileIndex, int64_t& duration) {
  return QueryReport("GetValidationFileReportedMediaDuration",
                     &IVXReportQueries::GetValidationFileReportedMediaDuration, fileIndex, duration);
}

HRESULT TVantorixManager::GetValidationFileReport(int32_t fileIndex, int32_t reportIndex, int32_t& moduleID,
                                                  int32_t& reportType, std::string& msg) {
  return QueryReport("GetValidationFileReport", &IVXReportQueries::GetValidationFileReport, fileIndex, reportIndex,
                     moduleID, reportType, msg);
}

// ---------------------------------------------------------------------------
// Watch folders

HRESULT TVantorixManager::AddWatchFolder(const std::string& folder) {
  return Refusable("AddWatchFolder", "add watch folder", [&] {
    // The results differ for the caller: a folder that cannot be watched gives E_INVALIDARG, one
    // that is already in the list gives E_FAIL.
    switch (WatchFolders.Add(folder)) {
      case TWatchFolderList::TAddResult::Added:
        return S_OK;
      case TWatchFolderList::TAddResult::InvalidFolder:
        ReportManagerLine("AddWatchFolder", " - invalid watch folder.");
        return E_INVALIDARG;
      case TWatchFolderList::TAddResult::AlreadyWatched:
        break;
    }
    ReportManagerLine("AddWatchFolder", " - the folder is watched already: " + folder);
    return E_FAIL;
  });
}

HRESULT TVantorixManager::RemoveWatchFolder(uint32_t index) {
  return Refusable("RemoveWatchFolder", "remove watch folder", [&] {
    if (WatchFolders.Remove(index)) return S_OK;
    ReportManagerLine("RemoveWatchFolder", " - invalid watch folder index.");
    return E_FAIL;
  });
}

HRESULT TVantorixManager::ClearWatchFolderList() {
  return Refusable("ClearWatchFolderList", "clear watch folder list", [&] {
    WatchFolders.Clear();
    return S_OK;
  });
}

int32_t TVantorixManager::GetWatchFoldersCount() {
  return GuardedCall(kClassName, "GetWatchFoldersCount", 0, [&] { return WatchFolders.Count(); });
}

HRESULT TVantorixManager::GetWatchFolder(uint32_t index, std::string& folder) {
  folder.clear();
  return GuardedCall(kClassName, "GetWatchFolder", E_FAIL, [&] {
    if (WatchFolders.Folder(index, folder)) return S_OK;
    ReportManagerLine("GetWatchFolder", " - invalid index.");
    return E_FAIL;
  });
}

HRESULT TVantorixManager::ActivateWatchFolders() {
  // Unlike adding or removing a folder, switching the watching on or off is allowed during a run.
  return GuardedCall(kClassName, "ActivateWatchFolders", E_FAIL, [&] {
    WatchFolders.Activate();
    return S_OK;
  });
}

HRESULT TVantorixManager::DeactivateWatchFolders() {
  return GuardedCall(kClassName, "DeactivateWatchFolders", E_FAIL, [&] {
    WatchFolders.Deactivate();
    return S_OK;
  });
}

// Each thread refuses while it is active.
HRESULT TVantorixManager::ResetWatchFolders() {
  return GuardedCall(kClassName, "ResetWatchFolders", E_FAIL, [&] {
    WatchFolders.Reset();
    return S_OK;
  });
}

void TVantorixManager::NewWatchFolderMediaFile(const std::string& fileName) {
  GuardedCall(kClassName, "NewWatchFolderMediaFile", 0, [&] {
    // Watch threads may report files at the same time; the lock lets one through the check and the
    // addition at a time. There is no test of Enabled as in AddFile, because new files are meant
    // to join a run in progress.
    TLockGuard guard(WatchCallbackLock);
    if (!IsRegularFile(fileName) || !CheckIncludeExcludeList(fileName)) return 0;
    try {
      BatchList.Add(fileName);
    } catch (...) {
      ReportManagerLine("NewWatchFolderMediaFile", " - cannot create media clip.");
    }
    return 0;
  });
}
