#pragma once
// The parameters that make the module frame into the Subrex module for EBU
// STL subtitle files.

#include "modules/frame/ValidationJob.h"

extern const TModuleParameters kSubrexParameters;
