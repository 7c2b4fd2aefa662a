// The frame's tests run with a widget application, as the dialogs need one,
// on Qt's offscreen platform: no test needs a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "TestSupport.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  UseProcessRuntimeFolder();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
