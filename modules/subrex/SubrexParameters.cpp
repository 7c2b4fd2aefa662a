#include "engine/VantorixControlInterface.h"
#include "modules/subrex/STLFileValidator.h"
#include "modules/subrex/STLReader.h"
#include "modules/subrex/STLValidationJob.h"
#include "modules/subrex/Subrex.h"

namespace {

bool IsSubrexFile(const std::string& fileName) { return IsSTLFile(fileName, -1); }

}  // namespace

const TModuleParameters kSubrexParameters{
    "TSubrex",
    "TSTLValidationThread",
    "Subrex",
    "Subrex Setup",
    "Software\\Korbelt\\Korbelt\\Modules\\Subrex\\",
    midSubrex,
    STLValidationRules(),
    IsSubrexFile,
    CreateSTLValidationJob,
};
