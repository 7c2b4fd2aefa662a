// A module library for the host's tests. Compile definitions choose its
// behaviour:
//   TEST_MODULE_NAME      the name GetModuleName returns
//   TEST_MODULE_FULL      implements the video-control and report-set
//                         interfaces as well as the control interface
//   TEST_ENTRY_FAILS      the entry function returns -1 (and hands out an
//                         object, which the host must release)
//   TEST_NO_ENTRY         the library exports no entry function
//
// Every call records its method name; TestModuleLastCall and
// TestModuleLiveObjects let the tests see what ran and whether every object
// was released.

#include <string>

#include "CountedObject.h"
#include "engine/VantorixControlInterface.h"

namespace {

std::string lastCall;

class TTestVideoWindow : public TCountedObject<IVideoWindow> {
 public:
  HRESULT put_Owner(HWND) override { return S_OK; }
  HRESULT put_WindowStyle(int32_t) override { return S_OK; }
  HRESULT SetWindowPosition(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT put_Visible(int32_t) override { return S_OK; }
};

// Results that differ from method to method, so a call that reached the
// wrong method or was not passed back unchanged shows.
constexpr HRESULT kLoadFileResult = 11;
constexpr HRESULT kUnloadFileResult = 12;
constexpr HRESULT kPlayResult = S_FALSE;
constexpr HRESULT kStopResult = 14;
constexpr HRESULT kConfigureResult = 15;
constexpr REFERENCE_TIME kDuration = 123456789;
constexpr REFERENCE_TIME kPosition = 4242;
constexpr double kProgress = 42.5;
constexpr int32_t kVideoWindows = 2;

#ifdef TEST_MODULE_FULL
using TControlBase = TCountedObject<IVantorixControl, IVantorixVideoControl, IVantorixReportSet>;
#else
using TControlBase = TCountedObject<IVantorixControl>;
#endif

class TTestControl : public TControlBase {
 public:
  HRESULT GetModuleName(const char** name) override {
    lastCall = "GetModuleName";
    *name = TEST_MODULE_NAME;
    // A failure after the pointer is set: the host keeps the name anyway.
    return E_FAIL;
  }
  HRESULT LoadFile(const char* fileName) override {
    lastCall = std::string("LoadFile ") + fileName;
    return kLoadFileResult;
  }
  HRESULT UnloadFile() override {
    lastCall = "UnloadFile";
    return kUnloadFileResult;
  }
  HRESULT GetMediaDuration(REFERENCE_TIME* duration) override {
    lastCall = "GetMediaDuration";
    *duration = kDuration;
    return S_OK;
  }
  HRESULT GetMediaPosition(REFERENCE_TIME* position) override {
    lastCall = "GetMediaPosition";
    *position = kPosition;
    return S_OK;
  }
  HRESULT Play() override {
    lastCall = "Play";
    return kPlayResult;
  }
  HRESULT Stop() override {
    lastCall = "Stop";
    return kStopResult;
  }
  HRESULT GetProgress(double* progress) override {
    lastCall = "GetProgress";
    *progress = kProgress;
    return S_OK;
  }
  HRESULT Configure(HWND) override {
    lastCall = "Configure";
    return kConfigureResult;
  }

#ifdef TEST_MODULE_FULL
  HRESULT GetVideoWindowsCount(int32_t* count) override {
    lastCall = "GetVideoWindowsCount";
    *count = kVideoWindows;
    return S_OK;
  }
  HRESULT GetVideoWindow(int32_t index, IVideoWindow** window) override {
    lastCall = "GetVideoWindow";
    if (index < 0 || index >= kVideoWindows) return E_INVALIDARG;
    *window = MakeComObject<TTestVideoWindow>().Detach();
    return S_OK;
  }
  HRESULT SetVantorixReport(IVantorixReport* report) override {
    lastCall = "SetVantorixReport";
    report_ = ComPtr<IVantorixReport>(report);
    if (report_) report_->Report(midNone, rtInfo, TEST_MODULE_NAME " got the report");
    return S_OK;
  }

 private:
  ComPtr<IVantorixReport> report_;
#endif
};

}  // namespace

TEST_EXPORT int TestModuleLiveObjects() { return liveObjects; }
TEST_EXPORT const char* TestModuleLastCall() { return lastCall.c_str(); }

#ifndef TEST_NO_ENTRY
TEST_EXPORT int32_t GetVantorixControl(IVantorixControl** control) {
  if (!control) return -1;
  *control = MakeComObject<TTestControl>().Detach();
#ifdef TEST_ENTRY_FAILS
  return -1;
#else
  return 0;
#endif
}
#endif
