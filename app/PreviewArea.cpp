// The main window's preview area: the panel layouts and the window side of
// the video-window hand-off.

#include "app/PreviewArea.h"

#include <QPainter>
#include <utility>

#include "app/FormSupport.h"

// ---------------------------------------------------------------------------
// TCaptionPanel

TCaptionPanel::TCaptionPanel(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::gray);
  setPalette(colours);
}

void TCaptionPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TCaptionPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, caption_);
}

// ---------------------------------------------------------------------------
// TPreviewArea

TPreviewArea::TPreviewArea(std::chrono::milliseconds handOffTimeout, QWidget* parent)
    : TCaptionPanel("Preview", parent), handOff_(handOffTimeout) {}

// Runs on the manager thread: hands the windows over to the poll, which
// places them on the user-interface thread.
HRESULT TPreviewArea::ConstructPreviewWindowsThrd(int32_t Count, IVideoWindow** Windows) {
  return handOff_.ConstructPreviewWindowsThrd(Count, Windows);
}

void TPreviewArea::ServePreviewRequest() {
  handOff_.ServeRequest(
      [this](int32_t count) { return ConstructPreviewWindows(count); },
      [this](int32_t index, TPanelRect& rect, HWND& handle) { return PreviewPanelOf(index, rect, handle); });
}

const TCaptionPanel* TPreviewArea::Panel(int32_t index) const {
  return index >= 0 && index < kPreviewPanelSlots ? panels_[index] : nullptr;
}

bool TPreviewArea::PreviewPanelOf(int32_t index, TPanelRect& rect, HWND& handle) const {
  if (!Panel(index)) return false;
  TCaptionPanel* panel = panels_[index];
  rect = {panel->x(), panel->y(), panel->width(), panel->height()};
  handle = HwndOfWindowId(panel->winId());
  return true;
}

HRESULT TPreviewArea::ConstructPreviewWindows(int32_t Count) {
  return FormGuard("ConstructPreviewWindows", E_FAIL, [&] {
    if (Count == panelCount_) return S_OK;
    const HRESULT cleared = ClearPreviewWindows();
    if (FAILED(cleared)) {
      WriteFormLine("ConstructPreviewWindows", "unable to clear preview windows.");
      panelCount_ = 0;
      return cleared;
    }
    panelCount_ = Count;
    SetCaption("");
    const std::vector<TPanelRect> layout = PreviewLayout(Count, width(), height());
    for (size_t i = 0; i < layout.size(); ++i) {
      auto* panel = new TCaptionPanel(QString("Preview %1").arg(i + 1), this);
      panel->setObjectName(QString("PreviewPanel%1").arg(i + 1));
      panel->setGeometry(layout[i].Left, layout[i].Top, layout[i].Width, layout[i].Height);
      panel->show();
      panels_[i] = panel;
    }
    return S_OK;
  });
}

// A module's video window placed in a panel belongs to the module: it is
// taken out of the panel before the panel goes, so that freeing the panel
// never frees it.
HRESULT TPreviewArea::ClearPreviewWindows() {
  return FormGuard("ClearPreviewWindows", E_FAIL, [&] {
    for (TCaptionPanel*& panel : panels_) {
      if (!panel) continue;
      for (QWidget* video : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        video->hide();
        video->setParent(nullptr);
      }
      delete std::exchange(panel, nullptr);
    }
    SetCaption("Preview");
    panelCount_ = 0;
    return S_OK;
  });
}

void TPreviewArea::btnTestPreviewClick() {
  FormGuard("btnTestPreviewClick", [&] {
    if (FAILED(ClearPreviewWindows())) WriteFormLine("btnTestPreviewClick", "cannot clear preview windows.");
    if (testLayoutCount_ > 16) {
      testLayoutCount_ = 1;
      return;
    }
    if (FAILED(ConstructPreviewWindows(testLayoutCount_))) {
      WriteFormLine("btnTestPreviewClick", "cannot construct preview windows.");
      return;
    }
    ++testLayoutCount_;
  });
}
