#pragma once
// The test filter library: one pass-through video filter, served through COM.

#include "platform/dshow/DShow.h"

inline constexpr CLSID CLSID_TestPassThroughFilter{0x5B1D7C10, 0x3333, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr const wchar_t* kTestPassThroughName = L"Test Pass-Through Filter";
