#pragma once
// The video renderer's own X window. The sink draws into it; IVideoWindow
// places it: reparented into the owner's window (an X window ID, so also a
// window of another process), moved, resized, shown and hidden.

#include <cstdint>
#include <mutex>

class CX11VideoWindow {
 public:
  // Null when no display can be opened.
  static CX11VideoWindow* Open();
  ~CX11VideoWindow();
  CX11VideoWindow(const CX11VideoWindow&) = delete;
  CX11VideoWindow& operator=(const CX11VideoWindow&) = delete;

  uintptr_t Handle() const { return window_; }
  void SetOwner(uintptr_t owner);
  void SetPosition(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetVisible(bool visible);

 private:
  CX11VideoWindow(void* display, uintptr_t window) : display_(display), window_(window) {}

  std::mutex mutex_;
  void* const display_;
  const uintptr_t window_;
  int32_t left_ = 0;
  int32_t top_ = 0;
};
