#include "modules/frame/DialogSupport.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QThread>
#include <stdexcept>

void RequireWidgetApplication() {
  const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!application) throw std::runtime_error("no widget application");
  if (QThread::currentThread() != application->thread()) throw std::runtime_error("not the user-interface thread");
}

void UseDialogLook(QWidget* dialog) {
  dialog->setFont(QFont("Tahoma", 8));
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
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(place);
  return button;
}

namespace {

void CentreOn(QWidget* window, const QRect& area) { window->move(area.center() - window->rect().center()); }

}  // namespace

void CentreOnScreen(QWidget* window, const QWidget* near) {
  const QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
  if (screen) CentreOn(window, screen->availableGeometry());
}

void CentreOnMainWindow(QWidget* window, QWidget* owner) {
  QWidget* mainWindow = nullptr;
  for (QWidget* w = owner; w; w = w->window()->parentWidget()) mainWindow = w->window();
  if (mainWindow) {
    CentreOn(window, mainWindow->frameGeometry());
  } else {
    CentreOnScreen(window, nullptr);
  }
}
