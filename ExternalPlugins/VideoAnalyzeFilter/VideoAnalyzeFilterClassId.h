#pragma once
// The class ID of the video analysis filter, for the filter library and for
// the graph builder that inserts it.

#include "platform/Guid.h"

inline constexpr CLSID CLSID_VideoAnalyzeFilter{0xD2D8F157, 0xAE22, 0x4FC3, {0xA4, 0xE3, 0xE1, 0xE8, 0x05, 0x44, 0xB7, 0xD1}};
