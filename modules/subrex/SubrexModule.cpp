#include "modules/subrex/SubrexModule.h"

#include "engine/VantorixControlInterface.h"
#include "modules/subrex/STLReader.h"
#include "modules/subrex/STLValidationJob.h"

namespace {

// Every rule is enabled and may be switched off; the operator may change the
// type of an error rule but not of an information rule.
TValidationSetting Info(int32_t id, const char* name) { return {id, name, rtInfo, -1, name, 0, -1}; }

TValidationSetting Error(int32_t id, const char* name) { return {id, name, rtError, -1, name, -1, -1}; }

bool IsSubrexFile(const std::string& fileName) { return IsSTLFile(fileName, -1); }

std::unique_ptr<TValidationJob> CreateSubrexJob(TReportFunction report, void* context) {
  return std::make_unique<TSTLValidationJob>(report, context);
}

}  // namespace

const std::array<TValidationSetting, 72> kSubrexRules{
    Error(201, "STL file loading check"),
    Error(202, "Data reading General Subtitle Information block check"),
    Error(203, "STL file Disk Format Code check"),
    Info(301, "GSI - Code Page Number information"),
    Info(302, "GSI - Disk Format Code information"),
    Info(303, "GSI - Display Standard Code information"),
    Info(304, "GSI - Character Code Table Number information"),
    Info(305, "GSI - Language Code information"),
    Info(306, "GSI - Original Programme Title information"),
    Info(307, "GSI - Original Episode Title information"),
    Info(308, "GSI - Translated Programme Title information"),
    Info(309, "GSI - Translated Episode Title information"),
    Info(310, "GSI - Translator's Name information"),
    Info(311, "GSI - Translator's Contact Details information"),
    Info(312, "GSI - Subtitle List Reference Code information"),
    Info(313, "GSI - Creation Date information"),
    Info(314, "GSI - Revision Date information"),
    Info(315, "GSI - Revision Number information"),
    Info(316, "GSI - Total Number Of TTI blocks information"),
    Info(317, "GSI - Total Number Of Subtitles information"),
    Info(318, "GSI - Total Number Of Subtitle Groups information"),
    Info(319, "GSI - Maximum Number Of Displayable Characters information"),
    Info(320, "GSI - Maximum Number Of Displayable Rows information"),
    Info(321, "GSI - Time Code Status information"),
    Info(322, "GSI - Time Code Start Of Programme information"),
    Info(323, "GSI - Time Code First In Cue information"),
    Info(324, "GSI - Total Number Of Disks information"),
    Info(325, "GSI - Disk Sequence Number information"),
    Info(326, "GSI - Country Of Origin information"),
    Info(327, "GSI - Publisher information"),
    Info(328, "GSI - Editor's Name information"),
    Info(329, "GSI - Editor's Contact Details information"),
    Error(401, "STL file size and Text And Timing Information blocks count check"),
    Error(402, "GSI - Code Page Number check"),
    Error(403, "GSI - Data Format Code check"),
    Error(404, "GSI - Display Standard Code check"),
    Error(405, "GSI - Character Code Table Number check"),
    Error(406, "GSI - Language Code check"),
    Error(407, "GSI - Creation Date check"),
    Error(408, "GSI - Revision Date check"),
    Error(409, "GSI - Revision Number check"),
    Error(410, "GSI - Total Number of TTI Blocks check"),
    Error(411, "GSI - Total Number of Subtitles check"),
    Error(412, "GSI - TNS and TNB check"),
    Error(413, "GSI - Total Number of Subtitle Groups check"),
    Error(414, "GSI - Maximum Number of Displayable Characters check"),
    Error(415, "GSI - Maximum Number of Displayable Rows check"),
    Error(416, "GSI - Time Code Status check"),
    Error(417, "GSI - Time Code Start-of-Programme check"),
    Error(418, "GSI - Time Code First in-cue check"),
    Error(419, "GSI - Total Number of Disks check"),
    Error(420, "GSI - Disk Sequence Number check"),
    Error(421, "GSI - DSN and TND check"),
    Error(422, "STL file size smaller than the announced TTI blocks count check"),
    Error(423, "STL file size bigger than the announced TTI blocks count check"),
    Error(424, "TTI blocks completeness check"),
    Error(425, "TTI - Dublicate Subtitle Number check"),
    Error(426, "TTI - Equal or Subsequent Subtitle Number check"),
    Error(427, "TTI - Cumulative Status check"),
    Error(428, "TTI - Time Code In - Hours check"),
    Error(429, "TTI - Time Code In - Minutes check"),
    Error(430, "TTI - Time Code In - Seconds check"),
    Error(431, "TTI - Time Code In - Frames check"),
    Error(432, "TTI - Time Code Out - Hours check"),
    Error(433, "TTI - Time Code Out - Minutes check"),
    Error(434, "TTI - Time Code Out - Seconds check"),
    Error(435, "TTI - Time Code Out - Frames check"),
    Error(436, "TTI - Time Code In value is equal to the Time Code Out check"),
    Error(437, "TTI - Time Code In value is greater than the Time Code Out check"),
    Error(438, "TTI - Vertical Position check"),
    Error(439, "TTI - Justification Code check"),
    Error(440, "TTI - Comment Flag check"),
};

const TModuleParameters kSubrexParameters{
    "TSubrex",
    "TSTLValidationThread",
    "Subrex",
    "Subrex Setup",
    "Software\\Korbelt\\Korbelt\\Modules\\Subrex\\",
    midSubrex,
    kSubrexRules,
    IsSubrexFile,
    CreateSubrexJob,
};
