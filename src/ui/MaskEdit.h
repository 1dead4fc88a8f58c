// A masked edit in the manner of the classic form designers: a fixed number of
// positions, each with a character class and a required flag. Text() always
// has every position, unfilled ones as blanks. Typing overwrites the position
// under the cursor; every way of entry (keys, paste, drop, input methods) goes
// through the same character filter.
#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>

namespace vestra {

class TMaskEdit : public QLineEdit {
  Q_OBJECT

 public:
  // A key handler may change the typed character, or set it to 0 to drop it.
  using KeyPressHandler = std::function<void(QObject* sender, char& key)>;
  // Reports the invalid-input error of a required position left blank.
  using InvalidInputReporter = std::function<void(const QString& message)>;

  explicit TMaskEdit(QWidget* parent = nullptr);

  // Mask text "positions;1; ": c optional any character, C required any
  // character, a optional letter or digit, A required letter or digit.
  void SetEditMask(const QString& mask);
  QString EditMask() const { return FEditMask; }
  int MaxLength() const { return FPositions.size(); }

  QString Text() const;
  void SetText(const QString& text);

  // True when no required position is blank.
  bool IsComplete() const;

  void SetKeyPressHandler(KeyPressHandler handler) { FKeyPress = std::move(handler); }
  static void SetInvalidInputReporter(InvalidInputReporter reporter);

  // True while the program writes the text: it is fitted, not filtered.
  bool Loading() const { return FLoading; }

  // Whether the last real leave of this field was refused (a required
  // position left blank), in which case the focus went back to the field.
  bool ExitRefused() const { return FExitRefused; }

  // The character filter every entry path shares: the mask's class at that
  // position, then the key handler. Returns 0 for a character to drop.
  char Filter(char c, int position) const;

 signals:
  void Entered();
  void Exited();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString FEditMask;
  QString FPositions;  // one class character per position
  KeyPressHandler FKeyPress;
  bool FExitRefused = false;
  bool FEntered = false;
  bool FLoading = false;
  bool FChanged = false;  // edited by the operator since the program last set the text
};

}  // namespace vestra
