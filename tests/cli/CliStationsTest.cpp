// vestra-cli stations: a line's stations carried from PC to PC.
#include <gmock/gmock.h>

#include "cli/CliTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- A line's stations carried from PC to PC ----

TEST_F(CliTest, StationsExportedAndImportedAreTheSameStations) {
  // Station1 below names this setup. The import checks a station's setup against the store, so
  // without it the file would be refused with status 4.
  SaveAcme();
  const QString saved = WriteFile(
      QStringLiteral("saved.ini"),
      "[Stations]\nCount=2\n[Station1]\nName=Left\nDevice=/dev/serial/by-id/usb-left\n"
      "Com1=/dev/ttyUSB0\nCom2=/dev/ttyUSB1\nSetup=Acme USB Serial Port (VID=1234 PID=5678)\n"
      "[Station2]\nName=Right\nDevice=/dev/zpseri1\nRecipe=Test only\nSettleMs=750\n"
      "AlertAfter=0\n");
  const Result listed = Cli({"--json", "stations", "list"});
  ASSERT_EQ(listed.Code, 0) << listed.Err.toStdString();
  // Kept as parsed JSON and compared whole after the import, so a value that export or import
  // loses shows up as long as list prints it.
  const QJsonArray before = QJsonDocument::fromJson(listed.Out.toUtf8())["stations"].toArray();
  ASSERT_EQ(before.size(), 2);
  EXPECT_EQ(before[1]["recipe"].toString(), "Test only");
  EXPECT_EQ(before[1]["settleMs"].toInt(), 750);

  const QString file = Dir.filePath(QStringLiteral("line.ini"));
  ASSERT_EQ(Cli({"stations", "export", file}).Code, 0);
  // With the saved stations still there, the plain import below would end with status 2, as the
  // second import does.
  ASSERT_TRUE(QFile::remove(saved));
  ASSERT_EQ(Cli({"stations", "list"}).Out, QString());
  const Result imported = Cli({"stations", "import", file});
  ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();
  const Result again = Cli({"--json", "stations", "list"});
  EXPECT_EQ(QJsonDocument::fromJson(again.Out.toUtf8())["stations"].toArray(), before);
  // The station is saved as Left. Asking for it in lower case shows that names are matched without
  // regard to case.
  const Result shown = Cli({"stations", "show", "left"});
  EXPECT_EQ(shown.Code, 0);
  EXPECT_THAT(shown.Out.toStdString(), HasSubstr("Device:      /dev/serial/by-id/usb-left\n"));
  // Left has no AlertAfter line in the file above, so the 3 shown here is the value a station gets
  // by default.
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
  WriteFile(QStringLiteral("saved.ini"), good);
  struct Case {
    QByteArray Text;
    const char* Says;
  };
  const Case cases[] = {
      {"[Stations]\nCount=1\n[Station1]\nrecipe=Test only\n", "bad.ini:4: unknown key recipe"},
      {"[Stations]\nCount=1\n[Station1]\nSetup=Gone (VID=0000 PID=0000)\n",
       "bad.ini:4: Station1/Setup: Station 1: setup \"Gone (VID=0000 PID=0000)\" is not in the "
       "setup store"},
      {"[Stations]\nCount=2000000000\n", "bad.ini:2: Stations/Count"},
  };
  for (const Case& c : cases) {
    const QString file = WriteFile(QStringLiteral("bad.ini"), c.Text);
    // Kept is saved already, so without --replace the refusal could come from that and not from
    // the damage.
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
  // Read once after the loop, this covers the three refused imports together, byte for byte.
  EXPECT_EQ(saved.readAll(), good);
}

// A station whose units all fail in one place stops taking units and calls
// for help; the others go on.

}  // namespace
}  // namespace vestra::test
