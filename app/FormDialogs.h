#pragma once
// Everything the main window shows the operator beyond itself: the splash
// window, questions, messages, file and folder choices and the three option
// dialogs. The window reaches
// them only through this interface, so that its logic runs without anyone
// at the screen (the tests answer for the operator).

#include <QMessageBox>
#include <QWidget>
#include <string>

#include "app/VantorixSettings.h"

class TVantorixManager;

enum class TAnswer {
  Yes,
  No,
  Dismissed,  // closed with Esc or the close box, without an answer
};

class TFormDialogs {
 public:
  virtual ~TFormDialogs() = default;

  virtual void ShowSplash() = 0;
  // A question with the buttons Yes and No.
  virtual TAnswer Ask(QWidget* parent, const std::string& question) = 0;
  virtual void ShowMessage(QWidget* parent, const std::string& message) = 0;

  // File and folder choices; empty when cancelled. `filter` is in the form
  // "Vantorix Batch List (*.bls);;All Files (*)", empty for no filter.
  virtual std::string ChooseFileToOpen(QWidget* parent, const std::string& filter, const std::string& startFolder) = 0;
  virtual std::string ChooseFileToSave(QWidget* parent, const std::string& filter, const std::string& startFolder) = 0;
  virtual std::string ChooseFolder(QWidget* parent, const std::string& title, const std::string& startFolder) = 0;

  // The option dialogs; true when the operator confirmed with OK (the
  // modules dialog: when it was shown).
  virtual bool EditPreferences(QWidget* parent, TVantorixSettings& settings) = 0;
  virtual bool ShowModules(QWidget* parent, TVantorixManager* manager) = 0;
  virtual bool EditIncludeExcludeExtensions(QWidget* parent, TIncludeExcludeExtensionsSettings& settings) = 0;
};

// The dialogs on the screen.
class TScreenDialogs : public TFormDialogs {
 public:
  void ShowSplash() override;
  TAnswer Ask(QWidget* parent, const std::string& question) override;
  void ShowMessage(QWidget* parent, const std::string& message) override;
  std::string ChooseFileToOpen(QWidget* parent, const std::string& filter, const std::string& startFolder) override;
  std::string ChooseFileToSave(QWidget* parent, const std::string& filter, const std::string& startFolder) override;
  std::string ChooseFolder(QWidget* parent, const std::string& title, const std::string& startFolder) override;
  bool EditPreferences(QWidget* parent, TVantorixSettings& settings) override;
  bool ShowModules(QWidget* parent, TVantorixManager* manager) override;
  bool EditIncludeExcludeExtensions(QWidget* parent, TIncludeExcludeExtensionsSettings& settings) override;
};

// A Yes/No question box on which Esc dismisses the question instead of
// answering No.
class TQuestionBox : public QMessageBox {
 public:
  TQuestionBox(QWidget* parent, const QString& question);
  TAnswer Answer() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};
