#pragma once
// A window handle: the window system's (X11) identifier of a window, as
// QWidget::winId() gives it, carried in a pointer-sized value. It means the
// same in every process, so a handle crosses module and process boundaries
// as it is.

#include <cstdint>

using HWND = void*;

// The handle of the window with the X identifier `windowId`, and back.
inline HWND HwndOfWindowId(uint64_t windowId) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(windowId)); }
inline uint64_t WindowIdOfHwnd(HWND window) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window)); }
