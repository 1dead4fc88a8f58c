// What every command writes: text that stays text, and output that does not
// arrive (a full device, a file that cannot be written).
#include <gmock/gmock.h>

#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "cli/CliTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- Text that stays text ----

// Whatever a name or a message holds, each field stays whole on its line and
// no control character reaches a terminal; JSON carries the text as it is.
TEST_F(CliTest, ControlCharactersAreShownEscapedAndUtf8IsDecodedAsUtf8) {
  SaveAcme();
  // A folder that is a file: the record beneath it cannot be opened, the
  // line does not start, and the path is in the message.
  WriteFile(QStringLiteral("plain"), "not a folder");
  const QString record = Dir.filePath(QStringLiteral("plain/Z\u00e4hler\x1b[31m\nline/r.sqlite"));
  const Result text =
      Cli({"--record=" + record, "--simulate=line:1:0", "--virtual-clock", "station", "--units=1"});
  EXPECT_EQ(text.Code, 5);
  for (const QString& output : {text.Out, text.Err}) {
    for (const QChar c : output)
      EXPECT_TRUE(c == u'\n' || c.category() != QChar::Other_Control)
          << "a raw control character in: " << output.toStdString();
  }
  EXPECT_THAT(text.Err.toStdString(), HasSubstr("Z\u00e4hler\\x1b[31m\\nline"));
  // The message whole, on one line.
  EXPECT_EQ(text.Err.count(u'\n'), 1) << text.Err.toStdString();

  const Result json = Cli({"--json", "--record=" + record, "--simulate=line:1:0", "--virtual-clock",
                           "station", "--units=1"});
  const QList<QJsonObject> objects = JsonLines(json);
  ASSERT_EQ(objects.size(), 1);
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
  const Result result = Cli(GetParam().Arguments, QString(), QStringLiteral("/dev/full"));
  EXPECT_EQ(result.Code, GetParam().Exit);
  EXPECT_THAT(result.Err.toStdString(),
              HasSubstr("vestra-cli: standard output could not be written ("));
}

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
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  refused.append(pipe);
#endif
  for (const QString& target : refused) {
    const Result result = Cli({"setups", "export", target});
    EXPECT_EQ(result.Code, 4) << target.toStdString();
    EXPECT_THAT(result.Err.toStdString(),
                HasSubstr("vestra-cli: cannot write " + target.toStdString() + ": it is "));
  }
  EXPECT_TRUE(QFileInfo(folder).isDir());
#ifndef Q_OS_WIN
  struct stat status {};
  ASSERT_EQ(stat(QFile::encodeName(pipe).constData(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is still a pipe";
#endif
  // A file that is there is replaced; a new one in an existing folder made.
  const QString existing = WriteFile(QStringLiteral("existing.txt"), "old");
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
  other.close();
  const QStringList arguments{"--record=" + other.fileName(), "--simulate", "--virtual-clock",
                              "read"};
  const QString expected = QStringLiteral("The result was not recorded: the production record ") +
                           QDir::toNativeSeparators(other.fileName()) +
                           QStringLiteral(" cannot be written");
  const Result text = Cli(arguments);
  EXPECT_EQ(text.Code, 5);
  EXPECT_THAT(text.Err.toStdString(), HasSubstr("Error: " + expected.toStdString()));
  const Result json = Cli(QStringList{"--json"} + arguments);
  const QJsonArray errors = ParseJson(json)["errors"].toArray();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].toString().startsWith(expected)) << errors[0].toString().toStdString();
}

}  // namespace
}  // namespace vestra::test
