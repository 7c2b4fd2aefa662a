#pragma once
// A video window handed from a module to the main window, which places it in
// a preview panel: it owns the window's owner, style, position and
// visibility from then on.

#include <cstdint>

#include "platform/Unknown.h"
#include "platform/WindowHandle.h"

struct IVideoWindow : IUnknown {
  static constexpr IID kIID{0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

  virtual HRESULT put_Owner(HWND owner) = 0;
  virtual HRESULT put_WindowStyle(int32_t style) = 0;
  virtual HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual HRESULT put_Visible(int32_t visible) = 0;

 protected:
  ~IVideoWindow() = default;
};
