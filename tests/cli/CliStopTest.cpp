// The real vestra-cli stopped the way a service manager or an operator stops
// it: SIGINT, SIGTERM or SIGHUP (on Windows a Ctrl+Break, sent through
// vestra-console-break) while units are under way on the simulated line on
// the real clock. Each run ends by itself once the units under way have
// their verdicts, with its summary, the status its units earned and nothing
// left half-recorded.
#include <gmock/gmock.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

#include "setups/SetupConfiguration.h"
#include "support/CaseName.h"
#include "support/FakeSetupFields.h"
#include "support/SetupTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One line of the program's standard output, and when the test read it.
struct OutputLine {
  QJsonObject Object;
  qint64 AtMs = 0;
};

// How a stop request is sent: a signal's number, or 0 for a Ctrl+Break.
struct StopCase {
  const char* Name;
  int Signal;
};

class CliStopTest : public SetupTest {
 protected:
  void SetUp() override {
#ifdef Q_OS_WIN
    if (!BreakReachesPrograms())
      GTEST_SKIP() << "no Ctrl+Break can be sent here: " << BreakRefusal().toStdString();
#endif
    // The current setup every station programs.
    TPlainSetup advanced;
    advanced.SetPnP(true);
    advanced.SetOptionsWord(0x000A);
    SaveConfiguration(TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"), advanced);
  }

  void TearDown() override {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished(10000);
    }
    SetupTest::TearDown();
  }

#ifdef Q_OS_WIN
  // Whether the helper can send a Ctrl+Break at all, tried once on a run
  // that would never end by itself. Wine 8 cannot: a program started
  // without a terminal, as tests are, gets no console there, and every
  // console event is refused (error 12); the helper then ends with 126.
  static QString& BreakRefusal() {
    static QString refusal;
    return refusal;
  }
  static bool BreakReachesPrograms() {
    static const bool reaches = [] {
      QProcess process;
      process.start(QStringLiteral(VESTRA_CONSOLE_BREAK_PATH),
                    {QDir::toNativeSeparators(QStringLiteral(VESTRA_CLI_PATH)),
                     QStringLiteral("--simulate=line:1:0"), QStringLiteral("--virtual-clock"),
                     QStringLiteral("station"), QStringLiteral("--until-stopped")});
      process.waitForStarted(30000);
      process.write("break\n");
      if (!process.waitForFinished(60000)) process.kill();
      BreakRefusal() = QString::fromUtf8(process.readAllStandardError());
      return process.exitStatus() == QProcess::NormalExit && process.exitCode() != 126;
    }();
    return reaches;
  }
#endif

  QString RecordFile() const { return Dir.filePath(QStringLiteral("record.sqlite")); }

  // The test's own store, saved stations, home and record; none of the
  // bench's variables.
  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"VESTRA_COM1", "VESTRA_COM2", "VESTRA_DEVICE", "VESTRA_RECORD"})
      environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("VESTRA_STORE"), StoreFile);
    environment.insert(QStringLiteral("VESTRA_STATIONS"),
                       Dir.filePath(QStringLiteral("saved.ini")));
    environment.insert(QStringLiteral("HOME"), Dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
    return environment;
  }

  // Starts vestra-cli, on Windows under the helper that sends it Ctrl+Break.
  void Start(QStringList arguments) {
    arguments.append(QStringLiteral("--record=") + RecordFile());
    Process.setProcessEnvironment(Environment());
    Clock.start();
#ifdef Q_OS_WIN
    arguments.prepend(QDir::toNativeSeparators(QStringLiteral(VESTRA_CLI_PATH)));
    Process.start(QStringLiteral(VESTRA_CONSOLE_BREAK_PATH), arguments);
#else
    // As a terminal or a service manager starts it: every signal at its
    // default, whatever the test's own starter ignores; but the one a case
    // has its starter ignore.
    Process.setChildProcessModifier([ignored = IgnoredByStarter] {
      for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
    });
    Process.start(QStringLiteral(VESTRA_CLI_PATH), arguments);
#endif
    ASSERT_TRUE(Process.waitForStarted(30000)) << Process.errorString().toStdString();
  }

  // A stop request, as the case sends it; when it was sent, in ms from Start.
  qint64 Request(const StopCase& request) {
#ifdef Q_OS_WIN
    EXPECT_EQ(request.Signal, 0);
    Process.write("break\n");
    Process.waitForBytesWritten(5000);
#else
    EXPECT_EQ(::kill(static_cast<pid_t>(Process.processId()), request.Signal), 0);
#endif
    return Clock.elapsed();
  }

  // Takes what the program wrote: whole lines of standard output, each with
  // the moment it was read, and standard error as it comes.
  void Collect() {
    Pending += Process.readAllStandardOutput();
    for (qsizetype end = Pending.indexOf('\n'); end >= 0; end = Pending.indexOf('\n')) {
      const QByteArray line = Pending.left(end).trimmed();
      Pending.remove(0, end + 1);
      if (line.isEmpty()) continue;
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(line, &error);
      EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
      Output.append({document.object(), Clock.elapsed()});
    }
    Err += QString::fromUtf8(Process.readAllStandardError()).remove(u'\r');
  }

  // Follows the program until done() holds or the seconds have passed.
  bool Until(const std::function<bool()>& done, int seconds) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      Collect();
      if (done()) return true;
      if (waited.elapsed() > seconds * 1000) return false;
      if (Process.state() == QProcess::NotRunning) {
        Collect();
        return done();
      }
      Process.waitForReadyRead(50);
    }
  }

  // Lets the program run on for a while, following what it writes.
  void RunFor(int ms) {
    QElapsedTimer waited;
    waited.start();
    Until([&] { return waited.elapsed() >= ms; }, ms / 1000 + 5);
  }

  // A unit on the real clock takes 2 to 5 s, but on a loaded machine one
  // sharing the SQLite record with three others took up to 64 s.
  bool Exited() {
    return Until([this] { return Process.state() == QProcess::NotRunning; }, 150);
  }

  QList<OutputLine> Units() const {
    QList<OutputLine> units;
    for (const OutputLine& line : Output)
      if (line.Object.contains(QStringLiteral("verdict"))) units.append(line);
    return units;
  }

  // The number in "N units are finishing" (or "N unit is") after the text.
  int UnitsIn(const QString& text) const {
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(text) + QStringLiteral(R"((\d+) units? )"))
            .match(Err);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
  }

  // vestra-cli run to its end, on the same store and record.
  QByteArray Run(QStringList arguments, int& code) const {
    arguments.append(QStringLiteral("--record=") + RecordFile());
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(QStringLiteral(VESTRA_CLI_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
  }

  // The record holds a result for each step and no reservation without one.
  // commands: how many entries of each command it should hold.
  void ExpectRecorded(const QMap<QString, int>& commands) {
    int code = -1;
    const QJsonObject history =
        QJsonDocument::fromJson(Run({"--json", "history", "--limit=0"}, code)).object();
    EXPECT_EQ(code, 0);
    QMap<QString, int> counted;
    for (const QJsonValue& entry : history[QStringLiteral("entries")].toArray()) {
      ++counted[entry[QStringLiteral("command")].toString()];
      EXPECT_EQ(entry[QStringLiteral("verdict")].toString(), "PASS")
          << QJsonDocument(entry.toObject()).toJson().toStdString();
    }
    EXPECT_EQ(counted, commands);
    EXPECT_EQ(Run({"history", "--verdict=reserved"}, code), QByteArray());
    EXPECT_EQ(code, 0);
  }

  // The station run ended by itself after its units under way: exit status
  // 0 as every unit passed, a verdict for every unit it started, none
  // started after the request sent at sentMs, the summary last, and each
  // unit's Program and Test recorded.
  void ExpectEndedAfterItsUnits(qint64 sentMs) {
    ASSERT_EQ(Process.exitStatus(), QProcess::NormalExit) << Err.toStdString();
    EXPECT_EQ(Process.exitCode(), 0) << Err.toStdString();
    const QList<OutputLine> units = Units();
    ASSERT_FALSE(Output.isEmpty());
    const QJsonObject last = Output.last().Object;
    EXPECT_EQ(last[QStringLiteral("command")].toString(), "station");
    EXPECT_EQ(last[QStringLiteral("exitCode")].toInt(), 0);
    const QJsonObject summary = last[QStringLiteral("summary")].toObject();
    EXPECT_EQ(summary[QStringLiteral("units")].toInt(), units.size());
    EXPECT_EQ(summary[QStringLiteral("passed")].toInt(), units.size());
    EXPECT_EQ(summary[QStringLiteral("failed")].toInt(), 0);
    EXPECT_EQ(Output.size(), units.size() + 1);

    int after = 0;
    for (const OutputLine& unit : units) {
      EXPECT_EQ(unit.Object[QStringLiteral("verdict")].toString(), "PASS");
      EXPECT_FALSE(unit.Object[QStringLiteral("serial")].toString().isEmpty());
      // Its first step began before the request (read late, a line only
      // makes the unit look later; a second allows for a loaded machine).
      const double started =
          static_cast<double>(unit.AtMs) - 1000 * unit.Object[QStringLiteral("seconds")].toDouble();
      EXPECT_LT(started, static_cast<double>(sentMs + 1000))
          << unit.Object[QStringLiteral("station")].toString().toStdString();
      after += unit.AtMs > sentMs;
    }
    // Every unit under way when the request was taken came to its verdict.
    const int finishing =
        UnitsIn(QStringLiteral("vestra-cli: stopping: no station starts another unit; "));
    ASSERT_GE(finishing, 1) << "no unit was under way: " << Err.toStdString();
    EXPECT_GE(after, finishing);
    ExpectRecorded({{QStringLiteral("Program"), static_cast<int>(units.size())},
                    {QStringLiteral("Test"), static_cast<int>(units.size())}});
  }

  // A line of four stations without faulty units, until stopped.
  void StartLine() { Start({"--json", "--simulate=line:4:0", "station", "--until-stopped"}); }

  // Until a unit has its verdict; the operator then puts the next one into
  // that station, which starts it while the others are mid-unit.
  void UntilANewUnitStarted() {
    ASSERT_TRUE(Until([this] { return !Units().isEmpty(); }, 60)) << Err.toStdString();
    RunFor(3000);
  }

  QProcess Process;
  int IgnoredByStarter = 0;  // a signal the program starts with ignored
  QElapsedTimer Clock;
  QByteArray Pending;
  QList<OutputLine> Output;
  QString Err;
};

class CliStopRequestTest : public CliStopTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CliStopRequestTest, StationEndsAfterTheUnitsUnderWayWithTheirStatusAndSummary) {
  StartLine();
  UntilANewUnitStarted();
  ASSERT_EQ(Process.state(), QProcess::Running) << Err.toStdString();
  const qint64 sent = Request(GetParam());
  ASSERT_TRUE(Exited()) << "still running after the request: " << Err.toStdString();
  ExpectEndedAfterItsUnits(sent);
  EXPECT_THAT(Err.toStdString(), Not(HasSubstr("the stations are finishing")));
}

#ifdef Q_OS_WIN
INSTANTIATE_TEST_SUITE_P(Requests, CliStopRequestTest, ::testing::Values(StopCase{"CtrlBreak", 0}),
                         CaseName);
#else
INSTANTIATE_TEST_SUITE_P(Requests, CliStopRequestTest,
                         ::testing::Values(StopCase{"SIGINT", SIGINT}, StopCase{"SIGTERM", SIGTERM},
                                           StopCase{"SIGHUP", SIGHUP}),
                         CaseName);
#endif

// An operator who presses Ctrl+C again is told what the run waits for; the
// units under way still finish.
TEST_F(CliStopTest, ASecondRequestOnlySaysTheStationsAreFinishing) {
#ifdef Q_OS_WIN
  const StopCase request{"CtrlBreak", 0};
#else
  const StopCase request{"SIGINT", SIGINT};
#endif
  StartLine();
  UntilANewUnitStarted();
  const qint64 sent = Request(request);
  ASSERT_TRUE(Until([this] { return Err.contains(QStringLiteral("vestra-cli: stopping:")); }, 10))
      << Err.toStdString();
  Request(request);
  ASSERT_TRUE(
      Until([this] { return Err.contains(QStringLiteral("the stations are finishing")); }, 10))
      << Err.toStdString();
  EXPECT_EQ(Process.state(), QProcess::Running);
  const int stillRunning = UnitsIn(QStringLiteral("vestra-cli: the stations are finishing: "));
  EXPECT_GE(stillRunning, 0) << Err.toStdString();
  EXPECT_LE(stillRunning,
            UnitsIn(QStringLiteral("vestra-cli: stopping: no station starts another unit; ")));
  ASSERT_TRUE(Exited()) << Err.toStdString();
  ExpectEndedAfterItsUnits(sent);
}

// A single-bench command on the real clock, interrupted mid-command: it
// runs to its end and records its result. A second request says what the
// program waits for.
struct DeviceCommandCase {
  const char* Name;
  const char* Command;
  int DelayMs;  // after the program takes requests; Program takes 0.2 s in all
  bool Twice;
  const char* Logged;  // the log's line that says the command went through
  const char* Recorded;
};

class CliStopDeviceCommandTest : public CliStopTest,
                                 public ::testing::WithParamInterface<DeviceCommandCase> {
 protected:
  // Until the program takes stop requests, so that one sent now is a
  // request and not the end of a program that has not yet begun.
  bool UntilRequestsTaken() {
#ifdef Q_OS_WIN
    // Nothing outside shows it: a start-up's time, well within Test's.
    RunFor(300);
    return Process.state() == QProcess::Running;
#else
    const QString status = QStringLiteral("/proc/%1/status").arg(Process.processId());
    return Until(
        [&status] {
          QFile file(status);
          if (!file.open(QIODevice::ReadOnly)) return false;
          for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.startsWith("SigBlk:")) continue;
            return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGINT - 1)) & 1) != 0;
          }
          return false;
        },
        30);
#endif
  }
};

TEST_P(CliStopDeviceCommandTest, FinishesAndRecordsItsResult) {
  const DeviceCommandCase& c = GetParam();
#ifdef Q_OS_WIN
  const StopCase request{"CtrlBreak", 0};
#else
  const StopCase request{"SIGINT", SIGINT};
#endif
  Start({"--json", "--simulate", c.Command});
  ASSERT_TRUE(UntilRequestsTaken()) << Err.toStdString();
  RunFor(c.DelayMs);
  ASSERT_EQ(Process.state(), QProcess::Running) << "the command ended before it was interrupted";
  Request(request);
  if (c.Twice) {
    RunFor(200);
    ASSERT_EQ(Process.state(), QProcess::Running) << "the command ended before the second request";
    Request(request);
  }
  ASSERT_TRUE(Exited()) << Err.toStdString();
  ASSERT_EQ(Process.exitStatus(), QProcess::NormalExit) << Err.toStdString();
  EXPECT_EQ(Process.exitCode(), 0) << Err.toStdString();
  EXPECT_EQ(Err.count(QStringLiteral("vestra-cli: finishing the device command first: it ends "
                                     "when the command is done\n")),
            c.Twice ? 1 : 0)
      << Err.toStdString();
  ASSERT_EQ(Output.size(), 1);
  const QJsonObject result = Output[0].Object;
  EXPECT_EQ(result[QStringLiteral("command")].toString(), c.Command);
  EXPECT_EQ(result[QStringLiteral("recorded")].toBool(), true);
  EXPECT_FALSE(result[QStringLiteral("serial")].toString().isEmpty());
  const QString logged = QString::fromLatin1(c.Logged).replace(
      QStringLiteral("%1"), result[QStringLiteral("serial")].toString());
  EXPECT_TRUE(result[QStringLiteral("log")].toArray().contains(QJsonValue(logged)))
      << QJsonDocument(result).toJson().toStdString();
  ExpectRecorded({{QString::fromLatin1(c.Recorded), 1}});
}

// Program takes 0.2 s: only a program seen to take requests (off Windows)
// is interrupted in time.
const DeviceCommandCase kDeviceCommands[] = {
#ifndef Q_OS_WIN
    {"Program", "program", 0, false, "PROGRAM DEVICE -- Serial Number %1", "Program"},
#endif
    {"TestAskedTwice", "test", 500, true, "DEVICE PASSED", "Test"},
};

INSTANTIATE_TEST_SUITE_P(Commands, CliStopDeviceCommandTest, ::testing::ValuesIn(kDeviceCommands),
                         CaseName);

#ifndef Q_OS_WIN
// Started with hangups ignored (nohup, a background job of a script), the
// run keeps on through a hangup and still stops on SIGTERM.
TEST_F(CliStopTest, AHangupIgnoredByWhatStartedItDoesNotStopTheLine) {
  IgnoredByStarter = SIGHUP;
  StartLine();
  RunFor(3000);
  ::kill(static_cast<pid_t>(Process.processId()), SIGHUP);
  RunFor(1500);
  EXPECT_EQ(Process.state(), QProcess::Running);
  EXPECT_THAT(Err.toStdString(), Not(HasSubstr("stopping")));
  const qint64 sent = Request({"SIGTERM", SIGTERM});
  ASSERT_TRUE(Exited()) << Err.toStdString();
  ExpectEndedAfterItsUnits(sent);
}
#endif

}  // namespace
}  // namespace vestra::test
