#include "app/DialogControls.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRadioButton>

namespace {

constexpr int kItemWidth = 260;
constexpr int kItemHeight = 17;

}  // namespace

QGroupBox* AddRadioGroup(QWidget* parent, const char* name, const char* caption, QRect place,
                         const QStringList& items, QPoint firstItem, int itemStep) {
  auto* group = AddControl<QGroupBox>(parent, name, place, caption);
  auto* buttons = new QButtonGroup(group);
  for (int item = 0; item < items.size(); ++item) {
    auto* button = new QRadioButton(items[item], group);
    button->setGeometry(firstItem.x(), firstItem.y() + itemStep * item, kItemWidth, kItemHeight);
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
