#pragma once
// The validator's preference lists as this client fills them: one filter
// class ID per list code, this platform's stock filters.

#include <cstdint>
#include <span>

#include "platform/Guid.h"

struct TPreferenceRow {
  uint32_t filterType;
  CLSID filter;
};

std::span<const TPreferenceRow> StockPreferences();
