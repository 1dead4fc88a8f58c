// vestra-cli station: the simulated line run unit by unit, its JSON and text
// lines, retests, the stations it takes, a station that calls for help.
#include <gmock/gmock.h>

#include "cli/CliTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- The station command ----

TEST_F(CliTest, StationRunsTheSimulatedLineOneJsonObjectPerUnitAndRecordsEveryStep) {
  SaveAcme();
  const Result run =
      Cli({"--json", "--simulate=line:3:0", "--virtual-clock", "station", "--units=6"});
  ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
  const QList<QJsonObject> objects = JsonLines(run);
  ASSERT_EQ(objects.size(), 7);
  QSet<QString> serials, unitIds, stations;
  for (int i = 0; i < 6; ++i) {
    const QJsonObject& unit = objects[i];
    for (const char* key : {"station", "unit", "serial", "serialBefore", "verdict", "step", "group",
                            "message", "seconds"})
      EXPECT_TRUE(unit.contains(QLatin1String(key))) << key;
    EXPECT_EQ(unit["verdict"].toString(), "PASS");
    EXPECT_TRUE(unit["serialBefore"].isNull());  // every unit came in erased
    EXPECT_TRUE(unit["step"].isNull());
    EXPECT_GT(unit["seconds"].toDouble(), 1.0);  // Program and Test, on the bench's clock
    serials.insert(unit["serial"].toString());
    unitIds.insert(unit["unit"].toString());
    stations.insert(unit["station"].toString());
  }
  EXPECT_EQ(serials.size(), 6);
  EXPECT_EQ(unitIds.size(), 6);
  EXPECT_EQ(stations, (QSet<QString>{"Station 1", "Station 2", "Station 3"}));
  const QJsonObject summary = objects[6]["summary"].toObject();
  EXPECT_EQ(objects[6]["command"].toString(), "station");
  EXPECT_EQ(objects[6]["exitCode"].toInt(), 0);
  EXPECT_EQ(summary["units"].toInt(), 6);
  EXPECT_EQ(summary["passed"].toInt(), 6);
  EXPECT_EQ(summary["failed"].toInt(), 0);
  EXPECT_EQ(summary["firstPassYield"].toDouble(), 100);
  EXPECT_GT(summary["unitsPerHour"].toDouble(), 0);

  // Each unit's Program and Test, recorded under its unit id by the station
  // that ran them.
  const QJsonArray entries = ParseJson(Cli({"--json", "history"}))["entries"].toArray();
  ASSERT_EQ(entries.size(), 12);
  QMap<QString, QStringList> byUnit;
  for (const QJsonValue& entry : entries) {
    EXPECT_EQ(entry["verdict"].toString(), "PASS");
    byUnit[entry["unit"].toString()].append(entry["command"].toString() + " " +
                                            entry["serial"].toString() + " " +
                                            entry["station"].toString());
  }
  for (int i = 0; i < 6; ++i) {
    const QJsonObject& unit = objects[i];
    QStringList recorded = byUnit.value(unit["unit"].toString());
    recorded.sort();
    const QString where = unit["serial"].toString() + " " + unit["station"].toString();
    EXPECT_EQ(recorded, (QStringList{"Program " + where, "Test " + where}))
        << unit["unit"].toString().toStdString();
  }
}

// Every failed unit is put back once: a retest carries the serial its run
// before was given, and fails as that run did unless it had only dropped out
// (a bad contact, which failed its first test group).
TEST_F(CliTest, StationRetestsCarryTheSerialBeforeAndOnlyABadContactPassesThen) {
  SaveAcme();
  // So many faults call for help now and then: the stations go on after 5 s.
  const Result run = Cli({"--json", "--simulate=line:3:60:100", "--virtual-clock", "station",
                          "--units=40", "--resume-after=5"});
  ASSERT_EQ(run.Code, 1) << run.Err.toStdString();
  const QList<QJsonObject> objects = UnitObjects(run);
  ASSERT_EQ(objects.size(), 40);
  QMap<QString, QJsonObject> failedBySerial;
  QSet<QString> retested;
  int retests = 0, cured = 0, failedAgain = 0;
  for (const QJsonObject& unit : objects) {
    const QString serial = unit["serial"].toString();
    if (!unit["serialBefore"].isNull()) {
      const QString before = unit["serialBefore"].toString();
      ++retests;
      ASSERT_TRUE(failedBySerial.contains(before)) << before.toStdString();
      EXPECT_FALSE(retested.contains(before)) << "put back twice: " << before.toStdString();
      retested.insert(before);
      const QJsonObject first = failedBySerial.value(before);
      if (first["group"].toString() == "CTS Test") {
        EXPECT_EQ(unit["verdict"].toString(), "PASS") << serial.toStdString();
        ++cured;
      } else {
        EXPECT_EQ(unit["verdict"].toString(), "FAIL") << serial.toStdString();
        EXPECT_EQ(unit["step"], first["step"]) << serial.toStdString();
        EXPECT_EQ(unit["group"], first["group"]) << serial.toStdString();
        ++failedAgain;
      }
      EXPECT_NE(serial, before);
    }
    if (unit["verdict"].toString() == "FAIL") failedBySerial.insert(serial, unit);
  }
  // Retests follow their failures at once, so only the last few may miss theirs.
  EXPECT_GE(retests, 10);
  EXPECT_GT(cured, 0);
  EXPECT_GT(failedAgain, 0);
  // The record keeps the serial before with the retest's Program.
  const QJsonArray entries = ParseJson(Cli({"--json", "history"}))["entries"].toArray();
  int programsWithBefore = 0;
  for (const QJsonValue& entry : entries) {
    if (entry["command"].toString() != "Program" || !entry.toObject().contains("serialBefore"))
      continue;
    ++programsWithBefore;
    EXPECT_TRUE(failedBySerial.contains(entry["serialBefore"].toString()));
  }
  EXPECT_EQ(programsWithBefore, retests);
}

// The report of a line run with faults and retests agrees with the line's
// own unit objects: runs, units linked by the serial before, both yields,
// the failures ranked, each station.

TEST_F(CliTest, StationPrintsALinePerUnitWithItsFailingStepAndASummary) {
  SaveAcme();
  const Result run = Cli({"--simulate=line:2:100", "--virtual-clock", "station", "--units=4"});
  EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
  const QStringList lines = run.Out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5);
  const QRegularExpression unitLine(
      QStringLiteral(R"(^Station [12] +AC[0-9A-Z]{6} FAIL (Program|Test) +\d+\.\d\d s  .+$)"));
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(unitLine.match(lines[i]).hasMatch()) << lines[i].toStdString();
  EXPECT_TRUE(lines[4].startsWith("units 4, passed 0, failed 4, first-pass yield 0.0%, "))
      << lines[4].toStdString();
  EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" units per hour")));
}

// The stations come from --stations, else from the saved ones (here the file
// VESTRA_STATIONS names, as every run of these tests has it).
TEST_F(CliTest, StationTakesItsStationsFromAFileOrTheSavedOnes) {
  SaveAcme();
  const QByteArray stations =
      "[Stations]\nCount=2\n[Station1]\nName=Left\n[Station2]\nName=Right\nRecipe=Test only\n";
  const QString file = WriteFile(QStringLiteral("stations.ini"), stations);
  for (const QStringList& from : {QStringList{"--stations=" + file}, QStringList{}}) {
    if (from.isEmpty()) WriteFile(QStringLiteral("saved.ini"), stations);
    const Result run = Cli(
        QStringList{"--json", "--simulate=line:2:0", "--virtual-clock", "station", "--units=4"} +
        from);
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QList<QJsonObject> objects = JsonLines(run);
    ASSERT_EQ(objects.size(), 5);
    QSet<QString> names;
    for (int i = 0; i < 4; ++i) {
      names.insert(objects[i]["station"].toString());
      // Test only tests the programmed product the simulated line gives it.
      if (objects[i]["station"].toString() == "Right") {
        EXPECT_EQ(objects[i]["serial"].toString(), "AC00042K");
      }
    }
    EXPECT_EQ(names, (QSet<QString>{"Left", "Right"})) << from.join(' ').toStdString();
  }
}

TEST_F(CliTest, AStationWithABrokenFixtureCallsForHelpAndIsResumedAfterItsTime) {
  SaveAcme();
  const Result run = Cli({"--json", "--simulate=line:3:0", "--virtual-clock",
                          "--broken-fixture=2:1", "station", "--units=30"});
  EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
  const QList<QJsonObject> objects = JsonLines(run);
  int alert = -1;
  int afterAlert = 0;
  int others = 0;
  for (int i = 0; i < objects.size(); ++i) {
    if (objects[i].contains("alert")) {
      EXPECT_EQ(alert, -1) << "one alert";
      alert = i;
      EXPECT_EQ(objects[i]["alert"].toString(), "CHECK STATION");
      EXPECT_EQ(objects[i]["station"].toString(), "Station 2");
      EXPECT_EQ(objects[i]["where"].toString(), "Test: CD Test");
      EXPECT_EQ(objects[i]["failedInRow"].toInt(), 3);
    } else if (objects[i]["station"].toString() == "Station 2") {
      if (alert >= 0) ++afterAlert;
    } else if (objects[i].contains("station")) {
      ++others;
    }
  }
  ASSERT_GE(alert, 0);
  EXPECT_EQ(afterAlert, 0);
  EXPECT_EQ(others, 26);  // 30 units: one passed and three failed at Station 2

  // Resumed after its time it runs units again: still broken, it fails
  // three more and calls again.
  const Result resumed = Cli({"--simulate=line:3:0", "--virtual-clock", "--broken-fixture=2:1",
                              "station", "--units=60", "--resume-after=20"});
  EXPECT_EQ(resumed.Code, 1);
  const qsizetype alerts = resumed.Out.count(
      QStringLiteral("ALERT Station 2: CHECK STATION: the last 3 units failed, Test: CD Test"));
  const qsizetype resumes =
      resumed.Out.count(QStringLiteral("RESUMED Station 2: takes units again"));
  EXPECT_GE(alerts, 2) << resumed.Out.toStdString();
  EXPECT_GE(resumes, alerts - 1);
  EXPECT_LE(resumes, alerts);

  // When every station waits for help and none will come, the run ends.
  const Result stuck = Cli(
      {"--simulate=line:1:0", "--virtual-clock", "--broken-fixture=1:0", "station", "--units=10"});
  EXPECT_EQ(stuck.Code, 1);
  EXPECT_THAT(stuck.Err.toStdString(),
              HasSubstr("every station calls for help (CHECK STATION): the run ends"));
  EXPECT_THAT(stuck.Out.toStdString(), HasSubstr("units 3, passed 0, failed 3"));
}

#ifndef Q_OS_WIN
// On the real bench a station whose node can never be a bench does not
// start, and one that saw no unit says so.
TEST_F(CliTest, RealBenchNodesAreCheckedAndAnIdleStationIsNamed) {
  SaveAcme();
  const QString file = WriteFile(QStringLiteral("file"), "a regular file");
  const QString stations =
      WriteFile(QStringLiteral("line.ini"),
                "[Stations]\nCount=1\n[Station1]\nName=Bench\nDevice=" + file.toUtf8() +
                    "\nCom1=/dev/ptmx\nCom2=/dev/tty\n");
  const Result refused = Cli({"station", "--duration=1", "--stations=" + stations});
  EXPECT_EQ(refused.Code, 3);
  EXPECT_THAT(refused.Err.toStdString(), HasSubstr("Bench: the device " + file.toStdString() +
                                                   " is a regular file, not a serial device"));

  // Unplugged: the station waits for its device, and the run names it.
  const QString unplugged =
      WriteFile(QStringLiteral("line.ini"), "[Stations]\nCount=1\n[Station1]\nName=Bench\nDevice=" +
                                                Dir.filePath(QStringLiteral("zpseri7")).toUtf8() +
                                                "\nCom1=/dev/ptmx\nCom2=/dev/tty\n");
  const Result idle = Cli({"--json", "station", "--duration=1", "--stations=" + unplugged});
  EXPECT_EQ(idle.Code, 0) << idle.Err.toStdString();
  EXPECT_THAT(idle.Err.toStdString(), HasSubstr("vestra-cli: Bench: saw no unit during the run"));
  const QList<QJsonObject> objects = JsonLines(idle);
  ASSERT_EQ(objects.size(), 1);
  EXPECT_EQ(objects[0]["summary"]["stationsWithoutUnits"].toArray(), QJsonArray{"Bench"});
}
#endif

}  // namespace
}  // namespace vestra::test
