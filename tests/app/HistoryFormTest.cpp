// The History window over a real SQLite record: restoring an old image on the
// simulated bench, the filters, the CSV export read back, and a record that
// cannot be read.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>

#include "app/AppTest.h"
#include "app/HistoryForm.h"
#include "record/Record.h"
#include "station/Station.h"
#include "support/RecordTest.h"
#include "ui/ConfirmForm.h"

namespace vestra::test {
namespace {

using namespace std::chrono_literals;

// Drives the History window over a SQLite record in a temporary directory, in two settings. In
// one, the main window opens it from its menu with the simulated bench behind it, so a restore can
// be followed from the click to the device image and the new row. In the other, the window stands
// alone over four known rows, for the filters, the unit search and the export. Answers to modal
// dialogs are queued before the action that opens them, because that action returns only once they
// are closed.
RecordLocation SqliteAt(const QString& path) {
  RecordLocation location;
  location.Path = path;
  return location;
}

// Brings a device image into the type the record's rows use, so the two compare directly. The
// length equals the array size fixed in the parameter type.
QByteArray Bytes(const std::array<std::uint8_t, 128>& image) {
  return QByteArray(reinterpret_cast<const char*>(image.data()), 128);
}

// Looks the column up by its header text, so the tests don't depend on column positions. Texts
// come back from the top row down. Every header and cell read must hold an item.
QStringList Column(const QTableWidget* grid, const QString& header) {
  int column = 0;
  while (column < grid->columnCount() && grid->horizontalHeaderItem(column)->text() != header)
    ++column;
  QStringList texts;
  // The search ran off the end. ADD_FAILURE is used because the ASSERT macros return void and
  // don't compile in a function that returns a value.
  if (column == grid->columnCount()) {
    ADD_FAILURE() << "no column " << header.toStdString();
    return texts;
  }
  for (int r = 0; r < grid->rowCount(); ++r) texts << grid->item(r, column)->text();
  return texts;
}

// Counts the cells whose background was set at all, whatever the colour; a cell left alone has the
// NoBrush style.
int Highlighted(const QTableWidget* grid) {
  int count = 0;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 0; c < grid->columnCount(); ++c)
      count += grid->item(r, c)->background().style() != Qt::NoBrush;
  return count;
}

class HistoryRestoreTest : public AppTest {
 protected:
  // Asks the record itself with an empty filter, so the checks don't lean on what the window
  // shows. Rows come newest first, and the tests index them on that basis.
  std::vector<RecordRow> Rows() {
    std::vector<RecordRow> rows;
    std::string reason;
    EXPECT_TRUE(Record.Query({}, rows, reason)) << reason;
    return rows;
  }

  // Dir belongs to a base class, so it exists before this member is built and outlives it.
  TRecord Record{SqliteAt(Dir.filePath(QStringLiteral("record.sqlite")))};
};

TEST_F(HistoryRestoreTest, TheHistoryItemFollowsEveryItemOfTheDeviceMenu) {
  Start();
  QStringList menus;
  for (QAction* action : Form->menuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Device", "&Help"}));
  QStringList items;
  // The whole list is compared in order, named separators included, so adding or moving an item in
  // this menu means updating the list here.
  for (QAction* action : Form->findChild<QMenu*>("Device1")->actions())
    items << action->objectName();
  EXPECT_EQ(items, (QStringList{"ProgramItem", "TestItem", "TestModemItem", "N2", "ReadItem",
                                "EraseItem", "N3", "AdvancedItem", "N4", "HistoryItem",
                                "ReportItem", "StationsItem", "StationModeItem"}));
  EXPECT_EQ(Form->HistoryItem->text(), "&History...");
  EXPECT_EQ(Form->HistoryItem->statusTip(), "Show the production record");
  EXPECT_TRUE(Form->HistoryItem->shortcut().isEmpty());
  EXPECT_TRUE(Form->HistoryItem->isEnabled());  // edit mode too: looking is no device command
}

// Programs two setups onto the same device, so the second Program's before image is the first
// one's written image. Restoring the newest row must then bring the first setup back.
TEST_F(HistoryRestoreTest, AnOverwrittenImageIsWrittenBackFromTheHistoryWindow) {
  Start();
  Form->SetRecord(&Record);
  EnterAndSave("Acme", "AC", "1234", "5678", "Cable A");
  QTest::mouseClick(Form->ProgramBtn, Qt::LeftButton);
  QTest::mouseClick(Form->NewBtn, Qt::LeftButton);
  EnterAndSave("Bolt", "BT", "ABCD", "0001", "Cable B");
  QTest::mouseClick(Form->ProgramBtn, Qt::LeftButton);
  const std::vector<RecordRow> programs = Rows();
  ASSERT_EQ(programs.size(), 2u);
  // Newest first, so index 1 is the earlier Program. Both references point into the local vector
  // and stay valid when the restore adds a third row to the record.
  const RecordRow& first = programs[1];
  const RecordRow& second = programs[0];
  ASSERT_EQ(second.ImageBefore, first.ImageWritten);
  ASSERT_EQ(Bytes(Bench.Device().Image()), second.ImageWritten);
  // Drops the lines of the two Programs, so the log check at the end sees the restore alone.
  Form->Logger->clear();

  QString question;
  // Queued under the dialog's class name, ahead of the History window whose Restore button opens
  // it. The true accepts; the next test passes false to decline.
  TModalAnswers::Queue("ConfirmForm", true, [&question](QDialog& dialog) {
    question = static_cast<TConfirmForm&>(dialog).ConfirmFormData->text();
  });
  AnswerMessage();
  QStringList before, after;
  QString counts;
  // Runs while the window is open. It captures locals by reference and copies the grid and label
  // texts out, so that they can be compared after the window has closed.
  TModalAnswers::Queue("HistoryForm", true, [&](QDialog& dialog) {
    auto& history = static_cast<THistoryForm&>(dialog);
    before = Column(history.RecordGrid, "Command");
    EXPECT_FALSE(history.RestoreBtn->isEnabled());
    history.RecordGrid->selectRow(0);
    EXPECT_EQ(history.BeforeLabel->text(), "Image before (read)");
    EXPECT_EQ(history.BeforeGrid->item(7, 8)->text(), "34");  // the first setup's vendor ID
    // The low byte of the second setup's vendor ID: ABCD gives CD, just as 1234 gives 34 in the
    // other grid.
    EXPECT_EQ(history.WrittenGrid->item(7, 8)->text(), "CD");
    int differing = 0;
    for (int i = 0; i < 128; ++i) differing += first.ImageWritten[i] != second.ImageWritten[i];
    // Without a real difference the two highlight checks would compare 0 with 0 and pass on a
    // window that marks nothing.
    EXPECT_GT(differing, 0);
    EXPECT_EQ(Highlighted(history.BeforeGrid), differing);
    EXPECT_EQ(Highlighted(history.WrittenGrid), differing);
    // ASSERT leaves only this handler, not the test; the lists below would then stay empty and
    // fail their own checks.
    ASSERT_TRUE(history.RestoreBtn->isEnabled());
    QTest::mouseClick(history.RestoreBtn, Qt::LeftButton);
    // The confirmation, the write and the reload of the grid are all over when the click returns,
    // so the new row can be read straight away.
    after = Column(history.RecordGrid, "Command");
    counts = history.CountsLabel->text();
  });
  Form->HistoryItem->trigger();

  // The question names the second serial, whose Program overwrote the image; the log line names
  // the first serial, which is the one being put back.
  EXPECT_EQ(question, "Write the image recorded before serial " + second.SerialNumber +
                          " was programmed back to the device?");
  EXPECT_EQ(before, (QStringList{"Program", "Program"}));
  EXPECT_EQ(after, (QStringList{"Restore", "Program", "Program"}));
  // Two Programs and the Restore make 3, so a restore counts as a verdict too.
  EXPECT_TRUE(counts.endsWith(": 3 PASS, 0 FAIL")) << counts.toStdString();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Device restored OK");
  EXPECT_EQ(Log(), QStringList{"RESTORE DEVICE -- Serial Number " + first.SerialNumber});
  EXPECT_EQ(Bytes(Bench.Device().Image()), first.ImageWritten);
  const std::vector<RecordRow> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Command, "Restore");
  EXPECT_TRUE(rows[0].Passed);
  EXPECT_EQ(rows[0].SerialNumber, first.SerialNumber);
  EXPECT_EQ(rows[0].ImageWritten, first.ImageWritten);
  // A restore also records the image it overwrites, here the second setup's.
  EXPECT_EQ(rows[0].ImageBefore, second.ImageWritten);
}

TEST_F(HistoryRestoreTest, RestoreNeedsProgramModeAndAYes) {
  Start();  // no setup saved: a new one in edit mode
  Form->SetRecord(&Record);
  // Goes straight into the record without touching the device. It carries a before image, so edit
  // mode alone is left to keep Restore disabled.
  RecordEntry program;
  program.Command = CommandKind::Program;
  program.Started = std::chrono::system_clock::now();
  program.SerialNumber = "AC000001";
  program.BeforeState = ImageBefore::Read;
  program.ImageBeforeData = EepromImage{};
  std::string reason;
  ASSERT_TRUE(Record.Add(program, reason)) << reason;
  // What the operator does in the window each time: select the row, then try Restore.
  bool restoreEnabled = false;
  // Used for both attempts. It clicks only when the button is enabled, so the first attempt opens
  // no confirmation and needs no queued answer for one.
  auto tryRestore = [&restoreEnabled](QDialog& dialog) {
    auto& history = static_cast<THistoryForm&>(dialog);
    history.RecordGrid->selectRow(0);
    EXPECT_EQ(history.BeforeLabel->text(), "Image before (read)");
    restoreEnabled = history.RestoreBtn->isEnabled();
    if (restoreEnabled) QTest::mouseClick(history.RestoreBtn, Qt::LeftButton);
  };
  TModalAnswers::Queue("HistoryForm", true, tryRestore);
  Form->HistoryItem->trigger();
  EXPECT_FALSE(restoreEnabled);

  EnterAndSave("Acme", "AC", "1234", "5678", "Cable A");
  // Taken after the save and before the declined restore, to show that answering No leaves the
  // device alone.
  const auto image = Bench.Device().Image();
  TModalAnswers::Queue("ConfirmForm", false);
  TModalAnswers::Queue("HistoryForm", true, tryRestore);
  Form->HistoryItem->trigger();
  EXPECT_TRUE(restoreEnabled);
  EXPECT_EQ(Bench.Device().Image(), image);
  // Still just the row added by hand: a declined restore isn't recorded.
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Log(), QStringList());
}

// The window on its own, over a record filled with known rows.
class HistoryFormTest : public SetupTest {
 protected:
  // The age is subtracted from the present time, so the date filters can be tested relative to
  // today.
  void Add(const char* setup, const char* serial, bool passed, std::chrono::hours age) {
    RecordEntry result;
    result.Command = CommandKind::Program;
    result.Setup = setup;
    result.Started = std::chrono::system_clock::now() - age;
    result.SerialNumber = serial;
    result.VendorId = 0x1234;
    result.ProductId = 0x5678;
    result.Passed = passed;
    // The comma and the quotes are there for the export test, which checks how they are escaped in
    // the CSV.
    result.Message = passed ? "" : "Failed to write device, \"word 7\"";
    std::string reason;
    ASSERT_TRUE(Record.Add(result, reason)) << reason;
  }

  // The form was built before these rows existed, and tests read the grid without a refresh, so
  // they rely on show() to load it.
  void SetUp() override {
    Add("Acme", "AC000001", true, 72h);
    Add("Bolt", "BT000001", false, 1h);
    Add("Acme", "AC000002", true, 0h);
    Add("Acme", "AC000003", false, 0h);
    Form.show();
  }

  void TearDown() override {
    Form.close();
    SetupTest::TearDown();
  }

  QStringList Serials() const { return Column(Form.RecordGrid, "Serial"); }

  // A file that cannot be opened reads as empty text, so a missing export fails the comparison.
  QString ReadFile(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // Must stay declared before Form, which holds its address: members are destroyed in reverse
  // order, so the form goes first.
  TRecord Record{SqliteAt(Dir.filePath(QStringLiteral("record.sqlite")))};
  // Where the next export goes, as the operator would choose it.
  QString ExportFile;
  // The callback reads ExportFile at the moment of the click, so a test sets the path first. An
  // empty path stands for a cancelled file dialog.
  THistoryForm Form{&Record, {}, [this](QWidget*) { return ExportFile; }};
};

// The filters add up from step to step until they are reset, so each expected list depends on the
// ones set before it.
TEST_F(HistoryFormTest, FiltersNarrowTheGridNewestFirst) {
  EXPECT_EQ(Serials(), (QStringList{"AC000003", "AC000002", "BT000001", "AC000001"}));
  EXPECT_EQ(Form.SetupCombo->count(), 3);  // all, Acme, Bolt

  Form.SetupCombo->setCurrentIndex(Form.SetupCombo->findText("Acme"));
  EXPECT_EQ(Serials(), (QStringList{"AC000003", "AC000002", "AC000001"}));
  Form.VerdictCombo->setCurrentText("PASS");
  EXPECT_EQ(Serials(), (QStringList{"AC000002", "AC000001"}));
  // AC000001 is three days old and falls before yesterday; AC000003 is already out because it
  // failed. That leaves AC000002.
  Form.FromDateEdit->setDate(QDate::currentDate().addDays(-1));
  Form.FromCheck->setChecked(true);
  EXPECT_EQ(Serials(), QStringList{"AC000002"});

  Form.SetupCombo->setCurrentIndex(0);
  Form.VerdictCombo->setCurrentText("any");
  Form.FromCheck->setChecked(false);
  // Only the row from 72 hours ago is old enough; the other three are an hour old at most.
  Form.ToDateEdit->setDate(QDate::currentDate().addDays(-2));
  Form.ToCheck->setChecked(true);
  EXPECT_EQ(Serials(), QStringList{"AC000001"});
  Form.ToCheck->setChecked(false);

  Form.SerialEdit->setText("BT000001");
  QTest::keyClick(Form.SerialEdit, Qt::Key_Return);
  EXPECT_EQ(Serials(), QStringList{"BT000001"});
  EXPECT_EQ(Column(Form.RecordGrid, "Verdict"), QStringList{"FAIL"});
  EXPECT_EQ(Column(Form.RecordGrid, "VID"), QStringList{"1234"});
  EXPECT_EQ(Form.MessageLabel->text(), "1 records match");
  Form.RecordGrid->selectRow(0);
  EXPECT_EQ(Form.BeforeLabel->text(), "Image before: none");
  EXPECT_EQ(Form.WrittenLabel->text(), "Image written: none");
  EXPECT_EQ(Form.BeforeGrid->item(0, 0)->text(), "");
  EXPECT_FALSE(Form.RestoreBtn->isEnabled());
}

TEST_F(HistoryFormTest, AReservationWithoutAResultShowsAndHasAVerdictOfItsOwn) {
  const QString counts = Form.CountsLabel->text();
  RecordEntry program = Claim("BT000002", 0xABCD, 0x0001);
  program.Setup = "Bolt";
  std::string reason;
  ASSERT_EQ(Record.ReserveSerial(program, reason), TCommandRecord::Reservation::Reserved) << reason;
  // The reservation was written behind the window's back, so the grid has to be reloaded to show
  // it.
  QTest::mouseClick(Form.RefreshBtn, Qt::LeftButton);
  EXPECT_EQ(Serials().first(), "BT000002");
  EXPECT_EQ(Column(Form.RecordGrid, "Verdict").first(), "RESERVED");
  EXPECT_EQ(Column(Form.RecordGrid, "Message").first(), "reserved, no result");
  Form.VerdictCombo->setCurrentText("RESERVED");
  EXPECT_EQ(Serials(), QStringList{"BT000002"});
  Form.VerdictCombo->setCurrentText("FAIL");
  // BT000002 is missing here: a reservation has not passed, yet it must not be listed as a
  // failure.
  EXPECT_EQ(Serials(), (QStringList{"AC000003", "BT000001"}));
  EXPECT_EQ(Form.CountsLabel->text(), counts);  // a reservation is no verdict
}

TEST_F(HistoryFormTest, AStationsRecordsAndEveryRecordOfOneUnit) {
  // Two units at two stations, each a Program and a Test under its unit id;
  // the first unit failed its Test.
  const std::string first = station::NewUnitId(), second = station::NewUnitId();
  // Each row starts at the present time, so the order of the calls sets the order in the grid. The
  // calls below alternate between the units, which gives the filters something to separate.
  auto step = [this](const char* station, const std::string& unit, CommandKind command,
                     const char* serial, bool passed) {
    RecordEntry entry;
    entry.Command = command;
    entry.Setup = "Acme";
    entry.Station = station;
    entry.UnitId = unit;
    entry.Started = std::chrono::system_clock::now();
    entry.SerialNumber = serial;
    entry.Passed = passed;
    std::string reason;
    ASSERT_TRUE(Record.Add(entry, reason)) << reason;
  };
  step("Station 1", first, CommandKind::Program, "AC000010", true);
  step("Station 2", second, CommandKind::Program, "AC000011", true);
  step("Station 1", first, CommandKind::Test, "AC000010", false);
  step("Station 2", second, CommandKind::Test, "AC000011", true);
  QTest::mouseClick(Form.RefreshBtn, Qt::LeftButton);
  QStringList stations;
  for (int i = 0; i < Form.StationCombo->count(); ++i) stations << Form.StationCombo->itemText(i);
  EXPECT_EQ(stations, (QStringList{"(all stations)", "Station 1", "Station 2"}));
  // The single bench's records have neither.
  EXPECT_EQ(Column(Form.RecordGrid, "Station").mid(4), QStringList(4, QString()));
  // Skips the four newer station rows, leaving the four from SetUp.
  EXPECT_EQ(Column(Form.RecordGrid, "Unit").mid(4), QStringList(4, QString()));

  Form.StationCombo->setCurrentText("Station 2");
  EXPECT_EQ(Serials(), (QStringList{"AC000011", "AC000011"}));
  EXPECT_EQ(Column(Form.RecordGrid, "Command"), (QStringList{"Test", "Program"}));
  EXPECT_EQ(Column(Form.RecordGrid, "Unit"), QStringList(2, QString::fromStdString(second)));

  // From the failed Test to every step of its unit, whatever the filters said.
  Form.StationCombo->setCurrentIndex(0);
  Form.VerdictCombo->setCurrentText("FAIL");
  // Later lines select rows by index, so the order must be right before going on.
  ASSERT_EQ(Serials(), (QStringList{"AC000010", "AC000003", "BT000001"}));
  Form.RecordGrid->selectRow(1);
  EXPECT_FALSE(Form.UnitBtn->isEnabled());  // a single bench's record: no unit
  Form.RecordGrid->selectRow(0);
  ASSERT_TRUE(Form.UnitBtn->isEnabled());
  // The button must also reset the verdict filter; left on FAIL, it would hide the unit's passed
  // Program.
  QTest::mouseClick(Form.UnitBtn, Qt::LeftButton);
  EXPECT_EQ(Form.UnitEdit->text(), QString::fromStdString(first));
  EXPECT_EQ(Form.VerdictCombo->currentText(), "any");
  EXPECT_EQ(Column(Form.RecordGrid, "Command"), (QStringList{"Test", "Program"}));
  EXPECT_EQ(Column(Form.RecordGrid, "Verdict"), (QStringList{"FAIL", "PASS"}));
  EXPECT_EQ(Column(Form.RecordGrid, "Station"), QStringList(2, "Station 1"));
  EXPECT_EQ(Form.Filter().UnitId, QString::fromStdString(first));

  // A unit id typed in does the same; none, and every record is back.
  Form.UnitEdit->setText(QString::fromStdString(second));
  QTest::keyClick(Form.UnitEdit, Qt::Key_Return);
  EXPECT_EQ(Serials(), (QStringList{"AC000011", "AC000011"}));
  Form.UnitEdit->clear();
  QTest::keyClick(Form.UnitEdit, Qt::Key_Return);
  // Four rows from SetUp and four from the stations.
  EXPECT_EQ(Serials().size(), 8);
}

TEST_F(HistoryFormTest, ExportWritesEveryFilteredRowNotOnlyTheShownOnes) {
  // Set before the filter changes, since that change reloads the grid. Three Acme rows match, but
  // one is shown.
  Form.GridLimit = 1;
  Form.SetupCombo->setCurrentIndex(Form.SetupCombo->findText("Acme"));
  ASSERT_EQ(Serials(), QStringList{"AC000003"});
  EXPECT_TRUE(Form.MessageLabel->text().contains("Export writes every record that matches"));

  const QString path = Dir.filePath("history.csv");
  ExportFile = path;
  QTest::mouseClick(Form.ExportBtn, Qt::LeftButton);
  EXPECT_EQ(Form.MessageLabel->text(),
            "The records that match were exported to " + QDir::toNativeSeparators(path));
  RecordFilter acme;
  acme.Setup = "Acme";
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(Record.Query(acme, rows, reason));
  QStringList expected{CsvHeader()};
  // Built with the CSV helpers themselves, so this checks which rows are written and in what
  // order; the quoting is checked literally further down.
  for (const RecordRow& row : rows) expected << CsvLine(row);
  EXPECT_EQ(ReadFile(path).split("\r\n", Qt::SkipEmptyParts), expected);
  ASSERT_EQ(rows.size(), 3u);
  // Index 0 is the header, so 1 is the newest Acme row, the failed AC000003. The field is wrapped
  // in quotes and each quote inside it is doubled.
  EXPECT_TRUE(expected[1].contains("\"Failed to write device, \"\"word 7\"\"\""));

  const QString nowhere = Dir.filePath("no such folder/history.csv");
  ExportFile = nowhere;
  QTest::mouseClick(Form.ExportBtn, Qt::LeftButton);
  // Only the start is compared, because the reason in the brackets can differ between systems.
  EXPECT_TRUE(Form.MessageLabel->text().startsWith("The export to " +
                                                   QDir::toNativeSeparators(nowhere) + " failed ("))
      << Form.MessageLabel->text().toStdString();
  EXPECT_FALSE(QFile::exists(nowhere));
}

TEST_F(HistoryFormTest, ExportCancelledInTheFileDialogWritesNothingAndSaysNothing) {
  const QString before = Form.MessageLabel->text();
  ExportFile.clear();
  QTest::mouseClick(Form.ExportBtn, Qt::LeftButton);
  EXPECT_EQ(Form.MessageLabel->text(), before);
  EXPECT_TRUE(QDir(Dir.path()).entryList({"*.csv"}, QDir::Files).isEmpty());
}

// The record's path is UTF-8, the device's texts Latin-1: the main window's
// message must show the path as it is.
TEST_F(HistoryRestoreTest, ARefusedProgramNamesARecordWhosePathIsNotAscii) {
  // Both letters take two bytes in UTF-8, so a path decoded as Latin-1 would show two characters
  // for each and fail the comparison.
  const QString folder = Dir.filePath(QStringLiteral("Pr\u00fcfplatz \u00c5"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/notes.sqlite");
  {
    // The inner block closes the file, and so flushes it, before the record opens the same path.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a record\n");
  }
  TRecord record(SqliteAt(path));
  Start();
  Form->SetRecord(&record);
  EnterAndSave("Acme", "AC", "1234", "5678", "Cable A");
  AnswerMessage();
  QTest::mouseClick(Form->ProgramBtn, Qt::LeftButton);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Messages[0].Text.startsWith("The device was not programmed: the production record " +
                                          QDir::toNativeSeparators(path) + " cannot be written ("))
      << Messages[0].Text.toStdString();
}

TEST(HistoryFormUnreadableTest, AFileThatIsNoRecordShowsWhyAndStaysAsItWas) {
  QTemporaryDir dir;
  const QString path = dir.filePath("notes.sqlite");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("These are my notes, not a database.\n");
  }
  TRecord record(SqliteAt(path));
  THistoryForm form(&record, {});
  form.show();
  EXPECT_EQ(form.MessageLabel->text(),
            "The production record " + QDir::toNativeSeparators(path) +
                " cannot be read (it is not a VESTRA record (not an SQLite database))");
  EXPECT_EQ(form.RecordGrid->rowCount(), 0);
  EXPECT_FALSE(form.ExportBtn->isEnabled());
  // An unreadable record must not pass for a day with 0 PASS and 0 FAIL.
  EXPECT_EQ(form.CountsLabel->text(), "Today on this bench: not known");
  QTest::mouseClick(form.RefreshBtn, Qt::LeftButton);
  EXPECT_TRUE(form.MessageLabel->text().contains("cannot be read"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Neither opening the window nor the refresh may create tables in, or otherwise change, a file
  // that isn't a record.
  EXPECT_EQ(file.readAll(), "These are my notes, not a database.\n");
}

}  // namespace
}  // namespace vestra::test
