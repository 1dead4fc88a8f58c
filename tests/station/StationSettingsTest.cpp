// The stations as they are kept: their own settings, apart from the setups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <set>
#include <string>

#include "setups/SetupConfiguration.h"
#include "station/StationSettings.h"
#include "support/FakeSetupFields.h"
#include "support/SetupTest.h"

namespace vestra::station {
namespace {

// Points the saved station settings at a file in the test's own directory, so an empty path and
// StationsFile lead ReadStations to the same bytes. Tests can then prepare or inspect the store as
// plain text and read it back either way.
class StationSettingsTest : public test::SetupTest {
 protected:
  // StationsFile is set by its member initializer, and so before this body runs; the redirect
  // never sees an unset path.
  StationSettingsTest() { RedirectStationSettings(StationsFile); }
  // The redirect is not held by this object, so it would outlast the test. The empty string ends
  // it.
  ~StationSettingsTest() override { RedirectStationSettings(QString()); }

  // Replaces the whole file on each call, since WriteOnly truncates. The text goes in as raw
  // bytes, which lets a test write NULs or broken UTF-8. QFile closes when the helper returns, so
  // the text is on disk before the next read. A failed ASSERT leaves only this helper, not the
  // calling test.
  void WriteIni(const QByteArray& text) {
    QFile file(StationsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // Naming the path creates nothing: until a test writes, there is no stations file here.
  const QString StationsFile = Dir.filePath(QStringLiteral("stations.ini"));
};

TEST_F(StationSettingsTest, StationsComeBackAsTheyWereWritten) {
  std::vector<StationConfig> written{DefaultStation(0), DefaultStation(1)};
  // A comma in an INI value makes QSettings read a list unless the value is quoted, so this name
  // checks that it comes back as one string.
  written[0].Name = "Left, by the window";
  written[0].Setup = "Acme USB Serial Port (VID=1234 PID=5678)";
  written[1].Recipe = Recipe::ProgramThenTestModem;
  written[1].SettleMs = 750;
  written[1].Com2 = "/dev/serial/by-id/usb-x-if00-port0";
  QString error;
  // The empty path stands for the saved settings, here the redirected file.
  ASSERT_TRUE(WriteStations(QString(), written, error)) << error.toStdString();
  std::vector<StationConfig> read;
  ASSERT_TRUE(ReadStations(QString(), read, error)) << error.toStdString();
  // An ASSERT, because the loop below indexes both elements.
  ASSERT_EQ(read.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read[i].Name, written[i].Name);
    EXPECT_EQ(read[i].DevicePath, written[i].DevicePath);
    EXPECT_EQ(read[i].Com1, written[i].Com1);
    EXPECT_EQ(read[i].Com2, written[i].Com2);
    EXPECT_EQ(read[i].Setup, written[i].Setup);
    EXPECT_EQ(read[i].Recipe, written[i].Recipe);
    EXPECT_EQ(read[i].SettleMs, written[i].SettleMs);
  }
  // Every value a string, as the registry keeps them.
  QSettings raw(StationsFile, QSettings::IniFormat);
  // Sections count from 1 while the vector counts from 0, so written[1] is found under Station2.
  EXPECT_EQ(raw.value(QStringLiteral("Station2/Recipe")).toString(), "Program then Test Modem");
  EXPECT_EQ(raw.value(QStringLiteral("Station2/SettleMs")).toString(), "750");
  // Writing fewer stations leaves none of the old ones behind.
  ASSERT_TRUE(WriteStations(QString(), {written[1]}, error));
  // read still holds two stations from the first call; a size of 1 shows that reading replaces the
  // contents and does not append.
  ASSERT_TRUE(ReadStations(QString(), read, error));
  ASSERT_EQ(read.size(), 1u);
  // A leftover [Station2] beside Count=1 would make the next read fail, as the SectionBeyondCount
  // case below shows.
  EXPECT_FALSE(QSettings(StationsFile, QSettings::IniFormat).contains("Station2/Name"));
}

TEST_F(StationSettingsTest, ValuesLeftOutAreTheStationsDefaults) {
  // Count alone decides how many stations there are: [Station1] is absent, yet station 1 exists
  // with defaults throughout. The odd case in "test ONLY" shows that recipe names match in any
  // letter case, unlike keys.
  WriteIni("[Stations]\nCount=2\n[Station2]\nName=Right\nRecipe=test ONLY\n");
  std::vector<StationConfig> read;
  QString error;
  ASSERT_TRUE(ReadStations(QString(), read, error)) << error.toStdString();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Name, "Station 1");
  EXPECT_EQ(read[0].Recipe, Recipe::ProgramThenTest);
  EXPECT_EQ(read[0].SettleMs, kDefaultSettleMs);
  EXPECT_EQ(read[1].Name, "Right");
  EXPECT_EQ(read[1].Recipe, Recipe::TestOnly);
#ifdef _WIN32
  // Default nodes follow from the index i: device ZPSERI-i and ports COM(2i+1) and COM(2i+2). For
  // i = 1 that gives COM3 and COM4.
  EXPECT_EQ(read[1].DevicePath, "\\\\.\\ZPSERI-1");
  EXPECT_EQ(read[1].Com1, "\\\\.\\COM3");
  EXPECT_EQ(read[1].Com2, "\\\\.\\COM4");
  EXPECT_EQ(read[0].DevicePath, "\\\\.\\ZPSERI-0");
#else
  // The same rule counted from 0: ports ttyS(2i) and ttyS(2i+1), so i = 1 gives ttyS2 and ttyS3,
  // and no two default stations share a port.
  EXPECT_EQ(read[1].DevicePath, "/dev/zpseri1");
  EXPECT_EQ(read[1].Com1, "/dev/ttyS2");
  EXPECT_EQ(read[1].Com2, "/dev/ttyS3");
  EXPECT_EQ(read[0].DevicePath, "/dev/zpseri0");
#endif
}

// A file that is not exactly a stations file runs nothing: each is refused
// with its file and the line to look at, whether it is the saved settings or
// a file given for a run.
TEST_F(StationSettingsTest, DamagedAndMistypedFilesAreRefusedWithFileAndLine) {
  struct Case {
    const char* Name;
    // A QByteArray and not a C string, since the binary case holds NULs and needs its explicit
    // length of 8 to keep them.
    QByteArray Text;
    const char* Says;  // after "stations.ini"
  };
  const QByteArray twoStations = "[Stations]\nCount=2\n[Station1]\nName=Left\n[Station2]\n";
  const Case cases[] = {
      {"KeyInTheWrongCase", "[Stations]\nCount=1\n[Station1]\nrecipe=Test only\n",
       ":4: unknown key recipe in [Station1]"},
      {"CountInTheWrongCase", "[Stations]\ncount=2\n", ":2: unknown key count in [Stations]"},
      {"NoStationsSection", "[Station1]\nRecipe=Test only\n", ": no [Stations] section"},
      {"UnknownSection", "[Stations]\nCount=1\n[Station 1]\n", ":3: unknown section [Station 1]"},
      {"SectionBeyondCount", "[Stations]\nCount=1\n[Station2]\nName=B\n",
       ":3: [Station2] but Count=1"},
      {"SectionTwice", "[Stations]\nCount=1\n[Station1]\n[Stations]\n",
       ":4: [Stations] again (first on line 1)"},
      {"KeyTwice", "[Stations]\nCount=1\n[Station1]\nName=A\nName=B\n",
       ":5: Name again (first on line 4)"},
      {"KeyOutsideASection", "Count=1\n[Stations]\n", ":1: Count is outside any section"},
      {"NotAKeyLine", "[Stations]\nCount=1\nProgram then Test\n",
       ":3: neither a [section] nor a key=value line"},
      {"HugeCount", "[Stations]\nCount=2000000000\n",
       ":2: Stations/Count: \"2000000000\" is no number of stations from 1 to 64"},
      {"CountZero", "[Stations]\nCount=0\n", ":2: Stations/Count: \"0\" is no number"},
      {"CountNotANumber", "[Stations]\nCount=many\n", ":2: Stations/Count"},
      {"NoCount", "[Stations]\n[Station1]\n", ":1: [Stations] has no Count"},
      {"UnknownRecipe", "[Stations]\nCount=1\n[Station1]\nRecipe=Program twice\n",
       ":4: Station1/Recipe: unknown recipe"},
      {"SettleNotANumber", "[Stations]\nCount=1\n[Station1]\nSettleMs=half a second\n",
       ":4: Station1/SettleMs"},
      {"SettleTooShort", "[Stations]\nCount=1\n[Station1]\nSettleMs=50\n",
       ":4: Station1/SettleMs: \"50\" is no settle time in ms (100 to 10000)"},
      {"SettleTooLong", "[Stations]\nCount=1\n[Station1]\nSettleMs=10001\n",
       ":4: Station1/SettleMs"},
      {"AlertAfterNegative", "[Stations]\nCount=1\n[Station1]\nAlertAfter=-1\n",
       ":4: Station1/AlertAfter"},
      {"DuplicateName", twoStations + "Name=left\n",
       ":6: Station2/Name: stations 1 and 2 are both named \"left\""},
      {"NameWithANewline", "[Stations]\nCount=1\n[Station1]\nName=A\\nB\n",
       ":4: Station1/Name: the name of station 1 holds a control character"},
      {"EmptyName", "[Stations]\nCount=1\n[Station1]\nName=\n",
       ":4: Station1/Name: station 1 has no name"},
      {"NameWithAnEscape", "[Stations]\nCount=1\n[Station1]\nName=A\x1b[2JB\n",
       ":4: Station1/Name: the name of station 1 holds a control character"},
      {"NameTooLong", "[Stations]\nCount=1\n[Station1]\nName=" + QByteArray(10000, 'x') + "\n",
       ":4: Station1/Name: the name of station 1 is longer than 64 characters"},
      {"SharedDevice", twoStations + "Device=/dev/zpseri0\n",
       ":6: Station2/Device: Left and Station 2 both use /dev/zpseri0 (Left as its device, Station "
       "2 as its device)"},
      {"SharedPort", twoStations + "Com2=/dev/ttyS0\n",
       ":6: Station2/Com2: Left and Station 2 both use /dev/ttyS0 (Left as its PC port 1, Station "
       "2 as its PC port 2)"},
      {"OnePortTwice", "[Stations]\nCount=1\n[Station1]\nCom1=/dev/ttyUSB0\nCom2=/dev/ttyUSB0\n",
       ":5: Station1/Com2: Station 1 uses /dev/ttyUSB0 as its PC port 1 and as its PC port 2"},
      {"BinaryFile",
       QByteArray("\x7f"
                  "ELF\x02\x01\x00\x00",
                  8),
       ": not a text file"},
      {"NotUtf8", "[Stations]\nCount=1\n[Station1]\nName=\xff\xfe\n", ": not UTF-8 text"},
  };
#ifdef _WIN32
  // The default nodes are Windows names there.
  const std::set<std::string> posixNodes{"SharedDevice", "SharedPort"};
#endif
  for (const Case& c : cases) {
#ifdef _WIN32
    // These two cases rely on station 1 having /dev/zpseri0 and /dev/ttyS0 by default, so on
    // Windows there would be no clash to refuse.
    if (posixNodes.count(c.Name)) continue;
#endif
    WriteIni(c.Text);
    // The same bytes are read as the saved settings and as a named file; both must give the same
    // message.
    for (const QString& file : {QString(), StationsFile}) {
      std::vector<StationConfig> read;
      QString error;
      EXPECT_FALSE(ReadStations(file, read, error)) << c.Name;
      // Says is joined directly to the file name, so the line number has to follow it with nothing
      // between.
      EXPECT_THAT(error.toStdString(), ::testing::HasSubstr(std::string("stations.ini") + c.Says))
          << c.Name;
      // A refused file must hand over no stations, not even those that came before the faulty
      // line.
      EXPECT_TRUE(read.empty()) << c.Name;
    }
  }
  std::vector<StationConfig> read;
  QString error;
  // A named file that does not exist is an error, while saved settings that do not exist count as
  // no stations, as the next test shows.
  EXPECT_FALSE(ReadStations(Dir.filePath(QStringLiteral("missing.ini")), read, error));
  EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("cannot be read"));
}

TEST_F(StationSettingsTest, NothingSavedIsNoStationsButAFileMustHaveSome) {
  // Starts with one station so that the empty result below proves the vector was cleared.
  std::vector<StationConfig> read{DefaultStation(0)};
  QString error;
  ASSERT_TRUE(ReadStations(QString(), read, error)) << error.toStdString();
  EXPECT_TRUE(read.empty());
  WriteIni("; nothing here yet\n");
  ASSERT_TRUE(ReadStations(QString(), read, error)) << error.toStdString();
  EXPECT_TRUE(read.empty());
  // The same comment-only file that was accepted as saved settings is refused when given by name.
  EXPECT_FALSE(ReadStations(StationsFile, read, error));
  EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("no [Stations] section"));
  // Saving none leaves the saved settings empty, not a line of zero.
  ASSERT_TRUE(WriteStations(QString(), {}, error));
  // A stored Count=0 would be refused here, so this read succeeds only if no count was written.
  ASSERT_TRUE(ReadStations(QString(), read, error)) << error.toStdString();
  EXPECT_TRUE(read.empty());
}

TEST_F(StationSettingsTest, SetupsNamedMustBeInTheStoreWhenAskedFor) {
  SaveConfiguration(test::TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"),
                    TPlainSetup());
  WriteIni(
      "[Stations]\nCount=2\n[Station1]\nSetup=ACME USB Serial Port (VID=1234 PID=5678)\n"
      "[Station2]\nSetup=Gone Cable (VID=0000 PID=0000)\n");
  std::vector<StationConfig> read;
  QString error;
  EXPECT_TRUE(ReadStations(StationsFile, read, error)) << "a run looks setups up itself";
  // Only SetupCheck::InStore looks the names up; the call above leaves the argument out and
  // accepts the same file.
  EXPECT_FALSE(ReadStations(StationsFile, read, error, SetupCheck::InStore));
  EXPECT_THAT(error.toStdString(),
              ::testing::HasSubstr("stations.ini:6: Station2/Setup: Station 2: setup \"Gone Cable "
                                   "(VID=0000 PID=0000)\" is not in the setup store"));
}

// Which stations a run has: the saved ones, the first N of them on a
// simulated line of N and defaults after them, or the single bench.
TEST_F(StationSettingsTest, APlanTakesTheSavedStationsTheFirstNOrTheSingleBench) {
  SaveConfiguration(test::TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"),
                    TPlainSetup());
  LineRequest request;
  request.SingleBench.DevicePath = "/dev/bench-device";
  LinePlan plan;
  QString error;
  // With no stations saved, the plan is the single bench. The test gives it no setup, and it ends
  // up with the only one in the store.
  ASSERT_TRUE(PlanLine(request, plan, error)) << error.toStdString();
  ASSERT_EQ(plan.Stations.size(), 1u);
  EXPECT_EQ(plan.Stations[0].DevicePath, "/dev/bench-device");
  EXPECT_EQ(plan.Stations[0].Setup, "Acme USB Serial Port (VID=1234 PID=5678)");

  std::vector<StationConfig> saved{DefaultStation(0), DefaultStation(1), DefaultStation(2)};
  saved[0].Name = "Station 2";  // a default's name, taken
  saved[1].Name = "Right";
  saved[1].Recipe = Recipe::TestOnly;
  saved[2].Name = "Third";
  saved[2].Setup = "Gone Cable (VID=0000 PID=0000)";
  ASSERT_TRUE(WriteStations(QString(), saved, error));
  // One more than the three saved, so index 3 is filled with the default Station 4.
  request.Simulated = 4;
  // An unknown setup does not fail the whole plan. It is reported in Why at that station's index,
  // and the entries of the other stations stay empty.
  ASSERT_TRUE(PlanLine(request, plan, error)) << error.toStdString();
  ASSERT_EQ(plan.Stations.size(), 4u);
  EXPECT_EQ(plan.Stations[0].Name, "Station 2");
  EXPECT_EQ(plan.Stations[1].Recipe, Recipe::TestOnly);
  EXPECT_EQ(plan.Stations[3].Name, "Station 4");
  EXPECT_TRUE(plan.Why[0].isEmpty() && plan.Why[1].isEmpty() && plan.Why[3].isEmpty());
  EXPECT_THAT(plan.Why[2].toStdString(), ::testing::HasSubstr("unknown setup"));
  StationFault fault;
  // The mix of saved and default stations must still be valid as a set. The store check is off
  // because the third station's setup is known to be missing.
  EXPECT_TRUE(CheckStations(plan.Stations, SetupCheck::None, fault)) << fault.Text.toStdString();

  request.Simulated = 2;
  ASSERT_TRUE(PlanLine(request, plan, error));
  ASSERT_EQ(plan.Stations.size(), 2u);
  EXPECT_EQ(plan.Stations[1].Name, "Right");
}

// The setup store takes every subkey of its key for a setup: the stations
// live beside it, never under it.
TEST_F(StationSettingsTest, SavedStationsAreNeverUnderTheSetupsKey) {
  // Both redirects are lifted just long enough to ask for the real locations; nothing is read or
  // written there.
  RedirectStationSettings(QString());
  TSetupStore::RedirectTo(QString());
  const QString stations = StationSettingsLocation();
  const QString setups = TSetupStore().Location();
  RedirectStationSettings(StationsFile);
  TSetupStore::RedirectTo(StoreFile);
  EXPECT_NE(stations, setups);
  // The separator is added before comparing so that a sibling whose name merely begins with the
  // setups' name does not count as under it. Both kinds are tried, since registry paths use
  // backslashes.
  EXPECT_FALSE(stations.startsWith(setups + u'/') || stations.startsWith(setups + u'\\'))
      << stations.toStdString() << " under " << setups.toStdString();
  EXPECT_TRUE(stations.contains(QStringLiteral("VESTRA Stations"))) << stations.toStdString();
}

TEST_F(StationSettingsTest, ProductsComeFromTheSetupStore) {
  TPlainSetup advanced;
  // A recognisable value, checked below to show that the fields were loaded from the stored setup.
  advanced.SetOptionsWord(0x000A);
  SaveConfiguration(test::TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"), advanced);
  std::vector<StationConfig> stations{DefaultStation(0), DefaultStation(1), DefaultStation(2)};
  stations[1].Setup = "acme usb serial port (vid=1234 pid=5678)";  // any letter case
  stations[2].Recipe = Recipe::TestOnly;
  stations[2].Setup = "Gone Cable (VID=0000 PID=0000)";  // Test only programs nothing
  QString error;
  // Fills the stations in place. It succeeds although the third names a setup that is not stored,
  // because its recipe never needs one.
  ASSERT_TRUE(LoadSetups(stations, error)) << error.toStdString();
  for (std::size_t i = 0; i < 2; ++i) {
    // The name is replaced by the store's own spelling, both for the station that gave it in lower
    // case and for the one where the test named none.
    EXPECT_EQ(stations[i].Setup, "Acme USB Serial Port (VID=1234 PID=5678)");
    EXPECT_EQ(stations[i].SetupFields.ManufacturerId, "AC");
    EXPECT_EQ(stations[i].SetupFields.ProductId, "5678");
    EXPECT_EQ(stations[i].SetupFields.Options, 0x000A);
  }
  std::vector<StationConfig> unknown{DefaultStation(0)};
  // The same missing name as above, now with the default recipe, which programs and therefore
  // needs the setup.
  unknown[0].Setup = "Gone Cable (VID=0000 PID=0000)";
  EXPECT_FALSE(LoadSetups(unknown, error));
  EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("unknown setup"));
}

}  // namespace
}  // namespace vestra::station
