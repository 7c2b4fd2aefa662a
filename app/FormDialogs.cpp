#include "app/FormDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>

#include "app/SplashUnit.h"
#include "app/VXIncludeExcludeExtensions.h"
#include "app/VXPreferences.h"
#include "app/ValidationModulesForm.h"

namespace {

QString FromText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TQuestionBox::TQuestionBox(QWidget* parent, const QString& question)
    : QMessageBox(QMessageBox::Question, "Confirm", question, QMessageBox::Yes | QMessageBox::No, parent) {}

TAnswer TQuestionBox::Answer() const {
  if (clickedButton() == button(QMessageBox::Yes)) return TAnswer::Yes;
  if (clickedButton() == button(QMessageBox::No)) return TAnswer::No;
  return TAnswer::Dismissed;
}

// Esc closes the box without an answer; QMessageBox would take it for No.
void TQuestionBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    reject();
    return;
  }
  QMessageBox::keyPressEvent(event);
}

// So does the close box.
void TQuestionBox::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

void TScreenDialogs::ShowSplash() { ::ShowSplash(); }

TAnswer TScreenDialogs::Ask(QWidget* parent, const std::string& question) {
  TQuestionBox box(parent, FromText(question));
  box.exec();
  return box.Answer();
}

void TScreenDialogs::ShowMessage(QWidget* parent, const std::string& message) {
  QMessageBox::information(parent, QApplication::applicationName(), FromText(message));
}

std::string TScreenDialogs::ChooseFileToOpen(QWidget* parent, const std::string& filter,
                                             const std::string& startFolder) {
  return QFileDialog::getOpenFileName(parent, QString(), FromText(startFolder), FromText(filter)).toStdString();
}

std::string TScreenDialogs::ChooseFileToSave(QWidget* parent, const std::string& filter,
                                             const std::string& startFolder) {
  // The window asks its own question before it replaces a file.
  return QFileDialog::getSaveFileName(parent, QString(), FromText(startFolder), FromText(filter), nullptr,
                                      QFileDialog::DontConfirmOverwrite)
      .toStdString();
}

std::string TScreenDialogs::ChooseFolder(QWidget* parent, const std::string& title, const std::string& startFolder) {
  return QFileDialog::getExistingDirectory(parent, FromText(title), FromText(startFolder)).toStdString();
}

bool TScreenDialogs::EditPreferences(QWidget* parent, TVantorixSettings& settings) {
  return VantorixPreferences(settings, parent);
}

bool TScreenDialogs::ShowModules(QWidget* parent, TVantorixManager* manager) {
  return ShowValidationModulesForm(manager, parent);
}

bool TScreenDialogs::EditIncludeExcludeExtensions(QWidget* parent, TIncludeExcludeExtensionsSettings& settings) {
  return EditIncludeExcludeExtension(settings, parent);
}
