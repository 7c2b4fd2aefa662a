#pragma once
// How the main window and its parts build their controls: the window's
// font, group boxes, live labels, run buttons, speed buttons and the
// virtual list views over their models.

#include <QAbstractItemModel>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <span>

QFont FormFont(int pixelSize, bool bold = false);
QGroupBox* AddGroupBox(QWidget* parent, const char* name, const char* caption, QRect place);
// A live label filling its group box: centred, bold, grey.
QLabel* AddLiveLabel(QGroupBox* box, const char* name, const char* text);
QPushButton* AddRunButton(QWidget* parent, const char* name, const char* caption, int x, int y);
QTableView* AddVirtualListView(QWidget* parent, const char* name, QRect place, QAbstractItemModel* model,
                               const QList<int>& widths);

// A speed button of a page's button row, where its owner keeps it, and
// what a click on it does.
template <class Owner>
struct TSpeedButtonSpec {
  QToolButton* Owner::*Button;
  const char* Name;
  const char* Hint;
  int X;
  QStyle::StandardPixmap Icon;
  void (*Clicked)(Owner& owner);
};

// A speed button at (`x`, `y`): 25 x 25 with its hint and icon.
QToolButton* AddSpeedButton(QWidget* parent, const char* name, const char* hint, QStyle::StandardPixmap icon, int x,
                            int y);

template <class Owner>
void AddSpeedButtons(Owner& owner, QWidget* parent, std::span<const TSpeedButtonSpec<Owner>> buttons, int y) {
  for (const TSpeedButtonSpec<Owner>& spec : buttons) {
    QToolButton* button = AddSpeedButton(parent, spec.Name, spec.Hint, spec.Icon, spec.X, y);
    owner.*spec.Button = button;
    QObject::connect(button, &QToolButton::clicked, &owner, [&owner, clicked = spec.Clicked] { clicked(owner); });
  }
}
