// What the five setup fields accept and what entering and leaving them does.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>

#include "app/AppTest.h"
#include "setups/SetupStore.h"

namespace vestra::test {
namespace {

class FieldRulesTest : public AppTest {
 protected:
  void SetUp() override { Start(); }  // no setup saved: a new one in edit mode
};

// A manufacturer to type and the description length it leaves. The cases fit 40 less the
// manufacturer's length, at most 38: "Acme" gives 36, and an empty one 38 rather than 40.
struct LimitCase {
  const char* Manufacturer;
  int Limit;
};

class DescriptionLimitTest : public FieldRulesTest,
                             public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DescriptionLimitTest, FollowsTheManufacturerWithoutItsTrailingBlanks) {
  Type(Form->ManufacturerMaskEdit, QString::fromLatin1(GetParam().Manufacturer));
  // Moving the focus here is what leaves the manufacturer field. Forty characters exceed every
  // limit in the table, so the field fills up and the filter drops the rest.
  Type(Form->DescriptionMaskEdit, QString(40, 'd'));
  EXPECT_EQ(Form->DescriptionMaskEdit->MaxLength(), GetParam().Limit);
  EXPECT_EQ(Form->GetDescription(), QString(GetParam().Limit, 'd'));
}

// Leading and inner blanks count, trailing ones do not: " A B" is 4 long and gives 36, as "Acme
// " does.
INSTANTIATE_TEST_SUITE_P(Manufacturers, DescriptionLimitTest,
                         ::testing::Values(LimitCase{"", 38}, LimitCase{"AB", 38},
                                           LimitCase{"Acme", 36}, LimitCase{"Acme   ", 36},
                                           LimitCase{" A B", 36},
                                           LimitCase{"ABCDEFGHIJKLMNOP", 24}),
                         [](const auto& caseInfo) {
                           // A test name may not hold blanks, which some manufacturers here do, so
                           // the index names the case.
                           return "Case" + std::to_string(caseInfo.index);
                         });

TEST_F(FieldRulesTest, LeavingTheManufacturerCutsALongDescriptionAtOnce) {
  // The description is typed first, while 38 positions are still allowed; the limit of 40 - 16 =
  // 24 arrives only when Tab leaves the manufacturer.
  Type(Form->DescriptionMaskEdit, QString(38, 'd'));
  Type(Form->ManufacturerMaskEdit, QString(16, 'M'));
  QTest::keyClick(Form->ManufacturerMaskEdit, Qt::Key_Tab);
  EXPECT_EQ(Form->GetDescription(), QString(24, 'd'));
}

TEST_F(FieldRulesTest, VendorIdTakesOnlyHexDigitsByEveryWay) {
  Type(Form->VendorIDMaskEdit, "a");
  EXPECT_EQ(Form->GetVendorId(), "A   ");
  // All three keys are refused: the letter beyond F, the blank and the hyphen.
  QTest::keyClicks(Form->VendorIDMaskEdit, "g -");
  EXPECT_EQ(Form->GetVendorId(), "A   ");
  QTest::keyClick(Form->VendorIDMaskEdit, Qt::Key_Backspace);
  // Text() pads unfilled positions, so an emptied field reads as four blanks, not as an empty
  // string.
  EXPECT_EQ(Form->GetVendorId(), "    ");

  for (const char* pasted : {"12zz", "ab"}) {
    // With everything selected the paste replaces the text, so "ab" does not join the "12" left
    // from "12zz".
    Form->VendorIDMaskEdit->selectAll();
    QApplication::clipboard()->setText(QString::fromLatin1(pasted));
    Form->VendorIDMaskEdit->paste();
    for (QChar c : Form->GetVendorId().trimmed()) {
      EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").contains(c)) << pasted;
    }
  }
  EXPECT_EQ(Form->GetVendorId(), "AB  ");

  // Text dropped onto the field goes through the same filter.
  Form->VendorIDMaskEdit->clear();
  QMimeData dropped;
  // The filter drops x, y and the hyphen and closes the gaps, leaving 9 and an upper-case F.
  dropped.setText(QStringLiteral("x9y-f"));
  const QPoint at(2, 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Form->VendorIDMaskEdit, &enter);
  QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Form->VendorIDMaskEdit, &drop);
  EXPECT_EQ(Form->GetVendorId(), "9F  ");
}

TEST_F(FieldRulesTest, AVendorIdOfTwoDigitsLeftKeepsTheFocus) {
  // Queued before the Tab key, because the message is shown from within the focus change, before
  // keyClick returns.
  AnswerMessage();
  Type(Form->VendorIDMaskEdit, "12");
  QTest::keyClick(Form->VendorIDMaskEdit, Qt::Key_Tab);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Title, "Error");
  // The message dialog was activated when it showed, and hasFocus() is true only in the active
  // window.
  Activate(*Form);
  EXPECT_TRUE(Form->VendorIDMaskEdit->hasFocus());
  EXPECT_EQ(Form->GetVendorId(), "12  ");
}

TEST_F(FieldRulesTest, TabWalksTheFieldsInOrder) {
  const auto order = TabOrder(Form->ManufacturerMaskEdit, 5);
  EXPECT_EQ(order, (std::vector<QWidget*>{Form->ManufacturerMaskEdit, Form->ManufacturerIDMaskEdit,
                                          Form->VendorIDMaskEdit, Form->ProductIDMaskEdit,
                                          Form->DescriptionMaskEdit}));
  // Focus policies are combined bits, so the Tab bit is tested by itself.
  EXPECT_FALSE(Form->Logger->focusPolicy() & Qt::TabFocus);
}

TEST_F(FieldRulesTest, AdvancedSetupUnlocksWhenAllAreFilledAndStaysUnlocked) {
  FillAll("A", "AC", "1234", "5678", "X");
  EXPECT_TRUE(Form->AdvancedItem->isEnabled());
  EXPECT_TRUE(Form->AllFieldsFilled());
  Form->ManufacturerIDMaskEdit->setFocus(Qt::MouseFocusReason);
  Form->ManufacturerIDMaskEdit->selectAll();
  QTest::keyClick(Form->ManufacturerIDMaskEdit, Qt::Key_Delete);
  QTest::keyClick(Form->ManufacturerIDMaskEdit, Qt::Key_Tab);
  // The emptied ID counts at once as unfilled, while the button keeps the state it got when all
  // five were filled.
  EXPECT_FALSE(Form->AllFieldsFilled());
  EXPECT_TRUE(Form->AdvancedBtn->isEnabled());
}

TEST_F(FieldRulesTest, InProgramModeNoFieldAndNotTheLogKeepsTheFocus) {
  EnterAndSave("Acme", "AC", "1234", "5678", "Cable");
  // The list spells out its element type because the pointers are of different classes. The log is
  // clicked on its viewport, the widget that receives a scroll area's mouse events.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{Form->ManufacturerMaskEdit, Form->VendorIDMaskEdit,
                                       Form->DescriptionMaskEdit, Form->Logger->viewport()}) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
    // Null when no widget has the focus, which the failure text allows for.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, Form) << widget->objectName().toStdString() << " left the focus on "
                             << (focused ? focused->objectName().toStdString() : "");
  }
}

TEST_F(FieldRulesTest, ALoadedDescriptionIsNeverCutByAnEarlierLimit) {
  // A setup with a long description, saved outside the window.
  TSetupStore store;
  const QString name = QStringLiteral("Long (VID=1234 PID=5678)");
  store.WriteString(name, "Manufacturer", "ABCDEFGHIJKLMNOP");
  store.WriteString(name, "Code", "AB");
  store.WriteString(name, "ID", "VID_1234&PID_5678");
  // Thirty characters are more than the 24 a 16-letter manufacturer leaves, so a cut by either the
  // old entry or the loaded one would show.
  store.WriteString(name, "Description", QString(30, 'd'));
  // The edit in progress leaves the 24-position limit of a long manufacturer.
  Type(Form->ManufacturerMaskEdit, QString(16, 'M'));
  QTest::keyClick(Form->ManufacturerMaskEdit, Qt::Key_Tab);
  // Without the short limit in force before the load, the test would prove nothing.
  ASSERT_EQ(Form->DescriptionMaskEdit->MaxLength(), 24);
  ASSERT_TRUE(Form->RestoreConfiguration(nullptr, name));
  // The 8 blanks show that the field is back at 38 positions: 30 + 8.
  EXPECT_EQ(Form->GetDescription(), QString(30, 'd') + QString(8, ' '));
}

}  // namespace
}  // namespace vestra::test
