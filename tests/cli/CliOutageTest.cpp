// vestra-cli station on a PostgreSQL record of the test's own server: away
// for the whole run (nothing starts, the run ends with the record's status),
// gone mid-run with vestra-cli killed while a unit's result waits in the
// spool (the next run records it), and shared by two lines in two processes
// that take the serial number's steps in turn.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <utility>

#include "record/Record.h"
#include "record/Spool.h"
#include "setups/SetupStore.h"
#include "support/FakeSetupFields.h"
#include "support/SetupTest.h"
#include "support/TestPostgres.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;

// Starts vestra-cli itself instead of using CliTest, because a test here may have to read from a
// running process, kill it, or keep two going at once. Run serves the runs that end by themselves;
// the others call Prepare and keep the QProcess.
class CliOutageTest : public SetupTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folder and stations files.
    ASSERT_TRUE(Dir.isValid());
    // Stations that test programmed units: no setup is needed.
    QFile one(Dir.filePath(QStringLiteral("one.ini")));
    // Both files are closed, and so written out, when SetUp returns and the QFile objects go,
    // which is before any process reads them.
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write("[Stations]\nCount=1\n[Station1]\nName=Tester\nRecipe=Test only\n");
    QFile two(Dir.filePath(QStringLiteral("two.ini")));
    ASSERT_TRUE(two.open(QIODevice::WriteOnly));
    two.write(
        "[Stations]\nCount=2\n[Station1]\nName=Station 1\nRecipe=Test only\n"
        "[Station2]\nName=Station 2\nRecipe=Test only\n");
  }

  // Must come before start(), when the process takes its environment. The caller's own VESTRA_
  // settings are removed so they cannot steer the run, and home and configuration move into the
  // test's folder. Store and spool are the same for every process of a test, so a later run finds
  // what a killed one left behind.
  void Prepare(QProcess& process) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"VESTRA_COM1", "VESTRA_COM2", "VESTRA_DEVICE", "VESTRA_STORE", "VESTRA_RECORD"})
      environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), Dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("VESTRA_STORE"), StoreFile);
    environment.insert(QStringLiteral("VESTRA_SPOOL"), Spool());
    process.setProcessEnvironment(environment);
  }

  struct Result {
    // Stays -1 for a process that crashed or was killed, which matches no status expected here.
    int Code = -1;
    QString Out;
    QString Err;
  };
  Result Run(const QStringList& arguments) {
    QProcess process;
    Prepare(process);
    process.start(QStringLiteral(VESTRA_CLI_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  QString Spool() const { return Dir.filePath(QStringLiteral("spool")); }
  QString Stations(const char* file = "one.ini") const {
    return QStringLiteral("--stations=") + Dir.filePath(QLatin1String(file));
  }
};

TEST_F(CliOutageTest, ARecordAwayForTheWholeRunStartsNoUnitAndEndsWithItsStatus) {
  // Nothing listens on port 1: every connection is refused.
  const QString away = QStringLiteral("--record=postgresql://vestra@127.0.0.1:1/line");
  // Ended by --duration because no unit starts, so there would be none to count towards --units.
  const Result text = Run({away, "--simulate=line:2:0", Stations("two.ini"), "--virtual-clock",
                           "station", "--duration=60"});
  EXPECT_EQ(text.Code, 5) << text.Err.toStdString();
  EXPECT_THAT(text.Out.toStdString(),
              HasSubstr("ALERT Station 1: RECORD UNREACHABLE: no unit starts until it answers"));
  EXPECT_THAT(text.Out.toStdString(), HasSubstr("units 0, passed 0, failed 0"));
  EXPECT_THAT(text.Err.toStdString(),
              HasSubstr("Station 2: the production record is unreachable ("));
  EXPECT_THAT(text.Out.toStdString(), ::testing::Not(HasSubstr("PASS")));

  const Result json = Run({"--json", away, "--simulate=line:2:0", Stations("two.ini"),
                           "--virtual-clock", "station", "--duration=60"});
  EXPECT_EQ(json.Code, 5);
  int alerts = 0;
  QJsonObject summary;
  // station writes one JSON object per line, not one document, so each line is parsed by itself.
  for (const QString& line : json.Out.split(u'\n', Qt::SkipEmptyParts)) {
    const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
    if (object.value(QStringLiteral("alert")) == QStringLiteral("RECORD UNREACHABLE")) {
      ++alerts;
      EXPECT_FALSE(object.value(QStringLiteral("reason")).toString().isEmpty());
    }
    EXPECT_FALSE(object.contains(QStringLiteral("verdict"))) << line.toStdString();
    if (object.contains(QStringLiteral("summary"))) summary = object;
  }
  // One alert for each of the two stations at least; the lower bound leaves room for repeats.
  EXPECT_GE(alerts, 2);
  // The default of -1 tells a missing summary from a real count of zero.
  EXPECT_EQ(summary[QStringLiteral("summary")][QStringLiteral("units")].toInt(-1), 0);
}

TEST_F(CliOutageTest, AResultSpooledBeforeAKillIsRecordedByTheNextRun) {
  TestPostgres server;
  ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
  QString error;
  ASSERT_TRUE(server.CreateDatabase(QStringLiteral("line"), error)) << error.toStdString();
  const QString address = server.Address(QStringLiteral("line"));

  QProcess line;
  Prepare(line);
  // Runs on the real clock and without an end of its own, so the server can be stopped between
  // units while the line keeps going.
  line.start(QStringLiteral(VESTRA_CLI_PATH),
             {"--json", "--record=" + address, "--simulate=line:1:0", Stations(), "station",
              "--until-stopped"});
  ASSERT_TRUE(line.waitForStarted());
  // Reads the unit objects as they come, until one arrives or time is up.
  QByteArray pending;
  // Lines without a verdict are skipped. An unfinished line, or a second unit that came in the
  // same read, stays in pending for the next round or call. When time is up the result is an empty
  // object, which the callers test for.
  auto nextUnit = [&](std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      while (pending.contains('\n')) {
        const qsizetype end = pending.indexOf('\n');
        const QJsonObject object = QJsonDocument::fromJson(pending.left(end)).object();
        pending.remove(0, end + 1);
        if (object.contains(QStringLiteral("verdict"))) return object;
      }
      // Waits at most 200 ms, so the deadline is looked at regularly even when the line is silent.
      line.waitForReadyRead(200);
      pending += line.readAllStandardOutput();
    }
    return QJsonObject();
  };
  // Shows that the line was working with the record before it is taken away.
  ASSERT_FALSE(nextUnit(std::chrono::seconds(60)).isEmpty()) << "no unit while the record was up";
  ASSERT_TRUE(server.Stop());
  // The next unit's Test finds the record gone: its result goes to the spool,
  // and only then is it shown.
  const QJsonObject spooled = nextUnit(std::chrono::seconds(60));
  ASSERT_FALSE(spooled.isEmpty()) << "no unit after the record went away";
  EXPECT_EQ(spooled[QStringLiteral("verdict")].toString(), QStringLiteral("PASS"));
  ::kill(static_cast<pid_t>(line.processId()), SIGKILL);
  // The killed process must be gone before the server returns, or it could still record the result
  // itself.
  line.waitForFinished();
  ASSERT_TRUE(server.Restart()) << server.Error().toStdString();

  // The next run sends it before its line starts.
  const Result next = Run({"--record=" + address, "--simulate=line:1:0", "--virtual-clock",
                           Stations(), "station", "--units=1"});
  EXPECT_EQ(next.Code, 0) << next.Err.toStdString();
  EXPECT_THAT(next.Err.toStdString(), HasSubstr("kept in the spool while the record was away"));
  RecordLocation location;
  std::string why;
  ASSERT_TRUE(ParseRecordLocation(address, location, why)) << why;
  TRecord record(location);
  RecordFilter unit;
  // The number comes from the line the killed process printed, so the query finds that very unit.
  // Exactly one row means its result was neither lost nor recorded twice.
  unit.UnitId = spooled[QStringLiteral("unit")].toString();
  std::vector<RecordRow> rows;
  ASSERT_TRUE(record.Query(unit, rows, why)) << why;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Command, QStringLiteral("Test"));
  EXPECT_TRUE(rows[0].Passed);
  EXPECT_EQ(rows[0].Station, QStringLiteral("Tester"));
  // Once recorded, the result must have left the spool as well.
  EXPECT_EQ(SpooledResults(record, Spool()), 0u);
}

TEST_F(CliOutageTest, TwoLinesInTwoProcessesTakeTheSerialStepsInTurn) {
  TestPostgres server;
  ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
  QString error;
  ASSERT_TRUE(server.CreateDatabase(QStringLiteral("line"), error)) << error.toStdString();
  const QString record = QStringLiteral("--record=") + server.Address(QStringLiteral("line"));
  // Four stations of one product, two in each process: each gets a two-second
  // step in eight seconds.
  TPlainSetup advanced;
  // "Saved as NAME".
  const QString setup =
      SaveConfiguration(TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"), advanced)
          .section(QStringLiteral("Saved as "), 1);
  // Gives "Left 1", "Left 2", "Right 1" and "Right 2", so the four stations stay apart in the
  // counts below. All use the same setup and therefore compete for the same serial numbers.
  for (const char* side : {"Left", "Right"}) {
    QFile file(Dir.filePath(QLatin1String(side) + QStringLiteral(".ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("[Stations]\nCount=2\n[Station1]\nName=%1 1\nSetup=%2\n[Station2]\nName=%1 "
                       "2\nSetup=%2\n")
            .arg(QLatin1String(side), setup)
            .toUtf8());
  }
  // Four full rounds of eight seconds, so each station gets its turn several times.
  constexpr int kSeconds = 32;
  QProcess left, right;
  // Both are started before either is waited for; otherwise they would run one after the other and
  // never compete.
  for (auto [process, side] : {std::pair{&left, "Left.ini"}, std::pair{&right, "Right.ini"}}) {
    Prepare(*process);
    process->start(QStringLiteral(VESTRA_CLI_PATH),
                   {"--json", record, "--simulate=line:2:0", Stations(side), "station",
                    QStringLiteral("--duration=%1").arg(kSeconds)});
  }
  std::map<QString, int> units;
  double slowestWait = 0;
  std::set<QString> serials;
  for (QProcess* process : {&left, &right}) {
    ASSERT_TRUE(process->waitForFinished((kSeconds + 60) * 1000));
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    // The piece after the last newline is empty and parses to an empty object, which the verdict
    // check drops together with alerts and the summary.
    for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
      const QJsonObject object = QJsonDocument::fromJson(line).object();
      if (!object.contains(QStringLiteral("verdict"))) continue;
      EXPECT_EQ(object[QStringLiteral("verdict")].toString(), QStringLiteral("PASS"));
      ++units[object[QStringLiteral("station")].toString()];
      slowestWait = std::max(slowestWait, object[QStringLiteral("serialWaitSeconds")].toDouble());
      // insert() reports false in second for a value already in the set, so a serial number given
      // out twice fails, whether by one process or by both.
      EXPECT_TRUE(serials.insert(object[QStringLiteral("serial")].toString()).second);
    }
  }
  // A station that finished no unit has no entry, and the mean below divides by four.
  ASSERT_EQ(units.size(), 4u);
  double mean = 0;
  // With counts of 4, 4, 5 and 3 the mean is 4, and each station may lie between 3 and 5.
  for (const auto& [station, count] : units) mean += count / 4.0;
  for (const auto& [station, count] : units) {
    EXPECT_GE(count, 0.75 * mean) << station.toStdString();
    EXPECT_LE(count, 1.25 * mean) << station.toStdString();
  }
  // Nobody is overtaken: a Program waits at most for the others' steps and
  // its own.
  EXPECT_LE(slowestWait, 4 * 2 + 1);
}

}  // namespace
}  // namespace vestra::test
