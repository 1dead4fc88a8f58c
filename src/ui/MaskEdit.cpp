#include "ui/MaskEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QValidator>

namespace vestra {

namespace {

TMaskEdit::InvalidInputReporter gInvalidInputReporter;

// Focus that goes to a menu or another window and comes back: the field was
// never really left.
bool IsPassingFocusChange(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
         reason == Qt::MenuBarFocusReason;
}

// Runs pasted, dropped and composed text through the field's filter, so no
// entry path can bring in what typing could not.
class TMaskValidator : public QValidator {
 public:
  explicit TMaskValidator(TMaskEdit* edit) : QValidator(edit), FEdit(edit) {}

  State validate(QString& input, int& position) const override {
    // A text written by the program is only fitted to the positions.
    if (FEdit->Loading()) {
      input.truncate(FEdit->MaxLength());
      position = std::min(position, static_cast<int>(input.size()));
      return Acceptable;
    }
    QString filtered;
    int newPosition = position;
    for (int i = 0; i < input.size(); ++i) {
      const QChar qc = input[i];
      const char c = qc.unicode() <= 0xFF ? static_cast<char>(qc.unicode()) : 0;
      const char kept = c ? FEdit->Filter(c, filtered.size()) : 0;
      if (kept) {
        filtered.append(QChar(static_cast<unsigned char>(kept)));
      } else if (i < position) {
        --newPosition;
      }
    }
    if (filtered.size() > FEdit->MaxLength()) filtered.truncate(FEdit->MaxLength());
    input = filtered;
    position = std::min(newPosition, static_cast<int>(filtered.size()));
    return Acceptable;
  }

 private:
  TMaskEdit* FEdit;
};

}  // namespace

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new TMaskValidator(this));
  // Qt forgets its own modified state when the filter rewrites an entry, so
  // the field keeps its own.
  connect(this, &QLineEdit::textEdited, this, [this] { FChanged = true; });
}

void TMaskEdit::SetInvalidInputReporter(InvalidInputReporter reporter) {
  gInvalidInputReporter = std::move(reporter);
}

void TMaskEdit::SetEditMask(const QString& mask) {
  FEditMask = mask;
  FPositions = mask.section(';', 0, 0);
  // The positions limit the text through the filter, not QLineEdit's own
  // maximum length: that one would cut pasted or dropped text before the
  // filter had taken out what the field does not accept.
  // The edit keeps what fits the new positions; the rest is cut.
  const QString kept = QLineEdit::text().left(FPositions.size());
  if (kept != QLineEdit::text()) {
    FLoading = true;
    QLineEdit::setText(kept);
    FLoading = false;
  }
}

QString TMaskEdit::Text() const {
  return QLineEdit::text().leftJustified(FPositions.size(), ' ', true);
}

void TMaskEdit::SetText(const QString& text) {
  // A text from elsewhere (the store) passes the character rules typing
  // does; a character they refuse leaves its position unfilled, so the others
  // keep theirs.
  QString fitted = text.left(FPositions.size());
  for (int i = 0; i < fitted.size(); ++i) {
    const ushort code = fitted[i].unicode();
    if (code == ' ') continue;
    const char kept = code <= 0xFF ? Filter(static_cast<char>(code), i) : 0;
    fitted[i] = kept ? QChar(static_cast<unsigned char>(kept)) : QChar(u' ');
  }
  // Trailing blanks are unfilled positions, so the caret can type into them.
  while (fitted.endsWith(' ')) fitted.chop(1);
  FLoading = true;
  QLineEdit::setText(fitted);
  FLoading = false;
  FChanged = false;
}

bool TMaskEdit::IsComplete() const {
  const QString text = Text();
  for (int i = 0; i < FPositions.size(); ++i) {
    const QChar kind = FPositions[i];
    if ((kind == 'C' || kind == 'A') && text[i] == ' ') return false;
  }
  return true;
}

char TMaskEdit::Filter(char c, int position) const {
  if (position < 0 || position >= FPositions.size()) return 0;
  const QChar kind = FPositions[position];
  const auto uc = static_cast<unsigned char>(c);
  if (uc < 32) return 0;  // control characters are keys, never text
  if ((kind == 'a' || kind == 'A') && !QChar(uc).isLetterOrNumber()) return 0;
  if (FKeyPress) FKeyPress(const_cast<TMaskEdit*>(this), c);
  return c;
}

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  if (typed.size() == 1 && typed[0].unicode() >= 32 && typed[0].unicode() != 127 && !isReadOnly()) {
    const ushort code = typed[0].unicode();
    // The mask's class at the cursor and the key handler decide; a refused
    // key changes nothing, not even the character under the cursor.
    const char c = code <= 0xFF ? Filter(static_cast<char>(code), cursorPosition()) : 0;
    if (!c) return;
    // Overwrite, as a masked edit does: the typed character takes the place
    // of the one under the cursor.
    if (!hasSelectedText() && cursorPosition() < QLineEdit::text().size()) {
      setSelection(cursorPosition(), 1);
    }
    insert(QString(QChar(static_cast<unsigned char>(c))));
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TMaskEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // When the window comes back (a dialog or menu closed) the field never
  // really lost the focus; only a first focus through activation enters it.
  if (IsPassingFocusChange(event->reason()) && FEntered) return;
  FEntered = true;
  emit Entered();
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A menu or another window taking the focus for a while is no leave.
  if (IsPassingFocusChange(event->reason())) return;
  // A refused leave hands the focus back while Qt is still moving it; the
  // widget it was moving to then sees a leave it never entered.
  if (!FEntered) return;
  FEntered = false;
  FExitRefused = false;
  if (FChanged && !IsComplete()) {
    FExitRefused = true;
    QApplication::beep();
    setFocus(Qt::OtherFocusReason);
    if (gInvalidInputReporter) {
      gInvalidInputReporter(QStringLiteral("Invalid input value: every position must be filled"));
    }
    return;
  }
  emit Exited();
}

}  // namespace vestra
