#pragma once
// The Subrex module as the frame sees it: its parameters, its rules and its
// job.

#include <array>

#include "modules/frame/ValidationJob.h"

// The module's own rules, 201 to 440, in ascending order; the frame puts its
// rules 101 to 107 in front of them.
extern const std::array<TValidationSetting, 72> kSubrexRules;

extern const TModuleParameters kSubrexParameters;
