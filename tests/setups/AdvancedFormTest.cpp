/*
 * Works the advanced setup dialog with mouse and keyboard and checks that its ten check boxes
 * agree with the options word and the Plug and Play flag. Port n is bit n of the word; Plug and
 * Play is held apart from it. ShowModal() returns only once the dialog is closed, so its answer is
 * queued first: the queued function acts while the dialog is up, and the flag beside it says
 * whether OK or the title bar then closes it. The boxes keep their states from one showing of a
 * form to the next.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "setups/AdvancedForm.h"
#include "support/SetupTest.h"

namespace vestra {
namespace {

class AdvancedFormTest : public test::SetupTest {
 protected:
  // The index is the port number: box 0 is Plug and Play, boxes 1 to 9 are the ports, so
  // Boxes()[3] is port 3 and bit 3. The object names must match the form's, as findChild() gives
  // null for an unknown one.
  std::vector<QCheckBox*> Boxes() const {
    std::vector<QCheckBox*> boxes{Form.findChild<QCheckBox*>("OptionsPnPCheckBox")};
    for (int n = 1; n <= 9; ++n)
      boxes.push_back(Form.findChild<QCheckBox*>(QStringLiteral("Port%1CheckBox").arg(n)));
    return boxes;
  }
  std::vector<bool> States() const {
    std::vector<bool> states;
    for (QCheckBox* box : Boxes()) states.push_back(box->isChecked());
    return states;
  }

  TAdvancedForm Form;
};

TEST_F(AdvancedFormTest, HasTheLayoutOfTheDialog) {
  EXPECT_EQ(Form.windowTitle(), "Advanced Setup");
  EXPECT_EQ(Form.size(), QSize(291, 285));
  EXPECT_EQ(Form.pos(), QPoint(247, 148));
  EXPECT_EQ(Form.findChild<QGroupBox*>("EmbeddedPortsGroupBox")->geometry(),
            QRect(144, 56, 121, 177));
  EXPECT_EQ(Form.findChild<QPushButton*>("AdvancedOkBtn")->geometry(), QRect(104, 248, 75, 25));
  const std::vector<QCheckBox*> boxes = Boxes();
  EXPECT_EQ(boxes[0]->text(), "Plug and Play");
  EXPECT_EQ(boxes[0]->geometry(), QRect(8, 24, 105, 17));
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(boxes[n]->text(), QStringLiteral("Port %1").arg(n));
    EXPECT_EQ(boxes[n]->geometry(), QRect(8, 24 + 16 * (n - 1), 105, 17));
  }
  std::vector<QWidget*> order{Form.findChild<QPushButton*>("AdvancedOkBtn")};
  for (QCheckBox* box : boxes) {
    order.push_back(box);
    EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft) << "caption left of the box";
  }
  order.push_back(order.front());
  // Twelve stops are OK, the ten boxes and OK again, which shows that the tab order closes into a
  // ring.
  EXPECT_EQ(TabOrder(order.front(), 12), order);
}

class OptionsWordTest : public ::testing::TestWithParam<std::pair<std::uint16_t, std::uint16_t>> {};

// The nine ports are switched on first, so a word that lacks a bit has to clear its box, not just
// leave it alone. Bit 0 and bits 10 to 15 have no box and are dropped: 0xFFFF reads back as
// 0x03FE.
TEST_P(OptionsWordTest, KeepsBitsOneToNineOnly) {
  TAdvancedForm form;
  form.SetPnP(true);
  form.SetOptionsWord(0x03FE);
  form.SetOptionsWord(GetParam().first);
  EXPECT_EQ(form.GetOptionsWord(), GetParam().second);
  EXPECT_TRUE(form.GetPnP()) << "the ports never touch Plug and Play";
}

INSTANTIATE_TEST_SUITE_P(Words, OptionsWordTest,
                         ::testing::Values(std::pair<std::uint16_t, std::uint16_t>{0x03FE, 0x03FE},
                                           std::pair<std::uint16_t, std::uint16_t>{0x0001, 0},
                                           std::pair<std::uint16_t, std::uint16_t>{0xFC00, 0},
                                           std::pair<std::uint16_t, std::uint16_t>{0xFFFF, 0x03FE},
                                           std::pair<std::uint16_t, std::uint16_t>{0x0300, 0x0300},
                                           std::pair<std::uint16_t, std::uint16_t>{0x000A,
                                                                                   0x000A}));

TEST_F(AdvancedFormTest, PlugAndPlayLeavesThePortsAlone) {
  // Ports 2 and 4: 0x0004 + 0x0010.
  Form.SetOptionsWord(0x0014);
  Form.SetPnP(true);
  Form.SetPnP(false);
  EXPECT_EQ(Form.GetOptionsWord(), 0x0014);
  EXPECT_FALSE(Form.GetPnP());
}

TEST_F(AdvancedFormTest, OutsideEditModeNoBoxCanBeChanged) {
  Form.SetPnP(true);
  Form.SetOptionsWord(0x0104);
  const std::vector<bool> before = States();
  Form.EditEnabled = false;
  TModalAnswers::Queue("AdvancedForm", true, [&](QDialog& dialog) {
    Activate(dialog);
    QWidget* ok = dialog.findChild<QPushButton*>("AdvancedOkBtn");
    EXPECT_EQ(QApplication::focusWidget(), ok);
    // The focus is checked after each click as well as the states: a box that took it could still
    // be toggled by Space, even if the click itself did nothing.
    for (QCheckBox* box : Boxes()) {
      QTest::mouseClick(box, Qt::LeftButton);
      EXPECT_EQ(QApplication::focusWidget(), ok) << box->objectName().toStdString();
    }
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      QTest::keyClick(QApplication::focusWidget(), key);
      EXPECT_EQ(QApplication::focusWidget(), ok);
    }
    EXPECT_EQ(States(), before);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // presses OK, toggles no box
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(Form.ShowModal(), QDialog::Accepted);
  EXPECT_EQ(States(), before);
}

TEST_F(AdvancedFormTest, InEditModeAClickToggles) {
  Form.SetPnP(true);
  Form.SetOptionsWord(0);
  Form.EditEnabled = true;
  TModalAnswers::Queue("AdvancedForm", false, [&](QDialog& dialog) {
    Activate(dialog);
    QTest::mouseClick(Boxes()[0], Qt::LeftButton);
    QTest::mouseClick(Boxes()[3], Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), Boxes()[3]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  });
  // Closed through the title bar: the changes stay.
  EXPECT_EQ(Form.ShowModal(), QDialog::Rejected);
  EXPECT_FALSE(Form.GetPnP());
  // Port 3 was clicked on, then Tab moved to port 4 and Space switched it on: 0x0008 + 0x0010 =
  // 0x0018.
  EXPECT_EQ(Form.GetOptionsWord(), 0x0018);
}

TEST_F(AdvancedFormTest, EveryShowingStartsOnOk) {
  QWidget* ok = Form.findChild<QPushButton*>("AdvancedOkBtn");
  QWidget* focusAtShowing = nullptr;
  // Notes the focus before clicking, then leaves it on port 5, which is what the next showing has
  // to undo. The click toggles port 5 too, so the states to compare with are taken after both
  // uses.
  const auto closeWithABoxFocused = [&](QDialog& dialog) {
    Activate(dialog);
    focusAtShowing = QApplication::focusWidget();
    QTest::mouseClick(Boxes()[5], Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), Boxes()[5]);
  };
  // Closed through the title bar while a box held the focus, in edit mode.
  Form.EditEnabled = true;
  TModalAnswers::Queue("AdvancedForm", false, closeWithABoxFocused);
  Form.ShowModal();
  EXPECT_EQ(focusAtShowing, ok);
  TModalAnswers::Queue("AdvancedForm", false, closeWithABoxFocused);
  Form.ShowModal();
  EXPECT_EQ(focusAtShowing, ok);
  const std::vector<bool> before = States();

  Form.EditEnabled = false;
  TModalAnswers::Queue("AdvancedForm", false, [&](QDialog& dialog) {
    Activate(dialog);
    EXPECT_EQ(QApplication::focusWidget(), ok);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  });
  // Accepted although the answer queued was the title bar: Space had already pressed OK, where the
  // focus was.
  EXPECT_EQ(Form.ShowModal(), QDialog::Accepted);
  EXPECT_EQ(States(), before);
}

TEST_F(AdvancedFormTest, EscapeLeavesTheDialogOpen) {
  Form.EditEnabled = true;
  // Escape must leave the dialog up, so it is the queued OK that closes it and gives Accepted.
  TModalAnswers::Queue("AdvancedForm", true, [](QDialog& dialog) {
    SetupTest::Activate(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "only the title bar cancels";
  });
  EXPECT_EQ(Form.ShowModal(), QDialog::Accepted);
}

}  // namespace
}  // namespace vestra
