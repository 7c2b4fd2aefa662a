// A module library for the manager's tests. Compile definitions give its
// name (MANAGER_MODULE_NAME) and the module ID it reports under
// (MANAGER_MODULE_ID); the media file's own lines choose what it does with
// that file. A line is "key" or "key=value"; a key may be prefixed with a
// module name and a dot ("Second.decline") to apply to that module only:
//
//   duration=N     the media duration (100-ns units); 0 when missing
//   decline        LoadFile fails
//   play=false     Play returns S_FALSE; play=fail: Play returns E_FAIL
//   windows=N      the number of video windows
//   windowI=fail   GetVideoWindow(I) fails, handing out a window all the same
//   windowI=null   GetVideoWindow(I) succeeds without a window
//   reports=N      Play reports N warning lines
//   durationline=T Play reports "Media Duration: T" as an Info line of module ID 1,
//                  the line a report file takes a file's duration from
//   hold           progress stays at 50 % while the file <media file>.hold exists
//   fail=Call      the named call (GetMediaDuration, GetMediaPosition,
//                  GetProgress, Stop or UnloadFile) fails; the line may repeat
//
// Every call writes "module: <name> <call>" to the debug output, and a test
// that calls put_Visible on a window handed out gets
// "module: <name> window<I> put_Visible", so the order of all calls across
// the modules can be read in one place. ManagerTestModuleLiveObjects tells
// whether every object was released.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "CountedObject.h"
#include "engine/VantorixControlInterface.h"
#include "platform/DebugOutput.h"

namespace {

void LogCall(const std::string& call) { OutputDebugLine(std::string("module: ") + MANAGER_MODULE_NAME + " " + call); }

class TTestVideoWindow : public TCountedObject<IVideoWindow> {
 public:
  explicit TTestVideoWindow(int32_t index) : index_(index) {}
  HRESULT put_Owner(HWND) override { return S_OK; }
  HRESULT put_WindowStyle(int32_t) override { return S_OK; }
  HRESULT SetWindowPosition(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT put_Visible(int32_t) override {
    LogCall("window" + std::to_string(index_) + " put_Visible");
    return S_OK;
  }

 private:
  int32_t index_;
};

// What the media file asks of this module.
struct TFileScript {
  REFERENCE_TIME Duration = 0;
  bool Decline = false;
  HRESULT PlayResult = S_OK;
  int32_t Windows = 0;
  std::string WindowMode[8];
  int32_t Reports = 0;
  std::string DurationLine;
  bool Hold = false;
  std::set<std::string> FailingCalls;
  bool Fails(const char* call) const { return FailingCalls.contains(call); }
};

// The key of a line meant for this module, without its module prefix;
// empty for a line meant for another module.
std::string KeyForThisModule(const std::string& key) {
  const size_t dot = key.find('.');
  if (dot == std::string::npos) return key;
  return key.substr(0, dot) == MANAGER_MODULE_NAME ? key.substr(dot + 1) : std::string();
}

TFileScript ReadScript(std::ifstream& file) {
  TFileScript script;
  std::string line;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    const std::string key = KeyForThisModule(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    if (key == "duration") script.Duration = std::stoll(value);
    if (key == "decline") script.Decline = true;
    if (key == "play") script.PlayResult = value == "false" ? S_FALSE : E_FAIL;
    if (key == "windows") script.Windows = std::stoi(value);
    if (key.size() == 7 && key.starts_with("window") && key[6] >= '0' && key[6] <= '7') {
      script.WindowMode[key[6] - '0'] = value;
    }
    if (key == "reports") script.Reports = std::stoi(value);
    if (key == "durationline") script.DurationLine = value;
    if (key == "hold") script.Hold = true;
    if (key == "fail") script.FailingCalls.insert(value);
  }
  return script;
}

class TManagerTestControl
    : public TCountedObject<IVantorixControl, IVantorixVideoControl, IVantorixReportSet> {
 public:
  HRESULT GetModuleName(const char** name) override {
    *name = MANAGER_MODULE_NAME;
    return S_OK;
  }
  HRESULT LoadFile(const char* fileName) override {
    LogCall(std::string("LoadFile ") + std::filesystem::path(fileName).filename().string());
    std::ifstream file(fileName);
    if (!file) return E_FAIL;
    script_ = ReadScript(file);
    if (script_.Decline) return E_FAIL;
    fileName_ = fileName;
    loaded_ = true;
    return S_OK;
  }
  HRESULT UnloadFile() override {
    LogCall("UnloadFile");
    loaded_ = false;
    return script_.Fails("UnloadFile") ? E_FAIL : S_OK;
  }
  HRESULT GetMediaDuration(REFERENCE_TIME* duration) override {
    LogCall("GetMediaDuration");
    if (!loaded_ || script_.Fails("GetMediaDuration")) return E_FAIL;
    *duration = script_.Duration;
    return S_OK;
  }
  HRESULT GetMediaPosition(REFERENCE_TIME* position) override {
    LogCall("GetMediaPosition");
    if (!loaded_ || script_.Fails("GetMediaPosition")) return E_FAIL;
    *position = script_.Duration / 2;
    return S_OK;
  }
  HRESULT Play() override {
    LogCall("Play");
    if (!report_) return E_POINTER;  // the host never handed over its report
    if (!script_.DurationLine.empty()) {
      report_->Report(midPellorin, rtInfo, ("Media Duration: " + script_.DurationLine).c_str());
    }
    for (int32_t i = 0; i < script_.Reports; ++i) {
      const std::string line = std::string(MANAGER_MODULE_NAME) + " line " + std::to_string(i);
      report_->Report(MANAGER_MODULE_ID, rtWarning, line.c_str());
    }
    return script_.PlayResult;
  }
  HRESULT Stop() override {
    LogCall("Stop");
    return script_.Fails("Stop") ? E_FAIL : S_OK;
  }
  HRESULT GetProgress(double* progress) override {
    LogCall("GetProgress");
    if (!loaded_ || script_.Fails("GetProgress")) return E_FAIL;
    *progress = script_.Hold && std::filesystem::exists(fileName_ + ".hold") ? 50.0 : 100.0;
    return S_OK;
  }
  HRESULT Configure(HWND) override {
    LogCall("Configure");
    return E_NOTIMPL;
  }

  HRESULT GetVideoWindowsCount(int32_t* count) override {
    LogCall("GetVideoWindowsCount");
    *count = loaded_ ? script_.Windows : 0;
    return S_OK;
  }
  HRESULT GetVideoWindow(int32_t index, IVideoWindow** window) override {
    LogCall("GetVideoWindow " + std::to_string(index));
    const std::string& mode = script_.WindowMode[index & 7];
    if (mode == "null") return S_OK;
    *window = MakeComObject<TTestVideoWindow>(index).Detach();
    return mode == "fail" ? E_FAIL : S_OK;
  }

  HRESULT SetVantorixReport(IVantorixReport* report) override {
    report_ = ComPtr<IVantorixReport>(report);
    return S_OK;
  }

 private:
  TFileScript script_;
  std::string fileName_;
  bool loaded_ = false;
  ComPtr<IVantorixReport> report_;
};

}  // namespace

TEST_EXPORT int ManagerTestModuleLiveObjects() { return liveObjects; }

TEST_EXPORT int32_t GetVantorixControl(IVantorixControl** control) {
  if (!control) return -1;
  *control = MakeComObject<TManagerTestControl>().Detach();
  return 0;
}
