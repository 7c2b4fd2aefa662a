#pragma once
// TReportPanel, the main window's report view: up to 18 lines of one
// validated file with a scroll bar over all of its lines. During a run it
// follows the newest lines of the newest file until the operator takes the
// view over (a click, a key, the scroll bar); Auto Scroll asks the poll to
// follow again.

#include <QGroupBox>
#include <QScrollBar>
#include <QTableWidget>
#include <cstdint>
#include <string>

#include "engine/VXReportQueries.h"
#include "platform/Sync.h"

class TReportPanel : public QGroupBox {
 public:
  // The view shows at most this many lines of one file.
  static constexpr int32_t kReportPageLines = 18;
  // The stored column widths: "#", module, type, message.
  static constexpr int kColumns = 4;

  explicit TReportPanel(QWidget* parent);

  // The report the view shows lines of; null while there is none.
  void SetReport(IVXReportQueries* report) { report_ = report; }

  // Lines `Position` on of file `FileIndex`; an empty view when there are
  // none.
  void UpdatelvReport(int32_t FileIndex, int32_t Position);
  // One step of following: the scroll bar over the newest file when it is
  // the one chosen in the media view (`chosenRow`), and, while following,
  // that file's newest lines.
  void UpdatelvReportAutoScroll(int32_t chosenRow);
  void EmptyReportView();

  // The operator's doing: a file chosen in a media view, a click into a
  // media view or into the report, a key in the report, the scroll bar,
  // Auto Scroll.
  void lvBatchMediaListChange(int32_t row);
  void lvBatchMediaListClick();
  void lvReportClick();
  void lvReportKeyDown(int key);
  void ScrollBarEx1Scroll(int position);
  void btnAutoScrollClick();
  void SelectReportRow(int32_t row);

  // A run starts: the view follows, and draws the newest lines afresh.
  void StartFollowing();
  void ForgetDrawnLines();
  // True once after Auto Scroll was asked for; the view follows again.
  bool TakeAutoScrollRequest();
  // No file is chosen any more, and the view is empty.
  void ForgetChosenFile();

  bool Following() const { return ReportAutoFollow != 0; }
  bool AutoScrollRequested() const { return AutoScrollRequest != 0; }
  int32_t SelectedFile() const { return selectedFile_; }
  int32_t RowCount() const;
  // The text of a cell of the view: "#", module, type, message.
  std::string Cell(int32_t row, int32_t column) const;
  int32_t ScrollPosition() const;
  int32_t ScrollMaximum() const;

  void ReadColumnWidths(int32_t* widths) const;
  void ApplyColumnWidths(const int32_t* widths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddReportRows(int32_t fileIndex, int32_t first, int32_t count);

  QTableWidget* lvReport;
  QScrollBar* ScrollBarEx1;
  IVXReportQueries* report_ = nullptr;
  // The follow flag is shared by the poll and the operator's clicks.
  TCriticalSection ViewLock;
  int32_t selectedFile_ = -1;
  int32_t ReportAutoFollow = 0;
  int32_t AutoScrollRequest = 0;
  int32_t LastDrawnFileCount = 0;
  int32_t LastDrawnReportCount = 0;
};
