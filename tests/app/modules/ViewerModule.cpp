// A validation module for the main window's tests. What it does with a file
// is written in the file, one "key=value" per line after a first line
// "vxtest" (any other file is declined):
//   windows=N    video windows handed out after loading
//   infos=N      info lines reported while playing (default 1)
//   warnings=N   warning lines
//   errors=N     error lines
//   playms=N     milliseconds from Play until the progress reaches 100
//   stopms=N     milliseconds Stop takes
// Its video windows record every call made on them; the exported functions
// at the end let the tests read that record and count the live windows.

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "engine/VantorixControlInterface.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr REFERENCE_TIME kDuration = 100'000'000;  // 10 s

std::atomic<int> liveWindows{0};
std::mutex logLock;
std::string windowLog;

void Log(const std::string& entry) {
  std::lock_guard guard(logLock);
  windowLog += entry + ";";
}

class TViewerWindow : public TComObject<IVideoWindow> {
 public:
  explicit TViewerWindow(int index) : index_(index) { ++liveWindows; }
  ~TViewerWindow() override { --liveWindows; }

  HRESULT put_Owner(HWND owner) override {
    Log(Name() + " owner " + std::to_string(reinterpret_cast<uintptr_t>(owner)));
    return S_OK;
  }
  HRESULT put_WindowStyle(int32_t style) override {
    Log(Name() + " style " + std::to_string(style));
    return S_OK;
  }
  HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override {
    Log(Name() + " position " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(width) + "," +
        std::to_string(height));
    return S_OK;
  }
  HRESULT put_Visible(int32_t visible) override {
    Log(Name() + " visible " + std::to_string(visible));
    return S_OK;
  }

 private:
  std::string Name() const { return "window" + std::to_string(index_); }
  const int index_;
};

class TViewerControl : public TComObject<IVantorixControl, IVantorixVideoControl, IVantorixReportSet> {
 public:
  HRESULT GetModuleName(const char** name) override {
    *name = "Viewer";
    return S_OK;
  }
  HRESULT LoadFile(const char* fileName) override {
    std::ifstream file(fileName);
    std::string line;
    if (!std::getline(file, line) || line != "vxtest") return E_FAIL;
    settings_.clear();
    while (std::getline(file, line)) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) settings_[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
    }
    fileName_ = fileName;
    return S_OK;
  }
  HRESULT UnloadFile() override { return S_OK; }
  HRESULT GetMediaDuration(REFERENCE_TIME* duration) override {
    *duration = kDuration;
    return S_OK;
  }
  HRESULT GetMediaPosition(REFERENCE_TIME* position) override {
    *position = static_cast<REFERENCE_TIME>(Progress() / 100.0 * kDuration);
    return S_OK;
  }
  HRESULT Play() override {
    played_ = std::chrono::steady_clock::now();
    Report(rtInfo, Setting("infos", 1), "info");
    Report(rtWarning, Setting("warnings", 0), "warning");
    Report(rtError, Setting("errors", 0), "error");
    return S_OK;
  }
  HRESULT Stop() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(Setting("stopms", 0)));
    return S_OK;
  }
  HRESULT GetProgress(double* progress) override {
    *progress = Progress();
    return S_OK;
  }
  HRESULT Configure(HWND) override { return S_OK; }

  HRESULT GetVideoWindowsCount(int32_t* count) override {
    *count = Setting("windows", 0);
    return S_OK;
  }
  HRESULT GetVideoWindow(int32_t index, IVideoWindow** window) override {
    *window = MakeComObject<TViewerWindow>(index).Detach();
    return S_OK;
  }
  HRESULT SetVantorixReport(IVantorixReport* report) override {
    report_ = ComPtr<IVantorixReport>(report);
    return S_OK;
  }

 private:
  int Setting(const std::string& name, int fallback) const {
    const auto found = settings_.find(name);
    return found == settings_.end() ? fallback : found->second;
  }
  double Progress() const {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - played_).count();
    const int playTime = Setting("playms", 0);
    return playTime <= 0 || elapsed >= playTime ? 100.0 : 100.0 * elapsed / playTime;
  }
  void Report(int32_t type, int count, const std::string& text) {
    for (int i = 1; report_ && i <= count; ++i) {
      report_->Report(midNone, type, (text + " " + std::to_string(i) + " of " + fileName_).c_str());
    }
  }

  std::map<std::string, int> settings_;
  std::string fileName_;
  std::chrono::steady_clock::time_point played_ = std::chrono::steady_clock::now();
  ComPtr<IVantorixReport> report_;
};

}  // namespace

TEST_EXPORT int ViewerLiveWindows() { return liveWindows; }

// The calls made on the video windows since the last call, each ended by
// ";"; the text stays valid until the next call.
TEST_EXPORT const char* ViewerTakeWindowLog() {
  static std::string taken;
  std::lock_guard guard(logLock);
  taken = std::exchange(windowLog, {});
  return taken.c_str();
}

TEST_EXPORT int32_t GetVantorixControl(IVantorixControl** control) {
  if (!control) return -1;
  *control = MakeComObject<TViewerControl>().Detach();
  return 0;
}
