// The stations as they are kept: their own settings, apart from the setups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "setups/SetupConfiguration.h"
#include "station/StationSettings.h"
#include "support/FakeSetupFields.h"
#include "support/SetupTest.h"

namespace vestra::station {
namespace {

class StationSettingsTest : public test::SetupTest {
 protected:
  StationSettingsTest() { RedirectStationSettings(StationsFile); }
  ~StationSettingsTest() override { RedirectStationSettings(QString()); }

  void WriteIni(const QByteArray& text) {
    QFile file(StationsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  const QString StationsFile = Dir.filePath(QStringLiteral("stations.ini"));
};

TEST_F(StationSettingsTest, StationsComeBackAsTheyWereWritten) {
  std::vector<StationConfig> written{DefaultStation(0), DefaultStation(1)};
  written[0].Name = "Left, by the window";
  written[0].Setup = "Acme USB Serial Port (VID=1234 PID=5678)";
  written[1].Steps = Recipe::ProgramThenTestModem;
  written[1].SettleMs = 750;
  written[1].Com2 = "/dev/serial/by-id/usb-x-if00-port0";
  QString error;
  ASSERT_TRUE(WriteStations(QString(), written, error)) << error.toStdString();
  std::vector<StationConfig> read;
  ASSERT_TRUE(ReadStations(QString(), read, error)) << error.toStdString();
  ASSERT_EQ(read.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read[i].Name, written[i].Name);
    EXPECT_EQ(read[i].DevicePath, written[i].DevicePath);
    EXPECT_EQ(read[i].Com1, written[i].Com1);
    EXPECT_EQ(read[i].Com2, written[i].Com2);
    EXPECT_EQ(read[i].Setup, written[i].Setup);
    EXPECT_EQ(read[i].Steps, written[i].Steps);
    EXPECT_EQ(read[i].SettleMs, written[i].SettleMs);
  }
  // Every value a string, as the registry keeps them.
  QSettings raw(StationsFile, QSettings::IniFormat);
  EXPECT_EQ(raw.value(QStringLiteral("Station2/Recipe")).toString(), "Program then Test Modem");
  EXPECT_EQ(raw.value(QStringLiteral("Station2/SettleMs")).toString(), "750");
  // Writing fewer stations leaves none of the old ones behind.
  ASSERT_TRUE(WriteStations(QString(), {written[1]}, error));
  ASSERT_TRUE(ReadStations(QString(), read, error));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(QSettings(StationsFile, QSettings::IniFormat).contains("Station2/Name"));
}

TEST_F(StationSettingsTest, ValuesLeftOutAreTheStationsDefaults) {
  WriteIni("[Stations]\nCount=2\n[Station2]\nName=Right\nRecipe=test ONLY\n");
  std::vector<StationConfig> read;
  QString error;
  ASSERT_TRUE(ReadStations(QString(), read, error)) << error.toStdString();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Name, "Station 1");
  EXPECT_EQ(read[0].Steps, Recipe::ProgramThenTest);
  EXPECT_EQ(read[0].SettleMs, kDefaultSettleMs);
  EXPECT_EQ(read[1].Name, "Right");
  EXPECT_EQ(read[1].Steps, Recipe::TestOnly);
#ifdef _WIN32
  EXPECT_EQ(read[1].DevicePath, "\\\\.\\ZPSERI-1");
  EXPECT_EQ(read[1].Com1, "\\\\.\\COM3");
  EXPECT_EQ(read[1].Com2, "\\\\.\\COM4");
  EXPECT_EQ(read[0].DevicePath, "\\\\.\\ZPSERI-0");
#else
  EXPECT_EQ(read[1].DevicePath, "/dev/zpseri1");
  EXPECT_EQ(read[1].Com1, "/dev/ttyS2");
  EXPECT_EQ(read[1].Com2, "/dev/ttyS3");
  EXPECT_EQ(read[0].DevicePath, "/dev/zpseri0");
#endif
}

TEST_F(StationSettingsTest, ValuesThatCannotBeTakenAreRefusedWithWhereAndWhy) {
  struct Case {
    const char* Text;
    const char* Says;
  };
  const Case cases[] = {
      {"[Stations]\nCount=1\n[Station1]\nRecipe=Program twice\n", "Station1/Recipe"},
      {"[Stations]\nCount=1\n[Station1]\nSettleMs=half a second\n", "Station1/SettleMs"},
      {"[Stations]\nCount=1\n[Station1]\nSettleMs=60001\n", "Station1/SettleMs"},
      {"[Stations]\nCount=many\n", "Stations/Count"},
  };
  for (const Case& c : cases) {
    WriteIni(c.Text);
    std::vector<StationConfig> read;
    QString error;
    EXPECT_FALSE(ReadStations(QString(), read, error)) << c.Text;
    EXPECT_THAT(error.toStdString(), ::testing::HasSubstr(c.Says));
    EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("stations.ini"));
  }
  std::vector<StationConfig> read;
  QString error;
  EXPECT_FALSE(ReadStations(Dir.filePath(QStringLiteral("missing.ini")), read, error));
  EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("cannot be read"));
}

// The setup store takes every subkey of its key for a setup: the stations
// live beside it, never under it.
TEST_F(StationSettingsTest, SavedStationsAreNeverUnderTheSetupsKey) {
  RedirectStationSettings(QString());
  TSetupStore::RedirectTo(QString());
  const QString stations = StationSettingsLocation();
  const QString setups = TSetupStore().Location();
  RedirectStationSettings(StationsFile);
  TSetupStore::RedirectTo(StoreFile);
  EXPECT_NE(stations, setups);
  EXPECT_FALSE(stations.startsWith(setups + u'/') || stations.startsWith(setups + u'\\'))
      << stations.toStdString() << " under " << setups.toStdString();
  EXPECT_TRUE(stations.contains(QStringLiteral("VESTRA Stations"))) << stations.toStdString();
}

TEST_F(StationSettingsTest, ProductsComeFromTheSetupStore) {
  TPlainSetup advanced;
  advanced.SetOptionsWord(0x000A);
  SaveConfiguration(test::TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"), advanced);
  std::vector<StationConfig> stations{DefaultStation(0), DefaultStation(1), DefaultStation(2)};
  stations[1].Setup = "acme usb serial port (vid=1234 pid=5678)";  // any letter case
  stations[2].Steps = Recipe::TestOnly;
  stations[2].Setup = "Gone Cable (VID=0000 PID=0000)";  // Test only programs nothing
  QString error;
  ASSERT_TRUE(LoadProducts(stations, error)) << error.toStdString();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(stations[i].Setup, "Acme USB Serial Port (VID=1234 PID=5678)");
    EXPECT_EQ(stations[i].Product.ManufacturerId, "AC");
    EXPECT_EQ(stations[i].Product.ProductId, "5678");
    EXPECT_EQ(stations[i].Product.Options, 0x000A);
  }
  std::vector<StationConfig> unknown{DefaultStation(0)};
  unknown[0].Setup = "Gone Cable (VID=0000 PID=0000)";
  EXPECT_FALSE(LoadProducts(unknown, error));
  EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("unknown setup"));
}

}  // namespace
}  // namespace vestra::station
