/*
 * Checks the dialog that shows status and error messages, the About box, and the guard that turns
 * an exception into such a message. A showing blocks until the dialog is closed, so its answer is
 * queued before the call that shows it, and what is on the screen is noted inside the queued
 * function. TErrorReport::Run() calls a handler and returns true, or shows what the handler threw
 * and returns false. A dialog given to TErrorReport::Install() stays in use after the call, so it
 * is taken out again before it is destroyed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <stdexcept>

#include "support/SetupTest.h"
#include "ui/AboutBox.h"
#include "ui/ErrorReport.h"
#include "ui/InfoForm.h"

namespace vestra {
namespace {

class MessageDialogTest : public test::SetupTest {
 protected:
  // Answers the next showing of the message dialog, noting its title and text.
  void ExpectMessage(bool ok = true) {
    // One call answers one showing. Title and text are noted here because the title is back to
    // "Error" once ShowStatus() returns.
    TModalAnswers::Queue("InfoForm", ok, [this](QDialog& dialog) {
      Activate(dialog);
      Seen.append(dialog.windowTitle() + ": " + Info.InfoFormData->text());
      OkHadTheFocus = QApplication::focusWidget() == Info.InfoFormButton;
    });
  }

  TInfoForm Info;
  QStringList Seen;
  bool OkHadTheFocus = false;
};

TEST_F(MessageDialogTest, StatusThenErrorHaveTheirTitles) {
  EXPECT_EQ(Info.windowTitle(), "Error");
  EXPECT_EQ(Info.InfoFormData->text(), "Error Text");
  EXPECT_EQ(Info.size(), QSize(314, 176));
  EXPECT_EQ(Info.InfoFormButton->geometry(), QRect(128, 128, 75, 25));

  ExpectMessage();
  Info.ShowStatus("Device erased");
  EXPECT_EQ(Info.windowTitle(), "Error");
  ExpectMessage(false);  // closed through the title bar: returns all the same
  Info.ShowError("Cannot open device");
  ExpectMessage();
  Info.ShowError("");
  EXPECT_EQ(Seen, QStringList({"Status: Device erased", "Error: Cannot open device", "Error: "}));
  EXPECT_TRUE(OkHadTheFocus);
  EXPECT_EQ(Info.InfoFormData->text(), "") << "the last message stays";
}

TEST_F(MessageDialogTest, TheMessageIsOneLineGrowingToTheRight) {
  ExpectMessage();
  Info.ShowError("A rather long message that needs more room than the panel gives it");
  EXPECT_EQ(Info.InfoFormData->pos(), QPoint(1, 59));
  EXPECT_GT(Info.InfoFormData->width(), 249);
  EXPECT_FALSE(Info.InfoFormData->wordWrap());
  ExpectMessage();
  Info.ShowError("<b>not</b> markup");
  // As plain text the tags appear as typed; Qt's automatic format would take them for markup and
  // show bold type.
  EXPECT_EQ(Info.InfoFormData->textFormat(), Qt::PlainText);
}

TEST_F(MessageDialogTest, ALongMessageIsShownWholeAndAShortOneInTheDrawnLayout) {
  const QString text = "Invalid input value: every position must be filled";
  QRect visible;
  TModalAnswers::Queue("InfoForm", true, [&](QDialog&) {
    // Measured while the dialog is up: a hidden widget has no visible region, so after ShowError()
    // there would be nothing to compare.
    visible = Info.InfoFormData->visibleRegion().boundingRect();
  });
  Info.ShowError(text);
  EXPECT_GE(Info.InfoFormData->width(), Info.InfoFormData->fontMetrics().horizontalAdvance(text));
  EXPECT_EQ(visible, Info.InfoFormData->rect()) << "no part of the line is cut off";
  EXPECT_TRUE(Info.rect().contains(Info.InfoFormButton->geometry()));

  ExpectMessage();
  Info.ShowError("Failed to open device");
  // The long message may have widened the dialog and moved its button; a short one has to find
  // both back in place.
  EXPECT_EQ(Info.size(), QSize(314, 176));
  EXPECT_EQ(Info.InfoFormButton->geometry(), QRect(128, 128, 75, 25));
}

TEST_F(MessageDialogTest, EveryShowingIsCentredOnTheScreenTheFirstToo) {
  TAboutBox about;
  for (TModalDialog* dialog :
       {static_cast<TModalDialog*>(&Info), static_cast<TModalDialog*>(&about)}) {
    // The second showing starts from wherever the first left the window, so both are measured,
    // title bar and borders included.
    for (int showing = 1; showing <= 2; ++showing) {
      QPoint centre;
      TModalAnswers::Queue(dialog->objectName(), true,
                           [&](QDialog& shown) { centre = shown.frameGeometry().center(); });
      dialog->ShowModal();
      // Within the width of a frame the platform reports only once shown.
      const QPoint off = centre - dialog->screen()->availableGeometry().center();
      EXPECT_TRUE(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2)
          << dialog->objectName().toStdString() << " showing " << showing << " at " << centre.x()
          << "," << centre.y();
    }
  }
}

TEST_F(MessageDialogTest, TheAboutBoxNamesTheProgram) {
  TAboutBox about;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(309, 174));
  EXPECT_EQ(about.findChild<QLabel*>("ProductName")->text(), "VESTRA");
  EXPECT_EQ(about.findChild<QLabel*>("Version")->text(), "Version 1.0");
  EXPECT_FALSE(about.findChild<QLabel*>("NoticeLabel")->text().isEmpty());
  EXPECT_TRUE(about.OKButton->isDefault());
  TModalAnswers::Queue("AboutBox", false, [](QDialog& dialog) {
    SetupTest::Activate(dialog);
    QTest::keyClick(&dialog, Qt::Key_Return);  // the default button answers Enter
  });
  // The answer queued was the title bar, so Accepted can come only from Enter pressing OK.
  EXPECT_EQ(about.ShowModal(), QDialog::Accepted);
}

TEST_F(MessageDialogTest, AnErrorEndsTheHandlerAndIsShown) {
  TErrorReport::Install(&Info);
  const QString blocked = Dir.filePath("VESTRA.conf/blocked.conf");  // its folder is a file
  TSetupStore::RedirectTo(blocked);
  // A plain file where the store needs a folder makes the write fail without any change of
  // permissions. It has to exist before the handler below writes.
  QFile(StoreFile).open(QIODevice::WriteOnly);

  bool ranToTheEnd = false;
  ExpectMessage();
  EXPECT_FALSE(TErrorReport::Run([&] {
    TSetupStore store;
    store.WriteString("Acme Port (VID=1234 PID=5678)", "Manufacturer", "Acme");
    ranToTheEnd = true;
  }));
  EXPECT_FALSE(ranToTheEnd);
  EXPECT_EQ(Seen, QStringList{"Error: The setup could not be written to the settings store (" +
                              QDir::toNativeSeparators(blocked) + ": its folder cannot be made)"});

  ExpectMessage();
  // An int is no std::exception and must be reported all the same. The handler after it throws
  // nothing and adds no message, so two are seen in all.
  EXPECT_FALSE(TErrorReport::Run([] { throw 42; }));
  EXPECT_TRUE(TErrorReport::Run([] {}));
  EXPECT_EQ(Seen.size(), 2);
  TErrorReport::Install(nullptr);
}

TEST_F(MessageDialogTest, WithoutAnInstalledDialogTheErrorStillShows) {
  QStringList titles;
  // The label is looked up in the dialog passed in, because the fixture's Info was not installed
  // and need not be the one shown.
  TModalAnswers::Queue("InfoForm", true, [&](QDialog& dialog) {
    titles.append(dialog.windowTitle() + ": " + dialog.findChild<QLabel*>("InfoFormData")->text());
  });
  TErrorReport::Run([] { throw std::runtime_error("No setup is selected in the list"); });
  EXPECT_EQ(titles, QStringList{"Error: No setup is selected in the list"});
}

}  // namespace
}  // namespace vestra
