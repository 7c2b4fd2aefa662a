// The main window's preview area: the panel layouts and the window side of
// the video-window hand-off.

#include "app/FormSupport.h"
#include "app/Unit1.h"

// Runs on the manager thread: hands the windows over to the poll, which
// places them on the user-interface thread.
HRESULT TVantorixForm::ConstructPreviewWindowsThrd(int32_t Count, IVideoWindow** Windows) {
  return PreviewHandOff.ConstructPreviewWindowsThrd(Count, Windows);
}

// Panel `index` of the current layout, on the user-interface thread.
bool TVantorixForm::PreviewPanelOf(int32_t index, TPanelRect& rect, HWND& handle) const {
  if (index < 0 || index >= kPreviewPanelSlots || !PreviewPanels[index]) return false;
  const TCaptionPanel* panel = PreviewPanels[index];
  rect = {panel->x(), panel->y(), panel->width(), panel->height()};
  handle = static_cast<QWidget*>(PreviewPanels[index]);
  return true;
}

HRESULT TVantorixForm::ConstructPreviewWindows(int32_t Count) {
  return FormGuard("ConstructPreviewWindows", E_FAIL, [&] {
    if (Count == PanelCount) return S_OK;
    const HRESULT cleared = ClearPreviewWindows();
    if (FAILED(cleared)) {
      WriteFormLine("ConstructPreviewWindows", "unable to clear preview windows.");
      PanelCount = 0;
      return cleared;
    }
    PanelCount = Count;
    pnPreview->SetCaption("");
    const std::vector<TPanelRect> layout = PreviewLayout(Count, pnPreview->width(), pnPreview->height());
    for (size_t i = 0; i < layout.size(); ++i) {
      auto* panel = new TCaptionPanel(QString("Preview %1").arg(i + 1), pnPreview);
      panel->setObjectName(QString("PreviewPanel%1").arg(i + 1));
      panel->setGeometry(layout[i].Left, layout[i].Top, layout[i].Width, layout[i].Height);
      panel->show();
      PreviewPanels[i] = panel;
    }
    return S_OK;
  });
}

// A module's video window placed in a panel belongs to the module: it is
// taken out of the panel before the panel goes, so that freeing the panel
// never frees it.
HRESULT TVantorixForm::ClearPreviewWindows() {
  return FormGuard("ClearPreviewWindows", E_FAIL, [&] {
    for (TCaptionPanel*& panel : PreviewPanels) {
      if (!panel) continue;
      for (QWidget* video : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        video->hide();
        video->setParent(nullptr);
      }
      delete std::exchange(panel, nullptr);
    }
    pnPreview->SetCaption("Preview");
    PanelCount = 0;
    return S_OK;
  });
}

void TVantorixForm::btnTestPreviewClick() {
  FormGuard("btnTestPreviewClick", [&] {
    if (FAILED(ClearPreviewWindows())) WriteFormLine("btnTestPreviewClick", "cannot clear preview windows.");
    if (pnPreview->Tag > 16) {
      pnPreview->Tag = 1;
      return;
    }
    if (FAILED(ConstructPreviewWindows(pnPreview->Tag))) {
      WriteFormLine("btnTestPreviewClick", "cannot construct preview windows.");
      return;
    }
    ++pnPreview->Tag;
  });
}
