// The program `vantorix`: the operator's console. Its validation modules
// are the libraries in the program's own folder.

#include <QApplication>

#include "app/Unit1.h"

namespace {

int ProgramMain(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName("Vantorix");
  TVantorixForm form(QCoreApplication::applicationDirPath().toStdString());
  form.show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
