#pragma once
// Controls the program's dialogs share beyond the frame's dialog support:
// named controls at fixed places, a radio group whose items a QButtonGroup
// numbers from 0, and a report-style list view with grid lines.

#include <QButtonGroup>
#include <QGroupBox>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>
#include <utility>

// A new `Widget`, made from `args` followed by `parent`, named `name` and
// placed at `place`.
template <class Widget, class... Args>
Widget* AddControl(QWidget* parent, const char* name, QRect place, Args&&... args) {
  auto* control = new Widget(std::forward<Args>(args)..., parent);
  control->setObjectName(name);
  control->setGeometry(place);
  return control;
}

// A group box `caption` at `place` holding one radio button per item, the
// first at `firstItem`, each next one `itemStep` pixels lower; item 0 is
// selected. RadioItems gives the group's button group.
QGroupBox* AddRadioGroup(QWidget* parent, const char* name, const char* caption, QRect place,
                         const QStringList& items, QPoint firstItem, int itemStep);
QButtonGroup* RadioItems(QGroupBox* group);

// The look of a report-style list view: read-only, whole-row single
// selection that stays visible without the focus, grid lines, no row
// header.
void UseReportStyle(QTableView* view);
// A report-style list view at `place` with one column per caption, `widths`
// wide.
QTableWidget* AddListView(QWidget* parent, const char* name, QRect place, const QStringList& columns,
                          const QList<int>& widths);

// The index of the selected row; -1 when the view has no rows or none is
// selected.
int SelectedRow(const QAbstractItemView* view);
