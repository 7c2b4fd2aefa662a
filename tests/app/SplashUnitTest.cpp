/*
 * Checks that the splash window comes up at the size of its picture, that a click or a timer tick
 * closes and destroys it, and that ShowSplash leaves one window up with its timer running. The
 * tests hold the form through a QPointer, which turns null once the form is destroyed, so IsFreed
 * can wait for the end without touching freed memory.
 */
#include "app/SplashUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include "AppTestSupport.h"

namespace {

// The splash windows on screen.
QList<TSplashForm*> SplashWindows() {
  QList<TSplashForm*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* splash = qobject_cast<TSplashForm*>(widget); splash && splash->isVisible()) windows.append(splash);
  }
  return windows;
}

// Delivers the deferred deletes by hand on each poll, because Qt's processEvents does not handle
// them when no event loop is running.
bool IsFreed(const QPointer<TSplashForm>& splash) {
  return ProcessEventsUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return splash.isNull();
  });
}

TEST(SplashTest, ComesUpSizedToItsPictureWithTheTimerOff) {
  QPointer<TSplashForm> splash = new TSplashForm;
  EXPECT_TRUE(splash->isVisible());
  EXPECT_EQ(splash->size(), QSize(486, 347));
  const QPixmap picture = splash->Image1->pixmap();
  ASSERT_FALSE(picture.isNull()) << "the picture resource is missing";
  EXPECT_EQ(picture.size(), QSize(486, 347));
  EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(splash->Label1->geometry(), QRect(92, 310, 304, 14));
  EXPECT_FALSE(splash->Timer1->isActive());
  EXPECT_EQ(splash->Timer1->interval(), 4000);
  splash->close();
  EXPECT_TRUE(IsFreed(splash));
}

TEST(SplashTest, AClickOnThePictureClosesAndFreesIt) {
  QPointer<TSplashForm> splash = new TSplashForm;
  splash->Timer1->start();
  const QPointF centre(243, 100);
  QMouseEvent click(QEvent::MouseButtonPress, centre, splash->Image1->mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(splash->Image1, &click);
  EXPECT_TRUE(IsFreed(splash));
}

TEST(SplashTest, TheTimerClosesAndFreesIt) {
  QPointer<TSplashForm> splash = new TSplashForm;
  // The handler is called directly, so the test does not wait out the 4000 ms interval.
  splash->Timer1Timer();
  EXPECT_TRUE(IsFreed(splash));
}

TEST(SplashTest, ShowSplashLeavesItOnScreenWithTheTimerRunning) {
  ShowSplash();
  const QList<TSplashForm*> windows = SplashWindows();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(windows.front()->Timer1->isActive());
  // Taken before the tick, since the raw pointer in the list dangles once the form is gone.
  QPointer<TSplashForm> splash = windows.front();
  splash->Timer1Timer();
  EXPECT_TRUE(IsFreed(splash));
}

}  // namespace
