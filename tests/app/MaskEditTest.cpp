/*
 * Exercises the masked edit through key presses, the clipboard and focus changes in a real window.
 * Each test builds a Fixture with the mask under test, acts on its Edit and compares the text,
 * which has a fixed length with blanks for unfilled positions. The second field, Other, gives Tab
 * somewhere to go. Messages about invalid input are collected in a list instead of being shown, so
 * the tests for leaving a field can count them. The fixture's window must be active before keys
 * and focus mean anything.
 */
#include <QApplication>
#include <QClipboard>
#include <QtTest>

#include "app/MaskEdit.h"

using vestra::TMaskEdit;

// Drives one masked edit in a window of its own, as the operator would.
class MaskEditTest : public QObject {
  Q_OBJECT

 private:
  struct Fixture {
    // Window is the parent of both edits and deletes them, so the raw pointers need no cleanup.
    // Edit is created before Other, which also makes Other the next field in the tab order.
    QWidget Window;
    TMaskEdit* Edit = new TMaskEdit(&Window);
    TMaskEdit* Other = new TMaskEdit(&Window);
    QStringList Errors;

    explicit Fixture(const QString& mask) {
      Edit->SetEditMask(mask);
      Other->SetEditMask(QStringLiteral("cccc;1; "));
      Other->move(0, 30);
      // The reporter is shared by all masked edits and captures this fixture, so the destructor
      // has to clear it before Errors goes away.
      TMaskEdit::SetInvalidInputReporter([this](const QString& text) { Errors << text; });
      Window.show();
      Window.activateWindow();
      // A widget has focus only while its window is active, so the wait comes before setFocus.
      QVERIFY(QTest::qWaitForWindowActive(&Window));
      Edit->setFocus();
    }
    ~Fixture() { TMaskEdit::SetInvalidInputReporter(nullptr); }
  };

  // The handler may change the key in place, and setting it to 0 drops it. Control characters
  // below 32 pass untouched so that editing keys such as Backspace still work. The cast keeps
  // characters above 127, negative where char is signed, from passing as control characters.
  // Subtracting 32 raises a letter: 'a' is 97 and becomes 65, 'A'.
  static void HexOnly(QObject*, char& key) {
    if (static_cast<unsigned char>(key) < 32) return;
    if (key >= 'a' && key <= 'f') key = static_cast<char>(key - 32);
    if (!((key >= '0' && key <= '9') || (key >= 'A' && key <= 'F'))) key = 0;
  }

 private slots:
  void TextHasEveryPosition() {
    Fixture f(QStringLiteral("cccccccccccccccc;1; "));
    QCOMPARE(f.Edit->Text(), QString(16, ' '));
    f.Edit->SetText(QStringLiteral("A B"));
    // Three characters and 13 blanks make up the 16 positions. A longer text is cut at the mask's
    // length, as the 19 characters below show.
    QCOMPARE(f.Edit->Text(), QStringLiteral("A B             "));
    f.Edit->SetText(QStringLiteral("0123456789abcdefXYZ"));
    QCOMPARE(f.Edit->Text(), QStringLiteral("0123456789abcdef"));
    QCOMPARE(f.Edit->MaxLength(), 16);
  }

  void TypingOverwritesLikeAMaskedEdit() {
    Fixture f(QStringLiteral("CCCC;1; "));
    f.Edit->SetText(QStringLiteral("1234"));
    // Typing starts at the second position and replaces: "1234" loses its 2 and 3 to the nines and
    // becomes "1994". Backspace at the end blanks the last position instead of shortening the
    // text.
    f.Edit->setCursorPosition(1);
    QTest::keyClicks(f.Edit, QStringLiteral("99"));
    QCOMPARE(f.Edit->Text(), QStringLiteral("1994"));
    QTest::keyClick(f.Edit, Qt::Key_End);
    QTest::keyClick(f.Edit, Qt::Key_Backspace);
    QCOMPARE(f.Edit->Text(), QStringLiteral("199 "));
  }

  void KeyHandlerFiltersEveryEntryPath_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower-case hex is raised") << "a" << "" << "A   ";
    // A dropped key does not use up a position, so the "1" typed after three refused characters
    // lands in the first one.
    QTest::newRow("g, blank and hyphen dropped") << "g -1" << "" << "1   ";
    QTest::newRow("pasted text filtered") << "" << "12zz" << "12  ";
    QTest::newRow("pasted lower case raised") << "" << "ab" << "AB  ";
    QTest::newRow("pasted too long cut") << "" << "abcdef" << "ABCD";
  }

  void KeyHandlerFiltersEveryEntryPath() {
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    Fixture f(QStringLiteral("CCCC;1; "));
    f.Edit->SetKeyPressHandler(&HexOnly);
    QTest::keyClicks(f.Edit, typed);
    // An empty column means that the row does not use that way of entry.
    if (!pasted.isEmpty()) {
      QApplication::clipboard()->setText(pasted);
      f.Edit->paste();
    }
    QCOMPARE(f.Edit->Text(), expected);
  }

  void LettersAndDigitsMask() {
    Fixture f(QStringLiteral("aa;1; "));
    // The mask refuses the hyphen and the underscore without moving on, so "x" and "7" fill its
    // two positions.
    QTest::keyClicks(f.Edit, QStringLiteral("-x_7"));
    QCOMPARE(f.Edit->Text(), QStringLiteral("x7"));
  }

  void ShrinkingTheMaskCutsTheText() {
    Fixture f(QStringLiteral("cccccccc;1; "));
    f.Edit->SetText(QStringLiteral("abcdefgh"));
    f.Edit->SetEditMask(QStringLiteral("cccc;1; "));
    QCOMPARE(f.Edit->Text(), QStringLiteral("abcd"));
    QCOMPARE(f.Edit->MaxLength(), 4);
  }

  void LeavingAChangedFieldWithABlankRequiredPositionIsRefused() {
    Fixture f(QStringLiteral("CCCC;1; "));
    QSignalSpy exits(f.Edit, &TMaskEdit::Exited);
    // Fills two of four required positions, so the text is changed but incomplete when Tab is
    // pressed.
    QTest::keyClicks(f.Edit, QStringLiteral("12"));
    QTest::keyClick(f.Edit, Qt::Key_Tab);
    QCOMPARE(f.Errors.size(), 1);
    QVERIFY(f.Edit->hasFocus());
    QVERIFY(f.Edit->ExitRefused());
    QCOMPARE(exits.count(), 0);

    QTest::keyClicks(f.Edit, QStringLiteral("34"));
    QTest::keyClick(f.Edit, Qt::Key_Tab);
    // The count is a running total, so it still being 1 means that the second attempt reported
    // nothing.
    QCOMPARE(f.Errors.size(), 1);
    QVERIFY(f.Other->hasFocus());
    QCOMPARE(exits.count(), 1);
  }

  // The same mask refuses to be left once something has been typed, so it is the change, not the
  // blank alone, that triggers the check.
  void AnUnchangedBlankFieldMayBeLeft() {
    Fixture f(QStringLiteral("CCCC;1; "));
    QTest::keyClick(f.Edit, Qt::Key_Tab);
    QVERIFY(f.Errors.isEmpty());
    QVERIFY(f.Other->hasFocus());
  }
};

// Supplies main with an application object and runs the private slots as tests; a slot ending in
// _data provides the rows for its namesake. The moc output is included below because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(MaskEditTest)
#include "MaskEditTest.moc"
