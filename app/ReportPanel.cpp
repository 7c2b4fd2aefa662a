// The main window's report view: up to 18 lines of one validated file with
// a scroll bar over all of its lines, following the newest lines during a
// run.

#include "app/ReportPanel.h"

#include <QBrush>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <optional>
#include <stdexcept>

#include "app/FormSupport.h"
#include "app/MediaListModel.h"
#include "app/ViewColumns.h"
#include "common/DialogSupport.h"
#include "engine/VantorixControlInterface.h"

namespace {

// A failed report query ends the fill at the handler's boundary.
void CheckQuery(HRESULT result) {
  if (FAILED(result)) throw std::runtime_error("report query failed");
}

QTableWidgetItem* ReportCell(const std::string& text, const std::optional<QColor>& colour) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  if (colour) item->setBackground(QBrush(*colour));
  return item;
}

}  // namespace

TReportPanel::TReportPanel(QWidget* parent) : QGroupBox("Report", parent) {
  lvReport = AddListView(this, "lvReport", {5, 19, 956, 277}, {"#", "Module", "Type", "Message"}, {50, 160, 60, 680});
  // 18 rows fill the view.
  lvReport->verticalHeader()->setMinimumSectionSize(14);
  lvReport->verticalHeader()->setDefaultSectionSize(14);
  lvReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBarEx1 = new QScrollBar(Qt::Vertical, this);
  ScrollBarEx1->setObjectName("ScrollBarEx1");
  ScrollBarEx1->setGeometry(961, 20, 16, 272);
  ScrollBarEx1->setRange(0, 0);
  connect(ScrollBarEx1, &QScrollBar::actionTriggered, this,
          [this] { ScrollBarEx1Scroll(ScrollBarEx1->sliderPosition()); });
  lvReport->installEventFilter(this);
  lvReport->viewport()->installEventFilter(this);
}

// Keys move the view on past the rows shown; a click takes the view over.
bool TReportPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvReport && event->type() == QEvent::KeyPress) {
    lvReportKeyDown(static_cast<QKeyEvent*>(event)->key());
  } else if (watched == lvReport->viewport() && event->type() == QEvent::MouseButtonPress) {
    lvReportClick();
  }
  return false;
}

// ---------------------------------------------------------------------------
// Filling the view

void TReportPanel::EmptyReportView() {
  if (lvReport->rowCount() > 0) lvReport->setRowCount(0);
}

// Lines `first` to `first` + `count` - 1 of file `fileIndex`, one row each:
// the line's number from 1, the module, the type and the message.
void TReportPanel::AddReportRows(int32_t fileIndex, int32_t first, int32_t count) {
  for (int32_t line = first; line < first + count; ++line) {
    int32_t moduleID = 0;
    int32_t reportType = 0;
    std::string message;
    CheckQuery(report_->GetValidationFileReport(fileIndex, line, moduleID, reportType, message));
    const std::string typeText = ReportTypeToText(reportType);
    const std::optional<QColor> colour = ReportRowColour(typeText);
    const int row = lvReport->rowCount();
    lvReport->insertRow(row);
    lvReport->setItem(row, 0, ReportCell(std::to_string(line + 1), colour));
    lvReport->setItem(row, 1, ReportCell(ModuleIDToText(moduleID), colour));
    lvReport->setItem(row, 2, ReportCell(typeText, colour));
    lvReport->setItem(row, 3, ReportCell(message, colour));
  }
}

void TReportPanel::UpdatelvReport(int32_t FileIndex, int32_t Position) {
  FormGuard("UpdatelvReport", [&] {
    int32_t files = 0;
    CheckQuery(report_->GetValidatedFilesCount(files));
    if (files == 0 || FileIndex < 0 || FileIndex >= files) {
      EmptyReportView();
      return;
    }
    int32_t lines = 0;
    CheckQuery(report_->GetValidationFileReportsCount(FileIndex, lines));
    if (Position < 0 || Position >= lines) {
      EmptyReportView();
      return;
    }
    ScrollBarEx1->setRange(0, std::max(0, lines - kReportPageLines));
    ScrollBarEx1->setValue(Position);
    EmptyReportView();
    AddReportRows(FileIndex, Position, std::min(lines - Position, kReportPageLines));
  });
}

void TReportPanel::UpdatelvReportAutoScroll(int32_t chosenRow) {
  FormGuard("UpdatelvReportAutoScroll", [&] {
    TLockGuard guard(ViewLock);
    int32_t files = 0;
    CheckQuery(report_->GetValidatedFilesCount(files));
    if (files == 0) {
      EmptyReportView();
      return;
    }
    const int32_t newest = files - 1;
    int32_t lines = 0;
    CheckQuery(report_->GetValidationFileReportsCount(newest, lines));
    if (chosenRow == newest) {
      ScrollBarEx1->setRange(0, std::max(0, lines - kReportPageLines));
      ScrollBarEx1->setValue(ReportAutoFollow ? lines : ScrollBarEx1->value());
    }
    if (!ReportAutoFollow) return;
    if (lines == 0) {
      EmptyReportView();
      return;
    }
    const bool drawn = LastDrawnFileCount >= 0 && LastDrawnReportCount >= 0 && LastDrawnFileCount == files &&
                       LastDrawnReportCount == lines;
    if (drawn) return;
    const int32_t shown = std::min(lines, kReportPageLines);
    EmptyReportView();
    AddReportRows(newest, lines - shown, shown);
    LastDrawnFileCount = files;
    LastDrawnReportCount = lines;
  });
}

// ---------------------------------------------------------------------------
// Taking over the view and giving it back

void TReportPanel::lvBatchMediaListChange(int32_t row) {
  FormGuard("lvBatchMediaListChange", [&] {
    if (row < 0 || row == selectedFile_) return;
    selectedFile_ = row;
    UpdatelvReport(row, 0);
  });
}

void TReportPanel::lvBatchMediaListClick() {
  FormGuard("lvBatchMediaListClick", [&] {
    TLockGuard guard(ViewLock);
    ReportAutoFollow = 0;
  });
}

void TReportPanel::lvReportClick() { ReportAutoFollow = 0; }

void TReportPanel::ScrollBarEx1Scroll(int position) {
  FormGuard("ScrollBarEx1Scroll", [&] {
    ReportAutoFollow = 0;
    UpdatelvReport(selectedFile_, position);
  });
}

void TReportPanel::btnAutoScrollClick() { AutoScrollRequest = -1; }

void TReportPanel::SelectReportRow(int32_t row) {
  if (lvReport->rowCount() == 0) return;
  lvReport->selectRow(row);
  lvReport->setFocus();
}

// Keys that move past the rows shown move the scroll bar; moving within the
// rows is the view's own.
void TReportPanel::lvReportKeyDown(int key) {
  FormGuard("lvReportKeyDown", [&] {
    ReportAutoFollow = 0;
    const int32_t position = ScrollBarEx1->value();
    const int32_t maximum = ScrollBarEx1->maximum();
    const int32_t current = SelectedRow(lvReport);
    const int32_t lastRow = lvReport->rowCount() - 1;
    int32_t moved = -1;
    bool toLastRow = false;
    if (key == Qt::Key_Down && lastRow >= 0 && current == lastRow && position < maximum) {
      moved = position + 1;
      toLastRow = true;
    } else if (key == Qt::Key_Up && lastRow >= 0 && current == 0 && position > 0) {
      moved = position - 1;
    } else if (key == Qt::Key_PageDown && position < maximum) {
      moved = std::min(maximum, position + kReportPageLines);
      toLastRow = true;
    } else if (key == Qt::Key_PageUp && position > 0) {
      moved = std::max(0, position - kReportPageLines);
    }
    if (moved < 0) return;
    ScrollBarEx1->setValue(moved);
    UpdatelvReport(selectedFile_, moved);
    SelectReportRow(toLastRow ? lvReport->rowCount() - 1 : 0);
  });
}

// ---------------------------------------------------------------------------
// Run state

void TReportPanel::StartFollowing() { ReportAutoFollow = -1; }

void TReportPanel::ForgetDrawnLines() {
  LastDrawnFileCount = 0;
  LastDrawnReportCount = 0;
}

bool TReportPanel::TakeAutoScrollRequest() {
  if (!AutoScrollRequest) return false;
  AutoScrollRequest = 0;
  ReportAutoFollow = -1;
  return true;
}

void TReportPanel::ForgetChosenFile() {
  selectedFile_ = -1;
  EmptyReportView();
}

// ---------------------------------------------------------------------------
// What the view shows

int32_t TReportPanel::RowCount() const { return lvReport->rowCount(); }

std::string TReportPanel::Cell(int32_t row, int32_t column) const {
  const QTableWidgetItem* item = lvReport->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

int32_t TReportPanel::ScrollPosition() const { return ScrollBarEx1->value(); }

int32_t TReportPanel::ScrollMaximum() const { return ScrollBarEx1->maximum(); }

void TReportPanel::ReadColumnWidths(int32_t* widths) const { ::ReadColumnWidths(lvReport, widths, kColumns); }

void TReportPanel::ApplyColumnWidths(const int32_t* widths) { ::ApplyColumnWidths(lvReport, widths, kColumns); }
