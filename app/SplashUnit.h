#pragma once
// The splash window: the product picture, borderless and on top, shown for
// a few seconds at start-up. Its timer or a click on the picture closes it;
// closing frees it.

#include <QLabel>
#include <QTimer>
#include <QWidget>

class TSplashForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShowMilliseconds = 4000;

  // Comes up sized to its picture and centred on the screen; the timer is
  // off until started.
  TSplashForm();

  QLabel* Image1;
  QLabel* Label1;
  QTimer* Timer1;

  void Timer1Timer();
  void Image1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the splash window, holding the start-up for about 0.9 s while it
// comes up, and returns with its timer running.
void ShowSplash();
