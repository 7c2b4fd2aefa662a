#pragma once
// What the frame's two dialogs share: the system's dialog look (font and
// border icons), fixed-position controls, and where a dialog opens.

#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QWidget>

// Throws unless the process has a widget application and this is its
// thread: dialogs can be shown only there.
void RequireWidgetApplication();

// Font and border icons of the system's dialogs: title and system menu only.
void UseDialogLook(QWidget* dialog);

// A label with its natural size at `at`; a push button at `place`. Both are
// named, so that they can be found by name.
QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QPoint at);
QPushButton* AddButton(QWidget* parent, const char* name, const char* text, QRect place);

// Centres `window` on the screen that `near` is on (the primary screen
// without `near`).
void CentreOnScreen(QWidget* window, const QWidget* near);
// Centres `window` on the outermost window that owns `owner`, or on the
// screen without an owner.
void CentreOnMainWindow(QWidget* window, QWidget* owner);
