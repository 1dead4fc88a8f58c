// Each device command leaves one record, on the simulated bench against a real
// record; Program reserves its serial, keeps the old image and refuses when the
// record cannot be written. What the commands show stays as it was.
#include <gmock/gmock.h>

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <thread>
#include <utility>

#include "commands/DeviceCommands.h"
#include "commands/TestSequence.h"
#include "platform/DriverRequests.h"
#include "platform/Platform.h"
#include "sim/Scenario.h"
#include "sim/SimBench.h"
#include "support/AcmeSetup.h"
#if VESTRA_TEST_POSTGRES
#include "support/CommitDropProxy.h"
#endif
#include "support/Latch.h"
#include "support/OneFailedOpenBench.h"
#include "support/RecordTest.h"
#include "support/RecordingSink.h"

namespace vestra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

QByteArray Bytes(const std::array<std::uint8_t, 128>& image) {
  return QByteArray(reinterpret_cast<const char*>(image.data()), 128);
}

class CommandRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    sim::ApplyScenario(*sim::FindScenario("loopback"), Bench);
    Bench.Clock().SetLocalTime({2024, 5, 15, 13, 45, 30});
  }

  RecordContext Context() { return {Record.get(), "Acme (AC 1234:5678)"}; }

  std::vector<RecordRow> Rows() {
    std::vector<RecordRow> rows;
    std::string reason;
    EXPECT_TRUE(Record->Query({}, rows, reason)) << reason;
    return rows;
  }

  sim::TSimBench Bench;
  platform::TScopedBackend Scope{Bench};
  RecordingSink Sink;
};

TEST_P(CommandRecordTest, ProgramRecordsTheSerialBothImagesAndShowsWhatItAlwaysShowed) {
  const auto before = Bench.Device().Image();
  ProgramDevice(Acme(), Sink, Context());
  EXPECT_THAT(Sink.Events,
              ElementsAre(RecordingSink::kRepaint, "PROGRAM DEVICE -- Serial Number ACDZ5QR3"));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Command, QStringLiteral("Program"));
  EXPECT_EQ(rows[0].Setup, QStringLiteral("Acme (AC 1234:5678)"));
  EXPECT_EQ(rows[0].SerialNumber, QStringLiteral("ACDZ5QR3"));
  EXPECT_EQ(rows[0].VendorId, 0x1234);
  EXPECT_EQ(rows[0].ProductId, 0x5678);
  EXPECT_TRUE(rows[0].Passed);
  EXPECT_EQ(rows[0].ImageWritten, Bytes(Bench.Device().Image()));
  EXPECT_EQ(rows[0].BeforeState, QStringLiteral("read"));
  EXPECT_EQ(rows[0].ImageBefore, Bytes(before));
  EXPECT_NE(rows[0].ImageBefore, rows[0].ImageWritten);
}

TEST_P(CommandRecordTest, ASerialTakenByAnotherBenchWaitsForTheNextStep) {
  TRecord otherBench(Location(Address));
  std::string reason;
  ASSERT_EQ(otherBench.ReserveSerial(Claim("ACDZ5QR3", 0x1234, 0x5678), reason),
            TCommandRecord::Reservation::Reserved);
  ProgramDevice(Acme(), Sink, Context());
  ASSERT_EQ(Sink.Events.size(), 2u);
  EXPECT_EQ(Sink.Events[1], "PROGRAM DEVICE -- Serial Number ACDZ5QR4");
  EXPECT_EQ(Bench.Clock().GetLocalTime().Second, 32);
  ProgramDevice(Acme(), Sink, Context());  // the same step again: the next one
  EXPECT_EQ(Sink.Events.back(), "PROGRAM DEVICE -- Serial Number ACDZ5QR5");
  QStringList programmed, reserved;
  for (const RecordRow& row : Rows()) (row.Reserved ? reserved : programmed) << row.SerialNumber;
  EXPECT_EQ(programmed, QStringList({"ACDZ5QR5", "ACDZ5QR4"}));
  EXPECT_EQ(reserved, QStringList{"ACDZ5QR3"});  // the other bench's, still without its result
}

TEST_P(CommandRecordTest, AFailedProgramIsRecordedAndItsSerialNeverReused) {
  Bench.Device().SetStuckWord(7, true);
  ProgramDevice(Acme(), Sink, Context());
  EXPECT_EQ(Sink.Events.back(), "<error> Failed to write device");
  Bench.Device().SetStuckWord(7, false);
  Bench.Clock().SetLocalTime({2024, 5, 15, 13, 45, 30});
  ProgramDevice(Acme(), Sink, Context());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[1].Passed);
  EXPECT_EQ(rows[1].Message, QStringLiteral("Failed to write device"));
  EXPECT_EQ(rows[1].SerialNumber, QStringLiteral("ACDZ5QR3"));
  EXPECT_TRUE(rows[0].Passed);
  EXPECT_EQ(rows[0].SerialNumber, QStringLiteral("ACDZ5QR4"));
}

TEST_P(CommandRecordTest, ProgramFailuresBeforeTheDeviceIsWrittenAreRecordedWithTheirMessage) {
  ScreenSetup tooLong = Acme();
  tooLong.Manufacturer = std::string(16, 'M');
  tooLong.Description = std::string(26, 'D') + std::string(12, ' ');
  ProgramDevice(tooLong, Sink, Context());
  Bench.SetPresent(kDevicePath, false);
  ProgramDevice(Acme(), Sink, Context());
  EXPECT_THAT(Sink.Events,
              ElementsAre(RecordingSink::kRepaint, "<error> Port Name Prefix is too long",
                          RecordingSink::kRepaint, "<error> Failed to open device"));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Message, QStringLiteral("Failed to open device"));
  EXPECT_EQ(rows[1].Message, QStringLiteral("Port Name Prefix is too long"));
  for (const RecordRow& row : rows) {
    EXPECT_FALSE(row.Passed);
    EXPECT_TRUE(row.ImageWritten.isEmpty());
    EXPECT_TRUE(row.SerialNumber.isEmpty());
  }
}

TEST_P(CommandRecordTest, EachFailingStepOfProgramAndEraseIsRecordedWithItsMessage) {
  struct Case {
    int FailingOpen;  // Program: 1 probe, 2 old image, 3 erase, 4 write, 5 read-back
    const char* Message;
    const char* Before;
  };
  const Case cases[] = {{2, "", "unreadable"},
                        {3, "Failed to open device for erase", "read"},
                        {4, "Failed to open device for write", "read"},
                        {5, "Failed to write device", "read"}};
  for (const Case& c : cases) {
    OneFailedOpenBench bench(c.FailingOpen);
    sim::ApplyScenario(*sim::FindScenario("loopback"), bench);
    platform::TScopedBackend scope(bench);
    RecordingSink sink;
    const CommandResult result = ProgramDevice(Acme(), sink, Context());
    EXPECT_EQ(result.Error, c.Message);
    const RecordRow row = Rows().front();
    EXPECT_EQ(row.Message, QLatin1String(c.Message));
    EXPECT_EQ(row.Passed, !*c.Message);
    EXPECT_EQ(row.BeforeState, QLatin1String(c.Before)) << c.Message;
    EXPECT_EQ(row.SerialNumber.toStdString(), result.SerialNumber);
    EXPECT_EQ(row.ImageWritten.size(), 128);
  }
  // Every Program kept its own serial, failed or not.
  QStringList serials;
  for (const RecordRow& row : Rows()) serials << row.SerialNumber;
  serials.removeDuplicates();
  EXPECT_EQ(serials.size(), 4);

  OneFailedOpenBench bench(2);  // Erase: 1 probe, 2 erase
  platform::TScopedBackend scope(bench);
  RecordingSink sink;
  EraseDevice(sink, Context());
  EXPECT_EQ(Rows().front().Command, QStringLiteral("Erase"));
  EXPECT_EQ(Rows().front().Message, QStringLiteral("Failed to open device for erase"));
  EXPECT_FALSE(Rows().front().Passed);
}

TEST_P(CommandRecordTest, AnErasedDeviceIsRecordedAsErasedBeforeProgram) {
  Bench.Device().SetImage(sim::ErasedImage());
  ProgramDevice(Acme(), Sink, Context());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].BeforeState, QStringLiteral("erased"));
}

TEST_P(CommandRecordTest, ReadAndEraseRecordWhatTheyFoundAndShowed) {
  const auto image = Bench.Device().Image();
  ReadDevice(Sink, Context());
  EraseDevice(Sink, Context());
  ReadDevice(Sink, Context());
  Bench.SetPresent(kDevicePath, false);
  ReadDevice(Sink, Context());
  EraseDevice(Sink, Context());
  EXPECT_EQ(Sink.Events.size(), 9u + 2u + 9u + 1u + 2u);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  struct Expected {
    const char* Command;
    bool Passed;
    const char* Message;
    bool Ids;
  };
  const Expected expected[] = {{"Erase", false, "Failed to open device", false},
                               {"Read", false, "Failed to open device for read", false},
                               {"Read", true, "", false},
                               {"Erase", true, "Device erased OK", false},
                               {"Read", true, "", true}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Command, QLatin1String(expected[i].Command)) << i;
    EXPECT_EQ(rows[i].Passed, expected[i].Passed) << i;
    EXPECT_EQ(rows[i].Message, QLatin1String(expected[i].Message)) << i;
    EXPECT_EQ(rows[i].VendorId.has_value(), expected[i].Ids) << i;
  }
  EXPECT_EQ(rows[4].VendorId, image[120] | image[121] << 8);
  EXPECT_FALSE(rows[4].SerialNumber.isEmpty());
}

TEST_P(CommandRecordTest, TestsRecordEveryGroupAndTheVerdict) {
  RunTest(Sink, Context());
  Bench.SetPresent(kCom2Path, false);
  RunTest(Sink, Context());
  Bench.SetPresent(kDevicePath, false);
  RunTestModem(Sink, Context());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].Command, QStringLiteral("Test"));
  EXPECT_EQ(rows[2].Groups, QStringLiteral("CTS Test=PASS;DSR Test=PASS;CD Test=PASS;RI Test=PASS;"
                                           "Rx/Tx at 300 Baud=PASS;Rx/Tx at 115200 Baud=PASS"));
  EXPECT_TRUE(rows[2].Passed);
  EXPECT_EQ(rows[2].Message, QStringLiteral("DEVICE PASSED"));
  EXPECT_FALSE(rows[2].SerialNumber.isEmpty());
  EXPECT_FALSE(rows[1].Passed);
  EXPECT_EQ(rows[1].Message, QStringLiteral("Failed to initialise tester"));
  EXPECT_EQ(rows[0].Command, QStringLiteral("Test Modem"));
  EXPECT_EQ(rows[0].Message, QStringLiteral("Failed to open device for read"));
}

TEST_P(CommandRecordTest, AFailingGroupFailsTheRecordedVerdict) {
  sim::ApplyScenario(*sim::FindScenario("modem"), Bench);
  Bench.Device().SetImage(sim::FindScenario("modem")->Image);
  RunTestModem(Sink, Context());
  RunTest(Sink, Context());  // a modem product on no fixture fails its line tests
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1].Passed) << rows[1].Groups.toStdString();
  EXPECT_FALSE(rows[1].Groups.contains(QLatin1String("RI Test")));
  EXPECT_FALSE(rows[0].Passed);
  EXPECT_EQ(rows[0].Message, QStringLiteral("DEVICE FAILED"));
  EXPECT_TRUE(rows[0].Groups.contains(QLatin1String("=FAIL")));
}

// A station runs the commands with its name and the unit's id in the
// context: the Program and the Test of one insertion carry both.
TEST_P(CommandRecordTest, AStationsProgramAndTestOfOneUnitShareItsId) {
  const RecordContext context{Record.get(), "Acme (AC 1234:5678)", "Station 3", "unit-0007"};
  const CommandResult program = ProgramDevice(Acme(), Sink, context);
  RunTest(Sink, context);
  RunTest(Sink, Context());  // the single bench: no station, no unit
  RecordFilter unit;
  unit.UnitId = "unit-0007";
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(Record->Query(unit, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Command, QStringLiteral("Test"));
  EXPECT_EQ(rows[1].Command, QStringLiteral("Program"));
  for (const RecordRow& row : rows) {
    EXPECT_EQ(row.Station, QStringLiteral("Station 3"));
    EXPECT_EQ(row.SerialNumber.toStdString(), program.SerialNumber);
    EXPECT_TRUE(row.Passed);
  }
  EXPECT_EQ(Rows().front().Station, QString());
  EXPECT_EQ(Rows().front().UnitId, QString());
}

// Restore puts a record's image back onto the unit the record was made on,
// which carries the record's serial now; any other device keeps what it has,
// so one record restored twice never gives two devices one serial.
TEST_P(CommandRecordTest, RestoreOfOneRecordOntoASecondDeviceIsRefused) {
  const auto factory = Bench.Device().Image();
  ProgramDevice(Acme(), Sink, Context());  // unit A
  const RecordRow programA = Rows().front();
  EepromImage imageBefore;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(programA.ImageBefore.constData()),
              imageBefore.size(), imageBefore.begin());

  // Unit B: the next one on the bench, programmed with the next serial.
  sim::TSimBench second(sim::TSimClock::Mode::Virtual);
  sim::ApplyScenario(*sim::FindScenario("loopback"), second);
  second.Clock().SetLocalTime({2024, 5, 15, 13, 45, 40});
  {
    platform::TScopedBackend onB(second);
    RecordingSink sink;
    ProgramDevice(Acme(), sink, Context());
  }
  const auto unitB = second.Device().Image();

  struct Attempt {
    const char* Device;
    sim::TSimBench* Bench;
    bool Restored;
  };
  // A first; then B; then A again, which carries its old serial now.
  for (const Attempt& attempt : {Attempt{"A", &Bench, true}, Attempt{"B", &second, false},
                                 Attempt{"A again", &Bench, false}}) {
    const auto before = attempt.Bench->Device().Image();
    platform::TScopedBackend on(*attempt.Bench);
    RecordingSink sink;
    const CommandResult result = RestoreImage(imageBefore, UnitOf(programA), sink, Context());
    const RecordRow restore = Rows().front();
    EXPECT_EQ(restore.Command, QStringLiteral("Restore")) << attempt.Device;
    EXPECT_EQ(restore.Passed, attempt.Restored) << attempt.Device;
    if (attempt.Restored) {
      EXPECT_EQ(sink.Events.back(), "<status> Device restored OK");
      EXPECT_EQ(attempt.Bench->Device().Image(), factory);
      continue;
    }
    const std::string refused = "Not restored: the device does not carry serial " +
                                programA.SerialNumber.toStdString() + " of that record";
    EXPECT_EQ(sink.Events.back(), "<error> " + refused) << attempt.Device;
    EXPECT_EQ(result.Error, refused);
    EXPECT_EQ(restore.Message.toStdString(), refused);
    EXPECT_EQ(attempt.Bench->Device().Image(), before) << attempt.Device;
  }
  EXPECT_EQ(second.Device().Image(), unitB);

  // An erased device carries no serial at all.
  Bench.Device().SetImage(sim::ErasedImage());
  RecordingSink erased;
  EXPECT_EQ(RestoreImage(imageBefore, UnitOf(programA), erased, Context()).Outcome,
            CommandOutcome::DeviceFailed);
  EXPECT_EQ(Bench.Device().Image(), sim::ErasedImage());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommandRecordTest, RecordKinds(), RecordKindName);

// ---- The record unavailable ----

class UnavailableRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ApplyScenario(*sim::FindScenario("loopback"), Bench);
    // Another program's file where the record should be: never written.
    Path = Folder.filePath("record.sqlite");
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a record\n");
  }

  QTemporaryDir Folder;
  QString Path;
  sim::TSimBench Bench;
  platform::TScopedBackend Scope{Bench};
  RecordingSink Sink;
};

TEST_F(UnavailableRecordTest, ProgramRefusesBeforeTouchingTheDeviceNamingTheRecordAndWhy) {
  TRecord record(Location(Path));
  const auto before = Bench.Device().Image();
  unsigned traced = 0;
  platform::SetTraceSink([&traced](const std::string& line) {
    if (line.find("DeviceIoControl") != std::string::npos) ++traced;
  });
  ProgramDevice(Acme(), Sink, {&record, "Acme"});
  platform::SetTraceSink({});
  ASSERT_EQ(Sink.Events.size(), 2u);
  EXPECT_EQ(Sink.Events[0], RecordingSink::kRepaint);
  EXPECT_THAT(Sink.Events[1],
              HasSubstr("<error> The device was not programmed: the production "
                        "record " +
                        QDir::toNativeSeparators(Path).toStdString() + " cannot be written"));
  EXPECT_THAT(Sink.Events[1], HasSubstr("not a VESTRA record"));
  EXPECT_EQ(Bench.Device().Image(), before);
  EXPECT_EQ(traced, 0u);  // only the open probe reached the device
}

TEST_F(UnavailableRecordTest, TheOtherCommandsRunAndSayTheResultWasNotRecorded) {
  TRecord record(Location(Path));
  const RecordContext context{&record, "Acme"};
  ReadDevice(Sink, context);
  ASSERT_EQ(Sink.Events.size(), 10u);
  EXPECT_EQ(Sink.Events[8], "");
  EXPECT_THAT(Sink.Events[9],
              HasSubstr("<error> The result was not recorded: the production "
                        "record " +
                        QDir::toNativeSeparators(Path).toStdString() + " cannot be written"));
  Sink.Events.clear();
  RunTest(Sink, context);
  ASSERT_GE(Sink.Events.size(), 3u);
  EXPECT_EQ(Sink.Events[Sink.Events.size() - 3], "DEVICE PASSED");
  EXPECT_THAT(Sink.Events.back(), HasSubstr("<error> The result was not recorded"));
  Sink.Events.clear();
  EraseDevice(Sink, context);
  EXPECT_EQ(Sink.Events[1], "<status> Device erased OK");
  EXPECT_THAT(Sink.Events.back(), HasSubstr("<error> The result was not recorded"));
  QFile file(Path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("not a record\n"));
}

// ---- Faults between a Program's reservation and its result ----

// A sink that breaks the record once the serial is reserved and logged.
struct BreakingSink : RecordingSink {
  std::function<void()> Break;
  void AppendLog(const std::string& line) override {
    RecordingSink::AppendLog(line);
    if (Break) std::exchange(Break, nullptr)();
  }
};

#if VESTRA_TEST_POSTGRES || VESTRA_TEST_NAMED_POSTGRES
// Ends every other connection to the record's database, as a server's
// administrator or a network fault does, and waits until they are gone.
void KillOtherConnections(RecordSql& admin, const QString& database) {
  const QString others =
      QStringLiteral("FROM pg_stat_activity WHERE datname = '%1' AND pid <> pg_backend_pid()")
          .arg(database);
  EXPECT_GE(admin.Value("SELECT COUNT(pg_terminate_backend(pid)) " + others).toInt(), 1);
  for (int i = 0; i < 500 && admin.Value("SELECT COUNT(*) " + others).toInt() > 0; ++i)
    QThread::msleep(10);
}
#endif

// The result could not be written: the Program's reservation stays in the
// record as one, with its bench, operator, setup, serial and time, and every
// view shows it.
class ResultLostTest : public CommandRecordTest {
 protected:
  // Makes the record refuse every write until Mend.
  void Break() {
    if (GetParam() == RecordKind::SQLite) {
      Locker = std::make_unique<RecordSql>(Address);
      Locker->Run("BEGIN EXCLUSIVE");
      return;
    }
#if VESTRA_TEST_POSTGRES || VESTRA_TEST_NAMED_POSTGRES
    Admin->Run("ALTER DATABASE " + Database() + " ALLOW_CONNECTIONS false");
    KillOtherConnections(*Admin, Database());
#endif
  }
  void Mend() {
    if (GetParam() == RecordKind::SQLite) {
      Locker->Run("ROLLBACK");
      Locker.reset();
      return;
    }
    Admin->Run("ALTER DATABASE " + Database() + " ALLOW_CONNECTIONS true");
  }
  QString Database() const { return DatabaseOf(Address); }

  std::unique_ptr<RecordSql> Locker;
  std::unique_ptr<RecordSql> Admin;
};

TEST_P(ResultLostTest, LeavesTheReservationVisibleInEveryView) {
  Record->SetRetryWindow(std::chrono::milliseconds(300));
  if (GetParam() == RecordKind::PostgreSQL)
    Admin = std::make_unique<RecordSql>(PostgresAdminAddress());
  BreakingSink sink;
  sink.Break = [this] { Break(); };
  const CommandResult result = ProgramDevice(Acme(), sink, Context());
  ASSERT_EQ(sink.Events.size(), 3u);
  EXPECT_THAT(sink.Events[2], HasSubstr("<error> The result was not recorded"));
  EXPECT_EQ(result.Outcome, CommandOutcome::Done);  // the device holds the serial all the same
  Mend();

  const std::vector<RecordRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const RecordRow& row = rows[0];
  EXPECT_TRUE(row.Reserved);
  EXPECT_EQ(row.SerialNumber.toStdString(), result.SerialNumber);
  EXPECT_EQ(row.Command, QStringLiteral("Program"));
  EXPECT_EQ(row.Setup, QStringLiteral("Acme (AC 1234:5678)"));
  EXPECT_EQ(row.Bench, Record->Bench());
  EXPECT_FALSE(row.Operator.isEmpty());
  EXPECT_FALSE(row.LocalTime.isEmpty());
  EXPECT_EQ(row.ImageWritten, Bytes(Bench.Device().Image()));
  EXPECT_THAT(
      CsvLine(row).toStdString(),
      HasSubstr("," + result.SerialNumber + ",1234,5678,,RESERVED,\"reserved, no result\","));
  EXPECT_EQ(RowJson(row)["verdict"], QJsonValue("RESERVED"));
  RecordFilter reserved;
  reserved.Result = RecordFilter::Verdict::Reserved;
  std::vector<RecordRow> found;
  std::string reason;
  ASSERT_TRUE(Record->Query(reserved, found, reason)) << reason;
  EXPECT_EQ(found.size(), 1u);
  int passed = -1, failed = -1;
  ASSERT_TRUE(Record->DayCounts(QDate::currentDate(), passed, failed, reason)) << reason;
  EXPECT_EQ(passed + failed, 0);  // a reservation is no verdict

  // Its serial stays taken: the next Program makes a new one.
  RecordingSink next;
  ProgramDevice(Acme(), next, Context());
  EXPECT_NE(next.Events[1], sink.Events[1]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ResultLostTest, RecordKinds(), RecordKindName);

// Another bench holds the SQLite file's write lock longer than SQLite's own
// wait (2 s), as a bench bringing an older record's schema forward does: the
// result waits for it and is recorded.
TEST_F(SqliteRecordTest, AResultWaitsForABenchThatHoldsTheFileLonger) {
  std::string reason;
  std::atomic<bool> locked = false;
  std::thread otherBench([&] {
    RecordSql locker(Path);
    locker.Run("BEGIN EXCLUSIVE");
    locked = true;
    QThread::msleep(3000);
    locker.Run("COMMIT");
  });
  while (!locked) QThread::msleep(5);
  RecordEntry entry = Claim("AC000001", 0x1234, 0x5678);
  const TCommandRecord::Reservation reservation = Record.ReserveSerial(entry, reason);
  entry.Passed = true;
  const bool added = Record.Add(entry, reason);
  otherBench.join();
  EXPECT_EQ(reservation, TCommandRecord::Reservation::Reserved) << reason;
  EXPECT_TRUE(added) << reason;
}

#if VESTRA_TEST_POSTGRES
TEST(PostgresGoneTest, AServerGoneMidProgramLeavesTheReservationAndSaysNotRecorded) {
  TestPostgres server;
  ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
  QString error;
  ASSERT_TRUE(server.CreateDatabase("gone", error)) << error.toStdString();
  TRecord record(Location(server.Address("gone")));
  sim::TSimBench bench;
  platform::TScopedBackend scope(bench);
  sim::ApplyScenario(*sim::FindScenario("loopback"), bench);

  // The server goes away once the serial is reserved and logged.
  struct StoppingSink : RecordingSink {
    TestPostgres* Server = nullptr;
    void AppendLog(const std::string& line) override {
      RecordingSink::AppendLog(line);
      Server->Stop();
    }
  } sink;
  sink.Server = &server;
  ProgramDevice(Acme(), sink, {&record, "Acme"});
  ASSERT_EQ(sink.Events.size(), 3u);
  EXPECT_EQ(sink.Events[1].substr(0, 32), "PROGRAM DEVICE -- Serial Number ");
  EXPECT_THAT(sink.Events[2], HasSubstr("<error> The result was not recorded: the production "
                                        "record postgresql://"));
  // Programmed all the same: the device holds the logged serial.
  EXPECT_NE(bench.Device().Image(), sim::FindScenario("loopback")->Image);
  // The next Program, with the server still gone, refuses.
  RecordingSink next;
  const auto programmed = bench.Device().Image();
  ProgramDevice(Acme(), next, {&record, "Acme"});
  EXPECT_THAT(next.Events.back(), HasSubstr("<error> The device was not programmed"));
  EXPECT_EQ(bench.Device().Image(), programmed);
}

#endif

#if VESTRA_TEST_POSTGRES || VESTRA_TEST_NAMED_POSTGRES
// The server ends the record's connection between the reservation and the
// result: the result goes out once more on a new connection, whole and once.
TEST(PostgresGoneTest, AConnectionKilledBetweenReservationAndResultIsMadeAgain) {
  QString why;
  if (PostgresSkipped(why)) GTEST_SKIP() << why.toStdString();
  const QString address = NewPostgresDatabase();
  ASSERT_FALSE(address.isEmpty());
  TRecord record(Location(address));
  sim::TSimBench bench(sim::TSimClock::Mode::Virtual);
  platform::TScopedBackend scope(bench);
  sim::ApplyScenario(*sim::FindScenario("loopback"), bench);
  RecordSql admin(PostgresAdminAddress());
  BreakingSink sink;
  const QString database = DatabaseOf(address);
  sink.Break = [&admin, &database] { KillOtherConnections(admin, database); };
  const CommandResult result = ProgramDevice(Acme(), sink, {&record, "Acme"});
  ASSERT_EQ(sink.Events.size(), 2u) << sink.Events.back();
  EXPECT_EQ(sink.Events[1], "PROGRAM DEVICE -- Serial Number " + result.SerialNumber);
  ExpectOneProgramRecorded(record, result.SerialNumber);
  RecordSql inside(address);
  EXPECT_EQ(inside.Value("SELECT state FROM vestra_serials").toString(), "programmed");
}

#endif

#if VESTRA_TEST_POSTGRES
// The answer to the reservation's COMMIT is lost on the way back: the retry
// finds the unit's own reservation by its id and programs that serial, so the
// unit has one serial and no reservation is left without its result.
TEST(PostgresGoneTest, AReservationWhoseCommitAnswerWasLostIsFoundAgainByItsUnit) {
  const QString address = NewPostgresDatabase();
  ASSERT_FALSE(address.isEmpty());
  TestPostgres& server = SharedPostgres();
  CommitDropProxy proxy(server.SocketFolder() + QStringLiteral("/.s.PGSQL.") +
                        QString::number(server.Port()));
  ASSERT_NE(proxy.Port(), 0);
  const QString proxied = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?sslmode=disable")
                              .arg(QLatin1String(TestPostgres::kUser))
                              .arg(proxy.Port())
                              .arg(DatabaseOf(address));
  TRecord record(Location(proxied));
  std::string reason;
  ASSERT_TRUE(record.Open(reason)) << reason;  // the schema's own commits go through
  sim::TSimBench bench(sim::TSimClock::Mode::Virtual);
  platform::TScopedBackend scope(bench);
  sim::ApplyScenario(*sim::FindScenario("loopback"), bench);
  bench.Clock().SetLocalTime({2024, 5, 15, 13, 45, 30});
  const std::string unit = "6f1c2d3e-0000-4000-8000-00000000abcd";

  proxy.Arm();
  RecordingSink sink;
  const CommandResult result = ProgramDevice(Acme(), sink, {&record, "Acme", "Station 1", unit});
  EXPECT_EQ(proxy.Dropped(), 1);
  ASSERT_EQ(sink.Events.size(), 2u) << sink.Events.back();
  EXPECT_EQ(sink.Events[1], "PROGRAM DEVICE -- Serial Number ACDZ5QR3");
  EXPECT_EQ(result.SerialNumber, "ACDZ5QR3");

  RecordSql inside(address);
  EXPECT_EQ(inside.Value("SELECT COUNT(*) FROM vestra_serials").toInt(), 1);
  EXPECT_EQ(inside.Value("SELECT serial || ' ' || state FROM vestra_serials").toString(),
            "ACDZ5QR3 programmed");
  EXPECT_EQ(inside.Value("SELECT COUNT(*) FROM vestra_records").toInt(), 1);
  EXPECT_EQ(inside
                .Value("SELECT serial || ' ' || verdict || ' ' || unit FROM vestra_records"
                       " WHERE command = 'Program'")
                .toString()
                .toStdString(),
            "ACDZ5QR3 PASS " + unit);
}
#endif

}  // namespace
}  // namespace vestra::test

namespace vestra::test {
namespace {

// Two benches programming the same setup inside the same two seconds, as two
// processes on one record: two different serials, each written and recorded.
// Runs two benches' Programs at once on the record at address and expects
// two different serials, each written and recorded.
void ExpectTwoBenchesProgramTwoSerials(const QString& address) {
  // Both start 300 ms into the same even two-second step of the wall clock.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 at = (now / 2000 + 2) * 2000 + 300;
  QProcess benches[2];
  for (QProcess& bench : benches) {
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VESTRA_PROGRAM_ONCE),
                {QStringLiteral("--record=") + address, QStringLiteral("--at=%1").arg(at)});
  }
  QStringList serials;
  for (QProcess& bench : benches) {
    ASSERT_TRUE(bench.waitForFinished(120000));
    ASSERT_EQ(bench.exitCode(), 0);
    // A Windows console program ends its lines with CR LF.
    const QStringList lines =
        QString::fromLocal8Bit(bench.readAllStandardOutput()).remove(QLatin1Char('\r')).split('\n');
    ASSERT_GE(lines.size(), 2) << lines.join('|').toStdString();
    ASSERT_TRUE(lines[0].startsWith(QLatin1String("PROGRAM DEVICE -- Serial Number ")))
        << lines.join('|').toStdString();
    const QString logged = lines[0].mid(32);
    EXPECT_EQ(lines[1], QStringLiteral("DEVICE HOLDS ") + logged);
    serials << logged;
  }
  EXPECT_NE(serials[0], serials[1]);
  TRecord record(Location(address));
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(record.Query({}, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 2u);
  QStringList recorded = {rows[0].SerialNumber, rows[1].SerialNumber};
  recorded.sort();
  serials.sort();
  EXPECT_EQ(recorded, serials);
  EXPECT_TRUE(rows[0].Passed && rows[1].Passed);
}

class TwoBenchesTest : public RecordTest {};

TEST_P(TwoBenchesTest, NeverWriteTheSameSerial) { ExpectTwoBenchesProgramTwoSerials(Address); }

#if VESTRA_TEST_POSTGRES || VESTRA_TEST_NAMED_POSTGRES
// On a database whose transactions are serializable by default, the bench
// that loses a race (for bringing a new record's schema in, for a serial) is
// told to try again: it does, and both benches program.
TEST(SerializableTwoBenchesTest, BothProgramOnASerializableDatabase) {
  QString why;
  if (PostgresSkipped(why)) GTEST_SKIP() << why.toStdString();
  const QString address = NewPostgresDatabase();
  ASSERT_FALSE(address.isEmpty());
  {
    RecordSql admin(PostgresAdminAddress());
    admin.Run("ALTER DATABASE " + DatabaseOf(address) +
              " SET default_transaction_isolation = 'serializable'");
  }
  struct Bench {
    std::unique_ptr<TRecord> Record;
    std::string Reason;
    bool Opened = false;
    CommandResult Result;
    RecordingSink Sink;
  } benches[2];
  for (Bench& bench : benches) bench.Record = std::make_unique<TRecord>(Location(address));
  // Each bench on a thread of its own: first both open the new record at
  // once (one brings the schema in, the other waits), then both program.
  Latch start(2), opened(3), go(1);
  auto run = [&](Bench& bench) {
    start.arrive_and_wait();
    bench.Opened = bench.Record->Open(bench.Reason);
    opened.count_down();
    go.wait();
    if (!bench.Opened) return;
    sim::TSimBench simulated(sim::TSimClock::Mode::Virtual);
    sim::ApplyScenario(*sim::FindScenario("loopback"), simulated);
    simulated.Clock().SetLocalTime({2024, 5, 15, 13, 45, 30});
    platform::TScopedThreadBackend scope(simulated);
    bench.Result = ProgramDevice(Acme(), bench.Sink, {bench.Record.get(), "Acme"});
  };
  std::thread first(run, std::ref(benches[0])), second(run, std::ref(benches[1]));
  opened.arrive_and_wait();
  // Both make the same serial on the same second; a third session holds it
  // uncommitted until both wait for it, so their reservations meet for sure.
  RecordSql other(address);
  other.Run("BEGIN");
  other.Run("INSERT INTO vestra_serials VALUES ('ACDZ5QR3', 4660, 22136, 'reserved', 0, 'x')");
  go.count_down();
  int waiting = 0;
  for (int i = 0; i < 1000 && waiting < 2; ++i) {
    QThread::msleep(10);
    waiting =
        other.Value("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'").toInt();
  }
  EXPECT_EQ(waiting, 2);
  other.Run("ROLLBACK");
  first.join();
  second.join();

  for (const Bench& bench : benches) ASSERT_TRUE(bench.Opened) << bench.Reason;
  for (const Bench& bench : benches) {
    EXPECT_EQ(bench.Result.Outcome, CommandOutcome::Done);
    ASSERT_EQ(bench.Sink.Events.size(), 2u) << bench.Sink.Events.back();
  }
  EXPECT_THAT(
      (std::vector<std::string>{benches[0].Result.SerialNumber, benches[1].Result.SerialNumber}),
      ::testing::UnorderedElementsAre("ACDZ5QR3", "ACDZ5QR4"));
  TRecord record(Location(address));
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(record.Query({}, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].Passed && rows[1].Passed);
}
#endif

INSTANTIATE_TEST_SUITE_P(Kinds, TwoBenchesTest, RecordKinds(), RecordKindName);

}  // namespace
}  // namespace vestra::test
