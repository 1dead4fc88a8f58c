// The production record from the shell: every command recorded, history as
// text, JSON and CSV, and record addresses refused.
#include <gmock/gmock.h>

#include "cli/CliTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- The production record ----

TEST_F(CliTest, EveryCommandIsRecordedAndHistoryShowsItAsTextJsonAndCsv) {
  SaveAcme();
  const Result program = Cli({"--simulate", "--virtual-clock", "program"});
  ASSERT_EQ(program.Code, 0) << program.Err.toStdString();
  const QString serial = program.Out.trimmed().section(u' ', -1);
  ASSERT_EQ(Cli({"--simulate=modem", "--virtual-clock", "test"}).Code, 1);

  const QJsonObject all = ParseJson(Cli({"--json", "history"}));
  const QJsonArray entries = all["entries"].toArray();
  ASSERT_EQ(entries.size(), 2);
  // Newest first: the failed Test, then the Program with its images.
  EXPECT_EQ(entries[0]["command"].toString(), "Test");
  EXPECT_EQ(entries[0]["verdict"].toString(), "FAIL");
  EXPECT_EQ(entries[0]["message"].toString(), "DEVICE FAILED");
  EXPECT_THAT(entries[0]["groups"].toString().toStdString(), HasSubstr("RI Test=FAIL"));
  EXPECT_EQ(entries[1]["command"].toString(), "Program");
  EXPECT_EQ(entries[1]["serial"].toString(), serial);
  EXPECT_EQ(entries[1]["setup"].toString(), "Acme USB Serial Port (VID=1234 PID=5678)");
  EXPECT_EQ(entries[1]["vendorId"].toString(), "1234");
  EXPECT_EQ(entries[1]["imageWritten"].toString().size(), 256);
  EXPECT_EQ(entries[1]["imageBeforeState"].toString(), "read");

  const QJsonArray passed =
      ParseJson(Cli({"--json", "history", "--verdict", "pass"}))["entries"].toArray();
  ASSERT_EQ(passed.size(), 1);
  EXPECT_EQ(passed[0]["serial"].toString(), serial);
  EXPECT_EQ(Cli({"history", "--serial", "NOSUCH00"}).Out, "");
  const QStringList lines = Cli({"history"}).Out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_THAT(lines[1].toStdString(), HasSubstr("Program     " + serial.toStdString() + "  PASS"));

  // CSV's own line ends, on every system: the bytes, not the text.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VESTRA_RECORD"), RecordFile());
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VESTRA_CLI_PATH), {"history", "--csv"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0);
  const QByteArray csv = process.readAllStandardOutput();
  EXPECT_FALSE(csv.contains("\r\r")) << csv.toStdString();
  const QStringList rows = QString::fromUtf8(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], CsvHeader());
  EXPECT_THAT(rows[2].toStdString(), HasSubstr("," + serial.toStdString() + ",1234,5678,"));
}

// A Program whose result never reached the record shows as its reservation.
TEST_F(CliTest, HistoryShowsAReservationWithoutAResult) {
  {
    TRecord record(Location(RecordFile()));
    std::string reason;
    ASSERT_EQ(record.ReserveSerial(Claim("AC0000XY", 0x1234, 0x5678), reason),
              TCommandRecord::Reservation::Reserved)
        << reason;
  }
  const Result text = Cli({"history", "--verdict", "reserved"});
  EXPECT_EQ(text.Code, 0) << text.Err.toStdString();
  EXPECT_THAT(
      text.Out.toStdString(),
      HasSubstr("Program     AC0000XY  RESERVED  Acme (AC 1234:5678)  reserved, no result\n"));
  const QJsonArray entries = ParseJson(Cli({"--json", "history"}))["entries"].toArray();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0]["verdict"], QJsonValue("RESERVED"));
  EXPECT_EQ(entries[0]["operator"].toString().isEmpty(), false);
  EXPECT_EQ(Cli({"history", "--verdict", "pass"}).Out, "");
}

// A station's entries: history lists one station's or one unit's, with both
// in the JSON and the CSV.
TEST_F(CliTest, HistoryFiltersByStationAndUnit) {
  {
    TRecord record(Location(RecordFile()));
    std::string reason;
    for (const auto& [station, unit, serial] :
         {std::tuple{"Station 1", "u-1", "AC000001"}, std::tuple{"Station 2", "u-2", "AC000002"},
          std::tuple{"", "", "AC000003"}}) {
      RecordEntry test = Claim(serial, 0x1234, 0x5678);
      test.Command = CommandKind::Test;
      test.Station = station;
      test.UnitId = unit;
      test.Passed = true;
      ASSERT_TRUE(record.Add(test, reason)) << reason;
    }
  }
  const Result byStation = Cli({"history", "--station", "Station 2"});
  EXPECT_EQ(byStation.Code, 0) << byStation.Err.toStdString();
  EXPECT_EQ(byStation.Out.count(u'\n'), 1);
  EXPECT_THAT(byStation.Out.toStdString(), HasSubstr("/Station 2  Test        AC000002  PASS"));
  const QJsonArray entries =
      ParseJson(Cli({"--json", "history", "--unit", "u-1"}))["entries"].toArray();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0]["station"], QJsonValue("Station 1"));
  EXPECT_EQ(entries[0]["unit"], QJsonValue("u-1"));
  // CR LF ends a CSV line; on Windows Lines() has made it LF already.
  QStringList csv = Cli({"history", "--csv"}).Out.split(u'\n');
  for (QString& line : csv)
    if (line.endsWith(u'\r')) line.chop(1);
  ASSERT_GE(csv.size(), 4);
  EXPECT_TRUE(csv[0].endsWith(",station,unit"));
  EXPECT_TRUE(csv[3].endsWith(",Station 1,u-1")) << csv[3].toStdString();
  EXPECT_TRUE(csv[1].endsWith(",,")) << csv[1].toStdString();
}

// A Manufacturer ID above 0x7F (the window's mask takes it) reaches the
// record as the device holds it, Latin-1, so history finds the unit again.
TEST_F(CliTest, ALatin1ManufacturerIdIsFoundAgainByItsSerial) {
  TPlainSetup advanced;
  advanced.SetPnP(true);
  SaveConfiguration(TFakeFields("M\u00fcller", "\u00c4C", "1234", "5678", "Cable"), advanced);
  const Result program = Cli({"--simulate", "--virtual-clock", "program"});
  ASSERT_EQ(program.Code, 0) << program.Err.toStdString();
  const QString serial = program.Out.trimmed().section(u' ', -1);
  ASSERT_TRUE(serial.startsWith(QStringLiteral("\u00c4C"))) << serial.toStdString();

  const Result found = Cli({"history", "--serial", serial});
  EXPECT_EQ(found.Code, 0) << found.Err.toStdString();
  EXPECT_THAT(found.Out.toStdString(), HasSubstr("Program     " + serial.toStdString() + "  PASS"));
  const QJsonObject json = ParseJson(Cli({"--json", "history", "--serial", serial}));
  ASSERT_EQ(json["entries"].toArray().size(), 1);
  EXPECT_EQ(json["entries"][0]["serial"].toString(), serial);
  QProcess csv;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VESTRA_RECORD"), RecordFile());
  csv.setProcessEnvironment(environment);
  csv.start(QStringLiteral(VESTRA_CLI_PATH), {"history", "--csv"});
  ASSERT_TRUE(csv.waitForFinished(60000));
  EXPECT_THAT(QString::fromUtf8(csv.readAllStandardOutput()).toStdString(),
              HasSubstr("," + serial.toStdString() + ",1234,5678,"));
}

#ifndef Q_OS_WIN
// A device as the record: Program refuses with what it is, nothing waits.
TEST_F(CliTest, ADeviceAsTheRecordIsRefusedWithWhatItIs) {
  SaveAcme();
  const Result result = Cli({"--record=/dev/null", "--simulate", "--virtual-clock", "program"});
  EXPECT_EQ(result.Code, 5);
  EXPECT_THAT(result.Err.toStdString(),
              HasSubstr("the production record /dev/null cannot be written (it is a device, not "
                        "a file)"));
}
#endif

// A mistyped PostgreSQL address is no file name: the bench must not reserve
// serials in a private file of its own, and no message shows the password.
TEST_F(CliTest, AMistypedRecordAddressIsAUsageErrorThatShowsNoPassword) {
  SaveAcme();
  for (const char* address :
       {"--record=postgresql:/line:s3cret@db/rec", "--record=postgres:line:s3cret@db/rec"}) {
    for (bool json : {false, true}) {
      QStringList arguments = {address, "--simulate", "--virtual-clock", "program"};
      if (json) arguments << "--json";
      const Result result = Cli(arguments);
      EXPECT_EQ(result.Code, 2) << address;
      EXPECT_THAT(result.Err.toStdString(), HasSubstr("is not a PostgreSQL address")) << address;
      EXPECT_THAT((result.Out + result.Err).toStdString(), Not(HasSubstr("s3cret"))) << address;
      EXPECT_THAT(result.Out.toStdString(), Not(HasSubstr("PROGRAM DEVICE")));
    }
  }
  EXPECT_FALSE(QDir::current().exists(QStringLiteral("postgresql:")));
  EXPECT_FALSE(QDir::current().exists(QStringLiteral("postgres:line:s3cret@db")));
}

// A Program the record refused recorded nothing, and its JSON says so.
TEST_F(CliTest, ARefusedProgramIsNotRecordedInItsJson) {
  SaveAcme();
  const QString notRecord = WriteFile(QStringLiteral("notes.sqlite"), "not a record\n");
  const Result result =
      Cli({"--json", "--record=" + notRecord, "--simulate", "--virtual-clock", "program"});
  EXPECT_EQ(result.Code, 5);
  const QJsonObject object = ParseJson(result);
  EXPECT_EQ(object["recorded"], QJsonValue(false));
  EXPECT_THAT(object["errors"][0].toString().toStdString(),
              HasSubstr("The device was not programmed"));
}

}  // namespace
}  // namespace vestra::test
