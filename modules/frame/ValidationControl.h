#pragma once
// The control object of a module library: the module's side of the plug-in
// contract. It owns the module's rule list and its four command time-outs
// (milliseconds, kept in the registry), and for each loaded file a worker
// thread that runs the module's job. Every module is this one class with its
// own TModuleParameters.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "engine/VantorixControlInterface.h"
#include "modules/frame/ValidationJob.h"
#include "modules/frame/ValidationSettings.h"
#include "modules/frame/ValidationThread.h"

// The frame's own rules, in front of every module's table: 101 to 107.
enum TFrameRule : int32_t {
  frStartValidation = 101,
  frLoadingFile = 102,
  frUnloadingFile = 103,
  frLoadingTimeout = 104,
  frUnloadingTimeout = 105,
  frPlayTimeout = 106,
  frStopTimeout = 107,
};

// The rows of the frame's rules: all enabled, the flag editable for all, the type for the time-outs only.
std::span<const TValidationSetting> FrameValidationSettings();

// A progress value as the host may see it: 0 to 100; not a number gives 0.
double ClampProgress(double progress);

class TValidationControl : public TComObject<IVantorixReportSet, IVantorixVideoControl, IVantorixControl> {
 public:
  // Reads the rule overrides and the time-outs from the registry.
  explicit TValidationControl(const TModuleParameters& parameters);

  // IVantorixControl
  HRESULT GetModuleName(const char** name) override;
  HRESULT LoadFile(const char* fileName) override;
  HRESULT UnloadFile() override;
  HRESULT GetMediaDuration(REFERENCE_TIME* duration) override;
  HRESULT GetMediaPosition(REFERENCE_TIME* position) override;
  HRESULT Play() override;
  HRESULT Stop() override;
  HRESULT GetProgress(double* progress) override;
  HRESULT Configure(HWND parentWindow) override;

  // IVantorixVideoControl: the modules have no video windows.
  HRESULT GetVideoWindowsCount(int32_t* count) override;
  HRESULT GetVideoWindow(int32_t index, IVideoWindow** window) override;

  // IVantorixReportSet
  HRESULT SetVantorixReport(IVantorixReport* report) override;

 protected:
  // Waits for the worker, then writes the time-outs and the rules back to the registry.
  ~TValidationControl() override;

 private:
  enum class TCommandResult { Succeeded, Failed, TimedOut };
  struct TCommandWait;
  static const TCommandWait kLoad, kUnload, kPlay, kStop;

  HRESULT Report(int32_t reportType, const std::string& msg, int32_t ruleID);
  HRESULT LoadRegistry();
  HRESULT SaveRegistry();
  // The registry value name of each time-out, with its field.
  std::array<std::pair<const char*, int32_t*>, 4> TimeoutFields();
  std::string ValidationSettingsKey() const;

  // Frees the worker once its thread has ended; false when `deadline` passes first.
  bool FreeWorker(const TDeadline& deadline);
  // Posts the command and waits for its result, all within the command's time-out counted from `start`.
  TCommandResult RunCommand(const TCommandWait& command, int64_t start, const std::string& fileName = {});
  TDeadline TimeoutSince(const TCommandWait& command, int64_t start) const;
  HRESULT TimeoutPath(const TCommandWait& command);
  HRESULT ResultOf(TCommandResult result, const TCommandWait& command);
  // Play and Stop: E_FAIL without a worker, else the command's result.
  HRESULT SimpleCommand(const TCommandWait& command);
  // The operation with the failure line of this class.
  template <class Body>
  HRESULT Guarded(const char* operation, Body&& body);

  const TModuleParameters parameters_;
  std::string moduleName_;
  TValidationSettingList validationSettings_;  // before worker_: a worker reports through it until it ends
  std::unique_ptr<TValidationThread> worker_;
  ComPtr<IVantorixReport> hostReport_;
  int32_t loadTimeout_ = 15000;
  int32_t unloadTimeout_ = 15000;
  int32_t playTimeout_ = 5000;
  int32_t stopTimeout_ = 5000;
};
