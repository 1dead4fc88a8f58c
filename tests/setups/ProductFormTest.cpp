/*
 * Checks the dialog in which one of the saved setups is chosen. Setups are sections of the store;
 * the section "Setup" is not one of them but holds the name of the current setup under "Current".
 * OK writes the chosen name there and keeps row and name in the form. Until then "Current" decides
 * which row is preselected, afterwards the kept row does. Show() queues the answer, shows the form
 * and notes the list as it stood before any click.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "setups/ProductForm.h"
#include "support/SetupTest.h"
#include "ui/ErrorReport.h"
#include "ui/InfoForm.h"

namespace vestra {
namespace {

class ProductFormTest : public test::SetupTest {
 protected:
  // A single value is enough to make a section, and with it a setup that the dialog lists.
  void AddSetups(const QStringList& names) {
    TSetupStore store;
    for (const QString& name : names) store.WriteString(name, "Manufacturer", "M");
  }
  void SetCurrent(const QString& name) { TSetupStore().WriteString("Setup", "Current", name); }
  QString Current() { return TSetupStore().ReadString("Setup", "Current", "<none>"); }

  // Shows the dialog and answers it; rowToClick >= 0 clicks that row first.
  // Returns the dialog's result; Listed and Preselected tell what it showed.
  int Show(bool ok, int rowToClick = -1) {
    TModalAnswers::Queue("ProductForm", ok, [this, rowToClick](QDialog&) {
      // Runs inside ShowModal(), while the list is up. The list is noted before the click, or
      // Preselected would report the clicked row.
      QListWidget* list = Form.findChild<QListWidget*>("ProductsListBox");
      Listed.clear();
      for (int row = 0; row < list->count(); ++row) Listed.append(list->item(row)->text());
      Preselected = list->selectedItems().isEmpty() ? -1 : list->row(list->selectedItems().first());
      if (rowToClick >= 0) {
        // visualItemRect() counts from the viewport's corner, so the click goes to the viewport
        // and not to the list around it.
        QListWidgetItem* item = list->item(rowToClick);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
      }
    });
    return Form.ShowModal();
  }

  TProductForm Form;
  QStringList Listed;
  // -2 means not shown yet, -1 that no row was selected.
  int Preselected = -2;
};

// In the order the list shows them: Alpha is row 0, Beta row 1, Gamma row 2.
const QStringList kThree{"Alpha (VID=1 PID=1)", "Beta (VID=1 PID=1)", "Gamma (VID=1 PID=1)"};

TEST_F(ProductFormTest, HasTheLayoutOfTheDialog) {
  EXPECT_EQ(Form.windowTitle(), "Device Selection");
  EXPECT_EQ(Form.size(), QSize(345, 218));
  EXPECT_EQ(Form.pos(), QPoint(235, 145));
  EXPECT_EQ(Form.ProductsListBox->geometry(), QRect(8, 71, 313, 74));
  EXPECT_EQ(Form.OKButton->geometry(), QRect(168, 184, 75, 25));
  EXPECT_EQ(Form.CancelButton->text(), "Cancel");
  EXPECT_EQ(TabOrder(Form.ProductsListBox, 4),
            (std::vector<QWidget*>{Form.ProductsListBox, Form.OKButton, Form.CancelButton,
                                   Form.ProductsListBox}));
}

TEST_F(ProductFormTest, CountProductsNeverCountsSetup) {
  EXPECT_EQ(Form.CountProducts(), 0);
  SetCurrent("Nothing");
  EXPECT_EQ(Form.CountProducts(), 0);
  EXPECT_EQ(Form.GetCurrentName(), "");

  AddSetups(kThree);
  EXPECT_EQ(Form.CountProducts(), 3);
  // With no name held yet the first setup gives it, whatever "Current" says. Counting selects no
  // row and writes nothing back: the index stays -1 and the store keeps "Nothing".
  EXPECT_EQ(Form.GetCurrentName(), "Alpha (VID=1 PID=1)");
  EXPECT_EQ(Form.SelectedIndex, -1);
  EXPECT_EQ(Current(), "Nothing");

  // A name already held stays, even when its setup is gone.
  Form.CurrentName = "Gone (VID=1 PID=1)";
  EXPECT_EQ(Form.CountProducts(), 3);
  EXPECT_EQ(Form.GetCurrentName(), "Gone (VID=1 PID=1)");
}

TEST_F(ProductFormTest, ListsTheSetupsAndPreselectsTheCurrentOne) {
  AddSetups(kThree);
  SetCurrent("Beta (VID=1 PID=1)");
  EXPECT_EQ(Show(false), QDialog::Rejected);
  EXPECT_EQ(Listed, kThree);
  EXPECT_EQ(Preselected, 1);

  // A current name without a setup falls back to the first row.
  SetCurrent("Gone (VID=1 PID=1)");
  Show(false);
  EXPECT_EQ(Preselected, 0);

  // The store ignores case, so does the preselection.
  SetCurrent("GAMMA (vid=1 pid=1)");
  Show(false);
  EXPECT_EQ(Preselected, 2);
}

TEST_F(ProductFormTest, AnEmptyStoreShowsAnEmptyList) {
  SetCurrent("Gone (VID=1 PID=1)");
  Show(false);
  EXPECT_EQ(Listed, QStringList());
  EXPECT_EQ(Preselected, -1);
}

TEST_F(ProductFormTest, OkKeepsTheChosenRowWhateverCurrentSaysLater) {
  AddSetups(kThree);
  SetCurrent("Alpha (VID=1 PID=1)");
  EXPECT_EQ(Show(true, 1), QDialog::Accepted);
  EXPECT_EQ(Form.GetCurrentName(), "Beta (VID=1 PID=1)");
  EXPECT_EQ(Form.SelectedIndex, 1);
  EXPECT_EQ(Current(), "Beta (VID=1 PID=1)");

  SetCurrent("Gamma (VID=1 PID=1)");  // as a later save does
  Show(false);
  EXPECT_EQ(Preselected, 1);
  EXPECT_EQ(Form.GetCurrentName(), "Beta (VID=1 PID=1)");
}

TEST_F(ProductFormTest, NeitherButtonAnswersEnterOrEscapeForTheList) {
  AddSetups(kThree);
  TModalAnswers::Queue("ProductForm", true, [](QDialog& dialog) {
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* list = dialog.findChild<QListWidget*>("ProductsListBox");
    list->setFocus();
    list->setCurrentRow(2);
    // A default button would take Return, and a plain QDialog closes on Escape; here both keys
    // have to leave the dialog up.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      QTest::keyClick(list, key);
      EXPECT_TRUE(dialog.isVisible()) << key;
    }
    EXPECT_FALSE(dialog.findChild<QPushButton*>("OKButton")->isDefault());
    // Ctrl+click clears the highlight but not the list's position.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(2)).center());
  });
  EXPECT_EQ(Form.ShowModal(), QDialog::Accepted);
  // OK goes by the list's current row, not by its highlight, so Gamma is chosen although the
  // Ctrl+click left nothing selected.
  EXPECT_EQ(Form.GetCurrentName(), "Gamma (VID=1 PID=1)");
  EXPECT_EQ(Current(), "Gamma (VID=1 PID=1)");
}

TEST_F(ProductFormTest, ALongNameNeitherScrollsSidewaysNorHidesARow) {
  const QString longName =
      "Manufacturer Name USB Serial Converter With A Long Description (VID=1234 PID=5678)";
  AddSetups({longName, "B (VID=1 PID=1)", "C (VID=1 PID=1)", "D (VID=1 PID=1)", "E (VID=1 PID=1)"});
  TModalAnswers::Queue("ProductForm", false, [&](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("ProductsListBox");
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // Five rows of 13 pixels need 65 of the list's 74. A horizontal scroll bar would take its
    // height from the viewport and push the last row out of sight.
    EXPECT_GE(list->viewport()->height(), 5 * 13) << "five rows show";
    const QList<QListWidgetItem*> rows = list->findItems(longName, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->toolTip(), longName);
  });
  Form.ShowModal();
}

TEST_F(ProductFormTest, CancelAndTheTitleBarChangeNothing) {
  AddSetups(kThree);
  SetCurrent("Alpha (VID=1 PID=1)");
  // An OK on row 0 comes first, so that both ways of cancelling have a kept choice they could
  // disturb; each then picks row 2 before it closes.
  Show(true, 0);
  EXPECT_EQ(Show(false, 2), QDialog::Rejected);  // closed through the title bar

  TModalAnswers::Queue("ProductForm", false, [](QDialog& dialog) {
    QListWidget* list = dialog.findChild<QListWidget*>("ProductsListBox");
    list->setCurrentRow(2);
    QTest::mouseClick(dialog.findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  EXPECT_EQ(Form.ShowModal(), QDialog::Rejected);

  EXPECT_EQ(Form.GetCurrentName(), "Alpha (VID=1 PID=1)");
  EXPECT_EQ(Form.SelectedIndex, 0);
  EXPECT_EQ(Current(), "Alpha (VID=1 PID=1)");
  Show(false);
  EXPECT_EQ(Preselected, 0);
}

TEST_F(ProductFormTest, AKeptPositionPastTheEndSelectsNothingAndOkReportsIt) {
  AddSetups(kThree);
  // The form now keeps row 2. The next store holds one setup, so that position lies past the end,
  // and there is no falling back to the first row as there is for an unknown current name.
  Show(true, 2);
  TSetupStore::RedirectTo(Dir.filePath("fewer.conf"));  // the store changed behind our back
  AddSetups({"Only (VID=1 PID=1)"});

  TInfoForm info;
  TErrorReport::Install(&info);
  QString shownError;
  // Answers are matched by the dialog's name, so this one can be queued ahead of the answer for
  // the form, which opens first.
  TModalAnswers::Queue("InfoForm", true, [&](QDialog& dialog) {
    shownError = dialog.windowTitle() + ": " + info.InfoFormData->text();
  });
  // The dialog closes as accepted even though OK found no row. The form keeps its old name and
  // index, and the new store gets no "Current", so reading it gives the fallback.
  EXPECT_EQ(Show(true), QDialog::Accepted);
  TErrorReport::Install(nullptr);

  EXPECT_EQ(Preselected, -1);
  EXPECT_EQ(shownError, "Error: No setup is selected in the list");
  EXPECT_EQ(Form.GetCurrentName(), "Gamma (VID=1 PID=1)");
  EXPECT_EQ(Form.SelectedIndex, 2);
  EXPECT_EQ(Current(), "<none>");
}

}  // namespace
}  // namespace vestra
