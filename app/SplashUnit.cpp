#include "app/SplashUnit.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPixmap>
#include <QPointer>

#include "common/DialogSupport.h"
#include "platform/GuardedCall.h"
#include "platform/Sync.h"

namespace {

constexpr const char* kClassName = "TSplashForm";
constexpr uint32_t kStepPause = 300;

QLabel* AddPicture(QWidget* parent) {
  auto* picture = new QLabel(parent);
  picture->setObjectName("Image1");
  picture->setPixmap(QPixmap(":/app/Splash.png"));
  picture->setGeometry(0, 0, 486, 347);
  return picture;
}

// White one-line text over the picture's dark foot; clicks pass through to
// the picture.
QLabel* AddCaption(QWidget* parent) {
  auto* label = new QLabel("Loading validation modules...", parent);
  label->setObjectName("Label1");
  QFont font("Tahoma");
  font.setPixelSize(12);
  label->setFont(font);
  label->setStyleSheet("color: white; background: transparent;");
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setGeometry(92, 310, 304, 14);
  return label;
}

QTimer* AddTimer(QObject* parent) {
  auto* timer = new QTimer(parent);
  timer->setObjectName("Timer1");
  timer->setInterval(TSplashForm::kShowMilliseconds);
  timer->setSingleShot(true);
  return timer;
}

void HandlePendingEventsAndPause() {
  QApplication::processEvents();
  Sleep(kStepPause);
}

}  // namespace

TSplashForm::TSplashForm()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Image1(AddPicture(this)),
      Label1(AddCaption(this)),
      Timer1(AddTimer(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(Image1->width(), Image1->height());
  CentreOnScreen(this, nullptr);
  Image1->installEventFilter(this);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  show();
}

bool TSplashForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonPress) {
    Image1Click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TSplashForm::Timer1Timer() {
  GuardedCall(kClassName, "Timer1Timer", [&] { close(); });
}

void TSplashForm::Image1Click() {
  GuardedCall(kClassName, "Image1Click", [&] { close(); });
}

void ShowSplash() {
  GuardedCall("", "ShowSplash", [&] {
    // A click may close (and free) the window during any pause.
    const QPointer<TSplashForm> splash = new TSplashForm;
    HandlePendingEventsAndPause();
    if (splash) splash->raise();
    HandlePendingEventsAndPause();
    if (splash) splash->Timer1->start();
    HandlePendingEventsAndPause();
  });
}
