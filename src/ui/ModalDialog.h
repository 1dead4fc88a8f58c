// The base of our modal dialogs: a fixed-size dialog with a modal showing that
// tests can answer without an operator and without timers.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractButton;

namespace vestra {

class TModalDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows the dialog modally; QDialog::Accepted when it was closed with OK,
  // QDialog::Rejected when closed otherwise.
  int ShowModal();

 protected:
  // width and height are the client area.
  TModalDialog(const QString& objectName, const QString& title, int width, int height);
  // The button that closes the dialog with OK.
  virtual QAbstractButton* OkButton() const = 0;
  // Every showing, the first one included, centres the dialog's frame on the
  // screen.
  void SetCentredOnScreen() { FCentred = true; }

 private:
  void MoveToScreenCentre();

  bool FCentred = false;
};

// Answers for the coming modal showings. A showing that finds an answer for
// its dialog is shown without a modal loop: its show-time logic runs as usual,
// then WhileShown (a test clicking rows or boxes), then the dialog is closed
// with its OK button or, for any other answer, through its title bar.
class TModalAnswers {
 public:
  using TWhileShown = std::function<void(QDialog&)>;

  static void Queue(const QString& dialogName, bool ok, TWhileShown whileShown = {});

  // While headless, a showing without a queued answer does not wait for an
  // operator: it is closed through its title bar and its name recorded.
  static void SetHeadless(bool headless);
  // Names of the dialogs shown without an answer since the last call.
  static QStringList TakeUnanswered();
  // Drops every queued answer that was not used.
  static void Clear();
};

}  // namespace vestra
