#include "modules/tsrex/TsrexModule.h"

#include "engine/VantorixControlInterface.h"
#include "modules/tsrex/MPEG2TSValidationJob.h"

namespace {

// A rule whose flag the operator may change; its description is its name
// unless given.
TValidationSetting Rule(int32_t id, const char* name, int32_t reportType, bool typeEditable,
                        const char* description = nullptr) {
  return {id, name, reportType, -1, description != nullptr ? description : name, typeEditable ? -1 : 0, -1};
}

bool IsTSFile(const std::string& fileName) {
  int32_t packetSize = 0;
  int64_t offset = 0;
  return IsTS(fileName, packetSize, offset);
}

std::unique_ptr<TValidationJob> CreateTsrexJob(TReportFunction report, void* context) {
  return std::make_unique<TMPEG2TSValidationJob>(report, context);
}

}  // namespace

const std::array<TValidationSetting, 25> kTsrexRules{
    Rule(201, "Stream packet size information", rtInfo, false),
    Rule(202, "PAT Table - Table ID information", rtInfo, false),
    Rule(203, "PAT Table - Transport stream ID information", rtInfo, false,
         "PAT Table - Transport Stream ID information"),
    Rule(204, "PAT Table - Programs count information", rtInfo, false),
    Rule(205, "PAT Table - Program number information", rtInfo, false),
    Rule(206, "PAT Table - Program PMT PID information", rtInfo, false),
    Rule(207, "CAT Table information", rtInfo, false),
    Rule(208, "PMT Table - Table ID information", rtInfo, false),
    Rule(209, "PMT Table - Program number information", rtInfo, false),
    Rule(210, "PMT Table - PCR PID information", rtInfo, false),
    Rule(211, "PMT Table - Streams count information", rtInfo, false),
    Rule(212, "PMT Table - Stream type information", rtInfo, false),
    Rule(213, "PMT Table - Elementary stream PID information", rtInfo, false),
    Rule(301, "Stream starts with junk check", rtWarning, true),
    Rule(302, "Stream data corruption start check", rtWarning, true),
    Rule(303, "Stream data corruption end check", rtWarning, true),
    Rule(304, "Sync byte check", rtWarning, true),
    Rule(305, "Transport error indicator bit check", rtWarning, true),
    Rule(306, "Packet PID number check", rtWarning, true),
    Rule(307, "Adaptation field marker bits check", rtWarning, true),
    Rule(308, "PAT TableID check", rtWarning, true),
    Rule(309, "PAT section_syntax_indicator check", rtWarning, true),
    Rule(310, "PAT zero bit check", rtWarning, true),
    Rule(311, "PMT section_syntax_indicator check", rtWarning, true),
    Rule(312, "PMT zero bit check", rtWarning, true),
};

const TModuleParameters kTsrexParameters{
    "TTsrex",
    "TMPEG2TSValidationThread",
    "Tsrex",
    "Tsrex Setup",
    "Software\\Korbelt\\Korbelt\\Modules\\Tsrex\\",
    kTsrexModuleID,
    kTsrexRules,
    IsTSFile,
    CreateTsrexJob,
};
