#pragma once
// What a module library supplies to the frame: its parameters and its job.
// The frame does everything else (entry function, control object, worker
// thread, command protocol, rule list, dialogs).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <utility>

#include "modules/frame/ValidationSettings.h"

// The module's work on one media file, run on the worker thread.
class TValidationJob {
 public:
  virtual ~TValidationJob() = default;

  // The load step: opens and reads the file. False when the file cannot be
  // checked (the load then fails).
  virtual bool Load(const std::string& fileName) = 0;

  // The media duration in 100-ns units, 0 when the file has none.
  virtual int64_t GetDuration() const = 0;

  // The check. A job that works in steps calls `takePendingStop` between
  // steps: true means a stop was posted and has been taken for the job (or
  // the worker is being freed), and the job then ends its check early.
  virtual void Check(const std::function<bool()>& takePendingStop) = 0;

  // The worker's request to give the running step up, handed over before
  // each step: for the load step it is raised when the load times out or
  // the module is stopped, unloaded or released; for the check only when
  // the worker is freed (a stop does not end a check that runs in one
  // piece). A job whose step can take long looks at it between its pieces
  // of work and returns early.
  void SetGiveUpRequest(std::stop_token request) { giveUp_ = std::move(request); }

 protected:
  const std::stop_token& GiveUpRequest() const { return giveUp_; }

 private:
  std::stop_token giveUp_;
};

struct TModuleParameters {
  const char* ControlClassName;  // in debug lines: "TSubrex"
  const char* WorkerClassName;   // in debug lines: "TSTLValidationThread"
  const char* ModuleName;        // "Subrex"
  const char* SetupCaption;      // "Subrex Setup"
  const char* RegistryKey;       // "Software\\Korbelt\\Korbelt\\Modules\\Subrex\\"
  int32_t ModuleID;              // of every report line: 7
  // The module's own rules (201 upwards), in ascending order; the frame puts
  // its rules 101 to 107 in front of them.
  std::span<const TValidationSetting> ModuleRules;
  // The file sniffer LoadFile runs: true when the module can take the file.
  bool (*IsModuleFile)(const std::string& fileName);
  // A new job whose objects report through `report` with `context`.
  std::unique_ptr<TValidationJob> (*CreateJob)(TReportFunction report, void* context);
};

struct IVantorixControl;

// The body of a module library's entry function GetVantorixControl: creates
// the module's control object. 0 and one reference in `control`, or -1.
int32_t CreateVantorixControl(const TModuleParameters& parameters, IVantorixControl** control);
