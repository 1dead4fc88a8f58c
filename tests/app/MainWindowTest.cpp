// The modes of the main window and its setup commands, walked as an operator
// walks them.
#include <QFile>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStatusTipEvent>
#include <functional>
#include <ostream>
#include <string>

#include "app/AppTest.h"
#include "setups/AdvancedForm.h"
#include "setups/ProductForm.h"
#include "setups/SetupStore.h"
#include "support/CaseName.h"
#include "ui/AboutBox.h"

namespace vestra::test {
namespace {

// Adds window helpers to the AppTest fixture. What the window finds at start-up decides its first
// mode, so a test that needs stored setups writes them before it calls Start.
class MainWindowTest : public AppTest {
 protected:
  // Enabled state of each command: menu item and button alike.
  void ExpectEnabled(bool newOpen, bool save, bool cancel, bool advanced, bool deviceCommands) {
    // These are EXPECT checks, so one wrong state does not hide the rest. Menu item and button are
    // checked as pairs because each is a separate widget or action with its own enabled flag.
    EXPECT_EQ(Form->NewItem->isEnabled(), newOpen);
    EXPECT_EQ(Form->NewBtn->isEnabled(), newOpen);
    EXPECT_EQ(Form->OpenItem->isEnabled(), newOpen);
    EXPECT_EQ(Form->OpenBtn->isEnabled(), newOpen);
    EXPECT_EQ(Form->SaveItem->isEnabled(), save);
    EXPECT_EQ(Form->SaveBtn->isEnabled(), save);
    EXPECT_EQ(Form->CancelItem->isEnabled(), cancel);
    EXPECT_EQ(Form->CancelBtn->isEnabled(), cancel);
    EXPECT_EQ(Form->AdvancedItem->isEnabled(), advanced);
    EXPECT_EQ(Form->AdvancedBtn->isEnabled(), advanced);
    for (QAction* item : {Form->ProgramItem, Form->ReadItem, Form->EraseItem, Form->TestItem}) {
      // The four items share this source line, so the object name in the message is what tells
      // which of them failed.
      EXPECT_EQ(item->isEnabled(), deviceCommands) << item->objectName().toStdString();
    }
    EXPECT_EQ(Form->ProgramBtn->isEnabled(), deviceCommands);
    EXPECT_EQ(Form->TestBtn->isEnabled(), deviceCommands);
    // Neither mode touches these.
    EXPECT_TRUE(Form->TestModemItem->isEnabled());
    EXPECT_TRUE(Form->ExitItem->isEnabled());
    EXPECT_TRUE(Form->About1->isEnabled());
  }

  // A saved setup written straight into the store.
  void Store(const QString& name, const QString& manufacturer,
             const QString& id = "VID_1234&PID_5678") {
    // The name and the ID are independent arguments, and nothing here compares them. The default
    // ID fits a name ending in "(VID=1234 PID=5678)"; for another pair the caller passes the
    // matching ID. The numeric values are stored as decimal text, so "10" is read back as the
    // options word 10.
    TSetupStore store;
    store.WriteString(name, "Manufacturer", manufacturer);
    store.WriteString(name, "Code", "AC");
    store.WriteString(name, "ID", id);
    store.WriteString(name, "Description", "Cable");
    store.WriteString(name, "PnP", "0");
    store.WriteString(name, "EmbeddedPorts", "10");
  }

  // A saved current setup, so the window starts in program mode.
  void StartInProgramMode() {
    Store("Acme Cable (VID=1234 PID=5678)", "Acme");
    // The value must repeat the stored setup's name exactly, because the name is the key under
    // which its entries were written.
    TSetupStore().WriteString("Setup", "Current", "Acme Cable (VID=1234 PID=5678)");
    Start();
    // A fatal assertion returns from this helper only. The calling test is marked as failed but
    // goes on.
    ASSERT_FALSE(Form->EditMode);
  }

  // A click on target as the window system queues it for the window.
  void QueueClick(QWidget* target) {
    // The events go to the native window's handle, not to the button, so they take the route of
    // real mouse input and Qt finds the widget under the position. That is why the local position
    // is mapped into Form. Nothing happens until the event loop runs; a press and its release are
    // queued in that order.
    const QPoint centre = target->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // The held buttons describe the state after the event, so a release of the left button
      // reports none held.
      const Qt::MouseButtons held =
          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      // postEvent takes ownership of the event and deletes it after delivery, so it has to be
      // allocated on the heap.
      QCoreApplication::postEvent(
          Form->windowHandle(),
          new QMouseEvent(type, target->mapTo(Form, centre), target->mapToGlobal(centre),
                          Qt::LeftButton, held, Qt::NoModifier));
    }
  }

  QString StoredText() const {
    // Reads the file itself rather than going through the settings classes, so a before and after
    // comparison notices any change in the text. A file that cannot be opened reads as an empty
    // string.
    QFile file(StoreFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
};

TEST_F(MainWindowTest, FirstStartWithoutSetupsIsANewSetupInEditMode) {
  Start();
  EXPECT_TRUE(Form->EditMode);
  EXPECT_EQ(Form->ModePanel->text(), "MODE: Edit");
  EXPECT_TRUE(Form->ManufacturerMaskEdit->hasFocus());
  // A blank field still returns all its positions as spaces, not an empty string. This is why
  // other tests trim a text before comparing it.
  EXPECT_EQ(Form->GetManufacturer(), QString(16, ' '));
  // Even Cancel is off here. It comes on when New is chosen while stored setups exist, as
  // NewThenCancelEditShowsTheSetupLastChosen shows.
  ExpectEnabled(false, false, false, false, false);
  EXPECT_TRUE(AdvancedForm->GetPnP());
  EXPECT_EQ(AdvancedForm->GetOptionsWord(), 0);
}

TEST_F(MainWindowTest, SaveIsReachedByFillingLeavingAndAdvancedSetup) {
  Start();
  FillAll("Acme", "AC", "1234", "5678", "USB Serial Port");
  // Filling the fields enables Advanced Setup alone; Save has to wait until that dialog is
  // accepted.
  ExpectEnabled(false, false, false, true, false);

  // The answer is queued before the click, because the modal dialog opens and closes while the
  // click is still being handled.
  TModalAnswers::Queue("AdvancedForm", false);  // closed through the title bar
  QTest::mouseClick(Form->AdvancedBtn, Qt::LeftButton);
  Activate(*Form);
  EXPECT_FALSE(Form->SaveBtn->isEnabled());

  // The dialog is accepted this time, and 0x000A is decimal 10, which the store check below
  // expects as the text "10".
  TModalAnswers::Queue("AdvancedForm", true,
                       [](QDialog&) { AdvancedForm->SetOptionsWord(0x000A); });
  QTest::mouseClick(Form->AdvancedBtn, Qt::LeftButton);
  Activate(*Form);
  ExpectEnabled(false, true, false, true, false);

  QTest::mouseClick(Form->SaveBtn, Qt::LeftButton);
  EXPECT_FALSE(Form->EditMode);
  EXPECT_EQ(Form->ModePanel->text(), "MODE: Program");
  ExpectEnabled(true, false, false, true, true);
  // The name is made of manufacturer, description and both IDs. The manufacturer code "AC" has no
  // part in it.
  const QString name = "Acme USB Serial Port (VID=1234 PID=5678)";
  EXPECT_EQ(RawStore().value(name + "/EmbeddedPorts").toString(), "10");
  EXPECT_EQ(RawStore().value("Setup/Current").toString(), name);
  EXPECT_EQ(Form->HintPanel->text(), "Saved as " + name);
}

// A setup made ready to save, then spoilt before Save: Save shows why it
// refuses, stays in edit mode and stores nothing.
struct SaveRefusal {
  const char* Name;
  // Runs after Advanced Setup has been accepted, when the form could otherwise be saved, so the
  // refusal comes from this change alone.
  std::function<void(TSDIAppForm&)> Spoil;
  const char* Message;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// SaveRefusal. It makes a failure show the case's name instead of the raw bytes of the struct.
void PrintTo(const SaveRefusal& c, std::ostream* os) { *os << c.Name; }

// MainWindowTest already derives from the GoogleTest base class, so only the parameter interface
// is added. TestWithParam would bring in that base a second time.
class SaveRefusalTest : public MainWindowTest, public ::testing::WithParamInterface<SaveRefusal> {};

TEST_P(SaveRefusalTest, SaveIsRefusedAndNothingIsStored) {
  Start();
  FillAll("Acme", "AC", "1234", "5678", "USB");
  TModalAnswers::Queue("AdvancedForm", true);
  QTest::mouseClick(Form->AdvancedBtn, Qt::LeftButton);
  Activate(*Form);
  GetParam().Spoil(*Form);
  // Arranged ahead of the click, because the message appears while Save is still being handled.
  AnswerMessage();
  QTest::mouseClick(Form->SaveBtn, Qt::LeftButton);
  // Fatal, because the next lines index the first message. It also rules out a second message
  // after the first.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Title, "Error");
  EXPECT_EQ(Messages[0].Text, GetParam().Message);
  EXPECT_TRUE(Form->EditMode);
  // A stored setup would contain "Acme" both in its name and as its manufacturer, so one search
  // covers both.
  EXPECT_FALSE(StoredText().contains("Acme"));
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, SaveRefusalTest,
    ::testing::Values(
        SaveRefusal{"ABlankField",
                    [](TSDIAppForm& form) { form.DescriptionMaskEdit->SetText("   "); },
                    "All fields must be filled in"},
        // Save ends when the focused field refuses to let go: its invalid-input error.
        SaveRefusal{"AFieldThatRefusesToLetGo",
                    [](TSDIAppForm& form) {
                      // Focus has to be in the field for leaving it to be checked. End and
                      // Backspace then turn "1234" into "123 ", a changed text with a blank
                      // required position, and the click on Save tries to move the focus away.
                      form.VendorIDMaskEdit->setFocus(Qt::MouseFocusReason);
                      QTest::keyClick(form.VendorIDMaskEdit, Qt::Key_End);
                      QTest::keyClick(form.VendorIDMaskEdit, Qt::Key_Backspace);
                    },
                    "Invalid input value: every position must be filled"}),
    test::CaseName);

TEST_F(MainWindowTest, FirstStartWithALoadableCurrentSetupWritesNothing) {
  Store("Acme Cable (VID=1234 PID=5678)", "Acme");
  TSetupStore().WriteString("Setup", "Current", "Acme Cable (VID=1234 PID=5678)");
  // Taken after the test's own writes and before Start, so any difference at the end was made by
  // the window's start-up.
  const QString before = StoredText();
  Start();
  EXPECT_FALSE(Form->EditMode);
  EXPECT_EQ(Form->GetManufacturer().trimmed(), "Acme");
  EXPECT_EQ(Form->GetVendorId(), "1234");
  // Both values differ from those of a new setup, which has PnP on and an options word of 0, so
  // they must have come from the store.
  EXPECT_FALSE(AdvancedForm->GetPnP());
  EXPECT_EQ(AdvancedForm->GetOptionsWord(), 10);
  EXPECT_EQ(StoredText(), before);
  ExpectEnabled(true, false, false, true, true);
}

TEST_F(MainWindowTest, LoadedTextsPassTheCharacterRulesOfTypedOnes) {
  const QString name = "Acme Cable (VID=1234 PID=5678)";
  Store(name, "Acme");
  TSetupStore store;
  // The zero character is built as a QChar because a zero inside a plain string literal would end
  // the string there.
  store.WriteString(name, "Code", QString(QChar(0)) + "X");
  // The "g" is no hex digit and "\a" is a control character, so each leaves a blank: "12g4" loads
  // as "12 4", and "ab", the control character and "8" load as "AB 8" with the letters raised.
  store.WriteString(name, "ID", "VID_12g4&PID_ab\a8");
  store.WriteString(name, "Description", "\tCable");
  store.WriteString("Setup", "Current", name);
  Start();
  ASSERT_FALSE(Form->EditMode);
  // A refused character leaves its position unfilled; the others stay put.
  EXPECT_EQ(Form->GetManufacturerId(), " X");
  EXPECT_EQ(Form->GetVendorId(), "12 4");
  EXPECT_EQ(Form->GetProductId(), "AB 8");
  EXPECT_EQ(Form->GetDescription().trimmed(), "Cable");

  Form->ProgramItem->trigger();
  ASSERT_EQ(Log().size(), 1);
  // The serial number starts at position 32, and its first two characters are the manufacturer
  // code with the blank kept. The other six are copied from the line itself, so only the code and
  // the length are fixed: 32 + 8 gives the 40 checked next.
  EXPECT_EQ(Log()[0].mid(32), " X" + Log()[0].mid(34, 6)) << "an eight-character number";
  EXPECT_EQ(Log()[0].size(), 40);
}

TEST_F(MainWindowTest, FirstStartWithSetupsButNoCurrentOneLoadsAndSavesTheFirst) {
  // Zeta is written first and has the lower product ID, yet Acme is expected. "First" therefore
  // means first in the list of names, not first written.
  Store("Zeta Cable (VID=1234 PID=0001)", "Zeta", "VID_1234&PID_0001");
  Store("Acme Cable (VID=1234 PID=0002)", "Acme", "VID_1234&PID_0002");
  Start();
  EXPECT_FALSE(Form->EditMode);
  EXPECT_EQ(Form->GetManufacturer().trimmed(), "Acme");
  // With no current setup stored, start-up records the one it picked. When a loadable one is
  // stored, start-up leaves the file as it was.
  EXPECT_EQ(RawStore().value("Setup/Current").toString(), "Acme Cable (VID=1234 PID=0002)");
}

TEST_F(MainWindowTest, OpenLoadsTheChosenSetupOnlyWithOk) {
  Store("Acme Cable (VID=1234 PID=0002)", "Acme", "VID_1234&PID_0002");
  Store("Zeta Cable (VID=1234 PID=0001)", "Zeta", "VID_1234&PID_0001");
  Start();
  ASSERT_EQ(Form->GetManufacturer().trimmed(), "Acme");

  // The list is ordered Acme, Zeta, so row 1 is Zeta. The selection moves but the dialog is not
  // accepted, and the loaded setup must stay.
  TModalAnswers::Queue("ProductForm", false,
                       [](QDialog&) { ProductForm->ProductsListBox->setCurrentRow(1); });
  QTest::mouseClick(Form->OpenBtn, Qt::LeftButton);
  EXPECT_EQ(Form->GetManufacturer().trimmed(), "Acme");

  TModalAnswers::Queue("ProductForm", true,
                       [](QDialog&) { ProductForm->ProductsListBox->setCurrentRow(1); });
  QTest::mouseClick(Form->OpenBtn, Qt::LeftButton);
  EXPECT_EQ(Form->GetManufacturer().trimmed(), "Zeta");
  EXPECT_EQ(Form->GetProductId(), "0001");
  EXPECT_FALSE(Form->EditMode);
}

TEST_F(MainWindowTest, NewThenCancelEditShowsTheSetupLastChosen) {
  Store("Acme Cable (VID=1234 PID=0002)", "Acme", "VID_1234&PID_0002");
  Store("Zeta Cable (VID=1234 PID=0001)", "Zeta", "VID_1234&PID_0001");
  // Makes start-up load the second listed setup, so that the result of Cancel can be told apart
  // from a return to the setup shown before New.
  TSetupStore().WriteString("Setup", "Current", "Zeta Cable (VID=1234 PID=0001)");
  Start();
  ASSERT_EQ(Form->GetManufacturer().trimmed(), "Zeta");

  QTest::mouseClick(Form->NewBtn, Qt::LeftButton);
  EXPECT_TRUE(Form->EditMode);
  ExpectEnabled(false, false, true, false, false);
  // Gives the edit something to discard; "Other" must be gone after Cancel.
  Type(Form->ManufacturerMaskEdit, "Other");

  QTest::mouseClick(Form->CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(Form->EditMode);
  // No choice was made in Device Selection since start-up: the first listed.
  EXPECT_EQ(Form->GetManufacturer().trimmed(), "Acme");
}

TEST_F(MainWindowTest, TestModemStaysAvailableInEditModeAndTestDoesNot) {
  Start("modem");
  ASSERT_TRUE(Form->EditMode);
  EXPECT_FALSE(Form->TestItem->isEnabled());
  EXPECT_FALSE(Form->TestBtn->isEnabled());
  ASSERT_TRUE(Form->TestModemItem->isEnabled());
  Form->TestModemItem->trigger();
  // On a string list, contains compares whole entries, so the log line must be exactly this text.
  EXPECT_TRUE(Log().contains("DEVICE PASSED")) << Log().join('\n').toStdString();
}

TEST_F(MainWindowTest, HintsOfMenuItemsAndButtons) {
  Start();
  // Highlighting an item of an open menu.
  auto* menu = Form->findChild<QMenu*>("Device1");
  ASSERT_NE(menu, nullptr);
  Form->menuBar()->setActiveAction(menu->menuAction());
  menu->setActiveAction(Form->TestModemItem);  // enabled in either mode
  EXPECT_EQ(Form->HintPanel->text(), "Test the modem");
  menu->close();
  Form->menuBar()->setActiveAction(nullptr);
  Activate(*Form);
  EXPECT_EQ(Form->ProgramBtn->toolTip(), "Program");
  EXPECT_EQ(Form->AdvancedBtn->toolTip(), "Advanced Setup");
  QEvent enter(QEvent::Enter);
  // Sent directly, the event is handled before sendEvent returns and may live on the stack. The
  // panel stays empty because a button gives its hint as a tool tip, while a menu item writes to
  // the panel.
  QCoreApplication::sendEvent(Form->ProgramBtn, &enter);
  EXPECT_EQ(Form->HintPanel->text(), "");
  EXPECT_EQ(Form->ExitItem->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
}

TEST_F(MainWindowTest, StatusPanelsAreFramedAndALongHintEndsInsideItsPanel) {
  Start();
  for (TPanelLabel* panel : {Form->HintPanel, Form->ModePanel})
    EXPECT_GT(panel->frameWidth(), 0) << panel->objectName().toStdString();
  const QString saved =
      "Saved as Manufacturer Name Serial Converter With A Long Description "
      "(VID=1234 PID=5678)";
  Form->ShowHint(saved);
  // The panel keeps the full text and shortens only what it shows, so text and ShownText differ
  // for a long hint.
  EXPECT_EQ(Form->HintPanel->text(), saved);
  const QString shown = Form->HintPanel->ShownText();
  // Character 0x2026 is the ellipsis that marks a shortened text.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // The width is measured in the panel's own font, against the area inside its frame.
  EXPECT_LE(Form->HintPanel->fontMetrics().horizontalAdvance(shown),
            Form->HintPanel->contentsRect().width());
  EXPECT_LE(Form->HintPanel->geometry().right(), Form->ModePanel->geometry().left());
}

TEST_F(MainWindowTest, TheMenuBarLooksAsAnyMenuBarOfThePlatformDoes) {
  // The window's own font must not reach its menu bar: each menu's title
  // takes the room it takes in a plain menu bar.
  Start();
  QMenuBar plain;
  const QList<QAction*> menus = Form->menuBar()->actions();
  // An empty list would let the comparison loop pass without checking anything.
  ASSERT_FALSE(menus.isEmpty());
  // The titles are added in the same order, so equal indexes below mean the same menu. The menus
  // themselves stay empty, because only the room of the title is compared.
  for (QAction* menu : menus) plain.addMenu(menu->text());
  for (qsizetype i = 0; i < menus.size(); ++i)
    EXPECT_EQ(Form->menuBar()->actionGeometry(menus[i]).size(),
              plain.actionGeometry(plain.actions()[i]).size())
        << menus[i]->text().toStdString();
}

TEST_F(MainWindowTest, TheLogOnlyGrowsAndShowsItsNewestLine) {
  Start();
  // Enough lines to overflow the log's visible area. Without a scroll range, value and maximum
  // would both be 0 and the check for the newest line would prove nothing.
  for (int i = 0; i < 40; ++i) Form->AppendLog(QStringLiteral("line %1").arg(i));
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 40);
  EXPECT_EQ(lines.first(), "line 0");
  EXPECT_EQ(lines.last(), "line 39");
  QScrollBar* bar = Form->Logger->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(Form->Logger->isReadOnly());
}

TEST_F(MainWindowTest, ClicksMadeWhileACommandRunsAreDroppedNotRunAfterIt) {
  StartInProgramMode();
  bool clicked = false;
  // The log changes while the command is running, so this is the moment to queue clicks in the
  // middle of it. The flag limits that to the first change; later log lines would otherwise queue
  // more clicks.
  QObject::connect(Form->Logger, &QPlainTextEdit::textChanged, Form, [&] {
    if (clicked) return;
    clicked = true;  // the operator clicks Test twice and Program once
    QueueClick(Form->TestBtn);
    QueueClick(Form->TestBtn);
    QueueClick(Form->ProgramBtn);
  });
  QTest::mouseClick(Form->TestBtn, Qt::LeftButton);
  // Delivers whatever is still queued. Without it, clicks that were merely waiting would look like
  // clicks that were dropped.
  QCoreApplication::processEvents();
  ASSERT_TRUE(clicked);
  // Unlike contains, filter matches part of a line and keeps every hit, so its size counts the
  // passes.
  EXPECT_EQ(Log().filter("DEVICE PASSED").size(), 1) << Log().join('\n').toStdString();
  EXPECT_TRUE(Log().filter("PROGRAM DEVICE").isEmpty());

  // The same click made while nothing runs is a command.
  QueueClick(Form->TestBtn);
  // Proves that QueueClick does start a command, so the single pass above was not due to clicks
  // that missed. The count covers the whole log: one pass before and one now.
  QCoreApplication::processEvents();
  EXPECT_EQ(Log().filter("DEVICE PASSED").size(), 2);
}

TEST_F(MainWindowTest, EachLogLineIsPaintedAsItIsWritten) {
  StartInProgramMode();
  // The log's line counts seen by the paints made while Read runs.
  struct PaintWatch : QObject {
    // Running has to be false outside the command, so paints made before or after Read are not
    // counted.
    QPlainTextEdit* Log = nullptr;
    bool Running = false;
    QSet<int> LinesPainted;
    bool eventFilter(QObject* watched, QEvent* event) override {
      // Records how many lines the log held at each paint. Events are passed on to the base class,
      // so painting goes on as usual.
      if (Running && event->type() == QEvent::Paint) LinesPainted.insert(Log->blockCount());
      return QObject::eventFilter(watched, event);
    }
  } watch;
  watch.Log = Form->Logger;
  // A scrolling text edit paints on its viewport, so a filter on the edit itself would not see
  // these paint events.
  Form->Logger->viewport()->installEventFilter(&watch);
  watch.Running = true;
  Form->ReadItem->trigger();
  watch.Running = false;
  Form->Logger->viewport()->removeEventFilter(&watch);
  ASSERT_EQ(LogLines().size(), 9);  // eight rows and an empty line
  // If the log were painted only once at the end, the set would hold just 9. Every count from 1 to
  // 9 requires a paint between one line and the next.
  for (int lines = 1; lines <= 9; ++lines) EXPECT_TRUE(watch.LinesPainted.contains(lines)) << lines;
}

TEST_F(MainWindowTest, AboutShowsTheAboutBoxAndExitClosesWithoutAQuestion) {
  Start();
  ASSERT_TRUE(Form->EditMode);
  bool shown = false;
  // The flag is set from inside the queued answer, so it turns true only if the dialog was really
  // opened.
  TModalAnswers::Queue("AboutBox", true, [&shown](QDialog&) { shown = true; });
  Form->About1->trigger();
  EXPECT_TRUE(shown);
  Activate(*Form);
  const QString before = StoredText();
  // Uses the keyboard shortcut of Exit while the window is still in edit mode, where a question
  // about unsaved work might be expected.
  QTest::keyClick(Form, Qt::Key_X, Qt::AltModifier);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(StoredText(), before) << "nothing is saved on the way out";
}

TEST_F(MainWindowTest, TheWindowAndItsDialogsCarryTheApplicationIconInEverySize) {
  Start();
  const QIcon icon = Form->windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int side : {16, 32, 48, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side << " px";
  }
  // Drawn, not an empty canvas: the middle of the smallest size is opaque.
  EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8).alpha(), 255);
  // Equal cache keys mean that both windows hold the same icon data, not just icons that look
  // alike.
  EXPECT_EQ(AboutBox->windowIcon().cacheKey(), icon.cacheKey());
}

}  // namespace
}  // namespace vestra::test
