/*
 * Builds controls for dialogs with fixed layouts and positions the finished windows. New controls
 * are children of the widget passed in, so Qt deletes them with it and callers must not free the
 * returned pointers. AddRadioGroup hangs a QButtonGroup under its group box, which is where
 * RadioItems finds it again. Both centring functions end in CentreOn, which moves the window
 * without resizing it, so its size has to be final by then.
 */
#include "common/DialogSupport.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <stdexcept>

namespace {

constexpr int kRadioItemWidth = 260;
constexpr int kRadioItemHeight = 17;

void CentreOn(QWidget* window, const QRect& area) { window->move(area.center() - window->rect().center()); }

}  // namespace

void RequireWidgetApplication() {
  // The cast gives null both when there is no application object and when it is a plain core or
  // GUI one, which cannot carry widgets.
  const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!application) throw std::runtime_error("no widget application");
  if (QThread::currentThread() != application->thread()) throw std::runtime_error("not the user-interface thread");
}

void UseDialogLook(QWidget* dialog) {
  dialog->setFont(QFont("Tahoma", 8));
  // Replaces all window flags; CustomizeWindowHint drops the default decorations so that just the
  // listed ones appear. Qt hides a visible window when its flags change, so this belongs before
  // the dialog is shown.
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
}

QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->adjustSize();
  label->move(at);
  return label;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, QRect place) {
  return AddControl<QPushButton>(parent, name, place, text);
}

QGroupBox* AddRadioGroup(QWidget* parent, const char* name, const char* caption, QRect place,
                         const QStringList& items, QPoint firstItem, int itemStep) {
  auto* group = AddControl<QGroupBox>(parent, name, place, caption);
  auto* buttons = new QButtonGroup(group);
  for (int item = 0; item < items.size(); ++item) {
    auto* button = new QRadioButton(items[item], group);
    // With firstItem.y() 20 and itemStep 22, item 2 lands at y = 64, relative to the group box.
    button->setGeometry(firstItem.x(), firstItem.y() + itemStep * item, kRadioItemWidth, kRadioItemHeight);
    // The explicit ID makes checkedId() equal the item's index; without it QButtonGroup would
    // assign negative IDs.
    buttons->addButton(button, item);
  }
  if (!items.isEmpty()) buttons->button(0)->setChecked(true);
  return group;
}

QButtonGroup* RadioItems(QGroupBox* group) { return group->findChild<QButtonGroup*>(); }

QTableWidget* AddListView(QWidget* parent, const char* name, QRect place, const QStringList& columns,
                          const QList<int>& widths) {
  auto* view = AddControl<QTableWidget>(parent, name, place, 0, static_cast<int>(columns.size()));
  view->setHorizontalHeaderLabels(columns);
  for (int column = 0; column < widths.size(); ++column) view->setColumnWidth(column, widths[column]);
  UseReportStyle(view);
  return view;
}

void UseReportStyle(QTableView* view) {
  view->verticalHeader()->hide();
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setShowGrid(true);
}

int SelectedRow(const QAbstractItemView* view) {
  const QItemSelectionModel* selection = view->selectionModel();
  if (!selection || !view->model() || view->model()->rowCount() == 0) return -1;
  const QModelIndexList rows = selection->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void CentreOnScreen(QWidget* window, const QWidget* near) {
  const QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
  if (screen) CentreOn(window, screen->availableGeometry());
}

void CentreOnMainWindow(QWidget* window, QWidget* owner) {
  QWidget* mainWindow = nullptr;
  // Climbs from window to owning window until one has no parent. For a button in a dialog opened
  // from the main window, it visits the dialog, then the main window, and keeps the latter.
  for (QWidget* w = owner; w; w = w->window()->parentWidget()) mainWindow = w->window();
  if (mainWindow) {
    CentreOn(window, mainWindow->frameGeometry());
  } else {
    CentreOnScreen(window, nullptr);
  }
}
