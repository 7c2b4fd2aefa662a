// How the main window and its parts build their controls.

#include "app/FormControls.h"

#include <QHeaderView>

#include "common/DialogSupport.h"

namespace {

constexpr int kSpeedButtonSize = 25;

}  // namespace

QFont FormFont(int pixelSize, bool bold) {
  QFont font("Tahoma");
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

QGroupBox* AddGroupBox(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->setGeometry(place);
  return box;
}

QLabel* AddLiveLabel(QGroupBox* box, const char* name, const char* text) {
  auto* label = new QLabel(text, box);
  label->setObjectName(name);
  label->setGeometry(2, 14, box->width() - 4, box->height() - 16);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(FormFont(13, true));
  label->setStyleSheet("color: grey; background: transparent;");
  return label;
}

QPushButton* AddRunButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(x, y, 125, 25);
  return button;
}

QTableView* AddVirtualListView(QWidget* parent, const char* name, QRect place, QAbstractItemModel* model,
                               const QList<int>& widths) {
  auto* view = new QTableView(parent);
  view->setObjectName(name);
  view->setGeometry(place);
  view->setModel(model);
  UseReportStyle(view);
  view->verticalHeader()->setDefaultSectionSize(17);
  for (int column = 0; column < widths.size(); ++column) view->setColumnWidth(column, widths[column]);
  return view;
}

QToolButton* AddSpeedButton(QWidget* parent, const char* name, const char* hint, QStyle::StandardPixmap icon, int x,
                            int y) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  // An icon-only button would otherwise be named after its group box.
  button->setAccessibleName(hint);
  button->setAutoRaise(true);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setGeometry(x, y, kSpeedButtonSize, kSpeedButtonSize);
  return button;
}
