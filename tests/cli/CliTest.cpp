// The real vestra-cli executable on the simulated bench (virtual clock), beside
// the window on the same bench: the same log, byte for byte; its JSON; its exit
// statuses; setups moved through files. Every run works on the test's own
// temporary store, never the user's.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <climits>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "VestraVersion.h"
#include "app/AppTest.h"
#include "record/Record.h"
#include "setups/SetupConfiguration.h"
#include "setups/SetupFile.h"
#include "support/FakeSetupFields.h"
#include "support/RecordTest.h"
#include "support/SmallFilesystem.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;

// A setup file of one setup, as Save would have stored it; line by line.
const char* const kNewSetupFile =
    "VESTRA setups 1\n"
    "setup \"New Cable (VID=0001 PID=0002)\"\n"
    "Manufacturer = \"New\"\n"
    "Code = \"NW\"\n"
    "ID = \"VID_0001&PID_0002\"\n"
    "Description = \"Cable\"\n"
    "PnP = \"1\"\n"
    "EmbeddedPorts = \"10\"\n";
using ::testing::Not;

// What one finished run left: its status and both streams as text. Code stays below 0 for a
// process that crashed or was killed, so a test that expects a status from 0 up fails then.
struct Result {
  int Code = -1;
  QString Out;
  QString Err;
};

// Runs the built programs as separate processes. One run hands something to the next through the
// files in the test's folder alone: the setup store, record.sqlite, saved.ini and the spool
// folder. That is why a test can save a setup here, program with one run and read the history with
// another.
class CliTest : public AppTest {
 protected:
  // Runs a program of the build with a home and settings of the test's own,
  // and none of the bench's environment variables.
  // Standard output goes to outputFile when one is named.
  Result Execute(const QString& program, const QStringList& arguments,
                 const QString& outputFile = QString()) {
    QProcess process;
    // With the output sent to a file there is nothing left to read from the process, so the Out of
    // the result is empty. The tests that use /dev/full look at the status and at Err instead.
    if (!outputFile.isEmpty()) process.setStandardOutputFile(outputFile);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the system's environment stays, as the program needs its paths. These names are
    // taken out because a bench PC may have them set, and a test would then reach for real ports
    // or a real store. VESTRA_STORE has no replacement here, since Cli() names the store on the
    // command line.
    for (const char* name : {"VESTRA_COM1", "VESTRA_COM2", "VESTRA_DEVICE", "VESTRA_STORE"})
      environment.remove(QString::fromLatin1(name));
    // The runs of one test share this record, so history sees what the earlier runs recorded. A
    // test that wants another record passes --record, which wins over the variable.
    environment.insert(QStringLiteral("VESTRA_RECORD"), RecordFile());
    // On Windows the user's saved stations are the test prefix's registry.
    environment.insert(QStringLiteral("VESTRA_STATIONS"),
                       Dir.filePath(QStringLiteral("saved.ini")));
    environment.insert(QStringLiteral("HOME"), Dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
    // Results kept while a record is away stay in the test's folder.
    environment.insert(QStringLiteral("VESTRA_SPOOL"), SpoolFolder());
    process.setProcessEnvironment(environment);
    // The arguments go to the program as a list, without a shell, so blanks, quotes and
    // parentheses in setup names need no escaping.
    process.start(program, arguments);
    // EXPECT and not ASSERT, as GoogleTest's ASSERT macros work in void functions alone. After a
    // timeout the failure is noted and the function still returns; the QProcess destructor then
    // kills what is left.
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    // exitCode() means nothing after a crash, so exitStatus() is asked first and a crash becomes
    // -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            Lines(process.readAllStandardOutput()), Lines(process.readAllStandardError())};
  }

  QString RecordFile() const { return Dir.filePath(QStringLiteral("record.sqlite")); }
  QString SpoolFolder() const { return Dir.filePath(QStringLiteral("spool")); }

  // A Windows console program ends its lines with CR LF, as Windows text
  // output does; the lines themselves are what is compared.
  static QString Lines(const QByteArray& output) {
    // Both programs are expected to write UTF-8, also on Windows. The tests with umlauts in paths
    // and serials rest on this decoding.
    QString text = QString::fromUtf8(output);
#ifdef Q_OS_WIN
    // Just the pair is changed; a lone CR stays and can be found. Elsewhere nothing is changed, so
    // CSV rows keep their CR there and the tests that split them chop it off.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
  }

  // vestra-cli on the test's store.
  Result Cli(QStringList arguments, const QString& store = QString(),
             const QString& outputFile = QString()) {
    // Put in front, so that a --store among the arguments comes later and takes effect; the
    // StoreNotWritten case relies on this order. An empty store name stands for the test's own
    // store.
    arguments.prepend(QStringLiteral("--store=") + (store.isEmpty() ? StoreFile : store));
    return Execute(QStringLiteral(VESTRA_CLI_PATH), arguments, outputFile);
  }

  // A saved setup, made current, as Save in the window leaves it.
  static void SaveAcme() {
    TPlainSetup advanced;
    advanced.SetPnP(true);
    // The bits stand for the embedded ports by number: 0x000A is 2 + 8, so bits 1 and 3, which
    // setups show prints as "1 3". A setup file holds the same word in decimal, as EmbeddedPorts =
    // "10".
    advanced.SetOptionsWord(0x000A);
    // The name the setup is saved under is made from these fields: "Acme", "USB Serial Port", 1234
    // and 5678 give "Acme USB Serial Port (VID=1234 PID=5678)". Tests that look it up spell out
    // that name, so a changed field here breaks them.
    SaveConfiguration(TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"), advanced);
  }

  // A store that does not exist reads as empty, so a comparison of before and after also holds for
  // a command that rightly creates none.
  QByteArray StoreBytes() const {
    QFile file(StoreFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Replaces a file of the same name, which the loops over damaged files count on. The QFile is
  // closed when the function returns, so the bytes are written out before the caller starts a
  // program that reads them.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = Dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
};

// ---- The same log as the window ----

struct SameLogCase {
  // Serves twice: as the command on vestra-cli's line and as the key to the window's menu item in
  // the test's map.
  const char* Command;
  const char* Scenario;
  // 0 when the command went through, 1 when the device failed its test, 3 when the device or a
  // port could not be opened.
  int Exit;
};

// GoogleTest finds this by the argument's namespace and uses it to describe a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const SameLogCase& c, std::ostream* out) { *out << c.Command << " on " << c.Scenario; }

class CliSameLogTest : public CliTest, public ::testing::WithParamInterface<SameLogCase> {};

TEST_P(CliSameLogTest, TextOutputIsTheWindowsLogByteForByte) {
  const SameLogCase c = GetParam();
  // Both sides need the same setup in the same store: the window reads it in this process,
  // vestra-cli reads it from the file. Without it the two could not program the same device.
  SaveAcme();
  Start(c.Scenario);
  const std::map<std::string, QAction*> items = {{"program", Form->ProgramItem},
                                                 {"read", Form->ReadItem},
                                                 {"erase", Form->EraseItem},
                                                 {"test", Form->TestItem},
                                                 {"test-modem", Form->TestModemItem}};
  AnswerMessage();  // at most one message per command
  // at() throws for a command that is not in the map, where operator[] would insert a null action
  // and crash on it.
  items.at(c.Command)->trigger();
  TModalAnswers::Clear();
  const QString log = Form->Logger->toPlainText();

  const Result cli =
      Cli({QStringLiteral("--simulate=") + c.Scenario, "--virtual-clock", c.Command});
  // The window's text has no line end after its last line, while the program ends each line it
  // prints. An empty log must give no output at all, not one empty line.
  EXPECT_EQ(cli.Out, log.isEmpty() ? QString() : log + u'\n');
  EXPECT_EQ(cli.Code, c.Exit) << cli.Err.toStdString();
  // The window's error message is the command's one line on standard error;
  // a status shows only on a terminal.
  QString expectedErr;
  // Messages with another title have no counterpart on standard error, so just those titled Error
  // are collected, in the order they were shown.
  for (const Message& message : Messages)
    if (message.Title == "Error") expectedErr += "Error: " + message.Text + u'\n';
  EXPECT_EQ(cli.Err, expectedErr);
}

// The modem and loopback scenarios are each other's opposites: test fails on modem and passes on
// loopback, test-modem the other way round. A command that ran the wrong test would therefore give
// the wrong status in one of these rows.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliSameLogTest,
    ::testing::Values(SameLogCase{"program", "loopback", 0}, SameLogCase{"program", "nodevice", 3},
                      SameLogCase{"read", "loopback", 0}, SameLogCase{"read", "blank", 0},
                      SameLogCase{"read", "nodevice", 3}, SameLogCase{"erase", "loopback", 0},
                      SameLogCase{"erase", "nodevice", 3}, SameLogCase{"test", "loopback", 0},
                      SameLogCase{"test", "novendor", 0}, SameLogCase{"test", "blank", 0},
                      SameLogCase{"test", "nocom2", 3}, SameLogCase{"test", "modem", 1},
                      SameLogCase{"test-modem", "modem", 0},
                      SameLogCase{"test-modem", "loopback", 1},
                      SameLogCase{"test-modem", "nodevice", 3}));

// ---- JSON ----

QJsonObject ParseJson(const Result& result) {
  // One line end, and that at the end, means exactly one line; line breaks inside JSON strings are
  // escaped and do not count. A text that does not parse gives an empty object, so the caller's
  // checks fail on missing values without a crash.
  EXPECT_TRUE(result.Out.endsWith(u'\n'));
  EXPECT_EQ(result.Out.count(u'\n'), 1) << "one object on one line";
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(result.Out.toUtf8(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << result.Out.toStdString();
  return document.object();
}

TEST_F(CliTest, JsonOfATestHasTheLogGroupsVerdictAndSerial) {
  // Two runs of the same command, one as text and one as JSON, are comparable because each starts
  // on a fresh simulated bench. No setup is saved first: test runs without one.
  const Result text = Cli({"--simulate", "--virtual-clock", "test"});
  const Result json = Cli({"--simulate", "--virtual-clock", "--json", "test"});
  ASSERT_EQ(json.Code, 0);
  const QJsonObject object = ParseJson(json);
  EXPECT_EQ(object["command"].toString(), "test");
  QStringList log;
  for (const QJsonValue& line : object["log"].toArray()) log.append(line.toString());
  // The text output has a line end after its last line too, which join() does not add.
  EXPECT_EQ(log.join(u'\n') + u'\n', text.Out);
  QStringList groups;
  for (const QJsonValue& group : object["groups"].toArray())
    groups.append(group["name"].toString() + u'=' + group["result"].toString());
  // A list comparison, so the order of the groups counts as well as their results.
  EXPECT_EQ(groups, QStringList({"CTS Test=PASS", "DSR Test=PASS", "CD Test=PASS", "RI Test=PASS",
                                 "Rx/Tx at 300 Baud=PASS", "Rx/Tx at 115200 Baud=PASS"}));
  EXPECT_EQ(object["verdict"].toString(), "PASSED");
  // The serial the simulated device carries from the start. Nothing was programmed in this test,
  // so it comes from reading the device.
  EXPECT_EQ(object["serial"].toString(), "AC00042K");
  EXPECT_EQ(object["errors"].toArray(), QJsonArray());
  EXPECT_EQ(object["exitCode"].toInt(), 0);
  EXPECT_EQ(json.Err, "");
}

TEST_F(CliTest, JsonOfAProgramNamesTheSetupAndTheSerialWritten) {
  SaveAcme();
  const QJsonObject object = ParseJson(Cli({"--json", "--simulate", "--virtual-clock", "program"}));
  EXPECT_EQ(object["command"].toString(), "program");
  EXPECT_EQ(object["setup"].toString(), "Acme USB Serial Port (VID=1234 PID=5678)");
  ASSERT_EQ(object["log"].toArray().size(), 1);
  const QString serial = object["serial"].toString();
  // QRegularExpression: GoogleTest's own regular expressions on Windows have
  // no brackets or counts.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^AC[0-9A-Z]{6}$")).match(serial).hasMatch())
      << serial.toStdString();
  EXPECT_EQ(object["log"][0].toString(), "PROGRAM DEVICE -- Serial Number " + serial);
  // isNull() is false for a key that is not there, so this asks for a verdict that is present and
  // null: programming alone judges nothing.
  EXPECT_TRUE(object["verdict"].isNull());
}

TEST_F(CliTest, JsonOfAFailureCarriesTheMessageAndTheExitCode) {
  const Result json = Cli({"--json", "--simulate=nodevice", "--virtual-clock", "read"});
  EXPECT_EQ(json.Code, 3);
  const QJsonObject object = ParseJson(json);
  // The whole array is compared, so the message appears once and without the "Error: " that the
  // text output puts before it.
  EXPECT_EQ(object["errors"].toArray(), QJsonArray({"Failed to open device for read"}));
  EXPECT_EQ(object["log"].toArray(), QJsonArray());
  EXPECT_EQ(object["exitCode"].toInt(), 3);

  // With --json a usage error still gives its object on standard output. Without it standard
  // output stays empty, as CliExitTest checks for status 2.
  const Result usage = Cli({"--json", "fly"});
  EXPECT_EQ(usage.Code, 2);
  EXPECT_EQ(ParseJson(usage)["errors"].toArray(), QJsonArray({"unknown command \"fly\""}));
}

TEST_F(CliTest, ProgressGoesToStandardErrorOnlyOnATerminal) {
  // script(1) gives the run a terminal; standard output goes elsewhere.
  const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
  if (script.isEmpty()) GTEST_SKIP() << "no script(1) to give vestra-cli a terminal";
  // script(1) hands the command to a shell, so both paths are quoted against blanks. The program's
  // standard output goes to /dev/null, which leaves its standard error as the one stream on the
  // terminal.
  const QString command =
      QStringLiteral("'%1' --store='%2' --simulate --virtual-clock test > /dev/null")
          .arg(QStringLiteral(VESTRA_CLI_PATH), StoreFile);
  // -q drops script's own lines, -e passes on the command's exit status, -c names the command, and
  // the last /dev/null takes the typescript. What reached the terminal comes out on script's
  // standard output, so the progress is looked for in Out and not in Err.
  const Result onTerminal = Execute(script, {"-qec", command, "/dev/null"});
  EXPECT_EQ(onTerminal.Code, 0);
  for (const char* line : {"vestra-cli: test: read", "vestra-cli: test: CTS Test PASS",
                           "vestra-cli: test: Rx/Tx at 115200 Baud PASS"})
    EXPECT_THAT(onTerminal.Out.toStdString(), HasSubstr(line));
  // The same command with standard error on a pipe, where it must stay silent.
  EXPECT_EQ(Cli({"--simulate", "--virtual-clock", "test"}).Err, "");
}

// ---- Exit statuses ----

struct ExitCase {
  const char* Name;
  // May hold @BLOCKED, @GOOD and @DIR. The cases are built before a test has its temporary folder,
  // so the paths are filled in when the test runs.
  QStringList Arguments;
  int Exit;
  const char* ErrorText;  // what standard error must hold, if anything
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.Name; }

class CliExitTest : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitTest, EachStatusComesFromARealCase) {
  const ExitCase c = GetParam();
  SaveAcme();
  // Where a case needs a path that cannot be written, even by root: below a file.
  const QString blocked = WriteFile(QStringLiteral("blocked"), "a file, not a folder");
  const QString good = WriteFile(QStringLiteral("good.txt"), kNewSetupFile);
  QStringList arguments;
  // Taken by value, as replace() changes the string in place and the parameter must stay as it is.
  for (QString argument : c.Arguments)
    arguments.append(argument.replace(QStringLiteral("@BLOCKED"), blocked)
                         .replace(QStringLiteral("@GOOD"), good)
                         .replace(QStringLiteral("@DIR"), Dir.path()));
  // Taken after SaveAcme(), so that a usage error is tested against a store with something in it
  // to lose.
  const QByteArray before = StoreBytes();
  const Result result = Cli(arguments);
  EXPECT_EQ(result.Code, c.Exit) << result.Err.toStdString();
  // For status 0 standard error must be empty and ErrorText is not looked at. For other statuses
  // an empty ErrorText means that the status alone is checked, as in the Fail case.
  if (c.Exit == 0) {
    EXPECT_EQ(result.Err, "") << "nothing on a non-terminal standard error unless it fails";
  } else if (*c.ErrorText) {
    EXPECT_THAT(result.Err.toStdString(), HasSubstr(c.ErrorText));
  }
  // Status 2 is given before anything is done. "setups current Nobody", for example, must leave
  // the current setup as it was, which the comparison of the store's bytes shows.
  if (c.Exit == 2) {
    EXPECT_THAT(result.Err.toStdString(), HasSubstr("usage: vestra-cli"));
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(StoreBytes(), before) << "a usage error does nothing";
  }
}

// The statuses by kind: 0 done, 1 a device or unit failed, 2 a wrong command line, 3 no device or
// port, 4 a file or the store, 5 the production record. Where two apply, FailNotRecordedStaysFail
// shows that a failed device outranks a refused record. GoogleTest numbers these tests, as no name
// function is given; PrintTo supplies the case's name in a failure.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CliExitTest,
    ::testing::Values(
        ExitCase{"DonePassed", {"--simulate", "--virtual-clock", "test"}, 0, ""},
        ExitCase{"Fail", {"--simulate=modem", "--virtual-clock", "test"}, 1, ""},
        ExitCase{"UnknownCommand", {"fly"}, 2, "vestra-cli: unknown command \"fly\""},
        ExitCase{"UnknownOption", {"--fast", "test"}, 2, "vestra-cli: unknown option --fast"},
        ExitCase{"UnknownScenario", {"--simulate=moon", "test"}, 2, "Unknown scenario \"moon\""},
        ExitCase{"OptionOfAnotherCommand", {"--replace", "read"}, 2, "does not go with read"},
        ExitCase{"TooManyArguments", {"read", "now"}, 2, "too many arguments for read"},
        ExitCase{"VirtualClockWithoutSimulation",
                 {"--virtual-clock", "read"},
                 2,
                 "--virtual-clock needs --simulate"},
        ExitCase{"UnknownSetupToProgram",
                 {"--simulate", "--virtual-clock", "program", "--setup", "Nobody (VID=0 PID=0)"},
                 2,
                 "unknown setup \"Nobody (VID=0 PID=0)\""},
        ExitCase{"UnknownSetupToShow", {"setups", "show", "Nobody"}, 2, "unknown setup \"Nobody\""},
        ExitCase{"UnknownSetupToMakeCurrent",
                 {"setups", "current", "Nobody"},
                 2,
                 "unknown setup \"Nobody\""},
        ExitCase{"NoDevice",
                 {"--simulate=nodevice", "--virtual-clock", "erase"},
                 3,
                 "Error: Failed to open device"},
        ExitCase{"NoPort", {"--simulate=nocom2", "--virtual-clock", "test"}, 3, ""},
        // A later --store wins over the one every run gets first.
        ExitCase{"StoreNotWritten",
                 {"--store=@BLOCKED/VESTRA.conf", "setups", "import", "@GOOD"},
                 4,
                 "could not be written"},
        ExitCase{"FileNotWritten", {"setups", "export", "@BLOCKED/setups.txt"}, 4, "cannot write"},
        ExitCase{"FileNotRead", {"setups", "import", "@DIR/missing.txt"}, 4, "cannot read"},
        // Another program's file where the record should be.
        ExitCase{"RecordRefusesProgram",
                 {"--record=@GOOD", "--simulate", "--virtual-clock", "program"},
                 5,
                 "Error: The device was not programmed: the production record "},
        ExitCase{"ResultNotRecorded",
                 {"--record=@GOOD", "--simulate", "--virtual-clock", "read"},
                 5,
                 "Error: The result was not recorded: the production record "},
        ExitCase{"FailNotRecordedStaysFail",
                 {"--record=@GOOD", "--simulate=modem", "--virtual-clock", "test"},
                 1,
                 "Error: The result was not recorded"},
        ExitCase{"HistoryNotRead", {"--record=@GOOD", "history"}, 5, "cannot be read"},
        ExitCase{"UnknownRecordKind",
                 {"--record=mysql://host/db", "read"},
                 2,
                 "Unknown kind of record \"mysql\""},
        ExitCase{"BadHistoryDate",
                 {"history", "--from", "15.12.2026"},
                 2,
                 "--from needs a date as YYYY-MM-DD"},
        ExitCase{"StationAllPassed",
                 {"--simulate=line:2:0", "--virtual-clock", "station", "--units=3"},
                 0,
                 ""},
        ExitCase{"StationAUnitFailed",
                 {"--simulate=line:2:100", "--virtual-clock", "station", "--units=2"},
                 1,
                 ""},
        ExitCase{
            "StationRecordRefuses",
            {"--record=@GOOD", "--simulate=line:1:0", "--virtual-clock", "station", "--units=1"},
            5,
            "The production record "},
        ExitCase{"StationWithoutEnd",
                 {"--simulate=line:2", "--virtual-clock", "station"},
                 2,
                 "ends with --units=N, --duration=SECONDS, both, or --until-stopped"},
        ExitCase{"StationNoUnits",
                 {"--simulate=line:2", "--virtual-clock", "station", "--units=0"},
                 2,
                 "--units takes a number of units from 1 on"},
        ExitCase{"LineTooLong",
                 {"--simulate=line:17", "station", "--units=1"},
                 2,
                 "takes N from 1 to 16 stations"},
        ExitCase{"LineForOneBenchsCommand",
                 {"--simulate=line:2", "--virtual-clock", "test"},
                 2,
                 "--simulate=line:N goes with the station command"},
        ExitCase{"StationOnOneSimulatedBench",
                 {"--simulate", "--virtual-clock", "station", "--units=1"},
                 2,
                 "runs on the real bench or on --simulate=line:N"},
        ExitCase{"StationsFileNotRead",
                 {"--simulate=line:1", "--virtual-clock", "station", "--units=1",
                  "--stations=@DIR/missing.ini"},
                 4,
                 "missing.ini: the file cannot be read"}));

// ---- The station command ----

// The lines of a run's standard output, JSON objects each.
QList<QJsonObject> JsonLines(const Result& result) {
  QList<QJsonObject> objects;
  // Skipping empty parts drops the piece after the last line end. A line that does not parse is
  // reported and still takes its place as an empty object, so the positions stay those of the
  // output lines.
  for (const QString& line : result.Out.split(u'\n', Qt::SkipEmptyParts)) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    objects.append(document.object());
  }
  return objects;
}

// The unit objects of a station run, without its alerts and summary.
QList<QJsonObject> UnitObjects(const Result& run) {
  QList<QJsonObject> units;
  // A unit's object has the key "unit"; an alert and the closing summary do not. The summary's
  // "units" sits one level deeper and under another name.
  for (const QJsonObject& object : JsonLines(run))
    if (object.contains(QLatin1String("unit"))) units.append(object);
  return units;
}

TEST_F(CliTest, StationRunsTheSimulatedLineOneJsonObjectPerUnitAndRecordsEveryStep) {
  SaveAcme();
  // In line:3:0 the 3 is the number of stations and the 0 means no faulty units, so status 0 and
  // six passes can be expected for certain.
  const Result run =
      Cli({"--json", "--simulate=line:3:0", "--virtual-clock", "station", "--units=6"});
  ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
  const QList<QJsonObject> objects = JsonLines(run);
  // Six units and the summary, which comes last; the indexes below depend on that.
  ASSERT_EQ(objects.size(), 7);
  QSet<QString> serials, unitIds, stations;
  for (int i = 0; i < 6; ++i) {
    const QJsonObject& unit = objects[i];
    // The keys must be there even when they have no value: a passed unit has step and serialBefore
    // as null, not left out.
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
  // Six different serials and unit ids from three stations working side by side show that no two
  // stations were given the same one.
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
  // Two entries a unit, its Program and its Test.
  ASSERT_EQ(entries.size(), 12);
  // The stations' entries are mixed in the history, so they are gathered by unit id before they
  // are compared.
  QMap<QString, QStringList> byUnit;
  for (const QJsonValue& entry : entries) {
    EXPECT_EQ(entry["verdict"].toString(), "PASS");
    byUnit[entry["unit"].toString()].append(entry["command"].toString() + " " +
                                            entry["serial"].toString() + " " +
                                            entry["station"].toString());
  }
  for (int i = 0; i < 6; ++i) {
    const QJsonObject& unit = objects[i];
    // A copy, sorted to make the order of the history irrelevant: "Program ..." comes before "Test
    // ...". An id that is not in the record gives an empty list, which fails the comparison.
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
  // Failed runs by the serial they were given. A retest names that serial as its serialBefore, so
  // the units must be taken in output order: the failure has to be stored before its retest is
  // looked up.
  QMap<QString, QJsonObject> failedBySerial;
  // Serials that have had their retest. Meeting one again would mean that the same failed run was
  // put back twice.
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
      // A bad contact shows as a failure of the first test group, so that group decides what to
      // expect: cured, or the same failure again. For example, a unit that failed in CTS Test must
      // pass now, and one that failed in RI Test must fail in RI Test again.
      if (first["group"].toString() == "CTS Test") {
        EXPECT_EQ(unit["verdict"].toString(), "PASS") << serial.toStdString();
        ++cured;
      } else {
        EXPECT_EQ(unit["verdict"].toString(), "FAIL") << serial.toStdString();
        // Compared as JSON values and not as strings, so a null has to meet a null, as when a
        // failure names no group.
        EXPECT_EQ(unit["step"], first["step"]) << serial.toStdString();
        EXPECT_EQ(unit["group"], first["group"]) << serial.toStdString();
        ++failedAgain;
      }
      // A retest starts with a Program of its own, which gives the unit a new serial.
      EXPECT_NE(serial, before);
    }
    // Stored after the retest check, so a run cannot be found as its own predecessor.
    if (unit["verdict"].toString() == "FAIL") failedBySerial.insert(serial, unit);
  }
  // Retests follow their failures at once, so only the last few may miss theirs.
  EXPECT_GE(retests, 10);
  // Both outcomes must have occurred, or one of the branches above was never tested and the run
  // proved less than it seems to.
  EXPECT_GT(cured, 0);
  EXPECT_GT(failedAgain, 0);
  // The record keeps the serial before with the retest's Program.
  const QJsonArray entries = ParseJson(Cli({"--json", "history"}))["entries"].toArray();
  int programsWithBefore = 0;
  for (const QJsonValue& entry : entries) {
    // A Program on a unit without an earlier serial has no serialBefore key in the history at all,
    // unlike the line's own unit objects, where it is null.
    if (entry["command"].toString() != "Program" || !entry.toObject().contains("serialBefore"))
      continue;
    ++programsWithBefore;
    EXPECT_TRUE(failedBySerial.contains(entry["serialBefore"].toString()));
  }
  // Each retest must have left exactly one such Program; fewer would mean that the record lost the
  // link between the two runs.
  EXPECT_EQ(programsWithBefore, retests);
}

// The report of a line run with faults and retests agrees with the line's
// own unit objects: runs, units linked by the serial before, both yields,
// the failures ranked, each station.
TEST_F(CliTest, ReportAgreesWithTheUnitsTheLineShowed) {
  SaveAcme();
  // The test works out the figures from what the line printed and then compares them with what
  // report works out from the record. The two share no data but the runs themselves.
  const Result line = Cli({"--json", "--simulate=line:3:30:60", "--virtual-clock", "station",
                           "--units=60", "--resume-after=5"});
  ASSERT_EQ(line.Code, 1) << line.Err.toStdString();
  const QList<QJsonObject> units = UnitObjects(line);
  ASSERT_EQ(units.size(), 60);

  // Each run's physical unit is the first run its serial before leads back to.
  QMap<QString, int> runOfSerial;      // the run that was given a serial
  // Collapses chains of retests. Say run 0 is given serial A and fails, run 4 has A before and is
  // given B, run 7 has B before: firstOf[4] is firstOf[0] = 0 and firstOf[7] is firstOf[4] = 0.
  // The three runs count as one unit, with lastOf[0] = 7.
  QVector<int> firstOf(units.size());  // each run's unit's first run
  QMap<int, int> lastOf;               // each unit's last run, by its first
  QMap<QPair<QString, QString>, int> failures;
  QMap<QString, QPair<int, int>> stations;  // runs and failed runs
  int retests = 0;
  for (int i = 0; i < units.size(); ++i) {
    const QJsonObject& unit = units[i];
    const QString before = unit["serialBefore"].toString();
    firstOf[i] = i;
    // A run whose serial before was given by no earlier run of this line stays a unit of its own
    // and does not count as a retest.
    if (!unit["serialBefore"].isNull() && runOfSerial.contains(before)) {
      firstOf[i] = firstOf[runOfSerial.value(before)];
      ++retests;
    }
    // Done after the lookup above, so a run can be linked to an earlier one but not to itself.
    runOfSerial.insert(unit["serial"].toString(), i);
    // Overwritten by each later run of the same unit, so the last one remains.
    lastOf[firstOf[i]] = i;
    const bool failed = unit["verdict"].toString() == "FAIL";
    // A reference into the map, which starts a station at 0 runs and 0 failures when it is first
    // seen.
    auto& station = stations[unit["station"].toString()];
    ++station.first;
    if (!failed) continue;
    ++station.second;
    // A failure that names no group is ranked under its message; the report has to use the same
    // text in its group field for the lookup below to match.
    const QString group =
        unit["group"].isNull() ? unit["message"].toString() : unit["group"].toString();
    ++failures[{unit["step"].toString(), group}];
  }
  int firstPassed = 0, finalPassed = 0;
  for (auto at = lastOf.cbegin(); at != lastOf.cend(); ++at) {
    // The key is the unit's first run and the value its last, and a true comparison adds 1. A unit
    // that ran once has the same run for both and counts alike in the two sums.
    firstPassed += units[at.key()]["verdict"].toString() == "PASS";
    finalPassed += units[at.value()]["verdict"].toString() == "PASS";
  }
  // Without a few retests, and some units cured by them, both yields would be equal and a report
  // that mixed them up would still pass.
  ASSERT_GT(retests, 3);
  ASSERT_LT(firstPassed, finalPassed);

  const Result report = Cli({"--json", "report"});
  ASSERT_EQ(report.Code, 0) << report.Err.toStdString();
  const QJsonObject figures = ParseJson(report);
  EXPECT_EQ(figures["runs"].toInt(), units.size());
  EXPECT_EQ(figures["units"].toInt(), lastOf.size());
  EXPECT_EQ(figures["firstPassed"].toInt(), firstPassed);
  EXPECT_EQ(figures["finalPassed"].toInt(), finalPassed);
  // The yields are shares of units, the retest rate is a share of runs. With 60 runs of which 10
  // are retests there are 50 units; 35 passed at first give a yield of 70%, while the retest rate
  // is 10 of 60, about 16.7%.
  EXPECT_NEAR(figures["firstPassYield"].toDouble(), 100.0 * firstPassed / lastOf.size(), 0.001);
  EXPECT_NEAR(figures["finalYield"].toDouble(), 100.0 * finalPassed / lastOf.size(), 0.001);
  EXPECT_NEAR(figures["retestRate"].toDouble(), 100.0 * retests / units.size(), 0.001);

  const QJsonArray pareto = figures["failures"].toArray();
  ASSERT_EQ(pareto.size(), failures.size());
  // before starts at the largest int so that the first count always fits; from there the counts
  // may not rise. For counts of 6, 3 and 1 the shares are 60, 30 and 10%, and the cumulative
  // figures 60, 90 and 100%.
  int total = 0, running = 0, before = INT_MAX;
  for (int count : failures) total += count;
  for (const QJsonValue& failure : pareto) {
    const int count = failure["count"].toInt();
    // A failure the line did not show is looked up as 0 and fails here. Together with the equal
    // sizes above this makes the two lists the same.
    EXPECT_EQ(count, failures.value({failure["step"].toString(), failure["group"].toString()}))
        << failure["step"].toString().toStdString() << " "
        << failure["group"].toString().toStdString();
    EXPECT_LE(count, before);
    before = count;
    running += count;
    EXPECT_NEAR(failure["share"].toDouble(), 100.0 * count / total, 0.001);
    EXPECT_NEAR(failure["cumulative"].toDouble(), 100.0 * running / total, 0.001);
  }
  EXPECT_EQ(running, total);

  const QJsonArray perStation = figures["stations"].toArray();
  ASSERT_EQ(perStation.size(), stations.size());
  for (const QJsonValue& station : perStation) {
    const auto counts = stations.value(station["station"].toString());
    // Here "units" counts the runs at the station, retests included, unlike the report's own
    // "units", which counts a retested unit once.
    EXPECT_EQ(station["units"].toInt(), counts.first);
    EXPECT_EQ(station["failures"].toInt(), counts.second);
    // The record keeps the PC's time, which a virtual clock does not move:
    // only the order of the figures is known here.
    const QJsonObject seconds = station["unitSeconds"].toObject();
    EXPECT_EQ(seconds["count"].toInt(), counts.first);
    EXPECT_GT(seconds["median"].toDouble(), 0);
    EXPECT_GE(seconds["p90"].toDouble(), seconds["median"].toDouble());
  }
  // Adding up to the number of units, and not of runs, shows that a unit put back is counted in
  // one hour only.
  int hourUnits = 0;
  for (const QJsonValue& hour : figures["hours"].toArray()) hourUnits += hour["units"].toInt();
  EXPECT_EQ(hourUnits, lastOf.size());

  // The stations' table as CSV: a header, then a line a station.
  const Result csv = Cli({"report", "--csv"});
  ASSERT_EQ(csv.Code, 0) << csv.Err.toStdString();
  // CSV's lines end in CR LF; Lines() has made them LF on Windows.
  QStringList rows = csv.Out.split(u'\n', Qt::SkipEmptyParts);
  for (QString& row : rows)
    if (row.endsWith(u'\r')) row.chop(1);
  // One row more than there are stations, for the header.
  ASSERT_EQ(rows.size(), stations.size() + 1);
  EXPECT_TRUE(rows[0].startsWith("station,units,")) << rows[0].toStdString();
  EXPECT_TRUE(
      rows[1].startsWith("Station 1," + QString::number(stations.value("Station 1").first) + ","))
      << rows[1].toStdString();

  // The page beside: written whole, its figures the same.
  const QString page = Dir.filePath(QStringLiteral("report.html"));
  const Result html = Cli({"--json", "report", "--html", page});
  ASSERT_EQ(html.Code, 0) << html.Err.toStdString();
  EXPECT_EQ(ParseJson(html)["html"].toString(), page);
  QFile written(page);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(written.readAll());
  EXPECT_TRUE(text.endsWith(QLatin1String("</html>\n")));
  // The page carries its four charts inline as SVG, so they are counted in the text itself.
  EXPECT_EQ(text.count(QLatin1String("<svg")), 4);
  EXPECT_TRUE(text.contains(QStringLiteral("<td>%1</td>").arg(units.size())));

  // As text: the totals first.
  const Result lines = Cli({"report", "--station=Station 2"});
  ASSERT_EQ(lines.Code, 0) << lines.Err.toStdString();
  EXPECT_TRUE(lines.Out.startsWith("units ")) << lines.Out.toStdString();
  EXPECT_THAT(lines.Out.toStdString(), HasSubstr("Station 2"));
  EXPECT_THAT(lines.Out.toStdString(), Not(HasSubstr("Station 1")));
}

TEST_F(CliTest, ReportRefusesWhatItCannotRead) {
  struct Case {
    QStringList Arguments;
    const char* Error;
  };
  // The first date has the right shape, but there is no month 13, so the value is checked and not
  // just its form. The last case leaves --html without its file name.
  const Case cases[] = {
      {{"report", "--from=2026-13-01"}, "option --from needs a date as YYYY-MM-DD"},
      {{"--json", "report", "--csv"}, "--csv and --json do not go together"},
      {{"report", "--serial=AB"}, "--serial"},
      {{"report", "--html"}, "--html"},
  };
  for (const Case& c : cases) {
    const Result run = Cli(c.Arguments);
    EXPECT_EQ(run.Code, 2) << c.Arguments.join(' ').toStdString();
    EXPECT_THAT(run.Err.toStdString(), HasSubstr(c.Error));
  }
}

TEST_F(CliTest, StationPrintsALinePerUnitWithItsFailingStepAndASummary) {
  SaveAcme();
  const Result run = Cli({"--simulate=line:2:100", "--virtual-clock", "station", "--units=4"});
  EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
  const QStringList lines = run.Out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5);
  // The form of a failed unit's line: the station, a serial with the setup's AC, FAIL with the
  // step, the time with two decimals, and at least some text that says why. [12] fits the two
  // stations of line:2.
  const QRegularExpression unitLine(
      QStringLiteral(R"(^Station [12] +AC[0-9A-Z]{6} FAIL (Program|Test) +\d+\.\d\d s  .+$)"));
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(unitLine.match(lines[i]).hasMatch()) << lines[i].toStdString();
  // The fault share of 100 in line:2:100 makes all four units fail, so the counts and the yield
  // are known in advance. The rate at the end is not, and just its unit is checked below.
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
  // The first pass names the file while no saved stations exist, so the names can come from
  // nowhere else. The second pass writes the same text to saved.ini and names no file.
  for (const QStringList& from : {QStringList{"--stations=" + file}, QStringList{}}) {
    if (from.isEmpty()) WriteFile(QStringLiteral("saved.ini"), stations);
    const Result run = Cli(
        QStringList{"--json", "--simulate=line:2:0", "--virtual-clock", "station", "--units=4"} +
        from);
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QList<QJsonObject> objects = JsonLines(run);
    // Four units and the summary.
    ASSERT_EQ(objects.size(), 5);
    QSet<QString> names;
    for (int i = 0; i < 4; ++i) {
      names.insert(objects[i]["station"].toString());
      // Test only tests the programmed product the simulated line gives it.
      if (objects[i]["station"].toString() == "Right") {
        // Without a Program step the unit keeps the serial it came with. A new serial here would
        // mean that the station ignored its recipe.
        EXPECT_EQ(objects[i]["serial"].toString(), "AC00042K");
      }
    }
    // Both names must turn up in the four units, so neither station may be left idle or run under
    // its default name.
    EXPECT_EQ(names, (QSet<QString>{"Left", "Right"})) << from.join(' ').toStdString();
  }
}

// ---- A line's stations carried from PC to PC ----

TEST_F(CliTest, StationsExportedAndImportedAreTheSameStations) {
  SaveAcme();
  // Left gives its ports and a setup, Right a recipe and two numbers, so between them the stations
  // carry the different kinds of values through the file. Writing saved.ini directly is enough to
  // set up the line, as Execute() names it in VESTRA_STATIONS.
  const QString saved = WriteFile(
      QStringLiteral("saved.ini"),
      "[Stations]\nCount=2\n[Station1]\nName=Left\nDevice=/dev/serial/by-id/usb-left\n"
      "Com1=/dev/ttyUSB0\nCom2=/dev/ttyUSB1\nSetup=Acme USB Serial Port (VID=1234 PID=5678)\n"
      "[Station2]\nName=Right\nDevice=/dev/zpseri1\nRecipe=Test only\nSettleMs=750\n"
      "AlertAfter=0\n");
  const Result listed = Cli({"--json", "stations", "list"});
  ASSERT_EQ(listed.Code, 0) << listed.Err.toStdString();
  const QJsonArray before = QJsonDocument::fromJson(listed.Out.toUtf8())["stations"].toArray();
  ASSERT_EQ(before.size(), 2);
  EXPECT_EQ(before[1]["recipe"].toString(), "Test only");
  EXPECT_EQ(before[1]["settleMs"].toInt(), 750);

  const QString file = Dir.filePath(QStringLiteral("line.ini"));
  ASSERT_EQ(Cli({"stations", "export", file}).Code, 0);
  // From here on the exported file is the one source of the stations; the empty list in the next
  // check proves that nothing is left of the saved ones.
  ASSERT_TRUE(QFile::remove(saved));
  ASSERT_EQ(Cli({"stations", "list"}).Out, QString());
  const Result imported = Cli({"stations", "import", file});
  ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();
  const Result again = Cli({"--json", "stations", "list"});
  // Equal arrays mean the same stations in the same order with the same values, including those
  // that were left to their defaults.
  EXPECT_EQ(QJsonDocument::fromJson(again.Out.toUtf8())["stations"].toArray(), before);
  const Result shown = Cli({"stations", "show", "left"});
  EXPECT_EQ(shown.Code, 0);
  EXPECT_THAT(shown.Out.toStdString(), HasSubstr("Device:      /dev/serial/by-id/usb-left\n"));
  EXPECT_THAT(shown.Out.toStdString(), HasSubstr("Alert after: 3 failed units in a row\n"));

  // A line set up already is replaced only when asked.
  const Result refused = Cli({"stations", "import", file});
  EXPECT_EQ(refused.Code, 2);
  EXPECT_THAT(refused.Err.toStdString(), HasSubstr("2 stations are saved already"));
  EXPECT_EQ(Cli({"stations", "import", file, "--replace"}).Code, 0);
  EXPECT_EQ(Cli({"stations", "show", "Nobody"}).Code, 2);
}

TEST_F(CliTest, ARefusedStationsFileImportsNothing) {
  SaveAcme();
  const QByteArray good = "[Stations]\nCount=1\n[Station1]\nName=Kept\n";
  // The state that must survive. It differs from what the damaged files hold, so a partial import
  // would be seen in its bytes.
  WriteFile(QStringLiteral("saved.ini"), good);
  struct Case {
    QByteArray Text;
    const char* Says;
  };
  // Three stages of refusal: a key that is not known, a value that is well formed but names a
  // setup the store does not have, and a count beyond what is accepted, which must be turned down
  // at its own line before stations are read for it.
  const Case cases[] = {
      {"[Stations]\nCount=1\n[Station1]\nrecipe=Test only\n", "bad.ini:4: unknown key recipe"},
      {"[Stations]\nCount=1\n[Station1]\nSetup=Gone (VID=0000 PID=0000)\n",
       "bad.ini:4: Station1/Setup: Station 1: setup \"Gone (VID=0000 PID=0000)\" is not in the "
       "setup store"},
      {"[Stations]\nCount=2000000000\n", "bad.ini:2: Stations/Count"},
  };
  for (const Case& c : cases) {
    const QString file = WriteFile(QStringLiteral("bad.ini"), c.Text);
    const Result run = Cli({"stations", "import", file, "--replace"});
    EXPECT_EQ(run.Code, 4) << c.Says;
    EXPECT_THAT(run.Err.toStdString(), HasSubstr(c.Says));
    EXPECT_THAT(run.Err.toStdString(), HasSubstr("; nothing imported"));
    // The same file given for a run runs nothing.
    const Result station = Cli(
        {"--simulate=line:1:0", "--virtual-clock", "station", "--units=1", "--stations=" + file});
    EXPECT_EQ(station.Code, 4) << c.Says;
    EXPECT_EQ(station.Out, QString());
  }
  QFile saved(Dir.filePath(QStringLiteral("saved.ini")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), good);
}

// A station whose units all fail in one place stops taking units and calls
// for help; the others go on.
TEST_F(CliTest, AStationWithABrokenFixtureCallsForHelpAndIsResumedAfterItsTime) {
  SaveAcme();
  // --broken-fixture=2:1 breaks Station 2 after one good unit. It then fails three in a row, which
  // is the default number that raises the alert. With no --resume-after the station stays out for
  // the rest of the run.
  const Result run = Cli({"--json", "--simulate=line:3:0", "--virtual-clock",
                          "--broken-fixture=2:1", "station", "--units=30"});
  EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
  const QList<QJsonObject> objects = JsonLines(run);
  int alert = -1;
  int afterAlert = 0;
  int others = 0;
  for (int i = 0; i < objects.size(); ++i) {
    // Asked first, as an alert also carries "station" and would otherwise be counted as a unit of
    // Station 2.
    if (objects[i].contains("alert")) {
      EXPECT_EQ(alert, -1) << "one alert";
      alert = i;
      EXPECT_EQ(objects[i]["alert"].toString(), "CHECK STATION");
      EXPECT_EQ(objects[i]["station"].toString(), "Station 2");
      EXPECT_EQ(objects[i]["where"].toString(), "Test: CD Test");
      EXPECT_EQ(objects[i]["failedInRow"].toInt(), 3);
    } else if (objects[i]["station"].toString() == "Station 2") {
      // Output order is time order here: a unit of Station 2 printed after its alert means that
      // the station went on taking units.
      if (alert >= 0) ++afterAlert;
    } else if (objects[i].contains("station")) {
      ++others;
    }
  }
  ASSERT_GE(alert, 0);
  EXPECT_EQ(afterAlert, 0);
  // The other two stations take over what Station 2 no longer does: 30 - 1 - 3 = 26.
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
  // A resume follows an alert, so there cannot be more resumes than alerts. The run may end while
  // the last alert still waits: with 3 alerts there are 2 or 3 resumes.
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
  // No --simulate, so this is the real bench. The device path exists but is a regular file, which
  // no amount of waiting turns into a device, hence a refusal at the start with status 3.
  const Result refused = Cli({"station", "--duration=1", "--stations=" + stations});
  EXPECT_EQ(refused.Code, 3);
  EXPECT_THAT(refused.Err.toStdString(), HasSubstr("Bench: the device " + file.toStdString() +
                                                   " is a regular file, not a serial device"));

  // Unplugged: the station waits for its device, and the run names it.
  const QString unplugged =
      WriteFile(QStringLiteral("line.ini"), "[Stations]\nCount=1\n[Station1]\nName=Bench\nDevice=" +
                                                Dir.filePath(QStringLiteral("zpseri7")).toUtf8() +
                                                "\nCom1=/dev/ptmx\nCom2=/dev/tty\n");
  // This device path does not exist yet, and a device that is plugged in later could appear there.
  // The run therefore starts, waits its one second of real time and ends with status 0.
  const Result idle = Cli({"--json", "station", "--duration=1", "--stations=" + unplugged});
  EXPECT_EQ(idle.Code, 0) << idle.Err.toStdString();
  EXPECT_THAT(idle.Err.toStdString(), HasSubstr("vestra-cli: Bench: saw no unit during the run"));
  const QList<QJsonObject> objects = JsonLines(idle);
  // The summary is the one object: no unit ran, and the idle station is named in it.
  ASSERT_EQ(objects.size(), 1);
  EXPECT_EQ(objects[0]["summary"]["stationsWithoutUnits"].toArray(), QJsonArray{"Bench"});
}
#endif

// ---- Text that stays text ----

// Whatever a name or a message holds, each field stays whole on its line and
// no control character reaches a terminal; JSON carries the text as it is.
TEST_F(CliTest, ControlCharactersAreShownEscapedAndUtf8IsDecodedAsUtf8) {
  SaveAcme();
  // A folder that is a file: the record beneath it cannot be opened, the
  // line does not start, and the path is in the message.
  WriteFile(QStringLiteral("plain"), "not a folder");
  // The path holds an umlaut, an escape sequence that would turn a terminal red, and a line break.
  // It is used as given by both runs below, which must treat it differently.
  const QString record = Dir.filePath(QStringLiteral("plain/Z\u00e4hler\x1b[31m\nline/r.sqlite"));
  const Result text =
      Cli({"--record=" + record, "--simulate=line:1:0", "--virtual-clock", "station", "--units=1"});
  EXPECT_EQ(text.Code, 5);
  for (const QString& output : {text.Out, text.Err}) {
    // Line ends are the one control character allowed. The category also takes in DEL and the C1
    // range from 0x80 to 0x9F, not just the codes below 0x20.
    for (const QChar c : output)
      EXPECT_TRUE(c == u'\n' || c.category() != QChar::Other_Control)
          << "a raw control character in: " << output.toStdString();
  }
  // The umlaut arrives as it is, while the escape character and the line break arrive as visible
  // text, a backslash with x1b and a backslash with n.
  EXPECT_THAT(text.Err.toStdString(), HasSubstr("Z\u00e4hler\\x1b[31m\\nline"));
  // The message whole, on one line.
  EXPECT_EQ(text.Err.count(u'\n'), 1) << text.Err.toStdString();

  const Result json = Cli({"--json", "--record=" + record, "--simulate=line:1:0", "--virtual-clock",
                           "station", "--units=1"});
  const QList<QJsonObject> objects = JsonLines(json);
  ASSERT_EQ(objects.size(), 1);
  // After parsing, the string holds the real control characters again: JSON has its own escapes,
  // so the text output's visible ones must not be added on top.
  EXPECT_THAT(objects[0]["errors"].toArray().first().toString().toStdString(),
              HasSubstr("Z\u00e4hler\x1b[31m\nline"));
}

TEST_F(CliTest, QtsOwnWarningsOnlyWithVerbose) {
  SaveAcme();
  const Result quiet = Cli({"--simulate=line:2:0", "--virtual-clock", "station", "--units=4"});
  ASSERT_EQ(quiet.Code, 0) << quiet.Err.toStdString();
  EXPECT_EQ(quiet.Err, QString());
  EXPECT_EQ(Cli({"--verbose", "stations", "list"}).Code, 0);
}

// ---- Output that does not arrive ----

struct FullOutputCase {
  const char* Name;
  QStringList Arguments;
  // 6 where the lost output is the only thing that went wrong. A run that failed for another
  // reason keeps its own status, so that a bad device is not reported as a full disk.
  int Exit;
};

void PrintTo(const FullOutputCase& c, std::ostream* out) { *out << c.Name; }

class CliFullOutputTest : public CliTest, public ::testing::WithParamInterface<FullOutputCase> {};

TEST_P(CliFullOutputTest, StandardOutputOnAFullDeviceIsAFailure) {
  if (!QFile::exists(QStringLiteral("/dev/full")))
    GTEST_SKIP() << "no /dev/full, the device that is always full";
  SaveAcme();
  // A record with entries to show.
  ASSERT_EQ(Cli({"--simulate", "--virtual-clock", "test"}).Code, 0);
  // Writes to /dev/full fail with "no space left". Small outputs are buffered, so the error may
  // show no earlier than at the last flush; the program has to check that one too before it picks
  // its status.
  const Result result = Cli(GetParam().Arguments, QString(), QStringLiteral("/dev/full"));
  EXPECT_EQ(result.Code, GetParam().Exit);
  // The check stops at the parenthesis, as the system's own words for the error follow there.
  EXPECT_THAT(result.Err.toStdString(),
              HasSubstr("vestra-cli: standard output could not be written ("));
}

// The names become part of the test names, so they must be unique and hold letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliFullOutputTest,
    ::testing::Values(
        FullOutputCase{"HistoryCsv", {"history", "--csv"}, 6},
        FullOutputCase{"HistoryText", {"history"}, 6},
        FullOutputCase{"HistoryJson", {"--json", "history"}, 6},
        FullOutputCase{"TestText", {"--simulate", "--virtual-clock", "test"}, 6},
        FullOutputCase{"TestJson", {"--json", "--simulate", "--virtual-clock", "test"}, 6},
        // A failure the run had already keeps its own status.
        FullOutputCase{
            "FailedTestJson", {"--json", "--simulate=modem", "--virtual-clock", "test"}, 1},
        FullOutputCase{"SetupsListJson", {"--json", "setups", "list"}, 6},
        FullOutputCase{
            "SetupsShow", {"setups", "show", "Acme USB Serial Port (VID=1234 PID=5678)"}, 6},
        FullOutputCase{"Version", {"--version"}, 6}, FullOutputCase{"Help", {"--help"}, 6}),
    [](const ::testing::TestParamInfo<FullOutputCase>& full) { return full.param.Name; });

TEST_F(CliTest, ExportWritesOnlyARegularFileOrANewOne) {
  SaveAcme();
  const QString folder = Dir.filePath(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkdir(folder));
  QStringList refused{folder};
#ifndef Q_OS_WIN
  // A pipe stands for every device node: it was replaced by a file.
  const QString pipe = Dir.filePath(QStringLiteral("pipe"));
  // Opening a pipe for writing waits for a reader, and there is none here. An export that opened
  // its target before looking at what it is would hang until Execute() gives up after 60 s.
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  refused.append(pipe);
#endif
  for (const QString& target : refused) {
    const Result result = Cli({"setups", "export", target});
    EXPECT_EQ(result.Code, 4) << target.toStdString();
    EXPECT_THAT(result.Err.toStdString(),
                HasSubstr("vestra-cli: cannot write " + target.toStdString() + ": it is "));
  }
  // Refusing is not enough: the folder, and the pipe below, must still be what they were.
  EXPECT_TRUE(QFileInfo(folder).isDir());
#ifndef Q_OS_WIN
  struct stat status {};
  ASSERT_EQ(stat(QFile::encodeName(pipe).constData(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is still a pipe";
#endif
  // A file that is there is replaced; a new one in an existing folder made.
  const QString existing = WriteFile(QStringLiteral("existing.txt"), "old");
  // The first target exists with the text "old", the second does not exist. Both must end as a
  // complete setup file that starts with its header.
  for (const QString& target : {existing, Dir.filePath(QStringLiteral("new.txt"))}) {
    EXPECT_EQ(Cli({"setups", "export", target}).Code, 0);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("VESTRA setups 1\n"));
  }
}

TEST_F(CliTest, AMessageWithAPathBeyondAsciiReachesStandardErrorAndJsonIntact) {
  // Another program's file as the record, in a folder whose name is not ASCII.
  const QString folder = Dir.filePath(QStringLiteral("Pr\u00fcfung"));
  ASSERT_TRUE(QDir().mkdir(folder));
  QFile other(folder + QStringLiteral("/record.sqlite"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("not a database");
  // Closed before the program runs, so that the bytes are in the file and the program finds
  // something that is not a database.
  other.close();
  const QStringList arguments{"--record=" + other.fileName(), "--simulate", "--virtual-clock",
                              "read"};
  // The message shows the path in the system's own form, hence the native separators. The reason
  // that follows comes from below and is not compared, which is why the checks look for a part or
  // a beginning.
  const QString expected = QStringLiteral("The result was not recorded: the production record ") +
                           QDir::toNativeSeparators(other.fileName()) +
                           QStringLiteral(" cannot be written");
  const Result text = Cli(arguments);
  EXPECT_EQ(text.Code, 5);
  EXPECT_THAT(text.Err.toStdString(), HasSubstr("Error: " + expected.toStdString()));
  // The same message without "Error: ", and its path must survive the JSON encoding as well as the
  // plain text does.
  const Result json = Cli(QStringList{"--json"} + arguments);
  const QJsonArray errors = ParseJson(json)["errors"].toArray();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].toString().startsWith(expected)) << errors[0].toString().toStdString();
}

// ---- The production record ----

TEST_F(CliTest, EveryCommandIsRecordedAndHistoryShowsItAsTextJsonAndCsv) {
  SaveAcme();
  const Result program = Cli({"--simulate", "--virtual-clock", "program"});
  ASSERT_EQ(program.Code, 0) << program.Err.toStdString();
  // The log line ends in the serial, so the last word of the output is the one to look for in the
  // record.
  const QString serial = program.Out.trimmed().section(u' ', -1);
  // A second command with another outcome, so that order and filters have something to tell apart.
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

  // Written in lower case here although the entries show PASS: the filter does not mind the case.
  const QJsonArray passed =
      ParseJson(Cli({"--json", "history", "--verdict", "pass"}))["entries"].toArray();
  ASSERT_EQ(passed.size(), 1);
  EXPECT_EQ(passed[0]["serial"].toString(), serial);
  // A filter that matches nothing gives no output at all, not even a header or a remark.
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
  // Two CRs in a row are what a Windows text stream makes of a CR LF, by putting another CR before
  // the LF. The CSV must therefore be written in binary.
  EXPECT_FALSE(csv.contains("\r\r")) << csv.toStdString();
  const QStringList rows = QString::fromUtf8(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // The header and two entries, newest first, so rows[2] is the Program.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], CsvHeader());
  EXPECT_THAT(rows[2].toStdString(), HasSubstr("," + serial.toStdString() + ",1234,5678,"));
}

// A Program whose result never reached the record shows as its reservation.
TEST_F(CliTest, HistoryShowsAReservationWithoutAResult) {
  {
    // The inner block closes the record before vestra-cli opens the same file. The reservation is
    // made without a result after it, as if the program had been cut off in between.
    TRecord record(Location(RecordFile()));
    std::string reason;
    ASSERT_EQ(record.ReserveSerial(Claim("AC0000XY", 0x1234, 0x5678), reason),
              CommandRecord::Reservation::Reserved)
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
  // A reservation is no pass: it must not slip into a list of good devices.
  EXPECT_EQ(Cli({"history", "--verdict", "pass"}).Out, "");
}

// A station's entries: history lists one station's or one unit's, with both
// in the JSON and the CSV.
TEST_F(CliTest, HistoryFiltersByStationAndUnit) {
  {
    TRecord record(Location(RecordFile()));
    std::string reason;
    // Three entries: two from stations of a line and one with both fields empty, as a single bench
    // records it.
    for (const auto& [station, unit, serial] :
         {std::tuple{"Station 1", "u-1", "AC000001"}, std::tuple{"Station 2", "u-2", "AC000002"},
          std::tuple{"", "", "AC000003"}}) {
      // Claim() fills in the serial and the ids; the lines below turn the entry into a passed Test
      // of the given station and unit.
      RecordEntry test = Claim(serial, 0x1234, 0x5678);
      test.Command = CommandKind::Test;
      test.Station = station;
      test.Unit = unit;
      test.Passed = true;
      ASSERT_TRUE(record.Add(test, reason)) << reason;
    }
  }
  const Result byStation = Cli({"history", "--station", "Station 2"});
  EXPECT_EQ(byStation.Code, 0) << byStation.Err.toStdString();
  // One line for one entry: the other station and the entry without a station are left out.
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
  // The header and three entries, and split() also keeps the empty piece after the last line end.
  // Newest first, csv[1] is the entry without a station and csv[3] that of Station 1, which was
  // added first.
  ASSERT_GE(csv.size(), 4);
  EXPECT_TRUE(csv[0].endsWith(",station,unit"));
  EXPECT_TRUE(csv[3].endsWith(",Station 1,u-1")) << csv[3].toStdString();
  // Both columns are there though empty, so each row has as many fields as the header.
  EXPECT_TRUE(csv[1].endsWith(",,")) << csv[1].toStdString();
}

// A Manufacturer ID above 0x7F (the window's mask takes it) reaches the
// record as the device holds it, Latin-1, so history finds the unit again.
TEST_F(CliTest, ALatin1ManufacturerIdIsFoundAgainByItsSerial) {
  TPlainSetup advanced;
  advanced.SetPnP(true);
  // The first letter is U+00C4, one byte in Latin-1 but two in UTF-8. Mixing up the two on the way
  // to the device, the record or the command line would change the serial and the search below
  // would miss it.
  SaveConfiguration(TFakeFields("M\u00fcller", "\u00c4C", "1234", "5678", "Cable"), advanced);
  const Result program = Cli({"--simulate", "--virtual-clock", "program"});
  ASSERT_EQ(program.Code, 0) << program.Err.toStdString();
  const QString serial = program.Out.trimmed().section(u' ', -1);
  ASSERT_TRUE(serial.startsWith(QStringLiteral("\u00c4C"))) << serial.toStdString();

  // The serial goes out as a command-line argument and has to match what the record keeps, so this
  // covers the way in as well as the way back.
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
  // The CSV is decoded as UTF-8, whatever form the device itself uses for the letter.
  EXPECT_THAT(QString::fromUtf8(csv.readAllStandardOutput()).toStdString(),
              HasSubstr("," + serial.toStdString() + ",1234,5678,"));
}

#ifndef Q_OS_WIN
// A device as the record: Program refuses with what it is, nothing waits.
TEST_F(CliTest, ADeviceAsTheRecordIsRefusedWithWhatItIs) {
  SaveAcme();
  // /dev/null takes what is written and drops it. If it passed as a record, serials would seem to
  // be reserved and could be given out twice.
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
  // One address has a single slash after the scheme and the other none. Both are close enough to
  // an address to be refused as one and not taken as a file name.
  for (const char* address :
       {"--record=postgresql:/line:s3cret@db/rec", "--record=postgres:line:s3cret@db/rec"}) {
    for (bool json : {false, true}) {
      QStringList arguments = {address, "--simulate", "--virtual-clock", "program"};
      if (json) arguments << "--json";
      const Result result = Cli(arguments);
      EXPECT_EQ(result.Code, 2) << address;
      EXPECT_THAT(result.Err.toStdString(), HasSubstr("is not a PostgreSQL address")) << address;
      // Both streams are searched, as the JSON run puts its errors on standard output.
      EXPECT_THAT((result.Out + result.Err).toStdString(), Not(HasSubstr("s3cret"))) << address;
      EXPECT_THAT(result.Out.toStdString(), Not(HasSubstr("PROGRAM DEVICE")));
    }
  }
  // The programs run in this process's working directory, so a record made by mistake under such a
  // name would be found here.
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
  // Compared with a JSON false, since toBool() would also give false for a key that is not there.
  EXPECT_EQ(object["recorded"], QJsonValue(false));
  EXPECT_THAT(object["errors"][0].toString().toStdString(),
              HasSubstr("The device was not programmed"));
}

// ---- Setups ----

TEST_F(CliTest, SetupsListShowAndCurrentWorkOnTheWindowsStore) {
  SaveAcme();
  TPlainSetup advanced;
  // Saved second, so it becomes the current setup, and the command further down has something to
  // switch from.
  SaveConfiguration(TFakeFields("Zeta", "ZT", "ABCD", "0001", "Zeta Cable"), advanced);
  EXPECT_EQ(Cli({"setups", "list"}).Out,
            "Acme USB Serial Port (VID=1234 PID=5678)\nZeta Cable (VID=ABCD PID=0001)\n");
  EXPECT_EQ(Cli({"setups", "current"}).Out, "Zeta Cable (VID=ABCD PID=0001)\n");
  // Given in lower case; the next check reads the store in this process and finds the name as it
  // was saved, not as it was typed.
  EXPECT_EQ(Cli({"setups", "current", "acme usb serial port (vid=1234 pid=5678)"}).Code, 0);
  EXPECT_EQ(CurrentSetupName(), "Acme USB Serial Port (VID=1234 PID=5678)");
  EXPECT_EQ(Cli({"setups", "show", "Acme USB Serial Port (VID=1234 PID=5678)"}).Out,
            "Setup:           Acme USB Serial Port (VID=1234 PID=5678)\n"
            "Manufacturer:    Acme\n"
            "Manufacturer ID: AC\n"
            "Vendor ID:       1234\n"
            "Product ID:      5678\n"
            "Description:     USB Serial Port\n"
            "Plug and Play:   yes\n"
            "Embedded ports:  1 3\n");
}

TEST_F(CliTest, ExportThenImportIntoAnEmptyStoreGivesTheSameSetups) {
  SaveAcme();
  // Setups at the edges of what Save stores, with texts the format must
  // carry: separators, quotes, a backslash, letters beyond ASCII, a
  // Manufacturer ID whose second position is blank, full fields.
  TPlainSetup advanced;
  advanced.SetPnP(false);
  // Bits 1 to 9 set, so all nine ports: 2 + 4 + ... + 512 = 1022 = 0x03FE. The setup after it has
  // 0 for no port, which makes the two ends of the range.
  advanced.SetOptionsWord(0x03FE);
  SaveConfiguration(TFakeFields(QStringLiteral("M\u00fcller \"A/B\\C\""), "M ", "0001", "0002",
                                QStringLiteral("100% Port, 5 \u00b5A")),
                    advanced);
  advanced.SetOptionsWord(0);
  SaveConfiguration(TFakeFields("Sixteen Chars Co", QStringLiteral("Z\u00c9"), "FFFF", "0A0B",
                                "Twenty-four characters!!"),
                    advanced);
  SaveConfiguration(TFakeFields("Zeta", "ZT", "ABCD", "0001", "Zeta Cable"), advanced);
  const QStringList names = SetupNames();
  ASSERT_EQ(names.size(), 4);
  // Read before the export, as the values to compare with, and in the order of names, so that the
  // lists can be compared whole.
  const QList<TStoredSetup> exported = ReadStoredSetups(TSetupStore(), names);

  const QString file = Dir.filePath("setups.txt");
  ASSERT_EQ(Cli({"setups", "export", file}).Code, 0);
  // The folder "empty" is not made here: the import has to create it along with the store.
  const QString empty = Dir.filePath("empty/VESTRA.conf");
  const Result imported = Cli({"setups", "import", file}, empty);
  ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();

  // Points this process's own store at the imported file, so that the values are read by the same
  // code that saved them. It has to be set back afterwards, as the lines below read StoreFile
  // again.
  TSetupStore::RedirectTo(empty);
  EXPECT_EQ(SetupNames(), names);
  EXPECT_EQ(ReadStoredSetups(TSetupStore(), names), exported);
  TSetupStore::RedirectTo(StoreFile);

  // One setup alone, and no overwriting without --replace.
  const QString zeta = QStringLiteral("Zeta Cable (VID=ABCD PID=0001)");
  const QString one = Dir.filePath("one.txt");
  ASSERT_EQ(Cli({"setups", "export", one, "zeta cable (vid=abcd pid=0001)"}).Code, 0);
  // Taken before the refused import, as a refusal must leave the store unchanged to the byte.
  const QByteArray before = StoreBytes();
  const Result refused = Cli({"setups", "import", one});
  EXPECT_EQ(refused.Code, 2);
  EXPECT_THAT(refused.Err.toStdString(),
              HasSubstr("\"" + zeta.toStdString() + "\" is saved already"));
  EXPECT_EQ(StoreBytes(), before);
  EXPECT_EQ(Cli({"setups", "import", "--replace", one}).Code, 0);
  // mid() takes the one setup out of the exported list, since the function compares lists.
  EXPECT_EQ(ReadStoredSetups(TSetupStore(), {zeta}), exported.mid(names.indexOf(zeta), 1));
}

TEST_F(CliTest, AStoreWriteOrExportOnAFullDiskExitsWithFourAndKeepsTheStore) {
  SmallFilesystem disk;
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Error().toStdString();
  // More than a page of setups, on a disk with one page left.
  const QString store = disk.Path(QStringLiteral("VESTRA.conf"));
  // SaveConfiguration() writes to wherever the store points, so it is sent to the small disk for
  // the 40 setups and set back after them.
  TSetupStore::RedirectTo(store);
  TPlainSetup advanced;
  for (int i = 0; i < 40; ++i)
    SaveConfiguration(TFakeFields("Acme", "AC", "1234", QString::number(5600 + i),
                                  QStringLiteral("Port %1").arg(i)),
                      advanced);
  TSetupStore::RedirectTo(StoreFile);
  QFile file(store);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  // It replaces the setup made with i = 7, whose product id is 5600 + 7 = 5607. The Code differs
  // from the one saved, so an import that got through would change the store's bytes.
  const QString replacing = WriteFile(QStringLiteral("replacing.txt"),
                                      "VESTRA setups 1\nsetup \"Acme Port 7 (VID=1234 PID=5607)\"\n"
                                      "Manufacturer = \"Acme\"\nCode = \"AZ\"\n"
                                      "ID = \"VID_1234&PID_5607\"\nDescription = \"Port 7\"\n"
                                      "PnP = \"1\"\nEmbeddedPorts = \"0\"\n");
  // Filled after the store is written: the old file is complete, and there is too little room left
  // for a new copy of it.
  ASSERT_TRUE(disk.Fill(SmallFilesystem::kPage));
  for (const QStringList& arguments :
       {QStringList{"setups", "current", "Acme Port 3 (VID=1234 PID=5603)"},
        QStringList{"setups", "import", "--replace", replacing}}) {
    const Result result = Cli(arguments, store);
    EXPECT_EQ(result.Code, 4) << arguments.join(u' ').toStdString();
    EXPECT_THAT(result.Err.toStdString(),
                HasSubstr("vestra-cli: The setup could not be written to the settings store (" +
                          QDir::toNativeSeparators(store).toStdString() + ": "));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old store must still be whole. Writing over it in place would have cut it short when the
    // disk ran full.
    EXPECT_EQ(file.readAll(), before) << arguments.join(u' ').toStdString();
    file.close();
  }
  // A file the user names to export to: the same status, and no part of it.
  const QString exported = disk.Path(QStringLiteral("exported.txt"));
  const Result result = Cli({"setups", "export", exported}, store);
  EXPECT_EQ(result.Code, 4);
  EXPECT_THAT(result.Err.toStdString(),
              HasSubstr("vestra-cli: cannot write " + exported.toStdString() + ": No space left"));
  // A half-written export could be taken for a good one later, so the program has to remove what
  // it began.
  EXPECT_FALSE(QFile::exists(exported));
}

// A damaged file, written whole (Replace 0) or as kNewSetupFile with line
// Replace changed to Text (an empty Text drops the line).
struct DamageCase {
  const char* Name;
  // Counts lines from 1. kNewSetupFile has 8 lines and ends in a line end, so splitting it gives a
  // ninth, empty piece; Replace 9 puts its text there, after the complete setup.
  int Replace;
  const char* Text;
  int Line;
  const char* What;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.Name; }

class CliDamagedImportTest : public CliTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CliDamagedImportTest, ChangesNothingAndSaysWhere) {
  const DamageCase c = GetParam();
  QByteArray text = c.Text;
  if (c.Replace > 0) {
    QByteArrayList lines = QByteArray(kNewSetupFile).split('\n');
    if (text.isEmpty()) {
      // Dropping the line moves the later ones up, so a case with an empty Text expects its number
      // in the shortened file.
      lines.removeAt(c.Replace - 1);
    } else {
      lines[c.Replace - 1] = text;
    }
    text = lines.join('\n');
  }
  SaveAcme();
  const QByteArray before = StoreBytes();
  const QString file = WriteFile("damaged.txt", text);
  // --replace is given, so a refusal cannot be about a setup that is saved already and has to come
  // from the damage.
  const Result result = Cli({"setups", "import", "--replace", file});
  EXPECT_EQ(result.Code, 4);
  EXPECT_THAT(result.Err.toStdString(),
              HasSubstr(QStringLiteral("%1:%2: ").arg(file).arg(c.Line).toStdString()));
  EXPECT_THAT(result.Err.toStdString(), HasSubstr(c.What));
  EXPECT_THAT(result.Err.toStdString(), HasSubstr("; nothing imported\n"));
  // Some cases carry escape sequences in the file itself. The message quotes that text, so it must
  // quote it in a visible form.
  EXPECT_FALSE(result.Err.contains(u'\x1b')) << "no control character reaches the terminal";
  EXPECT_EQ(StoreBytes(), before);
}

// The port values sit just outside bits 1 to 9: 11 is 8 + 2 + 1 and so sets bit 0, 1024 is bit 10.
// A Description may have 38 characters, but just 24 beside a Manufacturer of 16, so 25 are refused
// there. The C1 case splits its literal after \x9b because the compiler would read the 2 that
// follows as part of the hexadecimal escape.
INSTANTIATE_TEST_SUITE_P(
    Damage, CliDamagedImportTest,
    ::testing::Values(
        DamageCase{"NoHeader", 0, "setup \"A\"\nManufacturer = \"A\"\n", 1, "the file does not"},
        DamageCase{"UnknownValue", 0,
                   "VESTRA setups 1\nsetup \"A\"\nManufacturer = \"A\"\n\nColour = \"red\"\n", 5,
                   "unknown value name \"Colour\""},
        DamageCase{"OpenQuote", 3, "Manufacturer = \"New", 3, "between double quotes"},
        DamageCase{"BadEscape", 3, "Manufacturer = \"\\q\"", 3, "unknown escape \\ before \"q\""},
        DamageCase{"EscapeOfAControlCharacter", 3, "Manufacturer = \"\\\x1b[2J\"", 3,
                   "unknown escape \\ before \"\\x1B\""},
        DamageCase{"ValueFirst", 0, "VESTRA setups 1\n# no setup yet\nCode = \"AC\"\n", 3,
                   "a value before the first setup"},
        DamageCase{"TwiceTheSetup", 9, "setup \"new cable (vid=0001 pid=0002)\"", 9,
                   "is given twice"},
        DamageCase{"TwiceAValue", 9, "PnP = \"0\"", 9, "PnP is given twice"},
        DamageCase{"NoManufacturer", 3, "", 2, "the setup has no Manufacturer"},
        DamageCase{"NoPnP", 7, "", 2, "the setup has no PnP"},
        DamageCase{"NotUtf8", 2, "setup \"A\xff\"", 2, "not UTF-8"},
        // Damage after a good setup: the good one is not imported either.
        DamageCase{"LateDamage", 9, "stray", 9, "neither a setup nor a value line"},
        // Values the window could not have saved.
        DamageCase{"EmptyManufacturer", 3, "Manufacturer = \"\"", 3, "Manufacturer is blank"},
        DamageCase{"BlankManufacturer", 3, "Manufacturer = \"   \"", 3, "Manufacturer is blank"},
        DamageCase{"ManufacturerOf17", 3, "Manufacturer = \"Seventeen Chars C\"", 3,
                   "Manufacturer is longer than its field's 16 characters"},
        DamageCase{"ManufacturerEndingInABlank", 3, "Manufacturer = \"New \"", 3,
                   "Manufacturer ends in a blank"},
        DamageCase{"ManufacturerBeyondLatin1", 3, "Manufacturer = \"N\xd0\x96w\"", 3,
                   "which its field does not take"},
        DamageCase{"CodeOfOneCharacter", 4, "Code = \"N\"", 4, "Code \"N\" is no Manufacturer ID"},
        DamageCase{"CodeOfPunctuation", 4, "Code = \"N-\"", 4, "Code \"N-\" is no Manufacturer ID"},
        DamageCase{"CodeBlankFirst", 4, "Code = \" N\"", 4, "is no Manufacturer ID"},
        DamageCase{"CodeOfThree", 4, "Code = \"NWX\"", 4, "is no Manufacturer ID"},
        DamageCase{"VendorIdOfThreeDigits", 5, "ID = \"VID_001&PID_0002\"", 5,
                   "four hexadecimal digits"},
        DamageCase{"VendorIdInLowerCase", 5, "ID = \"VID_00ab&PID_0002\"", 5,
                   "four hexadecimal digits"},
        DamageCase{"VendorIdNotHex", 5, "ID = \"VID_00G1&PID_0002\"", 5, "four hexadecimal digits"},
        DamageCase{"ProductIdOfFiveDigits", 5, "ID = \"VID_0001&PID_00020\"", 5,
                   "four hexadecimal digits"},
        DamageCase{"PnPTwo", 7, "PnP = \"2\"", 7, "PnP \"2\" is neither"},
        DamageCase{"PnPWord", 7, "PnP = \"yes\"", 7, "PnP \"yes\" is neither"},
        DamageCase{"PortZero", 8, "EmbeddedPorts = \"11\"", 8, "no choice of ports 1 to 9"},
        DamageCase{"PortTen", 8, "EmbeddedPorts = \"1024\"", 8, "no choice of ports 1 to 9"},
        DamageCase{"PortsNegative", 8, "EmbeddedPorts = \"-2\"", 8, "no choice of ports 1 to 9"},
        DamageCase{"PortsNotDecimal", 8, "EmbeddedPorts = \"0x0A\"", 8,
                   "no choice of ports 1 to 9"},
        DamageCase{"DescriptionOf39", 6,
                   "Description = \"Thirty-nine characters, one too many!!!\"", 6,
                   "Description is longer than its field's 38 characters"},
        DamageCase{"DescriptionBeyondItsLimit", 0,
                   "VESTRA setups 1\nsetup \"Sixteen Chars Co Twenty-five characters!!! "
                   "(VID=0001 PID=0002)\"\nManufacturer = \"Sixteen Chars Co\"\nCode = \"SC\"\n"
                   "ID = \"VID_0001&PID_0002\"\nDescription = \"Twenty-five characters!!!\"\n"
                   "PnP = \"1\"\nEmbeddedPorts = \"0\"\n",
                   6, "longer than the 24 characters its field takes beside this Manufacturer"},
        DamageCase{"ControlCharacterInADescription", 6, "Description = \"Ca\\x09ble\"", 6,
                   "Description holds a control character"},
        DamageCase{"EscapeInAName", 2, "setup \"New\\x1B[2J Cable (VID=0001 PID=0002)\"", 2,
                   "the setup name holds a control character"},
        DamageCase{"LineBreakInAName", 2, "setup \"New\\x0ACable (VID=0001 PID=0002)\"", 2,
                   "the setup name holds a control character"},
        DamageCase{"C1ControlInAName", 2,
                   "setup \"New\xc2\x9b"
                   "2J Cable (VID=0001 PID=0002)\"",
                   2, "the setup name holds a control character"},
        DamageCase{"TruncatedUtf8AtTheEndOfAText", 6, "Description = \"Cable \xc3\"", 6,
                   "not UTF-8"},
        DamageCase{"NamedSetup", 2, "setup \"setup\"", 2, "a setup cannot be named \"Setup\""},
        DamageCase{"NameNotTheOneSaveGives", 2, "setup \"Other (VID=0001 PID=0002)\"", 2,
                   "the setup name is not the one Save gives its values, \"New Cable "
                   "(VID=0001 PID=0002)\""}),
    [](const ::testing::TestParamInfo<DamageCase>& damage) { return damage.param.Name; });

// ---- The programs' own command lines ----

TEST_F(CliTest, BothProgramsTellTheVersionFromTheBuild) {
  EXPECT_EQ(Cli({"--version"}).Out, QStringLiteral("vestra-cli " VESTRA_VERSION "\n"));
  // Run through Execute() and not Cli(), as the window's program is tested on its own command
  // line, without the --store that Cli() puts in front.
  const Result window = Execute(QStringLiteral(VESTRA_APP_PATH), {"--version"});
  EXPECT_EQ(window.Code, 0);
  EXPECT_EQ(window.Out, QStringLiteral("vestra " VESTRA_VERSION "\n"));
}

TEST_F(CliTest, TheWindowRefusesAnUnknownOptionWithItsUsage) {
  // An option that is not known, a stray word, an unknown scenario and an unknown kind of record.
  for (const QStringList& arguments :
       {QStringList{"--simulate", "--fast"}, QStringList{"stray"}, QStringList{"--simulate=moon"},
        QStringList{"--record=mysql://host/db"}}) {
    // The program has to end before its window opens. With the window open it would wait for a
    // user, and Execute() would report it after 60 s.
    const Result window = Execute(QStringLiteral(VESTRA_APP_PATH), arguments);
    EXPECT_EQ(window.Code, 2) << arguments.join(' ').toStdString();
    EXPECT_THAT(window.Err.toStdString(), HasSubstr("usage: vestra "));
    EXPECT_EQ(window.Out, "");
  }
}

}  // namespace
}  // namespace vestra::test
