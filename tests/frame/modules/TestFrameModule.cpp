// A module library built on the frame for the frame's tests. Its sniffer
// takes files named "*.job"; the file's lines script its job, one action a
// line, run in order in the step named first:
//
//   load duration <n>            the media duration, 100-ns units
//   load fail                    the load step fails
//   load throw                   the load step throws
//   load block                   the load step waits for the release file
//   load wait-give-up            the load step waits until it is asked to give up, then fails
//   check report <rule> <type> <text>
//   check block                  the check waits for the release file
//   check wait-stop              the check runs in steps until a stop is taken
//   check wait-give-up           the check runs until it is asked to give up (a stop does not end it)
//   check flood <rule> <type> <text>
//                                the line again and again until the release file
//   check throw                  the check throws
//
// The release file is the job file's name with ".release" appended. A check
// that returns writes the job file's name with ".checked" appended. Every run
// of the sniffer on a job file adds a line to the job file's name with
// ".sniffed" appended.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "modules/frame/ValidationJob.h"
#include "platform/Sync.h"

namespace {

constexpr int32_t kTestModuleID = midTrevanne;

const TValidationSetting kTestRules[] = {
    {201, "Reported information", rtInfo, -1, "A line the job reports", -1, -1},
    {202, "Disabled warning", rtWarning, 0, "A rule switched off", -1, -1},
    {203, "Fixed error", rtError, -1, "A rule the operator cannot change", 0, 0},
};

bool IsTestJobFile(const std::string& fileName) {
  if (!fileName.ends_with(".job")) return false;
  std::ofstream(fileName + ".sniffed", std::ios::app) << "sniffed\n";
  return true;
}

struct TAction {
  std::string Step;
  std::string Verb;
  int64_t Number = 0;
  int32_t Type = 0;
  std::string Text;
};

std::vector<TAction> ReadScript(const std::string& fileName) {
  std::ifstream file(fileName);
  if (!file) throw std::runtime_error("no job file");
  std::vector<TAction> actions;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    TAction action;
    words >> action.Step >> action.Verb;
    if (action.Verb == "duration" || action.Verb == "report" || action.Verb == "flood") words >> action.Number;
    if (action.Verb == "report" || action.Verb == "flood") {
      words >> action.Type;
      std::getline(words >> std::ws, action.Text);
    }
    actions.push_back(action);
  }
  return actions;
}

class TTestJob : public TValidationJob {
 public:
  TTestJob(TReportFunction report, void* context) : report_(report), context_(context) {}

  bool Load(const std::string& fileName) override {
    fileName_ = fileName;
    actions_ = ReadScript(fileName);
    for (const TAction& action : StepActions("load")) {
      if (action.Verb == "duration") duration_ = action.Number;
      if (action.Verb == "fail") return false;
      if (action.Verb == "throw") throw std::runtime_error("load throws");
      if (action.Verb == "block") WaitForRelease();
      if (action.Verb == "wait-give-up") {
        WaitForGiveUp();
        return false;
      }
    }
    return true;
  }

  int64_t GetDuration() const override { return duration_; }

  void Check(const std::function<bool()>& takePendingStop) override {
    for (const TAction& action : StepActions("check")) {
      if (action.Verb == "report") ReportLine(action);
      if (action.Verb == "block") WaitForRelease();
      if (action.Verb == "throw") throw std::runtime_error("check throws");
      if (action.Verb == "wait-give-up") WaitForGiveUp();
      if (action.Verb == "wait-stop") {
        while (!takePendingStop() && !Released()) Sleep(1);
      }
      if (action.Verb == "flood") {
        while (!Released()) {
          ReportLine(action);
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
      }
    }
    std::ofstream(fileName_ + ".checked") << "checked\n";
  }

 private:
  std::vector<TAction> StepActions(const std::string& step) const {
    std::vector<TAction> actions;
    for (const TAction& action : actions_) {
      if (action.Step == step) actions.push_back(action);
    }
    return actions;
  }
  bool Released() const { return std::filesystem::exists(fileName_ + ".release"); }
  void WaitForRelease() const {
    while (!Released()) Sleep(1);
  }
  void WaitForGiveUp() const {
    while (!GiveUpRequest().stop_requested() && !Released()) Sleep(1);
  }
  void ReportLine(const TAction& action) {
    report_(context_, kTestModuleID, action.Type, action.Text.c_str(), static_cast<int32_t>(action.Number));
  }

  TReportFunction report_;
  void* context_;
  std::string fileName_;
  std::vector<TAction> actions_;
  int64_t duration_ = 0;
};

std::unique_ptr<TValidationJob> CreateTestJob(TReportFunction report, void* context) {
  return std::make_unique<TTestJob>(report, context);
}

const TModuleParameters kParameters{
    "TTestrex",
    "TTestrexValidationThread",
    "Testrex",
    "Testrex Setup",
    "Software\\Korbelt\\Korbelt\\Modules\\Testrex\\",
    kTestModuleID,
    kTestRules,
    &IsTestJobFile,
    &CreateTestJob,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetVantorixControl(IVantorixControl** control) {
  return CreateVantorixControl(kParameters, control);
}
