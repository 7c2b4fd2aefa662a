// A second process for the video-window test: it opens a window, prints the
// window's X ID, and waits until a child window inside it shows a picture
// (exit 0) or the time is up (exit 1).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr unsigned kWidth = 160;
constexpr unsigned kHeight = 120;
constexpr auto kPatience = std::chrono::seconds(15);

// Whether `window` is mapped and shows anything but black.
bool ShowsPicture(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  bool lit = false;
  for (int y = 0; y < attributes.height && !lit; y += 2) {
    for (int x = 0; x < attributes.width && !lit; x += 2) lit = XGetPixel(image, x, y) != 0;
  }
  XDestroyImage(image);
  return lit;
}

bool ChildShowsPicture(Display* display, Window owner) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, owner, &root, &parent, &children, &count)) return false;
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) shown = ShowsPicture(display, children[i]);
  if (children) XFree(children);
  return shown;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0,
                                           BlackPixel(display, DefaultScreen(display)));
  XMapWindow(display, owner);
  XSync(display, False);
  std::printf("%lu\n", static_cast<unsigned long>(owner));
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int result = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ChildShowsPicture(display, owner)) {
      result = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  return result;
}
