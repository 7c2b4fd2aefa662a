#pragma once
// The preview area's panel layouts, and the hand-off of a module's video
// windows from the manager thread to the user-interface thread.
//
// Panels, and the video windows placed in them, may be touched only on the
// user-interface thread, while the manager thread is the one that has the
// windows. The two meet through one shared word: 0 idle; n > 0 the manager
// side offers n windows; -1 the user-interface side is taking them over.
// Every change of the word is a compare-and-swap from the state its writer
// saw, so when one side gives up (a time-out) the other sees that and never
// waits for an answer that cannot come.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/HResult.h"
#include "platform/VideoWindow.h"

struct TPanelRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TPanelRect&, const TPanelRect&) = default;
};

// The panels of the layout for `count` panels (1 to 16) over a preview area
// of `width` x `height`, panel 1 first; no panels for any other count.
std::vector<TPanelRect> PreviewLayout(int32_t count, int32_t width, int32_t height);

// Panel `index` (from 0) of the current layout: its size and window handle;
// false when there is no such panel.
using TPreviewPanelLookup = std::function<bool(int32_t index, TPanelRect& rect, HWND& handle)>;

class TPreviewHandOff {
 public:
  static constexpr int32_t kMaxWindows = 1024;
  static constexpr int32_t kTakingOver = -1;
  static constexpr int32_t kWindowStyle = 0x50000000;  // child window, visible

  explicit TPreviewHandOff(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  ~TPreviewHandOff();
  TPreviewHandOff(const TPreviewHandOff&) = delete;
  TPreviewHandOff& operator=(const TPreviewHandOff&) = delete;

  // Manager side: takes over the `count` references of `windows` (null: no
  // windows), offers them and waits until the user-interface side has taken
  // them or the time-out has passed; on time-out it releases them. Windows
  // beyond kMaxWindows are released unshown.
  HRESULT ConstructPreviewWindowsThrd(int32_t count, IVideoWindow** windows);

  // User-interface side, one step of the poll: when windows are offered,
  // takes them over, lays out their panels with `construct`, then places
  // each window into its panel (`panelOf`) and releases it.
  void ServeRequest(const std::function<HRESULT(int32_t count)>& construct, const TPreviewPanelLookup& panelOf);

  int32_t PreviewRequest() const { return previewRequest_.load(); }

 private:
  using TWindows = std::array<IVideoWindow*, kMaxWindows>;
  static void ApplyWindows(TWindows& windows, int32_t count, const TPreviewPanelLookup& panelOf);
  static void ReleaseWindows(TWindows& windows, int32_t count);
  bool WaitUntilTaken(int32_t count);

  const std::chrono::milliseconds timeout_;
  std::atomic<int32_t> previewRequest_{0};
  TWindows videoWindows_{};
};
