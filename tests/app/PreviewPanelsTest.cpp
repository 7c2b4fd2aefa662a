#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/PreviewPanels.h"
#include "engine/ManagerTestSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(PreviewLayout, PlacesThePanelsOfEachCount) {
  const struct {
    int32_t count, width, height;
    size_t panel;  // from 1
    TPanelRect expected;
  } cases[] = {
      {1, 400, 300, 1, {0, 0, 400, 300}},      {2, 400, 300, 1, {0, 75, 200, 150}},
      {2, 400, 300, 2, {200, 75, 200, 150}},   {2, 401, 301, 1, {0, 75, 200, 150}},
      {2, 401, 303, 2, {200, 76, 200, 151}},   {3, 400, 300, 1, {100, 0, 200, 150}},
      {3, 400, 300, 3, {200, 150, 200, 150}},  {4, 400, 300, 4, {200, 150, 200, 150}},
      {5, 400, 300, 5, {133, 200, 133, 100}},  {6, 400, 300, 1, {0, 0, 266, 200}},
      {6, 400, 300, 6, {266, 200, 133, 100}},  {7, 400, 300, 7, {133, 200, 133, 100}},
      {8, 400, 300, 7, {66, 200, 133, 100}},   {8, 400, 300, 8, {200, 200, 133, 100}},
      {9, 400, 300, 9, {266, 200, 133, 100}},  {10, 400, 300, 6, {200, 75, 200, 150}},
      {10, 400, 300, 9, {200, 225, 100, 75}},  {11, 400, 300, 6, {100, 75, 200, 150}},
      {11, 400, 300, 11, {200, 225, 100, 75}}, {12, 400, 300, 10, {50, 225, 100, 75}},
      {13, 400, 300, 13, {300, 225, 100, 75}}, {14, 400, 300, 12, {300, 150, 100, 75}},
      {15, 400, 300, 15, {250, 225, 100, 75}}, {16, 400, 300, 16, {300, 225, 100, 75}},
  };
  for (const auto& c : cases) {
    const std::vector<TPanelRect> panels = PreviewLayout(c.count, c.width, c.height);
    ASSERT_GE(panels.size(), c.panel) << c.count;
    EXPECT_EQ(panels[c.panel - 1], c.expected) << "count " << c.count << " panel " << c.panel;
  }
}

TEST(PreviewLayout, GivesCountPanelsInsideTheAreaFrom1To16AndNoneOtherwise) {
  for (int32_t count = -1; count <= 18; ++count) {
    const std::vector<TPanelRect> panels = PreviewLayout(count, 400, 300);
    EXPECT_EQ(panels.size(), count >= 1 && count <= 16 ? static_cast<size_t>(count) : 0u) << count;
    for (const TPanelRect& panel : panels) {
      EXPECT_TRUE(panel.Left >= 0 && panel.Top >= 0 && panel.Left + panel.Width <= 400 &&
                  panel.Top + panel.Height <= 300)
          << count;
    }
  }
}

// A video window that records what it was told, and whether it is alive.
class TRecordingWindow : public TComObject<IVideoWindow> {
 public:
  explicit TRecordingWindow(std::atomic<int>& live) : live_(live) { ++live_; }
  ~TRecordingWindow() override { --live_; }

  HRESULT put_Owner(HWND owner) override {
    Owner = owner;
    return Called();
  }
  HRESULT put_WindowStyle(int32_t style) override {
    Style = style;
    return Called();
  }
  HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override {
    Position = {left, top, width, height};
    return Called();
  }
  HRESULT put_Visible(int32_t visible) override {
    Visible = visible;
    return Called();
  }

  HWND Owner = nullptr;
  int32_t Style = 0;
  TPanelRect Position;
  int32_t Visible = 0;
  std::vector<std::thread::id> CallingThreads;  // of every setter, in order

 private:
  HRESULT Called() {
    CallingThreads.push_back(std::this_thread::get_id());
    return S_OK;
  }
  std::atomic<int>& live_;
};

class PreviewHandOffTest : public testing::Test {
 protected:
  // `count` windows; the hand-off takes over one reference of each, the
  // test keeps one of its own so that it can look at them afterwards.
  std::vector<IVideoWindow*> MakeWindows(int count) {
    std::vector<IVideoWindow*> handed;
    for (int i = 0; i < count; ++i) {
      kept_.push_back(MakeComObject<TRecordingWindow>(live_));
      kept_.back()->AddRef();
      handed.push_back(kept_.back().Get());
    }
    return handed;
  }

  // Panels of 100 x 50 whose handles are their indexes + 1; `panels` exist.
  static TPreviewPanelLookup Panels(int32_t panels) {
    return [panels](int32_t index, TPanelRect& rect, HWND& handle) {
      if (index >= panels) return false;
      rect = {0, 0, 100 + index, 50};
      handle = reinterpret_cast<HWND>(static_cast<intptr_t>(index + 1));
      return true;
    };
  }

  // The manager side on its own thread while this thread serves the
  // request the way the poll does.
  HRESULT HandOff(TPreviewHandOff& handOff, std::vector<IVideoWindow*> windows, int32_t panels,
                  std::vector<int32_t>* constructed = nullptr) {
    std::atomic<HRESULT> result{E_PENDING_TEST};
    std::thread manager([&] {
      result = handOff.ConstructPreviewWindowsThrd(static_cast<int32_t>(windows.size()),
                                                   windows.empty() ? nullptr : windows.data());
    });
    const auto serve = [&] {
      handOff.ServeRequest(
          [&](int32_t count) {
            if (constructed) constructed->push_back(count);
            return S_OK;
          },
          Panels(panels));
    };
    while (result == E_PENDING_TEST) {
      serve();
      std::this_thread::sleep_for(1ms);
    }
    manager.join();
    return result;
  }

  static constexpr HRESULT E_PENDING_TEST = 0x0000BEEF;
  std::atomic<int> live_{0};
  std::vector<ComPtr<TRecordingWindow>> kept_;
};

TEST_F(PreviewHandOffTest, PlacesEveryWindowIntoItsPanelAndReleasesIt) {
  TPreviewHandOff handOff;
  std::vector<int32_t> constructed;
  ASSERT_EQ(HandOff(handOff, MakeWindows(2), 2, &constructed), S_OK);
  EXPECT_EQ(constructed, std::vector<int32_t>{2});
  for (int i = 0; i < 2; ++i) {
    const TRecordingWindow& window = *kept_[i].Get();
    EXPECT_EQ(window.Style, 0x50000000);
    EXPECT_EQ(window.Position, (TPanelRect{0, 0, 100 + i, 50}));
    EXPECT_EQ(window.Owner, reinterpret_cast<HWND>(static_cast<intptr_t>(i + 1)));
    EXPECT_EQ(window.Visible, -1);
    // Every setter ran on the thread that serves the poll, never on the
    // manager's: a real video window is a widget.
    EXPECT_EQ(window.CallingThreads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
  }
  kept_.clear();
  EXPECT_EQ(live_, 0) << "the hand-off released its references";
  EXPECT_EQ(handOff.PreviewRequest(), 0);
}

TEST_F(PreviewHandOffTest, CountZeroAsksForNothing) {
  TPreviewHandOff handOff;
  EXPECT_EQ(handOff.ConstructPreviewWindowsThrd(0, nullptr), S_OK);
  EXPECT_EQ(handOff.PreviewRequest(), 0);
}

TEST_F(PreviewHandOffTest, AnEmptySlotIsSkippedAndWindowsWithoutPanelAreReleasedUnshown) {
  TPreviewHandOff handOff;
  std::vector<IVideoWindow*> windows = MakeWindows(4);
  windows[1]->Release();
  windows[1] = nullptr;
  TLineCapture lines;
  ASSERT_EQ(HandOff(handOff, windows, 2), S_OK);
  EXPECT_EQ(kept_[0]->Visible, -1);
  EXPECT_EQ(kept_[1]->Visible, 0);
  EXPECT_EQ(kept_[2]->Visible, 0) << "panel 3 does not exist";
  const std::vector<std::string> written = lines.Lines();
  EXPECT_EQ(std::count(written.begin(), written.end(),
                       "rqx: Error in TVantorixForm.ConstructPreviewWindowsThrd - cannot apply preview window."),
            2);
  kept_.clear();
  EXPECT_EQ(live_, 0);
}

TEST_F(PreviewHandOffTest, MoreWindowsThanSlotsAreReleasedUnshown) {
  TPreviewHandOff handOff;
  std::vector<int32_t> constructed;
  TLineCapture lines;
  ASSERT_EQ(HandOff(handOff, MakeWindows(TPreviewHandOff::kMaxWindows + 3), 1, &constructed), S_OK);
  EXPECT_EQ(constructed, std::vector<int32_t>{TPreviewHandOff::kMaxWindows});
  EXPECT_EQ(kept_[0]->Visible, -1);
  EXPECT_EQ(lines.Lines().size(), static_cast<size_t>(TPreviewHandOff::kMaxWindows + 3 - 1));
  kept_.clear();
  EXPECT_EQ(live_, 0);
}

TEST_F(PreviewHandOffTest, WithNobodyAnsweringTheManagerSideGivesUp) {
  TPreviewHandOff handOff(20ms);
  std::vector<IVideoWindow*> windows = MakeWindows(2);
  TLineCapture lines;
  EXPECT_EQ(handOff.ConstructPreviewWindowsThrd(2, windows.data()), E_FAIL);
  EXPECT_EQ(lines.Lines(),
            std::vector<std::string>{"rqx: Error in TVantorixForm.ConstructPreviewWindowsThrd - time out."});
  EXPECT_EQ(handOff.PreviewRequest(), 0);
  kept_.clear();
  EXPECT_EQ(live_, 0);

  // A late answer finds nothing to do.
  bool constructed = false;
  handOff.ServeRequest(
      [&](int32_t) {
        constructed = true;
        return S_OK;
      },
      Panels(2));
  EXPECT_FALSE(constructed);
}

// The manager side does not wait for the layout: once the window has taken
// the windows over, it may offer the next ones while these are placed.
TEST_F(PreviewHandOffTest, ManagerSideGoesOnOnceTheWindowHasTakenTheWindows) {
  TPreviewHandOff handOff(20ms);
  std::vector<IVideoWindow*> windows = MakeWindows(1);
  std::atomic<HRESULT> result{E_PENDING_TEST};
  std::thread manager([&] { result = handOff.ConstructPreviewWindowsThrd(1, windows.data()); });
  while (handOff.PreviewRequest() == 0 && result == E_PENDING_TEST) std::this_thread::yield();
  TLineCapture lines;
  handOff.ServeRequest(
      [&](int32_t) {
        while (result == E_PENDING_TEST) std::this_thread::sleep_for(1ms);
        return S_OK;
      },
      Panels(1));
  manager.join();
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(handOff.PreviewRequest(), 0);
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{});
  EXPECT_EQ(kept_[0]->Visible, -1) << "placed after the manager side went on";
}

}  // namespace
