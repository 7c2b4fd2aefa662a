#pragma once
// The Movrex module as the frame sees it: its parameters, its rules and its
// job.

#include <array>

#include "modules/frame/ValidationJob.h"

// The module's own rules, 201 to 730, in ascending order; the frame puts its
// rules 101 to 107 in front of them, which makes the module's 106.
extern const std::array<TValidationSetting, 99> kMovrexRules;

extern const TModuleParameters kMovrexParameters;
