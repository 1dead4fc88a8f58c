// The saved stations of a line as the window sets them up: the Stations
// dialog over a stations file of the test's own, what it refuses and what it
// writes (read back, and by vestra-cli), and the Line window's tiles planned
// from those stations, again after the dialog from the Line window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTest.h"
#include "app/LineForm.h"
#include "app/StationsForm.h"
#include "bench/Bench.h"
#include "setups/SetupStore.h"
#include "station/StationSettings.h"

namespace vestra::test {
namespace {

using namespace std::chrono_literals;
using station::Recipe;
using station::StationConfig;

// These are section names in the setup store. The combos and tiles show them unchanged, so the
// tests compare against them directly.
constexpr char kAcme[] = "Acme USB Serial Port (VID=1A2B PID=0101)";
constexpr char kBeta[] = "Beta Cable (VID=0001 PID=0002)";

// Every field a station keeps, for comparing whole lines.
std::string Describe(const StationConfig& config) {
  return config.Name + " | " + config.DevicePath + " | " + config.Com1 + " | " + config.Com2 +
         " | " + config.Setup + " | " + station::RecipeName(config.Recipe) + " | " +
         std::to_string(config.SettleMs) + " | " + std::to_string(config.AlertAfter);
}

std::vector<std::string> Describe(const std::vector<StationConfig>& stations) {
  // Keeps the order of the stations, so comparing two of these lists checks their number and
  // sequence too, and a failure prints the line that differs.
  std::vector<std::string> lines;
  for (const StationConfig& config : stations) lines.push_back(Describe(config));
  return lines;
}

// Types text over what the editor holds, as the operator does.
void Retype(QLineEdit* edit, const QString& text) {
  // Taking the focus matters beyond the typing: the dialog makes the row of the focused editor its
  // current row, which Remove, Up and Down then act on.
  edit->setFocus(Qt::MouseFocusReason);
  edit->selectAll();
  // With everything selected, the first key replaces the old text. An empty text has no keys to
  // send and would leave the old one standing, so Delete clears it instead.
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, text);
}

class StationsTest : public AppTest {
 protected:
  // Runs before SetUp and the test body, so nothing in a test reads or writes stations elsewhere.
  // StationsFile is ready by then: its initialiser runs before this body, and Dir belongs to the
  // base class, which is built earlier still.
  StationsTest() { station::RedirectStationSettings(StationsFile); }

  void TearDown() override {
    // The redirection is not tied to the fixture's lifetime, so it is lifted here; otherwise a
    // later test in the same process would inherit a path in this test's folder.
    station::RedirectStationSettings(QString());
    AppTest::TearDown();
  }

  // Two product setups, Acme's current; then the main window on them.
  void StartWithSetups() {
    TSetupStore store;
    // Each row gives the section name, then Manufacturer, Code, ID, Description and EmbeddedPorts.
    // PnP is the same for both and is written in the loop.
    const char* const setups[][6] = {
        {kAcme, "Acme", "AC", "VID_1A2B&PID_0101", "USB Serial Port", "768"},
        {kBeta, "Beta", "BT", "VID_0001&PID_0002", "Cable", "10"}};
    for (const auto& setup : setups) {
      store.WriteString(setup[0], "Manufacturer", setup[1]);
      store.WriteString(setup[0], "Code", setup[2]);
      store.WriteString(setup[0], "ID", setup[3]);
      store.WriteString(setup[0], "Description", setup[4]);
      store.WriteString(setup[0], "PnP", "1");
      store.WriteString(setup[0], "EmbeddedPorts", setup[5]);
    }
    // This is what a station with an empty Setup falls back on, so Right runs Acme. It is written
    // before Start() so that the main window opens with the setups in place.
    store.WriteString("Setup", "Current", kAcme);
    Start();
  }

  // Station n's defaults under another name and set-up.
  static StationConfig Station(std::size_t n, const char* name, const char* setup, Recipe recipe,
                               std::uint32_t settleMs, unsigned alertAfter = 3) {
    // The device and both PC ports stay those of DefaultStation(n), with n counted from 0. Giving
    // two stations of one list the same n would give them the same ports, which the dialog refuses
    // on OK.
    StationConfig config = station::DefaultStation(n);
    config.Name = name;
    config.Setup = setup;
    config.Recipe = recipe;
    config.SettleMs = settleMs;
    config.AlertAfter = alertAfter;
    return config;
  }

  // Left on Acme, Middle on Beta testing only, Right on the current setup.
  static std::vector<StationConfig> ThreeStations() {
    // The settle times all differ, and Middle alone has an alert limit of 7, so a value that ends
    // up in the wrong row shows in a comparison.
    return {Station(0, "Left", kAcme, Recipe::ProgramThenTest, 300),
            Station(1, "Middle", kBeta, Recipe::TestOnly, 700, 7),
            Station(2, "Right", "", Recipe::ProgramThenTestModem, 1200)};
  }

  void Save(const std::vector<StationConfig>& stations) {
    QString error;
    // The empty path stands for the redirected file, the one SavedBytes() reads. A failed ASSERT
    // leaves just this helper and is recorded as a failure, while the calling test goes on.
    ASSERT_TRUE(station::WriteStations(QString(), stations, error)) << error.toStdString();
  }

  std::vector<StationConfig> ReadBack() {
    std::vector<StationConfig> stations;
    QString error;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(station::ReadStations(QString(), stations, error)) << error.toStdString();
    return stations;
  }

  QByteArray SavedBytes() const {
    QFile file(StationsFile);
    // A file that cannot be opened gives empty bytes, and two such results would compare equal; a
    // test that relies on "unchanged" needs a file that was saved first.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  static BenchChoice SimulatedLine(std::size_t stations) {
    BenchChoice choice;
    choice.Scenario = "loopback";
    choice.LineStations = stations;
    choice.VirtualClock = true;
    return choice;
  }

  // The dialog shown as the operator has it, over two ports of the test's own.
  static std::unique_ptr<TStationsForm> Dialog() {
    auto dialog = std::make_unique<TStationsForm>(std::vector<platform::PortCandidate>{
        {"/dev/serial/by-id/usb-Acme_Cable-port0", "stable name of /dev/ttyUSB0"},
        {"/dev/ttyUSB0", "USB serial adapter"}});
    dialog->show();
    // Keyboard focus works in the active window, and both Retype() and the row that follows the
    // focus depend on it.
    Activate(*dialog);
    return dialog;
  }

  // Runs the event loop until done() or the limit, in real time.
  static bool Until(const std::function<bool()>& done) {
    // Measured on the steady clock because the simulated line keeps a virtual one. The condition
    // is tested before the limit, so one that already holds returns at once; the short sleep keeps
    // the loop from using a whole processor.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  const QString StationsFile = Dir.filePath(QStringLiteral("stations.ini"));
};

// ---- The Line window's tiles ----

TEST_F(StationsTest, LineWindowTilesShowTheSavedStationsAndDefaultsBeyondThem) {
  StartWithSetups();
  Save(ThreeStations());
  // Right names no setup: it runs the current one, and its tile names it.
  const std::vector<std::pair<QString, QString>> saved = {
      {"Left",
       "Program then Test \u00B7 Acme USB Serial Port (VID=1A2B PID=0101) \u00B7 settle "
       "300 ms"},
      {"Middle", "Test only \u00B7 Beta Cable (VID=0001 PID=0002) \u00B7 settle 700 ms"},
      {"Right",
       "Program then Test Modem \u00B7 Acme USB Serial Port (VID=1A2B PID=0101) \u00B7 "
       "settle 1200 ms"},
      {"Station 4",
       "Program then Test \u00B7 Acme USB Serial Port (VID=1A2B PID=0101) \u00B7 "
       "settle 500 ms"},
      {"Station 5",
       "Program then Test \u00B7 Acme USB Serial Port (VID=1A2B PID=0101) \u00B7 "
       "settle 500 ms"}};
  // --simulate=line:N: the first N saved stations, defaults for the rest.
  for (std::size_t stations : {2, 3, 5}) {
    // With three stations saved, 2 takes fewer than there are, 3 takes them all, and 5 needs two
    // defaults, Station 4 and Station 5, with the current setup and 500 ms.
    SCOPED_TRACE(stations);
    std::unique_ptr<TLineForm> line = MakeLineForm(SimulatedLine(stations), nullptr);
    line->show();
    // Fatal on purpose of the loop below: with fewer tiles the indexing would run past the end.
    ASSERT_EQ(line->Tiles.size(), stations);
    for (std::size_t i = 0; i < stations; ++i) {
      EXPECT_EQ(line->Tiles[i]->NameLabel->text(), saved[i].first);
      EXPECT_EQ(line->Tiles[i]->RecipeLabel->text(), saved[i].second);
    }
    EXPECT_TRUE(line->close());
  }
}

TEST_F(StationsTest, ATileWithoutAnySetupToRunSaysCurrentSetup) {
  // Without setups there is no current one to resolve the empty Setup to, so the tile falls back
  // on the words "current setup" instead of a name.
  Start();  // no setup saved
  Save({Station(0, "Left", "", Recipe::TestOnly, 400)});
  std::unique_ptr<TLineForm> line = MakeLineForm(SimulatedLine(1), nullptr);
  ASSERT_EQ(line->Tiles.size(), 1u);
  EXPECT_EQ(line->Tiles[0]->RecipeLabel->text(),
            "Test only \u00B7 current setup \u00B7 settle 400 ms");
}

// ---- The dialog ----

TEST_F(StationsTest, DialogLoadsEditsAddsMovesAndRemovesRowsAndOkWritesThem) {
  StartWithSetups();
  Save(ThreeStations());
  const std::unique_ptr<TStationsForm> dialog = Dialog();
  TStationsForm& form = *dialog;
  ASSERT_EQ(form.StationsTable->rowCount(), 3);
  EXPECT_FALSE(form.NoticeLabel->isVisible());
  EXPECT_EQ(form.NameEdit(1)->text(), "Middle");
  EXPECT_EQ(form.SetupCombo(1)->currentText(), kBeta);
  EXPECT_EQ(form.RecipeCombo(1)->currentText(), "Test only");
  EXPECT_EQ(form.SettleSpin(1)->value(), 700);
  EXPECT_EQ(form.SetupCombo(2)->currentText(), "(current setup)");
  EXPECT_EQ(form.PathCombo(2, TStationsForm::kCom2)->currentText(),
            QString::fromStdString(station::DefaultStation(2).Com2));
  // The setups of the store, and the ports with what they are.
  QStringList setups;
  for (int i = 0; i < form.SetupCombo(0)->count(); ++i) setups << form.SetupCombo(0)->itemText(i);
  EXPECT_EQ(setups, QStringList({"(current setup)", kAcme, kBeta}));
  QComboBox* device = form.PathCombo(0, TStationsForm::kDevice);
  ASSERT_EQ(device->count(), 2);
  EXPECT_EQ(device->itemData(0, Qt::ToolTipRole).toString(), "stable name of /dev/ttyUSB0");
  // A spin box clamps what it is given, so the settle times in these tests have to lie between 100
  // and 10000 to come back unchanged.
  EXPECT_EQ(form.SettleSpin(0)->minimum(), 100);
  EXPECT_EQ(form.SettleSpin(0)->maximum(), 10000);

  // Left: renamed, a port from the list, Program only, 250 ms.
  Retype(form.NameEdit(0), "Front");
  // Picking from the list has to yield the bare path; what the port is stays in the tooltip and
  // must not get into the saved device.
  device->setCurrentIndex(0);
  form.RecipeCombo(0)->setCurrentText("Program only");
  form.SettleSpin(0)->setValue(250);
  // Right: renamed to the name Add would give next, a typed port, Beta.
  Retype(form.NameEdit(2), "Station 4");
  Retype(form.PathCombo(2, TStationsForm::kCom1)->lineEdit(), "/dev/ttyUSB5");
  form.SetupCombo(2)->setCurrentText(kBeta);

  // Added rows take a name and nodes not yet used.
  QTest::mouseClick(form.AddBtn, Qt::LeftButton);
  QTest::mouseClick(form.AddBtn, Qt::LeftButton);
  ASSERT_EQ(form.StationsTable->rowCount(), 5);
  // With three rows the next name would be Station 4, but the third row has just taken it, so the
  // two added rows become 5 and 6.
  EXPECT_EQ(form.NameEdit(3)->text(), "Station 5");
  EXPECT_EQ(form.NameEdit(4)->text(), "Station 6");
  EXPECT_EQ(form.StationsTable->currentRow(), 4);
  // Add left the new last row current, so this removes Station 6. The selection then falls to row
  // 3, now the last, which is why Down goes off.
  QTest::mouseClick(form.RemoveBtn, Qt::LeftButton);
  ASSERT_EQ(form.StationsTable->rowCount(), 4);
  EXPECT_EQ(form.StationsTable->currentRow(), 3);
  EXPECT_FALSE(form.DownBtn->isEnabled());
  // Two moves take Station 5 from row 3 to row 1, giving Front, Station 5, Middle, Station 4.
  QTest::mouseClick(form.UpBtn, Qt::LeftButton);
  QTest::mouseClick(form.UpBtn, Qt::LeftButton);
  EXPECT_EQ(form.NameEdit(1)->text(), "Station 5");
  // The row of the editor the operator is in is the one a move takes.
  form.NameEdit(0)->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(form.StationsTable->currentRow(), 0);
  EXPECT_FALSE(form.UpBtn->isEnabled());
  // Front changes places with Station 5, which gives the final order: Station 5, Front, Middle,
  // Station 4.
  QTest::mouseClick(form.DownBtn, Qt::LeftButton);

  StationConfig front = Station(0, "Front", kAcme, Recipe::ProgramOnly, 250);
  front.DevicePath = "/dev/serial/by-id/usb-Acme_Cable-port0";
  StationConfig right = Station(2, "Station 4", kBeta, Recipe::ProgramThenTestModem, 1200);
  right.Com1 = "/dev/ttyUSB5";
  // The index counts from 0, so 4 gives the defaults of the fifth station. The added row's ports
  // follow the same number as its name, although it was the fourth row when added.
  StationConfig added = station::DefaultStation(4);
  added.Name = "Station 5";
  const std::vector<StationConfig> expected = {added, front, ThreeStations()[1], right};
  // Compared before OK and again from the file afterwards, so a failure tells whether the editing
  // or the writing went wrong.
  EXPECT_EQ(Describe(form.Stations()), Describe(expected));

  QTest::mouseClick(form.OkBtn, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(Describe(ReadBack()), Describe(expected));

  // vestra-cli reads the same station.
  QProcess cli;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The redirection holds inside this process and does not reach a child, so the file is passed
  // through the environment. HOME points into the test's folder to keep the user's own files out
  // of it.
  environment.insert(QStringLiteral("VESTRA_STATIONS"), StationsFile);
  environment.insert(QStringLiteral("HOME"), Dir.path());
  cli.setProcessEnvironment(environment);
  // The station is asked for as "front" and found as "Front", so the lookup by name must ignore
  // letter case.
  cli.start(QStringLiteral(VESTRA_CLI_PATH),
            {QStringLiteral("--store=") + StoreFile, "stations", "show", "front"});
  ASSERT_TRUE(cli.waitForFinished(60000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  QString shown = QString::fromUtf8(cli.readAllStandardOutput());
  // Standard output in text mode ends lines with CR LF on Windows; the expected text has plain
  // line feeds.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(shown,
            "Station:     Front\n"
            "Device:      /dev/serial/by-id/usb-Acme_Cable-port0\n"
            "PC port 1:   " +
                QString::fromStdString(front.Com1) +
                "\n"
                "PC port 2:   " +
                QString::fromStdString(front.Com2) +
                "\n"
                "Setup:       Acme USB Serial Port (VID=1A2B PID=0101)\n"
                "Recipe:      Program only\n"
                "Settle time: 250 ms\n"
                "Alert after: 3 failed units in a row\n");
}

TEST_F(StationsTest, ASetupNamedInAnotherLetterCaseIsTheStoresOwn) {
  StartWithSetups();
  Save({Station(0, "Left", "beta cable (vid=0001 pid=0002)", Recipe::ProgramThenTest, 500)});
  const std::unique_ptr<TStationsForm> form = Dialog();
  EXPECT_EQ(form->SetupCombo(0)->currentText(), kBeta);
  // Still the placeholder and two setups: the other spelling is matched to the store's entry and
  // not added as a fourth. OK then writes the store's spelling though nothing was edited.
  EXPECT_EQ(form->SetupCombo(0)->count(), 3);
  QTest::mouseClick(form->OkBtn, Qt::LeftButton);
  EXPECT_EQ(ReadBack().at(0).Setup, kBeta);
}

TEST_F(StationsTest, CancelWritesNothing) {
  StartWithSetups();
  Save(ThreeStations());
  const QByteArray before = SavedBytes();
  // Makes sure there is something to compare, since a missing file would read as empty both before
  // and after.
  ASSERT_FALSE(before.isEmpty());
  const std::unique_ptr<TStationsForm> form = Dialog();
  // Goes through a changed name, a removed row and an added one, so that none of the three edits
  // can reach the file before OK.
  Retype(form->NameEdit(0), "Renamed");
  QTest::mouseClick(form->RemoveBtn, Qt::LeftButton);
  QTest::mouseClick(form->AddBtn, Qt::LeftButton);
  QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(SavedBytes(), before);
}

TEST_F(StationsTest, UnreadableSavedStationsAreSaidAndOkReplacesThem) {
  StartWithSetups();
  {
    // The braces close the file, and so flush it, before the dialog reads it.
    QFile file(StationsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The key must stay spelt like this: it is one the reader rejects, and the notice is expected
    // to quote it.
    file.write("[Stations]\nCount=1\n[Station1]\nNmae=Left\n");
  }
  const std::unique_ptr<TStationsForm> form = Dialog();
  EXPECT_TRUE(form->NoticeLabel->isVisible());
  EXPECT_THAT(form->NoticeLabel->text().toStdString(),
              ::testing::AllOf(::testing::StartsWith("The saved stations cannot be read ("),
                               ::testing::HasSubstr("Nmae")));
  EXPECT_EQ(form->StationsTable->rowCount(), 0);
  EXPECT_FALSE(form->RemoveBtn->isEnabled());
  QTest::mouseClick(form->AddBtn, Qt::LeftButton);
  QTest::mouseClick(form->OkBtn, Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // The unreadable contents contribute no row, so the one added is numbered from the start and
  // equals DefaultStation(0).
  EXPECT_EQ(Describe(ReadBack()), Describe(std::vector<StationConfig>{station::DefaultStation(0)}));
}

// What OK refuses: the message names what is wrong, the row at fault is
// selected, and nothing is written.
struct Refusal {
  const char* Name;
  // Runs on the open dialog, after it has loaded the stations. It may change the store behind the
  // dialog instead of a field, as SetupGoneFromTheStore does, which shows that OK looks the setup
  // up afresh.
  std::function<void(TStationsForm&)> Edit;
  int Row;
  // May hold {deviceN} and {com2_N}, with N the row counted from 0. The test fills them in from
  // the dialog, so the default port names need not be written out here.
  const char* Message;
};

// GoogleTest finds this by its name and parameter types; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.Name; }

class StationsRefusalTest : public StationsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StationsRefusalTest, OkShowsWhySelectsTheRowAndWritesNothing) {
  const Refusal& refusal = GetParam();
  StartWithSetups();
  Save(ThreeStations());
  const QByteArray before = SavedBytes();
  const std::unique_ptr<TStationsForm> form = Dialog();
  refusal.Edit(*form);
  // Taken after the edit, so the placeholders get the paths as OK will see them. For instance
  // {com2_0} becomes the second PC port of Left.
  const std::vector<StationConfig> shown = form->Stations();
  QString message = QString::fromLatin1(refusal.Message);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    message.replace(QStringLiteral("{device%1}").arg(i),
                    QString::fromStdString(shown[i].DevicePath));
    message.replace(QStringLiteral("{com2_%1}").arg(i), QString::fromStdString(shown[i].Com2));
  }

  // Has to be arranged before the click, because the message appears while the click is still
  // being handled.
  AnswerMessage();
  QTest::mouseClick(form->OkBtn, Qt::LeftButton);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, message);
  EXPECT_TRUE(form->isVisible());
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->StationsTable->currentRow(), refusal.Row);
  EXPECT_EQ(SavedBytes(), before);
}

// A port may be used once across the whole line, whichever field holds it, and the later of two
// rows that share it is the one selected. A station without a name is called by its position
// counted from 1, so row 2 is "Station 3".
INSTANTIATE_TEST_SUITE_P(
    Stations, StationsRefusalTest,
    ::testing::Values(
        Refusal{"SharedDevice",
                [](TStationsForm& form) {
                  form.PathCombo(2, TStationsForm::kDevice)
                      ->setCurrentText(form.PathCombo(0, TStationsForm::kDevice)->currentText());
                },
                2, "Left and Right both use {device0} (Left as its device, Right as its device)"},
        Refusal{"SharedPcPort",
                [](TStationsForm& form) {
                  form.PathCombo(1, TStationsForm::kCom1)
                      ->setCurrentText(form.PathCombo(0, TStationsForm::kCom2)->currentText());
                },
                1,
                "Left and Middle both use {com2_0} (Left as its PC port 2, Middle as its PC "
                "port 1)"},
        Refusal{"SetupGoneFromTheStore", [](TStationsForm&) { TSetupStore().EraseSection(kBeta); },
                1, "Middle: setup \"Beta Cable (VID=0001 PID=0002)\" is not in the setup store"},
        Refusal{"EmptyName", [](TStationsForm& form) { Retype(form.NameEdit(2), QString()); }, 2,
                "Station 3 has no name"}),
    [](const ::testing::TestParamInfo<Refusal>& named) { return named.param.Name; });

// ---- Where the dialog opens ----

TEST_F(StationsTest, DeviceMenuOpensTheDialog) {
  StartWithSetups();
  Save(ThreeStations());
  EXPECT_EQ(Form->StationsItem->text(), "Statio&ns...");
  EXPECT_EQ(Form->StationsItem->statusTip(), "Set up the stations of a line");
  // Queued before the trigger, since the dialog runs inside it and trigger() returns after it has
  // closed. The flag chooses between OK and closing without it.
  TModalAnswers::Queue(QStringLiteral("StationsForm"), true, [](QDialog& dialog) {
    auto& form = static_cast<TStationsForm&>(dialog);
    form.StationsTable->setCurrentCell(1, 0);
    form.RemoveBtnClick();
  });
  Form->StationsItem->trigger();
  const std::vector<StationConfig> saved = ReadBack();
  // Middle was removed from the three, so Right moves up to index 1.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1].Name, "Right");

  // Closed without OK: nothing changes.
  TModalAnswers::Queue(QStringLiteral("StationsForm"), false,
                       [](QDialog& dialog) { static_cast<TStationsForm&>(dialog).AddBtnClick(); });
  Form->StationsItem->trigger();
  EXPECT_EQ(ReadBack().size(), 2u);
}

TEST_F(StationsTest, LineWindowChangesItsStationsOnlyWhileStoppedAndRunsTheNewLine) {
  StartWithSetups();
  Save(ThreeStations());
  std::unique_ptr<TLineForm> line = MakeLineForm(SimulatedLine(2), nullptr);
  line->show();
  ASSERT_EQ(line->Tiles.size(), 2u);
  EXPECT_TRUE(line->StationsBtn->isVisible());
  EXPECT_TRUE(line->StationsBtn->isEnabled());

  QTest::mouseClick(line->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(line->Running());
  EXPECT_FALSE(line->StationsBtn->isEnabled());
  QTest::mouseClick(line->StopBtn, Qt::LeftButton);
  // Stop does not have to end the line at once; the event loop must run on until it reports that
  // it has stopped, and the Stations button comes back after that.
  ASSERT_TRUE(Until([&line] { return !line->Running(); }));
  EXPECT_TRUE(line->StationsBtn->isEnabled());

  // Cancelled: the same line, the same tiles.
  const TStationTile* first = line->Tiles[0];
  TModalAnswers::Queue(QStringLiteral("StationsForm"), false, [](QDialog& dialog) {
    Retype(static_cast<TStationsForm&>(dialog).NameEdit(0), "Front");
  });
  QTest::mouseClick(line->StationsBtn, Qt::LeftButton);
  ASSERT_EQ(line->Tiles.size(), 2u);
  EXPECT_EQ(line->Tiles[0], first);
  EXPECT_EQ(line->Tiles[0]->NameLabel->text(), "Left");

  // OK: Left renamed and moved behind Middle, which now programs Acme.
  TModalAnswers::Queue(QStringLiteral("StationsForm"), true, [](QDialog& dialog) {
    auto& form = static_cast<TStationsForm&>(dialog);
    Retype(form.NameEdit(0), "Front");
    form.SetupCombo(1)->setCurrentText(kAcme);
    form.RecipeCombo(1)->setCurrentText("Program then Test");
    // Down moves the current row, so Left's row is selected first. The order becomes Middle,
    // Front, Right, and this line of two takes the first two.
    form.StationsTable->setCurrentCell(0, 0);
    form.DownBtnClick();
  });
  QTest::mouseClick(line->StationsBtn, Qt::LeftButton);
  EXPECT_EQ(ReadBack()[1].Name, "Front");
  ASSERT_EQ(line->Tiles.size(), 2u);
  EXPECT_EQ(line->Tiles[0]->NameLabel->text(), "Middle");
  // The setup and recipe are the new ones, while the 700 ms that Middle had before is kept.
  EXPECT_EQ(
      line->Tiles[0]->RecipeLabel->text(),
      "Program then Test \u00B7 Acme USB Serial Port (VID=1A2B PID=0101) \u00B7 settle 700 ms");
  EXPECT_EQ(line->Tiles[1]->NameLabel->text(), "Front");
  // Asks the line itself, as the labels alone could change while the old plan went on running.
  EXPECT_EQ(line->Line()->Config(1).Name, "Front");

  // The new line runs its units under the new names.
  QTest::mouseClick(line->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(Until([&line] { return line->Line()->Units().size() >= 2; }));
  QTest::mouseClick(line->StopBtn, Qt::LeftButton);
  ASSERT_TRUE(Until([&line] { return !line->Running(); }));
  // A unit under the name Left would come from the line as it was before the dialog.
  for (const station::UnitResult& unit : line->Line()->Units())
    EXPECT_TRUE(unit.StationName == "Middle" || unit.StationName == "Front") << unit.StationName;
  EXPECT_TRUE(line->close());
}

TEST_F(StationsTest, ALineWindowOverUnreadableStationsRunsOnceTheDialogHasReplacedThem) {
  StartWithSetups();
  {
    QFile file(StationsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Stations]\nCount=1\n[Station1]\nNmae=Left\n");
  }
  std::unique_ptr<TLineForm> line = MakeLineForm(SimulatedLine(2), nullptr);
  line->show();
  EXPECT_TRUE(line->Tiles.empty());
  EXPECT_FALSE(line->StartBtn->isEnabled());
  EXPECT_THAT(line->StatusLabel->text().toStdString(),
              ::testing::StartsWith("The stations cannot be read: "));
  // With no tiles and Start off, this button is the way out of the state, so it must stay enabled
  // although the stations could not be read.
  ASSERT_TRUE(line->StationsBtn->isEnabled());

  TModalAnswers::Queue(QStringLiteral("StationsForm"), true, [](QDialog& dialog) {
    auto& form = static_cast<TStationsForm&>(dialog);
    form.AddBtnClick();
    Retype(form.NameEdit(0), "Left");
  });
  QTest::mouseClick(line->StationsBtn, Qt::LeftButton);
  // The dialog saved a single station and the line was asked for two, so the second tile comes
  // from the defaults.
  ASSERT_EQ(line->Tiles.size(), 2u);
  EXPECT_EQ(line->Tiles[0]->NameLabel->text(), "Left");
  // The tiles are made while the window is already open, and Qt does not show a child created then
  // by itself, so their visibility is checked on its own.
  EXPECT_TRUE(line->Tiles[0]->isVisible());
  EXPECT_TRUE(line->StartBtn->isEnabled());
  EXPECT_THAT(line->StatusLabel->text().toStdString(), ::testing::StartsWith("Start runs"));
  QTest::mouseClick(line->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(Until([&line] { return !line->Line()->Units().empty(); }));
  QTest::mouseClick(line->StopBtn, Qt::LeftButton);
  ASSERT_TRUE(Until([&line] { return !line->Running(); }));
  EXPECT_TRUE(line->close());
}

TEST_F(StationsTest, ALineWindowMadeForItsLineAloneHasNoStationsButton) {
  TLineForm line(QStringLiteral("no line"));
  line.show();
  // Checked after show(), because before it the button would count as not visible whatever the
  // window had decided.
  EXPECT_FALSE(line.StationsBtn->isVisible());
  EXPECT_FALSE(line.StationsBtn->isEnabled());
}

}  // namespace
}  // namespace vestra::test
