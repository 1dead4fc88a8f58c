// The record on real SQLite files and a real PostgreSQL server: what goes in
// comes out, serials are reserved once, filters, counts and the schema.
#include "support/RecordTest.h"

#include <gmock/gmock.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <cstdio>
#include <future>
#include <thread>

#include "support/Latch.h"
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The record takes a time point of the system clock while the tests reckon in calendar dates;
// going through milliseconds since the epoch keeps the .345 that the tests look for afterwards.
std::chrono::system_clock::time_point At(const QDateTime& time) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// Consecutive bytes make a shifted or swapped image show. The cast wraps at 256: Filled(1) runs
// from 1 to 128, while Filled(200) reaches 255 at index 55 and goes on from 0 at index 56.
EepromImage Filled(std::uint8_t first) {
  EepromImage image;
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(first + i);
  return image;
}

// A finished Program with every field filled. Its IDs are those the tests reserve with, so adding
// it completes a reservation of the same serial, 0x1234 and 0x5678; without such a reservation it
// becomes a row of its own. The start is local time, so its UTC text depends on the machine's
// zone.
RecordEntry ProgramResult(const std::string& serial, bool passed) {
  RecordEntry result;
  result.Command = CommandKind::Program;
  result.Setup = "Acme (AC 1234:5678)";
  result.Started = At(QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12, 345)));
  result.DurationMs = 420;
  result.SerialNumber = serial;
  result.VendorId = 0x1234;
  result.ProductId = 0x5678;
  result.Passed = passed;
  result.Message = passed ? "" : "Failed to write device";
  result.ImageWritten = Filled(1);
  result.BeforeState = ImageBefore::Read;
  result.ImageBeforeData = Filled(200);
  result.SerialNumberBefore = "AC0000ZZ";
  return result;
}

// What takes a record of this VESTRA back to an older schema version: the
// indexes and columns later versions added, dropped (SQLite and PostgreSQL alike).
QStringList BackToVersion(int version) {
  // The conditions add up, newest version first: for 3 the first two blocks apply, for 1 all four.
  // Versions 3 and 4 drop the same things and differ just in the number written at the end.
  QStringList back;
  if (version < 6)
    back << "DROP INDEX vestra_records_serial_before"
         << "ALTER TABLE vestra_records DROP COLUMN serial_before";
  // The indexes go before the columns they cover, since SQLite refuses to drop a column that an
  // index still uses.
  if (version < 5)
    back << "DROP INDEX vestra_records_station"
         << "DROP INDEX vestra_records_unit"
         << "DROP INDEX vestra_records_station_verdict"
         << "ALTER TABLE vestra_records DROP COLUMN station"
         << "ALTER TABLE vestra_records DROP COLUMN unit";
  if (version < 3)
    back << "DROP INDEX vestra_records_verdict"
         << "DROP INDEX vestra_records_setup_verdict";
  if (version < 2)
    back << "DROP INDEX vestra_records_time"
         << "DROP INDEX vestra_records_serial"
         << "DROP INDEX vestra_records_setup"
         << "DROP INDEX vestra_records_day";
  // Without the older number the record would pass for a current one when it is opened, and the
  // dropped columns and indexes would not be put back.
  back << QStringLiteral("UPDATE vestra_schema SET version = %1").arg(version);
  return back;
}

// Reads with an unset filter, newest first. A failed query is reported but does not stop the
// calling test, so callers check the size before they index into the rows.
std::vector<RecordRow> All(TRecord& record) {
  std::vector<RecordRow> rows;
  std::string reason;
  EXPECT_TRUE(record.Query({}, rows, reason)) << reason;
  return rows;
}

TEST_P(RecordTest, AProgramComesBackWithEveryField) {
  std::string reason;
  // The reservation already writes a row for this Program. The result added next has the same
  // serial and IDs and must complete that row, which is why one row is expected below and not two.
  ASSERT_EQ(Record->ReserveSerial(Claim("AC0001AB", 0x1234, 0x5678), reason),
            TCommandRecord::Reservation::Reserved)
      << reason;
  ASSERT_TRUE(Record->Add(ProgramResult("AC0001AB", true), reason)) << reason;

  const std::vector<RecordRow> rows = All(*Record);
  ASSERT_EQ(rows.size(), 1u);
  const RecordRow& row = rows[0];
  // The expected hour is converted from local time and not written out, because the offset is that
  // of the machine the test runs on.
  EXPECT_EQ(row.Utc, QStringLiteral("2026-03-04T") +
                         QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12, 345))
                             .toUTC()
                             .toString(QStringLiteral("HH:mm:ss.zzz")) +
                         'Z');
  // Parsed back and compared as a moment, so the test need not know which offset the text carries.
  EXPECT_EQ(QDateTime::fromString(row.LocalTime, Qt::ISODateWithMs),
            QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12, 345)));
  EXPECT_EQ(row.Bench, Record->Bench());
  EXPECT_FALSE(row.Operator.isEmpty());
  EXPECT_EQ(row.Setup, QStringLiteral("Acme (AC 1234:5678)"));
  EXPECT_EQ(row.Command, QStringLiteral("Program"));
  EXPECT_EQ(row.SerialNumber, QStringLiteral("AC0001AB"));
  EXPECT_EQ(row.VendorId, 0x1234);
  EXPECT_EQ(row.ProductId, 0x5678);
  EXPECT_TRUE(row.Passed);
  EXPECT_EQ(row.DurationMs, 420);
  const EepromImage written = Filled(1), before = Filled(200);
  EXPECT_EQ(row.ImageWritten, QByteArray(reinterpret_cast<const char*>(written.data()), 128));
  EXPECT_EQ(row.BeforeState, QStringLiteral("read"));
  EXPECT_EQ(row.ImageBefore, QByteArray(reinterpret_cast<const char*>(before.data()), 128));
  EXPECT_EQ(row.SerialNumberBefore, QStringLiteral("AC0000ZZ"));
}

// A unit that carried no serial has none before, stored as NULL: an empty
// text would link every such unit to every other in the report.
TEST_P(RecordTest, NoSerialBeforeIsNull) {
  std::string reason;
  // Two rows that differ in this field: the passed one has its serial before cleared, the failed
  // one keeps AC0000ZZ. Counting exactly one NULL shows both that the empty text became NULL and
  // that a real serial did not.
  RecordEntry fresh = ProgramResult("AC0001AB", true);
  fresh.SerialNumberBefore.clear();
  ASSERT_TRUE(Record->Add(fresh, reason)) << reason;
  ASSERT_TRUE(Record->Add(ProgramResult("AC0002AB", false), reason)) << reason;
  Record->Close();
  RecordSql sql(Address);
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM vestra_records WHERE serial_before IS NULL").toInt(),
            1);
  // The lookup a report makes to follow a unit back: from the serial it carried before, AC0000ZZ,
  // to the one it was given later.
  EXPECT_EQ(
      sql.Value("SELECT serial FROM vestra_records WHERE serial_before = 'AC0000ZZ'").toString(),
      QStringLiteral("AC0002AB"));
}

TEST_P(RecordTest, ATestKeepsItsGroupsAndAnErrorItsText) {
  RecordEntry test;
  test.Command = CommandKind::TestModem;
  test.Started = std::chrono::system_clock::now();
  test.Groups = {{"CTS Test", true}, {"Rx/Tx at 300 Baud", false}};
  test.Message = "DEVICE FAILED";
  RecordEntry read;
  read.Command = CommandKind::Read;
  // One second later than the test, so that newest first has a definite order to show; with equal
  // times the expected positions would not be settled by the time.
  read.Started = test.Started + std::chrono::seconds(1);
  read.Message = "Failed to open device for read";
  std::string reason;
  ASSERT_TRUE(Record->Add(test, reason)) << reason;
  ASSERT_TRUE(Record->Add(read, reason)) << reason;

  const std::vector<RecordRow> rows = All(*Record);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Command, QStringLiteral("Read"));  // newest first
  EXPECT_EQ(rows[0].Message, QStringLiteral("Failed to open device for read"));
  // A Read that failed to open the device has no IDs or image. They must come back as absent, not
  // as zero or as a block of empty bytes.
  EXPECT_FALSE(rows[0].VendorId.has_value());
  EXPECT_TRUE(rows[0].ImageWritten.isEmpty());
  EXPECT_EQ(rows[1].Command, QStringLiteral("Test Modem"));
  // The groups are stored as one text: name, "=", PASS or FAIL, joined by ";". The slash and
  // spaces in a group's name pass through unchanged.
  EXPECT_EQ(rows[1].Groups, QStringLiteral("CTS Test=PASS;Rx/Tx at 300 Baud=FAIL"));
  EXPECT_EQ(rows[1].Message, QStringLiteral("DEVICE FAILED"));
}

// The serial of a step ahead of the clock, as Program makes them: one a step.
std::string StepSerial(std::uint32_t step) { return "AC" + std::to_string(100000 + step); }

// Handed to ReserveSerial, which tries steps by number and leaves it to this function to turn a
// step into the serial of the claim.
void FillStep(std::uint32_t step, RecordEntry& claim) { claim.SerialNumber = StepSerial(step); }

// A reservation claims the first step that no bench holds, past those held
// ahead of it and across the steps the record reads at once; a product of
// its own has its own steps; with every step in reach held it is Taken.
TEST_P(RecordTest, AReservationClaimsTheFirstStepNobodyHolds) {
  using R = TCommandRecord::Reservation;
  std::string reason;
  TRecord otherBench(Location(Address));
  otherBench.SetBench(QStringLiteral("bench-2"));
  // Another bench takes steps 0, 1 and 3, leaving a gap at 2, so the claims below must find the
  // gap first and then pass over 3.
  for (std::uint32_t held : {0u, 1u, 3u})
    ASSERT_EQ(otherBench.ReserveSerial(Claim(StepSerial(held), 0x1234, 0x5678), reason),
              R::Reserved)
        << reason;
  auto claim = [&](std::uint16_t productId, std::uint32_t steps, std::uint32_t& step) {
    RecordEntry entry = Claim("", 0x1234, productId);
    // A step no claim can return here, so a call that leaves it alone can be told from one that
    // answers step 0.
    step = 999;
    const R result = Record->ReserveSerial(entry, FillStep, steps, step, reason);
    // A claim that got nothing must come back with its serial still empty, not with the last one
    // that was tried.
    EXPECT_EQ(entry.SerialNumber, result == R::Reserved ? StepSerial(step) : "");
    return result;
  };
  std::uint32_t step = 0;
  EXPECT_EQ(claim(0x5678, 1800, step), R::Reserved) << reason;
  // Steps 0 and 1 are held, so 2 is the first one free. The next claim finds 0 to 3 held, 2 by
  // this bench itself, and takes 4.
  EXPECT_EQ(step, 2u);
  EXPECT_EQ(claim(0x5678, 1800, step), R::Reserved) << reason;
  EXPECT_EQ(step, 4u);
  // The same serials under product 0x5679 are not held by anybody, so counting starts again at 0.
  EXPECT_EQ(claim(0x5679, 1800, step), R::Reserved) << reason;
  EXPECT_EQ(step, 0u);
  // Adds 65 more, so that with those already claimed steps 0 to 69 are held without a gap and the
  // next claim has to go as far as 70.
  for (std::uint32_t held = 5; held < 70; ++held)
    ASSERT_EQ(otherBench.ReserveSerial(Claim(StepSerial(held), 0x1234, 0x5678), reason),
              R::Reserved)
        << reason;
  EXPECT_EQ(claim(0x5678, 1800, step), R::Reserved) << reason;
  EXPECT_EQ(step, 70u);
  // With 71 steps in reach, 0 to 70 may be tried, and 70 was claimed just before. Nothing is left,
  // so the answer is Taken and the step stays at 999.
  EXPECT_EQ(claim(0x5678, 71, step), R::Taken) << reason;
  EXPECT_EQ(step, 999u);

  // Each claim is the Program's row at once, reserved without a result.
  RecordSql sql(Address);
  // Three held at first, 65 held in the loop and four claimed by this bench: steps 2, 4 and 70,
  // and step 0 of the other product. The claim that was Taken leaves nothing behind.
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM vestra_serials").toInt(), 3 + 65 + 4);
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM vestra_records WHERE verdict = 'RESERVED'").toInt(),
            3 + 65 + 4);
}

// A unit that asks again while its reservation has no result yet (its
// answer was lost) gets that reservation back, not a second serial.
TEST_P(RecordTest, AUnitsReservationWithoutAResultIsHandedBackToIt) {
  using R = TCommandRecord::Reservation;
  std::string reason;
  RecordEntry first = Claim("", 0x1234, 0x5678);
  // The unit id is what ties a repeated request to its reservation; the claims of the test before
  // carry none, and each of them gets a new serial.
  first.UnitId = "unit-1";
  std::uint32_t step = 0;
  ASSERT_EQ(Record->ReserveSerial(first, FillStep, 1800, step, reason), R::Reserved) << reason;
  ASSERT_EQ(first.SerialNumber, StepSerial(0));

  RecordEntry again = Claim("", 0x1234, 0x5678);
  again.UnitId = "unit-1";
  // Set away from 0, so that the 0 expected below must have been written by the second call and
  // cannot be left over from the first.
  step = 999;
  ASSERT_EQ(Record->ReserveSerial(again, FillStep, 1800, step, reason), R::Reserved) << reason;
  EXPECT_EQ(again.SerialNumber, StepSerial(0));
  EXPECT_EQ(step, 0u);
  RecordEntry other = Claim("", 0x1234, 0x5678);
  other.UnitId = "unit-2";
  // Another unit must not be handed the open reservation of unit-1. It gets the next free step, 1.
  ASSERT_EQ(Record->ReserveSerial(other, FillStep, 1800, step, reason), R::Reserved) << reason;
  EXPECT_EQ(other.SerialNumber, StepSerial(1));

  // Once the unit's result is in, it has no reservation left to get back.
  again.Passed = true;
  // The result goes in under the serial that was handed back, AC100000, which turns that
  // reservation from reserved to programmed.
  ASSERT_TRUE(Record->Add(again, reason)) << reason;
  // The same unit asks a third time. Step 0 now has its result and step 1 belongs to unit-2, so it
  // gets step 2 and the AC100000 still in the claim is replaced.
  ASSERT_EQ(Record->ReserveSerial(first, FillStep, 1800, step, reason), R::Reserved) << reason;
  EXPECT_EQ(first.SerialNumber, StepSerial(2));
  RecordSql sql(Address);
  // Four requests, three serials: handing a reservation back does not add one.
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM vestra_serials").toInt(), 3);
  EXPECT_EQ(sql.Value("SELECT state FROM vestra_serials WHERE serial = 'AC100000'").toString(),
            QStringLiteral("programmed"));
}

TEST_P(RecordTest, ASerialIsReservedOncePerVendorAndProductAndAFailedOneStaysTaken) {
  std::string reason;
  TRecord otherBench(Location(Address));
  otherBench.SetBench(QStringLiteral("bench-2"));
  using R = TCommandRecord::Reservation;
  EXPECT_EQ(Record->ReserveSerial(Claim("AC0001AB", 0x1234, 0x5678), reason), R::Reserved);
  // The three parts together are the key: the same serial, vendor and product is refused even to
  // another bench, while a change of product or of vendor alone, as in the next two claims, makes
  // it a different serial.
  EXPECT_EQ(otherBench.ReserveSerial(Claim("AC0001AB", 0x1234, 0x5678), reason), R::Taken);
  EXPECT_EQ(otherBench.ReserveSerial(Claim("AC0001AB", 0x1234, 0x5679), reason), R::Reserved);
  EXPECT_EQ(otherBench.ReserveSerial(Claim("AC0001AB", 0x1235, 0x5678), reason), R::Reserved);

  // A Program that failed may have written part of the device, so its serial is not given out
  // again, not even to the bench that held it.
  ASSERT_TRUE(Record->Add(ProgramResult("AC0001AB", false), reason)) << reason;
  EXPECT_EQ(Record->ReserveSerial(Claim("AC0001AB", 0x1234, 0x5678), reason), R::Taken);

  // The failed Program completed its own reservation's row; bench-2's two
  // reservations show as such until their results come.
  const std::vector<RecordRow> rows = All(*Record);
  // One row for each of the three reservations that succeeded. The refused ones leave no row, and
  // the failed result completed its own.
  ASSERT_EQ(rows.size(), 3u);
  qint64 programId = 0;
  for (const RecordRow& row : rows) {
    if (!row.Reserved) {
      EXPECT_EQ(row.ProductId, 0x5678);
      EXPECT_EQ(VerdictText(row), QStringLiteral("FAIL"));
      EXPECT_EQ(row.Message, QStringLiteral("Failed to write device"));
      programId = row.Id;
      continue;
    }
    EXPECT_EQ(VerdictText(row), QStringLiteral("RESERVED"));
    EXPECT_EQ(row.Message, QStringLiteral("reserved, no result"));
    EXPECT_EQ(row.Bench, QStringLiteral("bench-2"));
    EXPECT_FALSE(row.Operator.isEmpty());
    EXPECT_EQ(row.Command, QStringLiteral("Program"));
    EXPECT_EQ(row.SerialNumber, QStringLiteral("AC0001AB"));
  }
  // Still 0 if no row had a result, in which case the comparison with record_id further down would
  // prove nothing.
  ASSERT_NE(programId, 0);

  // Looks at the table through a named connection of the test's own, so that what is checked is
  // what the database holds and not what the record object remembers.
  QSqlDatabase db =
      QSqlDatabase::addDatabase(GetParam() == RecordKind::SQLite ? "QSQLITE" : "QPSQL", "inspect");
  {
    const RecordLocation location = Location(Address);
    db.setDatabaseName(GetParam() == RecordKind::SQLite ? location.Path : location.Database);
    db.setHostName(location.Host);
    db.setUserName(location.User);
    db.setPort(location.Port);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    // The IDs are stored as decimal numbers: 4660 is 0x1234 and 22136 is 0x5678. All three parts
    // are needed, since bench-2 holds the same serial under other IDs.
    ASSERT_TRUE(
        query.exec("SELECT state, record_id FROM vestra_serials WHERE serial = "
                   "'AC0001AB' AND vendor_id = 4660 AND product_id = 22136"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("failed"));
    EXPECT_EQ(query.value(1).toLongLong(), programId);
    db.close();
  }
  // The query went with the block above and the handle is let go here, because Qt complains about
  // removing a connection that is still in use.
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("inspect");
}

TEST_P(RecordTest, FiltersBySerialSetupDatesAndVerdictNewestFirst) {
  struct Entry {
    const char* SerialNumber;
    const char* Setup;
    int Day;
    bool Passed;
  };
  // One entry a day, so the day of the month is enough to identify a row. AC000001 appears under
  // both setups, which lets the combined filter show that its conditions are joined by "and".
  const Entry entries[] = {{"AC000001", "Acme", 1, true},
                           {"AC000002", "Acme", 2, false},
                           {"AC000003", "Other", 3, true},
                           {"AC000001", "Other", 4, false},
                           {"AC000004", "Acme", 5, true}};
  QStringList setups;
  std::string error;
  ASSERT_TRUE(Record->Setups(setups, error)) << error;
  // A record without rows answers with success and an empty list, not with an error.
  EXPECT_TRUE(setups.isEmpty());
  std::string reason;
  for (const Entry& entry : entries) {
    RecordEntry result;
    result.Command = CommandKind::Test;
    result.Setup = entry.Setup;
    result.SerialNumber = entry.SerialNumber;
    result.Passed = entry.Passed;
    // Noon local time keeps each entry well inside its day, as the date filter and the check below
    // both work with local days.
    result.Started = At(QDateTime(QDate(2026, 5, entry.Day), QTime(12, 0)));
    ASSERT_TRUE(Record->Add(result, reason)) << reason;
  }
  auto days = [&](RecordFilter filter) {
    std::vector<RecordRow> rows;
    std::string why;
    EXPECT_TRUE(Record->Query(filter, rows, why)) << why;
    std::vector<int> result;
    for (const RecordRow& row : rows) {
      result.push_back(QDateTime::fromMSecsSinceEpoch(row.UtcMs).date().day());
    }
    return result;
  };
  using ::testing::ElementsAre;
  // Starts from a default filter each time, so that a condition set for one expectation cannot
  // leak into the next.
  auto with = [](auto set) {
    RecordFilter filter;
    set(filter);
    return filter;
  };
  using V = RecordFilter::Verdict;
  EXPECT_THAT(days({}), ElementsAre(5, 4, 3, 2, 1));
  EXPECT_THAT(days(with([](auto& f) { f.SerialNumber = "AC000001"; })), ElementsAre(4, 1));
  EXPECT_THAT(days(with([](auto& f) { f.Setup = "Acme"; })), ElementsAre(5, 2, 1));
  // Both ends count: from the 2nd to the 4th gives three days, not two.
  EXPECT_THAT(days(with([](auto& f) {
                f.From = QDate(2026, 5, 2);
                f.To = QDate(2026, 5, 4);
              })),
              ElementsAre(4, 3, 2));
  EXPECT_THAT(days(with([](auto& f) { f.Result = V::Fail; })), ElementsAre(4, 2));
  EXPECT_THAT(days(with([](auto& f) {
                f.Setup = "Other";
                f.Result = V::Pass;
              })),
              ElementsAre(3));
  // The serial alone gives days 4 and 1, the setup alone 4 and 3; together just day 4 is left.
  EXPECT_THAT(days(with([](auto& f) {
                f.SerialNumber = "AC000001";
                f.Setup = "Other";
              })),
              ElementsAre(4));
  // The limit cuts after sorting, so it keeps the newest rows.
  EXPECT_THAT(days(with([](auto& f) { f.Limit = 2; })), ElementsAre(5, 4));

  ASSERT_TRUE(Record->Setups(setups, error));
  // Each name comes once, although Acme was recorded three times and Other twice.
  EXPECT_EQ(setups, QStringList({"Acme", "Other"}));
}

// A station's records: each names its station, the Program and Test of one
// inserted unit share its unit id; History filters by either, alone or with
// the other filters, and every view shows both.
TEST_P(RecordTest, StationsAndUnitsComeBackAndFilter) {
  struct Step {
    const char* Station;
    const char* UnitId;
    CommandKind Command;
    const char* SerialNumber;
    bool Passed;
  };
  const Step steps[] = {{"Station 1", "u-0001", CommandKind::Program, "AC000001", true},
                        {"Station 1", "u-0001", CommandKind::Test, "AC000001", true},
                        {"Station 2", "u-0002", CommandKind::Program, "AC000002", true},
                        {"Station 2", "u-0002", CommandKind::Test, "AC000002", false},
                        {"Station 1", "u-0003", CommandKind::Program, "AC000003", false},
                        {"", "", CommandKind::Read, "AC000001", true}};  // the single bench
  std::string reason;
  auto started = std::chrono::system_clock::now();
  for (const Step& step : steps) {
    RecordEntry entry;
    entry.Command = step.Command;
    entry.Station = step.Station;
    entry.UnitId = step.UnitId;
    entry.SerialNumber = step.SerialNumber;
    entry.Passed = step.Passed;
    // Moves the running time on by a second and uses it for this entry, so the steps sort in the
    // order of the table and newest first is its exact reverse.
    entry.Started = started += std::chrono::seconds(1);
    ASSERT_TRUE(Record->Add(entry, reason)) << reason;
  }
  auto units = [&](RecordFilter filter) {
    std::vector<RecordRow> rows;
    std::string why;
    EXPECT_TRUE(Record->Query(filter, rows, why)) << why;
    QStringList found;
    // Station, unit and command in one text, so that one comparison checks which rows came, their
    // order and both columns.
    for (const RecordRow& row : rows) found << row.Station + ':' + row.UnitId + ':' + row.Command;
    return found;
  };
  RecordFilter filter;
  filter.UnitId = "u-0002";
  EXPECT_EQ(units(filter), QStringList({"Station 2:u-0002:Test", "Station 2:u-0002:Program"}));
  filter = {};
  filter.Station = "Station 1";
  EXPECT_EQ(units(filter), QStringList({"Station 1:u-0003:Program", "Station 1:u-0001:Test",
                                        "Station 1:u-0001:Program"}));
  // Added to the station already set: Station 2 has a failure as well, and it must stay out.
  filter.Result = RecordFilter::Verdict::Fail;
  EXPECT_EQ(units(filter), QStringList{"Station 1:u-0003:Program"});
  filter = {};
  filter.SerialNumber = "AC000001";
  filter.UnitId = "u-0001";
  // The Read at the single bench has the same serial but no unit, so adding the unit id leaves it
  // out.
  EXPECT_EQ(units(filter), QStringList({"Station 1:u-0001:Test", "Station 1:u-0001:Program"}));
  filter = {};
  filter.SerialNumber = "AC000001";
  // Without the unit id the Read, the last step, comes first; its empty station and unit come back
  // as empty text, hence the two bare colons.
  EXPECT_EQ(units(filter).first(), QStringLiteral("::Read"));

  QStringList stations;
  ASSERT_TRUE(Record->Stations(stations, reason)) << reason;
  // The list offers names to filter by, so the empty station of the single bench is not among
  // them.
  EXPECT_EQ(stations, QStringList({"Station 1", "Station 2"}));

  std::vector<RecordRow> rows;
  filter = {};
  filter.UnitId = "u-0003";
  ASSERT_TRUE(Record->Query(filter, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(CsvLine(rows[0]).endsWith(",Station 1,u-0003"));
  EXPECT_TRUE(CsvHeader().endsWith(",station,unit"));
  EXPECT_EQ(RowJson(rows[0])["station"], QJsonValue("Station 1"));
  EXPECT_EQ(RowJson(rows[0])["unit"], QJsonValue("u-0003"));
}

// Stations run on threads of their own, each with its own TRecord on the one
// record: all reserving from the same run of serials at once, every serial is
// reserved once, and every unit's Program and Test are recorded, once each.
TEST_P(RecordTest, SeveralThreadsReserveAndAddAtOnceEachWithItsOwnRecord) {
  constexpr int kStations = 6;
  constexpr int kUnits = 25;
  const RecordLocation location = Location(Address);
  std::string reason;
  ASSERT_TRUE(Record->Open(reason)) << reason;  // the schema, before the stations start
  // Holds the stations back until all six are there. Otherwise the first could be through its
  // units before the last has started, and they would hardly compete.
  Latch start(kStations);
  // One place for each thread, which writes to its own and no other; they are read after the join,
  // so no lock is needed. Failures are passed on this way so that the checks run on the main
  // thread.
  std::vector<std::string> failures(kStations);
  auto station = [&](int number) {
    TRecord record(location);
    const std::string name = "Station " + std::to_string(number);
    start.arrive_and_wait();
    // Each station counts from 0 on its own, so they all run into serials that others hold. A
    // serial found Taken is passed over and the next one tried, so all 150 reservations together
    // fill AC000000 to AC000149.
    int candidate = 0;
    for (int unit = 0; unit < kUnits; ++unit) {
      RecordEntry program;
      std::string why;
      for (;;) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "AC%06d", candidate++);
        // The claim is built anew for each candidate, so nothing of a refused attempt carries over
        // into the next.
        program = Claim(serial, 0x1234, 0x5678);
        program.Station = name;
        program.UnitId = name + "/" + std::to_string(unit);
        const auto reservation = record.ReserveSerial(program, why);
        if (reservation == TCommandRecord::Reservation::Reserved) break;
        // Taken means try the next serial, but Unavailable means the record itself did not answer.
        // Going on then would loop without end, so the station gives up and leaves its reason.
        if (reservation == TCommandRecord::Reservation::Unavailable) {
          failures[number] = "reserve: " + why;
          return;
        }
      }
      program.Passed = true;
      RecordEntry test = program;
      test.Command = CommandKind::Test;
      // A millisecond after the Program, so that the Test sorts ahead of it in newest-first order,
      // as the check of each unit's commands expects.
      test.Started += std::chrono::milliseconds(1);
      if (!record.Add(program, why) || !record.Add(test, why)) {
        failures[number] = "add: " + why;
        return;
      }
    }
  };
  std::vector<std::thread> stations;
  for (int number = 0; number < kStations; ++number) stations.emplace_back(station, number);
  for (std::thread& thread : stations) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  RecordFilter all;
  // A limit of 0 means no limit. 6 stations with 25 units and two commands each make 300 rows, all
  // of which are needed for the counts below.
  all.Limit = 0;
  std::vector<RecordRow> rows;
  ASSERT_TRUE(Record->Query(all, rows, reason)) << reason;
  EXPECT_EQ(rows.size(), 2u * kStations * kUnits);
  QSet<QString> serials;
  QMap<QString, QStringList> steps;  // unit: its commands
  for (const RecordRow& row : rows) {
    EXPECT_FALSE(row.Reserved);
    EXPECT_TRUE(row.UnitId.startsWith(row.Station + '/')) << row.UnitId.toStdString();
    steps[row.UnitId] << row.Command;
    if (row.Command == QLatin1String("Program")) {
      // Two stations given the same serial would show here as a repeat. Just Programs are looked
      // at, since each unit's Test carries the same serial by design.
      EXPECT_FALSE(serials.contains(row.SerialNumber)) << row.SerialNumber.toStdString();
      serials << row.SerialNumber;
    }
  }
  EXPECT_EQ(serials.size(), kStations * kUnits);
  EXPECT_EQ(steps.size(), kStations * kUnits);
  // Checks both the number and the kind: a Program recorded twice or a Test lost would give
  // another list.
  for (const QStringList& commands : steps) EXPECT_EQ(commands, QStringList({"Test", "Program"}));
  RecordSql sql(Address);
  // The Tests leave the serials table alone, so it holds one programmed serial for each of the 150
  // units.
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM vestra_serials WHERE state = 'programmed'").toInt(),
            kStations * kUnits);
}

// Qt's connections belong to the thread that made them: a TRecord opened on
// one thread and used on another makes its connection anew there.
TEST_P(RecordTest, ARecordUsedFromAnotherThreadConnectsThere) {
  std::string reason;
  ASSERT_TRUE(Record->Add(ProgramResult("AC000001", true), reason)) << reason;
  bool added = false;
  std::string why;
  // Joined at once, so the record is never used by two threads at the same time; what is tested is
  // the change of thread, not sharing. The last Add brings the record back to the first thread.
  std::thread([&] { added = Record->Add(ProgramResult("AC000002", true), why); }).join();
  EXPECT_TRUE(added) << why;
  ASSERT_TRUE(Record->Add(ProgramResult("AC000003", true), reason)) << reason;
  EXPECT_EQ(All(*Record).size(), 3u);
}

TEST_P(RecordTest, DayCountsAreThisBenchsOwn) {
  TRecord otherBench(Location(Address));
  otherBench.SetBench(QStringLiteral("bench-2"));
  const QDateTime now = QDateTime::currentDateTime();
  std::string reason;
  // Of the five results three count: two passes and one failure of this bench today. Its failure
  // of yesterday and the pass of bench-2 must stay out, so each of the two conditions has a row
  // that would spoil the counts.
  for (const auto& [record, passed, dayOffset] :
       {std::tuple{Record.get(), true, 0}, std::tuple{Record.get(), true, 0},
        std::tuple{Record.get(), false, 0}, std::tuple{Record.get(), false, -1},
        std::tuple{&otherBench, true, 0}}) {
    RecordEntry result;
    result.Command = CommandKind::Test;
    result.Passed = passed;
    result.Started = At(now.addDays(dayOffset));
    ASSERT_TRUE(record->Add(result, reason)) << reason;
  }
  // Starting at -1 keeps a count that was never written from looking like a real one.
  int passedCount = -1, failedCount = -1;
  std::string why;
  ASSERT_TRUE(Record->DayCounts(now.date(), passedCount, failedCount, why));
  EXPECT_EQ(passedCount, 2);
  EXPECT_EQ(failedCount, 1);
}

TEST_P(RecordTest, CsvExportReadsBackWithQuotedFields) {
  RecordEntry result = ProgramResult("AC0001AB", false);
  // A comma and quotation marks in one name: the comma forces the field into quotes, and the
  // quotes inside have to be doubled.
  result.Setup = "Acme, \"Ltd\" (AC 1234:5678)";
  std::string reason;
  ASSERT_TRUE(Record->Add(result, reason)) << reason;
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  std::string why;
  ASSERT_TRUE(WriteCsv(*Record, {}, buffer, why)) << why;
  const QStringList lines = QString::fromUtf8(buffer.data()).split("\r\n");
  ASSERT_EQ(lines.size(), 3);  // header, one row, the empty rest after the last break
  EXPECT_EQ(lines[0], CsvHeader());
  // The two commas after 5678 enclose the empty groups. The image begins with the first five bytes
  // of Filled(1) as hex, without separators.
  EXPECT_THAT(lines[1].toStdString(),
              HasSubstr(",\"Acme, \"\"Ltd\"\" (AC 1234:5678)\",Program,"
                        "AC0001AB,1234,5678,,FAIL,Failed to write device,420,"
                        "0102030405"));
  EXPECT_TRUE(lines[2].isEmpty());
}

// A setup name or message typed at a bench that a spreadsheet would run as a
// formula reaches the CSV as text: a leading "'", then quoted as any field.
TEST_P(RecordTest, CsvFieldsThatLookLikeFormulasStayText) {
  struct Case {
    const char* Setup;
    const char* Field;
  };
  // What decides is the first character. The "'" goes in front of the text before the usual
  // quoting, so quotes or a carriage return inside still put the whole field in quotes, while a
  // tab does not. An equals sign further in, as in "Acme = Bolt", changes nothing.
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTab", "'\tTab"},
      {"\rReturn", "\"'\rReturn\""},
      {"Acme = Bolt", "Acme = Bolt"}};
  std::string reason;
  for (const Case& c : cases) {
    RecordEntry entry = ProgramResult("AC0001AB", false);
    entry.Setup = c.Setup;
    // The same text goes into both columns, since either can be typed at a bench; the two checks
    // below tell them apart by their neighbours.
    entry.Message = c.Setup;
    ASSERT_TRUE(Record->Add(entry, reason)) << reason;
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(WriteCsv(*Record, {}, buffer, reason)) << reason;
  const QString csv = QString::fromUtf8(buffer.data());
  for (const Case& c : cases) {
    // The setup, the command ... and the message, each neutralised the same way.
    EXPECT_TRUE(csv.contains(QString::fromUtf8(c.Field) + ",Program,")) << c.Setup;
    EXPECT_TRUE(csv.contains(",FAIL," + QString::fromUtf8(c.Field) + ",420,")) << c.Setup;
  }
}

TEST_P(RecordTest, ASecondOpenFindsTheSchemaInPlace) {
  std::string reason;
  ASSERT_TRUE(Record->Open(reason)) << reason;
  TRecord again(Location(Address));
  // The first record still has its connection open. The second must recognise the schema and
  // neither fail on existing tables nor start with empty ones.
  ASSERT_TRUE(again.Open(reason)) << reason;
  std::string why;
  ASSERT_TRUE(again.Add(ProgramResult("AC0001AB", true), why)) << why;
  // Read through the first record, which shows that both work on the same data.
  EXPECT_EQ(All(*Record).size(), 1u);
}

// A serial's 8-bit text is the device's (Latin-1): two Manufacturer IDs that
// differ above 0x7F are two serials, and each comes back as it went in.
TEST_P(RecordTest, SerialsKeepTheirBytesAboveAscii) {
  std::string reason;
  // The literals are split because a hex escape takes in all hex digits that follow: written in
  // one piece, the C and the digits after \xC4 would become part of the escape.
  const std::string upper =
                        "\xC4"
                        "C0001AB",
                    other =
                        "\xD6"
                        "C0001AB";
  using R = TCommandRecord::Reservation;
  EXPECT_EQ(Record->ReserveSerial(Claim(upper, 0x1234, 0x5678), reason), R::Reserved) << reason;
  EXPECT_EQ(Record->ReserveSerial(Claim(other, 0x1234, 0x5678), reason), R::Reserved) << reason;
  RecordEntry result = ProgramResult(upper, true);
  result.Message = "Failed \xB0";
  ASSERT_TRUE(Record->Add(result, reason)) << reason;
  RecordFilter filter;
  // U+00C4 is the character that byte 0xC4 stands for in Latin-1, so the filter finds the serial
  // by its text.
  filter.SerialNumber = QStringLiteral("\u00c4C0001AB");
  std::vector<RecordRow> rows;
  ASSERT_TRUE(Record->Query(filter, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].SerialNumber, QStringLiteral("\u00c4C0001AB"));
  EXPECT_EQ(rows[0].Message, QStringLiteral("Failed \u00b0"));
  // The way back to the device's bytes: the one character must become the single byte 0xC4 again,
  // not the two bytes of UTF-8.
  EXPECT_EQ(UnitOf(rows[0]).SerialNumber, upper);
}

// Schema version 3 kept reservations apart from the records, where History
// never showed them: one whose Program never got its result becomes a record
// of its own when this VESTRA first opens the record.
TEST_P(RecordTest, AnOlderRecordsReservationWithoutAResultIsShownAsOne) {
  std::string reason;
  // Opened once just to create the current tables, then closed, so that the statements below can
  // take them back to version 3.
  ASSERT_TRUE(Record->Open(reason)) << reason;
  Record->Close();
  {
    RecordSql sql(Address);
    // Reserved, with no record linked to it: the one that must become a row. The programmed serial
    // after it has no record either, but it is not waiting for a result and must stay out.
    sql.Run(
        "INSERT INTO vestra_serials VALUES"
        " ('AC0009ZZ', 4660, 22136, 'reserved', 1767225600123, 'bench-3', NULL)");
    sql.Run(
        "INSERT INTO vestra_serials VALUES"
        " ('AC0009ZY', 4660, 22136, 'programmed', 1767225600000, 'bench-3', NULL)");
    for (const QString& statement : BackToVersion(3)) sql.Run(statement);
  }
  TRecord again(Location(Address));
  // This query is the first use of the second record, so the upgrade happens here.
  const std::vector<RecordRow> rows = All(again);
  ASSERT_EQ(rows.size(), 1u);
  const RecordRow& row = rows[0];
  EXPECT_TRUE(row.Reserved);
  EXPECT_EQ(VerdictText(row), QStringLiteral("RESERVED"));
  EXPECT_EQ(row.Message, QStringLiteral("reserved, no result"));
  EXPECT_EQ(row.Command, QStringLiteral("Program"));
  EXPECT_EQ(row.SerialNumber, QStringLiteral("AC0009ZZ"));
  EXPECT_EQ(row.VendorId, 0x1234);
  EXPECT_EQ(row.ProductId, 0x5678);
  EXPECT_EQ(row.Bench, QStringLiteral("bench-3"));
  EXPECT_EQ(row.UtcMs, 1767225600123);
  EXPECT_EQ(row.Utc, QStringLiteral("2026-01-01T00:00:00.123Z"));
  // The old table holds the moment but no offset, so the local time is given as UTC with +00:00,
  // whatever the zone of the machine.
  EXPECT_EQ(row.LocalTime, QStringLiteral("2026-01-01T00:00:00.123+00:00"));
  again.Close();
  RecordSql sql(Address);
  // The upgrade has to link the serial to its new row as well, so that the two are connected in
  // the same way as for a reservation made now.
  EXPECT_EQ(
      sql.Value("SELECT record_id FROM vestra_serials WHERE serial = 'AC0009ZZ'").toLongLong(),
      row.Id);
  EXPECT_EQ(sql.Value("SELECT MAX(version) FROM vestra_schema").toInt(), TRecord::SchemaVersion());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordTest, RecordKinds(), RecordKindName);

// ---- SQLite files that are not a record of ours ----

QByteArray Digest(const QString& path) {
  QFile file(path);
  // An unreadable or missing file gives an empty digest, which the test refuses to start with;
  // otherwise two empty results could pass for an unchanged file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Makes an SQLite file with these statements, through a connection of its own.
void MakeSqlite(const QString& path, const QStringList& statements) {
  {
    // The handle and the query live in this inner block, so both are gone before the connection is
    // removed by name.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    for (const QString& statement : statements)
      ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase("maker");
}

struct ForeignFile {
  const char* Name;
  std::function<void(const QString& path)> Make;
  const char* Reason;
};

// Each case is a file that must not be taken for a record or written to: opening it has to fail
// with a reason, and its bytes have to stay the same.
class ForeignFileTest : public ::testing::TestWithParam<ForeignFile> {};

TEST_P(ForeignFileTest, IsRefusedWithAClearReasonAndLeftAsItWas) {
  QTemporaryDir folder;
  const QString path = folder.filePath("record.sqlite");
  GetParam().Make(path);
  const QByteArray before = Digest(path);
  // A failed ASSERT inside a helper ends the helper, not the test, so this is also where a file
  // that was not made stops it.
  ASSERT_FALSE(before.isEmpty());

  TRecord record(Location(path));
  std::string reason;
  EXPECT_FALSE(record.Open(reason));
  EXPECT_THAT(reason, HasSubstr(GetParam().Reason));
  std::string why;
  // The failed Open must not be a way past the check: adding and reserving on the same object are
  // refused too.
  EXPECT_FALSE(record.Add(ProgramResult("AC0001AB", true), why));
  EXPECT_EQ(TCommandRecord::Reservation::Unavailable,
            record.ReserveSerial(Claim("AC0001AB", 1, 2), why));
  record.Close();
  // Compared after closing, so that anything written on the way out would show as well.
  EXPECT_EQ(Digest(path), before);
  // SQLite keeps a write-ahead log beside the database under this name; finding one would mean
  // that the file had been opened for writing in that mode.
  EXPECT_FALSE(QFile::exists(path + "-wal"));
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(
        ForeignFile{"TextFile",
                    [](const QString& path) { WriteBytes(path, "id,serial\n1,AC000001\n"); },
                    "not a VESTRA record (not an SQLite database)"},
        ForeignFile{"DamagedDatabase",
                    [](const QString& path) {
                      // An SQLite header over pages of noise.
                      QByteArray bytes("SQLite format 3", 16);
                      // Fills up to 8192 bytes after the 16 of the header, with a fixed pattern,
                      // so the damage is the same on each run.
                      for (int i = 16; i < 8192; ++i) bytes.append(static_cast<char>(i * 37 + 11));
                      WriteBytes(path, bytes);
                    },
                    "damaged"},
        ForeignFile{"AnotherProgramsDatabase",
                    [](const QString& path) {
                      MakeSqlite(path, {"CREATE TABLE invoices (id INTEGER, total REAL)",
                                        "INSERT INTO invoices VALUES (1, 9.5)"});
                    },
                    "another program's tables"},
        ForeignFile{"NewerRecord",
                    [](const QString& path) {
                      // Just the version table is needed: the number has to be read and refused
                      // before anything else in the record is looked at.
                      MakeSqlite(path, {"CREATE TABLE vestra_schema (version INTEGER NOT NULL)",
                                        "INSERT INTO vestra_schema VALUES (99)"});
                    },
                    "newer VESTRA (schema version 99)"}),
    [](const ::testing::TestParamInfo<ForeignFile>& file) { return file.param.Name; });

class RecordMigrationTest : public ::testing::TestWithParam<int> {};

// An older record of each version, as the statements of BackToVersion leave
// it, is brought forward with its rows: the indexes and columns of later
// versions are there, and its rows have no station or unit.
TEST_P(RecordMigrationTest, AnOlderRecordIsBroughtForwardWithItsRows) {
  QTemporaryDir folder;
  const QString path = folder.filePath("record.sqlite");
  {
    TRecord record(Location(path));
    std::string reason;
    ASSERT_TRUE(record.Add(ProgramResult("AC0001AB", true), reason)) << reason;
  }
  {
    RecordSql sql(path);
    for (const QString& statement : BackToVersion(GetParam())) sql.Run(statement);
    // Checks that the way back worked before testing the way forward. Version 1 has none of the
    // indexes, 2 the first four, 3 and 4 two more, 5 another three. The pattern wants at least one
    // character after "vestra_records", so the table itself is not counted.
    ASSERT_EQ(
        sql.Value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'vestra_records_%'").toInt(),
        GetParam() == 1   ? 0
        : GetParam() == 2 ? 4
        : GetParam() < 5  ? 6
                          : 9);
  }
  TRecord record(Location(path));
  std::string reason;
  ASSERT_TRUE(record.Open(reason)) << reason;
  const std::vector<RecordRow> rows = All(record);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].SerialNumber, QStringLiteral("AC0001AB"));
  EXPECT_EQ(rows[0].Station, QString());
  EXPECT_EQ(rows[0].UnitId, QString());
  // The serial before was written but went with its column when the record was taken back; the
  // column returns without a value, NULL and not empty text.
  EXPECT_TRUE(rows[0].SerialNumberBefore.isNull());
  record.Close();
  RecordSql sql(path);
  // One sorted text of all ten index names, so a missing, extra or renamed index shows by name in
  // the failure.
  EXPECT_EQ(sql.Value("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE"
                      " type = 'index' AND name LIKE 'vestra_records_%' ORDER BY name)")
                .toString()
                .toStdString(),
            "vestra_records_day vestra_records_serial vestra_records_serial_before "
            "vestra_records_setup "
            "vestra_records_setup_verdict vestra_records_station vestra_records_station_verdict "
            "vestra_records_time vestra_records_unit vestra_records_verdict");
  EXPECT_EQ(sql.Value("SELECT version FROM vestra_schema").toInt(), TRecord::SchemaVersion());
}

INSTANTIATE_TEST_SUITE_P(Versions, RecordMigrationTest, ::testing::Values(1, 2, 3, 4, 5),
                         [](const ::testing::TestParamInfo<int>& version) {
                           return "Version" + std::to_string(version.param);
                         });

// ---- Paths that are no file ----

#ifndef Q_OS_WIN
struct OddPath {
  const char* Name;
  // Makes the odd thing in the folder; returns the record's path.
  std::function<QString(const QTemporaryDir&)> Make;
  const char* Reason;
};

class OddRecordPathTest : public ::testing::TestWithParam<OddPath> {};

// Refused at once with what it is: a FIFO would keep the bench waiting for a
// writer forever, a device would be no record at all.
TEST_P(OddRecordPathTest, IsRefusedAtOnceWithWhatItIs) {
  QTemporaryDir folder;
  const QString path = GetParam().Make(folder);
  // Shared with the thread, so that both objects outlast whichever side finishes first.
  auto record = std::make_shared<TRecord>(Location(path));
  auto reason = std::make_shared<std::string>();
  std::promise<bool> opened;
  std::future<bool> result = opened.get_future();
  // The thread lets go of the record before it answers: the record must not
  // be destroyed on it after the test, when Qt may be gone already.
  std::thread([record, reason, &opened]() mutable {
    const bool ok = record->Open(*reason);
    record.reset();
    reason.reset();
    // Answering comes last: once the test has the answer, the thread no longer touches the record,
    // the reason or the promise's owner's other data.
    opened.set_value(ok);
  }).detach();
  // A refusal needs no time to speak of; ten seconds leave room for a slow machine and still end a
  // test that would otherwise hang on the FIFO.
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "opening " << path.toStdString() << " still waits";
    std::quick_exit(1);  // the open cannot be called back; nothing else can run
  }
  EXPECT_FALSE(result.get());
  // Read after the result has been fetched, which guarantees that the thread's writing of the
  // reason is complete and visible here.
  EXPECT_THAT(*reason, HasSubstr(GetParam().Reason));
  std::string why;
  EXPECT_EQ(record->ReserveSerial(Claim("AC000001", 1, 2), why),
            TCommandRecord::Reservation::Unavailable);
}

QString MakeFifo(const QString& path) {
  EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OddRecordPathTest,
    ::testing::Values(
        OddPath{"Fifo",
                [](const QTemporaryDir& folder) { return MakeFifo(folder.filePath("fifo")); },
                "it is a FIFO (a named pipe), not a file"},
        OddPath{"Device", [](const QTemporaryDir&) { return QStringLiteral("/dev/null"); },
                "it is a device, not a file"},
        OddPath{"Folder", [](const QTemporaryDir& folder) { return folder.path(); },
                "it is a folder, not a file"},
        OddPath{"FifoForItsJournal",
                [](const QTemporaryDir& folder) {
                  // The record's own path is free; the FIFO stands where SQLite would put its log,
                  // so checking the main path alone would not find it.
                  MakeFifo(folder.filePath("record.sqlite-wal"));
                  return folder.filePath("record.sqlite");
                },
                "its file record.sqlite-wal is a FIFO"}),
    [](const ::testing::TestParamInfo<OddPath>& path) { return path.param.Name; });
#endif

// ---- The record unavailable ----

TEST_F(SqliteRecordTest, ALockedFileRecordsNothingAndTheNextCommandIsRecordedAgain) {
  // The first Add creates the file and its tables, so that the failure below can come from the
  // lock alone.
  std::string why;
  ASSERT_TRUE(Record.Add(ProgramResult("AC000001", true), why)) << why;
  // While the file is locked the record keeps trying for this long; a short window keeps the two
  // refused calls from holding up the test.
  Record.SetRetryWindow(std::chrono::milliseconds(300));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker");
    db.setDatabaseName(Path);
    ASSERT_TRUE(db.open());
    QSqlQuery lock(db);
    // Takes the write lock through a second connection and keeps it until the rollback, as another
    // program busy with the file would.
    ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
    EXPECT_FALSE(Record.Add(ProgramResult("AC000002", true), why));
    EXPECT_THAT(why, HasSubstr("locked"));
    EXPECT_EQ(Record.ReserveSerial(Claim("AC000002", 1, 2), why),
              TCommandRecord::Reservation::Unavailable);
    ASSERT_TRUE(lock.exec("ROLLBACK"));
    // Lets go of the statement, which otherwise would still refer to the connection when it is
    // closed and removed.
    lock = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase("locker");
  // The same object, not opened anew by the test, works again as soon as the lock is gone.
  ASSERT_TRUE(Record.Add(ProgramResult("AC000003", true), why)) << why;
  const std::vector<RecordRow> rows = All(Record);
  // The refused entry is not kept back and added later: AC000002 must be missing.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].SerialNumber, QStringLiteral("AC000003"));
  EXPECT_EQ(rows[1].SerialNumber, QStringLiteral("AC000001"));
}

TEST(RecordUnavailableTest, AFolderThatCannotBeMadeIsNamedAsTheReason) {
  QTemporaryDir folder;
  // A plain file where the path needs a folder makes creating that folder fail on any platform,
  // whatever the user's rights.
  WriteBytes(folder.filePath("plain-file"), "x");
  TRecord record(Location(folder.filePath("plain-file/record.sqlite")));
  std::string reason;
  EXPECT_FALSE(record.Open(reason));
  EXPECT_THAT(reason, HasSubstr("folder cannot be created"));
  EXPECT_THAT(record.Name(),
              HasSubstr(QDir::toNativeSeparators("plain-file/record.sqlite").toStdString()));
}

#if VESTRA_TEST_POSTGRES  // Windows: no PostgreSQL driver to reach a server with
TEST(RecordPasswordTest, ComesFromAPasswordFileOrPgpasswordAndIsNeverShown) {
  TestPostgres server;
  ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
  QString error;
  ASSERT_TRUE(server.CreateDatabase("line", error)) << error.toStdString();
  const QByteArray password = "s3cret-of-the-line";
  ASSERT_TRUE(server.RequirePassword(QString::fromLatin1(password), error)) << error.toStdString();
  QTemporaryDir folder;
  const QString passwordFile = folder.filePath("pgpass");
  {
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // libpq's format is host, port, database, user and password, separated by colons; the stars
    // match any value, so the line holds for whatever port the server got.
    file.write("*:*:*:" + QByteArray(TestPostgres::kUser) + ':' + password + '\n');
    // libpq ignores a password file that others can read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  const ScopedVariable noPassword("PGPASSWORD", QByteArray());
  struct Case {
    const char* What;
    QByteArray PasswordFile;
    QByteArray Password;
    bool Opens;
  };
  // The cases without a file name one that does not exist, so that a password file of the user
  // running the tests cannot supply the password instead.
  const Case cases[] = {
      {"no password", folder.filePath("none").toLocal8Bit(), {}, false},
      {"the password file", passwordFile.toLocal8Bit(), {}, true},
      {"PGPASSWORD", folder.filePath("none").toLocal8Bit(), password, true},
      {"a wrong PGPASSWORD", folder.filePath("none").toLocal8Bit(), "wrong", false}};
  for (const Case& c : cases) {
    const ScopedVariable file("PGPASSFILE", c.PasswordFile);
    const ScopedVariable given("PGPASSWORD", c.Password);
    TRecord record(Location(server.Address("line")));
    std::string reason;
    EXPECT_EQ(record.Open(reason), c.Opens) << c.What << ": " << reason;
    std::string why;
    if (c.Opens) {
      EXPECT_TRUE(record.Add(ProgramResult("AC000001", true), why)) << c.What << ": " << why;
    } else {
      // The reason has to say that a password is the trouble, while the check below makes sure
      // that the password itself is not quoted.
      EXPECT_THAT(reason, HasSubstr("password")) << c.What;
    }
    for (const std::string& shown : {record.Name(), reason, why})
      EXPECT_THAT(shown, Not(HasSubstr(password.toStdString()))) << c.What;
  }
}

TEST(RecordUnavailableTest, APostgresServerThatIsNotThereIsAReasonNotAWait) {
  QTemporaryDir folder;  // a socket folder where no server listens
  // The slashes of the folder are percent-encoded, since they would otherwise end the host part of
  // the address and be read as the database name.
  TRecord record(Location(QStringLiteral("postgresql://vestra@") +
                          QString::fromUtf8(QUrl::toPercentEncoding(folder.path())) +
                          QStringLiteral(":5432/record")));
  std::string reason;
  EXPECT_FALSE(record.Open(reason));
  EXPECT_THAT(reason, HasSubstr("connect"));
}

#endif

}  // namespace
}  // namespace vestra::test
