#include "platform/dshow/X11VideoWindow.h"

#include <X11/Xlib.h>

#include <string>

#include "platform/DebugOutput.h"

namespace {

constexpr unsigned kDefaultWidth = 320;
constexpr unsigned kDefaultHeight = 240;

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

// Xlib ends the process on an error by default. A window can go away under
// the sink at any time (its owner, in another process, closes it): the
// drawing fails, the program goes on.
int ReportXError(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof(text));
  OutputDebugLine(std::string("video window: X error: ") + text);
  return 0;
}

}  // namespace

CX11VideoWindow* CX11VideoWindow::Open() {
  static const bool threadsReady = [] {
    const bool ready = XInitThreads() != 0;
    XSetErrorHandler(&ReportXError);
    return ready;
  }();
  if (!threadsReady) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kDefaultWidth, kDefaultHeight,
                                            0, 0, BlackPixel(display, DefaultScreen(display)));
  XSync(display, False);
  return new CX11VideoWindow(display, window);
}

CX11VideoWindow::~CX11VideoWindow() {
  XDestroyWindow(AsDisplay(display_), window_);
  XCloseDisplay(AsDisplay(display_));
}

void CX11VideoWindow::SetOwner(uintptr_t owner) {
  std::lock_guard lock(mutex_);
  Display* display = AsDisplay(display_);
  XReparentWindow(display, window_, owner ? static_cast<Window>(owner) : DefaultRootWindow(display), left_, top_);
  XSync(display, False);
}

void CX11VideoWindow::SetPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  std::lock_guard lock(mutex_);
  left_ = left;
  top_ = top;
  XMoveResizeWindow(AsDisplay(display_), window_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(AsDisplay(display_), False);
}

void CX11VideoWindow::SetVisible(bool visible) {
  std::lock_guard lock(mutex_);
  if (visible)
    XMapRaised(AsDisplay(display_), window_);
  else
    XUnmapWindow(AsDisplay(display_), window_);
  XSync(AsDisplay(display_), False);
}
