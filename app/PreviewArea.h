#pragma once
// TPreviewArea, the main window's preview area: a black panel that lays out
// up to 16 preview panels, and the window side of the hand-off that puts a
// module's video windows into them.
//
// Only ConstructPreviewWindowsThrd runs on the manager thread; everything
// else runs on the user-interface thread, in the window's poll.

#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>

#include "app/PreviewPanels.h"
#include "platform/HResult.h"
#include "platform/VideoWindow.h"

// A black panel with its caption in the middle: the preview area and its
// panels.
class TCaptionPanel : public QWidget {
 public:
  TCaptionPanel(const QString& caption, QWidget* parent);
  void SetCaption(const QString& caption);
  const QString& Caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

class TPreviewArea : public TCaptionPanel {
 public:
  static constexpr int32_t kPreviewPanelSlots = 100;

  // `handOffTimeout` bounds the wait of either side of the hand-off.
  TPreviewArea(std::chrono::milliseconds handOffTimeout, QWidget* parent);

  // Manager thread: hands the windows over to the poll.
  HRESULT ConstructPreviewWindowsThrd(int32_t Count, IVideoWindow** Windows);
  // One step of the poll: places the windows the manager has handed over.
  void ServePreviewRequest();

  // Panel `index` of the current layout.
  bool PreviewPanelOf(int32_t index, TPanelRect& rect, HWND& handle) const;
  HRESULT ConstructPreviewWindows(int32_t Count);
  HRESULT ClearPreviewWindows();
  // Steps through the layouts: 0, 1, ... 16 panels, then none.
  void btnTestPreviewClick();

  int32_t PanelCount() const { return panelCount_; }
  // Panel `index` (from 0) of the current layout; null when there is none.
  const TCaptionPanel* Panel(int32_t index) const;

 private:
  std::array<TCaptionPanel*, kPreviewPanelSlots> panels_{};
  int32_t panelCount_ = 0;
  int32_t testLayoutCount_ = 0;  // the layout the test button shows next
  TPreviewHandOff handOff_;
};
