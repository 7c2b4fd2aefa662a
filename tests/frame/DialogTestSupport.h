#pragma once
// Driving modal dialogs in tests: the test arranges what to do once the
// dialog runs, then opens it; the action runs inside the dialog's own event
// loop, as the operator's clicks would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRect>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <ostream>

// Geometry in failure messages.
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ")";
}
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }

// Runs `act` on the modal dialog that is shown next.
inline void WhenModal(std::function<void(QDialog&)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      WhenModal(act);
      return;
    }
    act(*dialog);
  });
}

inline void Click(QDialog& dialog, const char* button) {
  auto* target = dialog.findChild<QPushButton*>(button);
  ASSERT_NE(target, nullptr) << button;
  target->click();
}

// In the rule editor: selects the row of `rule` and picks report type item `typeItem` for it.
inline void ChangeRuleType(QDialog& editor, int32_t rule, int typeItem) {
  auto* view = editor.findChild<QTableWidget*>("lvValidationSettings");
  auto* types = editor.findChild<QComboBox*>("cbReportType");
  ASSERT_NE(view, nullptr);
  ASSERT_NE(types, nullptr);
  const QList<QTableWidgetItem*> found = view->findItems(QString::number(rule), Qt::MatchExactly);
  ASSERT_FALSE(found.empty()) << rule;
  view->setCurrentCell(found.front()->row(), 0);
  types->setCurrentIndex(typeItem);
}
