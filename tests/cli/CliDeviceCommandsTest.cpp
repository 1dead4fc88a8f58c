// The device commands from the shell: the same log as the window, byte for
// byte; their JSON; the exit status of each kind of outcome.
#include <gmock/gmock.h>

#include <QStandardPaths>

#include "cli/CliTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- The same log as the window ----

struct SameLogCase {
  // Both the word given to vestra-cli and the key into the test's map of menu items. A new command
  // needs an entry there too, since map::at throws for a missing key.
  const char* Command;
  // Goes to Start for the window and behind --simulate= for vestra-cli, so both sides meet the
  // same simulated bench.
  const char* Scenario;
  int Exit;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. A failing case then reads "test on nocom2" instead of a dump of bytes.
void PrintTo(const SameLogCase& c, std::ostream* out) { *out << c.Command << " on " << c.Scenario; }

// WithParamInterface adds only GetParam. TestWithParam would bring in a second Test base beside
// the one CliTest already has.
class CliSameLogTest : public CliTest, public ::testing::WithParamInterface<SameLogCase> {};

TEST_P(CliSameLogTest, TextOutputIsTheWindowsLogByteForByte) {
  const SameLogCase c = GetParam();
  SaveAcme();
  // The window runs first and leaves its log in Form->Logger and its boxes in Messages. vestra-cli
  // then runs the same scenario in its own process and is held against both.
  Start(c.Scenario);
  const std::map<std::string, QAction*> items = {{"program", Form->ProgramItem},
                                                 {"read", Form->ReadItem},
                                                 {"erase", Form->EraseItem},
                                                 {"test", Form->TestItem},
                                                 {"test-modem", Form->TestModemItem}};
  AnswerMessage();  // at most one message per command
  // The command has to be finished when trigger() returns, because the log is read straight
  // afterwards without a wait.
  items.at(c.Command)->trigger();
  TModalAnswers::Clear();
  const QString log = Form->Logger->toPlainText();

  const Result cli =
      Cli({QStringLiteral("--simulate=") + c.Scenario, "--virtual-clock", c.Command});
  // toPlainText() joins the lines without a final newline, while vestra-cli ends every line with
  // one: a log "A\nB" must come out as "A\nB\n". An empty log, as after read on nodevice, must
  // give no output at all, not a blank line.
  EXPECT_EQ(cli.Out, log.isEmpty() ? QString() : log + u'\n');
  EXPECT_EQ(cli.Code, c.Exit) << cli.Err.toStdString();
  // The window's error message is the command's one line on standard error;
  // a status shows only on a terminal.
  QString expectedErr;
  // Only boxes titled "Error" count. When there is none the expected text stays empty, which also
  // holds vestra-cli to silence about any other message.
  for (const Message& message : Messages)
    if (message.Title == "Error") expectedErr += "Error: " + message.Text + u'\n';
  EXPECT_EQ(cli.Err, expectedErr);
}

// The status depends on command and scenario together: test passes on loopback and gives 1 on
// modem, while test-modem does the reverse. A device or port that cannot be opened gives 3
// whatever the command, and a blank or novendor device still passes its test with 0.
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

TEST_F(CliTest, JsonOfATestHasTheLogGroupsVerdictAndSerial) {
  // The text run supplies the log expected of the JSON run. This works only because the same
  // simulated test logs the same lines each time.
  const Result text = Cli({"--simulate", "--virtual-clock", "test"});
  const Result json = Cli({"--simulate", "--virtual-clock", "--json", "test"});
  ASSERT_EQ(json.Code, 0);
  const QJsonObject object = ParseJson(json);
  EXPECT_EQ(object["command"].toString(), "test");
  QStringList log;
  for (const QJsonValue& line : object["log"].toArray()) log.append(line.toString());
  // The array holds the lines without their ends. Joining them and adding the last newline
  // rebuilds the text output, so a lost, split or reordered line shows here.
  EXPECT_EQ(log.join(u'\n') + u'\n', text.Out);
  QStringList groups;
  for (const QJsonValue& group : object["groups"].toArray())
    groups.append(group["name"].toString() + u'=' + group["result"].toString());
  // The whole list is compared, order included: the four signal lines first, then the two speeds.
  // An additional group fails the test as well.
  EXPECT_EQ(groups, QStringList({"CTS Test=PASS", "DSR Test=PASS", "CD Test=PASS", "RI Test=PASS",
                                 "Rx/Tx at 300 Baud=PASS", "Rx/Tx at 115200 Baud=PASS"}));
  EXPECT_EQ(object["verdict"].toString(), "PASSED");
  EXPECT_EQ(object["serial"].toString(), "AC00042K");
  EXPECT_EQ(object["errors"].toArray(), QJsonArray());
  EXPECT_EQ(object["exitCode"].toInt(), 0);
  EXPECT_EQ(json.Err, "");
}

TEST_F(CliTest, JsonOfAProgramNamesTheSetupAndTheSerialWritten) {
  // Saved before the run because program gets no --setup here, and the reply has to name this
  // setup.
  SaveAcme();
  const QJsonObject object = ParseJson(Cli({"--json", "--simulate", "--virtual-clock", "program"}));
  EXPECT_EQ(object["command"].toString(), "program");
  EXPECT_EQ(object["setup"].toString(), "Acme USB Serial Port (VID=1234 PID=5678)");
  ASSERT_EQ(object["log"].toArray().size(), 1);
  // The number is taken from the reply instead of being fixed in the test. Its form is checked
  // first, AC and six digits or capitals as in AC00042K, and then the log line must carry the same
  // number.
  const QString serial = object["serial"].toString();
  // QRegularExpression: GoogleTest's own regular expressions on Windows have
  // no brackets or counts.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^AC[0-9A-Z]{6}$")).match(serial).hasMatch())
      << serial.toStdString();
  EXPECT_EQ(object["log"][0].toString(), "PROGRAM DEVICE -- Serial Number " + serial);
  // The key must be present and hold JSON null. For a missing key Qt returns an undefined value,
  // and isNull() is false for that.
  EXPECT_TRUE(object["verdict"].isNull());
}

TEST_F(CliTest, JsonOfAFailureCarriesTheMessageAndTheExitCode) {
  const Result json = Cli({"--json", "--simulate=nodevice", "--virtual-clock", "read"});
  EXPECT_EQ(json.Code, 3);
  const QJsonObject object = ParseJson(json);
  // The bare message, without the "Error: " that text mode puts before it on standard error.
  EXPECT_EQ(object["errors"].toArray(), QJsonArray({"Failed to open device for read"}));
  EXPECT_EQ(object["log"].toArray(), QJsonArray());
  EXPECT_EQ(object["exitCode"].toInt(), 3);

  // With --json even a usage error gives an object to parse, and its message comes without the
  // "vestra-cli: " prefix of the text form.
  const Result usage = Cli({"--json", "fly"});
  EXPECT_EQ(usage.Code, 2);
  EXPECT_EQ(ParseJson(usage)["errors"].toArray(), QJsonArray({"unknown command \"fly\""}));
}

TEST_F(CliTest, ProgressGoesToStandardErrorOnlyOnATerminal) {
  // script(1) gives the run a terminal; standard output goes elsewhere.
  const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
  // findExecutable() returns an empty string when the tool is not on the path.
  if (script.isEmpty()) GTEST_SKIP() << "no script(1) to give vestra-cli a terminal";
  // A shell runs this line: the single quotes keep paths with spaces whole, and the redirection
  // takes only standard output away from the terminal, so that standard error is still one.
  const QString command =
      QStringLiteral("'%1' --store='%2' --simulate --virtual-clock test > /dev/null")
          .arg(QStringLiteral(VESTRA_CLI_PATH), StoreFile);
  // -q drops script's own start and end lines, -e passes on the exit status that the next check
  // needs, and the typescript file goes to /dev/null. What reached the terminal arrives as
  // script's standard output, so the progress lines are looked for in Out although vestra-cli
  // wrote them to standard error.
  const Result onTerminal = Execute(script, {"-qec", command, "/dev/null"});
  EXPECT_EQ(onTerminal.Code, 0);
  for (const char* line : {"vestra-cli: test: read", "vestra-cli: test: CTS Test PASS",
                           "vestra-cli: test: Rx/Tx at 115200 Baud PASS"})
    EXPECT_THAT(onTerminal.Out.toStdString(), HasSubstr(line));
  // The counter-check: the same test without a terminal must print no progress.
  EXPECT_EQ(Cli({"--simulate", "--virtual-clock", "test"}).Err, "");
}

// ---- Exit statuses ----

struct ExitCase {
  // Identifies the case in a failure through PrintTo. The tests themselves are only numbered, as
  // the table is instantiated without a name generator.
  const char* Name;
  // May hold @BLOCKED, @GOOD and @DIR, which the test replaces, because the temporary paths are
  // not yet known when the table is built.
  QStringList Arguments;
  int Exit;
  const char* ErrorText;  // what standard error must hold, if anything
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.Name; }

class CliExitTest : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitTest, EachStatusComesFromARealCase) {
  const ExitCase c = GetParam();
  // Done for every case, so that program has a setup to use and the store has contents a usage
  // error could change.
  SaveAcme();
  // Where a case needs a path that cannot be written, even by root: below a file.
  const QString blocked = WriteFile(QStringLiteral("blocked"), "a file, not a folder");
  // A valid setup file is no production record, so @GOOD serves two purposes: setups import can
  // read it, and --record=@GOOD is refused.
  const QString good = WriteFile(QStringLiteral("good.txt"), kNewSetupFile);
  QStringList arguments;
  // Taken by value because replace() edits the string in place.
  for (QString argument : c.Arguments)
    arguments.append(argument.replace(QStringLiteral("@BLOCKED"), blocked)
                         .replace(QStringLiteral("@GOOD"), good)
                         .replace(QStringLiteral("@DIR"), Dir.path()));
  // Read after the setup and both files are written, so that only the run itself can make a
  // difference.
  const QByteArray before = StoreBytes();
  const Result result = Cli(arguments);
  EXPECT_EQ(result.Code, c.Exit) << result.Err.toStdString();
  // A success must be silent. For a failure the text is checked only where the case gives one;
  // Fail and NoPort leave it empty and are judged by status alone.
  if (c.Exit == 0) {
    EXPECT_EQ(result.Err, "") << "nothing on a non-terminal standard error unless it fails";
  } else if (*c.ErrorText) {
    EXPECT_THAT(result.Err.toStdString(), HasSubstr(c.ErrorText));
  }
  // Status 2 promises that nothing was begun: usage shown, no output, and the store the same byte
  // for byte.
  if (c.Exit == 2) {
    EXPECT_THAT(result.Err.toStdString(), HasSubstr("usage: vestra-cli"));
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(StoreBytes(), before) << "a usage error does nothing";
  }
}

// 1 is a failed unit, 2 a usage error, 3 a device or port, 4 a file or the store, 5 the production
// record. When two apply, the failed unit wins: with the same unusable record, read ends with 5
// but a failing test with 1. The limits are tried just outside their range, with 0 units and 17
// stations.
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

}  // namespace
}  // namespace vestra::test
