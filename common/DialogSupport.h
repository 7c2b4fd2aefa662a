#pragma once
// What the program's and the module frame's dialogs share: the system's
// dialog look (font and border icons), named controls at fixed places, a
// radio group whose items a QButtonGroup numbers from 0, a report-style list
// view with grid lines, and where a dialog opens.

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>
#include <utility>

// Throws unless the process has a widget application and this is its
// thread: dialogs can be shown only there.
void RequireWidgetApplication();

// Font and border icons of the system's dialogs: title and system menu only.
void UseDialogLook(QWidget* dialog);

// A new `Widget`, made from `args` followed by `parent`, named `name` and
// placed at `place`.
template <class Widget, class... Args>
Widget* AddControl(QWidget* parent, const char* name, QRect place, Args&&... args) {
  auto* control = new Widget(std::forward<Args>(args)..., parent);
  control->setObjectName(name);
  control->setGeometry(place);
  return control;
}

// A label with its natural size at `at`; a push button at `place`. Both are
// named, so that they can be found by name.
QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QPoint at);
QPushButton* AddButton(QWidget* parent, const char* name, const char* text, QRect place);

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

// Centres `window` on the screen that `near` is on (the primary screen
// without `near`).
void CentreOnScreen(QWidget* window, const QWidget* near);
// Centres `window` on the outermost window that owns `owner`, or on the
// screen without an owner.
void CentreOnMainWindow(QWidget* window, QWidget* owner);
