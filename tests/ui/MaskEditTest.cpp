/*
 * Types, pastes and assigns text in a TMaskEdit and checks what its mask and its key handler let
 * through. The fixture shows the edit beside a second one in an active window, because leaving a
 * field by Tab needs real focus. Messages about invalid input are collected in a list in place of
 * being shown. The later tests check when a field with blank required positions may be left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "ui/MaskEdit.h"

namespace vestra {
namespace {

// One masked edit and a neighbour to tab to, in an active window of their own.
class MaskEditTest : public ::testing::Test {
 protected:
  void Show(const QString& mask) {
    Edit->SetEditMask(mask);
    Other->SetEditMask(QStringLiteral("cccc;1; "));
    Other->move(0, 30);
    // The reporter is shared by the class and holds this fixture's address, so TearDown has to
    // take it out again.
    TMaskEdit::SetInvalidInputReporter([this](const QString& text) { Errors << text; });
    Window.show();
    Window.activateWindow();
    // The assertion leaves Show, not the test that called it. Focus takes effect in an active
    // window, hence the wait before setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Edit->setFocus();
  }

  void TearDown() override { TMaskEdit::SetInvalidInputReporter(nullptr); }

  static void HexOnly(QObject*, char& key) {
    // Control characters pass untouched, so that editing keys keep working. The cast keeps
    // characters above 127 from counting as negative and passing too.
    if (static_cast<unsigned char>(key) < 32) return;
    // Lower case lies 32 above upper case: 'a' is 97 and becomes 65, 'A'.
    if (key >= 'a' && key <= 'f') key = static_cast<char>(key - 32);
    // A key set to 0 is refused.
    if (!((key >= '0' && key <= '9') || (key >= 'A' && key <= 'F'))) key = 0;
  }

  QWidget Window;
  // Both edits are children of Window, which deletes them; Window has to be declared first, as
  // these initializers use it.
  TMaskEdit* Edit = new TMaskEdit(&Window);
  TMaskEdit* Other = new TMaskEdit(&Window);
  QStringList Errors;
};

TEST_F(MaskEditTest, TextHasEveryPosition) {
  Show(QStringLiteral("cccccccccccccccc;1; "));
  EXPECT_EQ(Edit->Text(), QString(16, ' '));
  Edit->SetText(QStringLiteral("A B"));
  EXPECT_EQ(Edit->Text(), QStringLiteral("A B             "));
  Edit->SetText(QStringLiteral("0123456789abcdefXYZ"));
  // 19 characters are given and the mask has 16 positions, so XYZ is cut off.
  EXPECT_EQ(Edit->Text(), QStringLiteral("0123456789abcdef"));
  EXPECT_EQ(Edit->MaxLength(), 16);
}

TEST_F(MaskEditTest, TypingOverwritesLikeAMaskedEdit) {
  Show(QStringLiteral("CCCC;1; "));
  Edit->SetText(QStringLiteral("1234"));
  Edit->setCursorPosition(1);
  QTest::keyClicks(Edit, QStringLiteral("99"));
  // Typing replaces and does not insert: from position 1 the two nines take the places of 2 and 3,
  // and the 4 stays.
  EXPECT_EQ(Edit->Text(), QStringLiteral("1994"));
  QTest::keyClick(Edit, Qt::Key_End);
  QTest::keyClick(Edit, Qt::Key_Backspace);
  // Backspace blanks the position and keeps the length at 4.
  EXPECT_EQ(Edit->Text(), QStringLiteral("199 "));
}

struct EntryCase {
  const char* Typed;
  const char* Pasted;
  const char* Expected;
};

class MaskEditEntryTest : public MaskEditTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MaskEditEntryTest, KeyHandlerFiltersEveryEntryPath) {
  Show(QStringLiteral("CCCC;1; "));
  Edit->SetKeyPressHandler(&HexOnly);
  QTest::keyClicks(Edit, QString::fromLatin1(GetParam().Typed));
  // An empty string stands for no paste, so the clipboard is left alone in the typing cases.
  if (*GetParam().Pasted) {
    QApplication::clipboard()->setText(QString::fromLatin1(GetParam().Pasted));
    Edit->paste();
  }
  EXPECT_EQ(Edit->Text(), QString::fromLatin1(GetParam().Expected));
}

// Dropped characters take up no position: of "g -1" only the 1 remains, and it lands in the first
// one.
INSTANTIATE_TEST_SUITE_P(Entries, MaskEditEntryTest,
                         ::testing::Values(EntryCase{"a", "", "A   "},        // raised
                                           EntryCase{"g -1", "", "1   "},     // dropped
                                           EntryCase{"", "12zz", "12  "},     // pasted
                                           EntryCase{"", "ab", "AB  "},       // pasted
                                           EntryCase{"", "abcdef", "ABCD"}),  // cut
                         [](const auto& caseInfo) {
                           // Numbered names, since GoogleTest allows no blanks or signs in a test
                           // name and the entries contain both.
                           return "Case" + std::to_string(caseInfo.index);
                         });

TEST_F(MaskEditTest, LettersAndDigitsMask) {
  Show(QStringLiteral("aa;1; "));
  QTest::keyClicks(Edit, QStringLiteral("-x_7"));
  EXPECT_EQ(Edit->Text(), QStringLiteral("x7"));
  // A refused key over a filled position changes nothing at all.
  Edit->setCursorPosition(0);
  QTest::keyClicks(Edit, QStringLiteral("-"));
  EXPECT_EQ(Edit->Text(), QStringLiteral("x7"));
}

TEST_F(MaskEditTest, ControlCharactersNeverBecomeText) {
  Show(QStringLiteral("cccc;1; "));
  QApplication::clipboard()->setText(QStringLiteral("1\t2\n"));
  Edit->paste();
  // A refused character in a paste closes up, so the 2 follows the 1 directly; SetText instead
  // keeps its place as a blank.
  EXPECT_EQ(Edit->Text(), QStringLiteral("12  "));
}

TEST_F(MaskEditTest, TextWrittenByTheProgramPassesTheRulesOfTypedText) {
  // A refused character leaves its position unfilled; the others keep theirs.
  Show(QStringLiteral("CCCC;1; "));
  Edit->SetKeyPressHandler(&HexOnly);
  Edit->SetText(QStringLiteral("04b4"));
  EXPECT_EQ(Edit->Text(), QStringLiteral("04B4"));
  Edit->SetText(QStringLiteral("A-1"));
  EXPECT_EQ(Edit->Text(), QStringLiteral("A 1 "));
  Edit->SetText(QString(QChar(0)) + QStringLiteral("1\a2"));
  // The NUL and the bell each leave a blank, so the digits stay at positions 1 and 3.
  EXPECT_EQ(Edit->Text(), QStringLiteral(" 1 2"));
  Edit->SetText(QStringLiteral("12345"));
  EXPECT_EQ(Edit->Text(), QStringLiteral("1234")) << "fitted to the positions";
}

TEST_F(MaskEditTest, ShrinkingTheMaskCutsTheText) {
  Show(QStringLiteral("cccccccc;1; "));
  Edit->SetText(QStringLiteral("abcdefgh"));
  Edit->SetEditMask(QStringLiteral("cccc;1; "));
  EXPECT_EQ(Edit->Text(), QStringLiteral("abcd"));
  EXPECT_EQ(Edit->MaxLength(), 4);
}

TEST_F(MaskEditTest, LeavingAChangedFieldWithABlankRequiredPositionIsRefused) {
  Show(QStringLiteral("CCCC;1; "));
  // Made after Show, so that focus changes during the set-up are not counted.
  QSignalSpy exits(Edit, &TMaskEdit::Exited);
  QTest::keyClicks(Edit, QStringLiteral("12"));
  QTest::keyClick(Edit, Qt::Key_Tab);
  // Positions 2 and 3 are still blank, so Tab is refused: one message, the focus stays and Exited
  // is not sent.
  EXPECT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Edit->hasFocus());
  EXPECT_TRUE(Edit->ExitRefused());
  EXPECT_EQ(exits.count(), 0);

  // The cursor is still behind the 12, so these two fill the rest of the mask and the next Tab
  // goes through.
  QTest::keyClicks(Edit, QStringLiteral("34"));
  QTest::keyClick(Edit, Qt::Key_Tab);
  EXPECT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Other->hasFocus());
  EXPECT_EQ(exits.count(), 1);
}

TEST_F(MaskEditTest, APasteTheFilterRewroteStillCountsAsAChange) {
  Show(QStringLiteral("CCCC;1; "));
  Edit->SetKeyPressHandler(&HexOnly);
  QApplication::clipboard()->setText(QStringLiteral("ab"));
  // The handler turns the pasted "ab" into "AB", so the edit's text is written once more after the
  // paste. The change must survive that, or the half-filled field could be left.
  Edit->paste();
  ASSERT_EQ(Edit->Text(), QStringLiteral("AB  "));
  QTest::keyClick(Edit, Qt::Key_Tab);
  EXPECT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Edit->hasFocus());
}

TEST_F(MaskEditTest, AnUnchangedBlankFieldMayBeLeft) {
  Show(QStringLiteral("CCCC;1; "));
  // The required positions are blank here too, but nothing was entered, and the check applies to a
  // changed field.
  QTest::keyClick(Edit, Qt::Key_Tab);
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_TRUE(Other->hasFocus());
}

}  // namespace
}  // namespace vestra
