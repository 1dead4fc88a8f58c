// A row as text: the CSV header, its line and the JSON object name and show
// every column alike, each in its place, with nothing set as much as with
// everything.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "record/RecordRow.h"

namespace vestra::test {
namespace {

RecordRow Row(qint64 id) {
  RecordRow row;
  row.Id = id;
  row.UtcMs = 1772615472345;
  row.Utc = QStringLiteral("2026-03-04T09:11:12.345Z");
  row.LocalTime = QStringLiteral("2026-03-04T10:11:12.345+01:00");
  row.Bench = QStringLiteral("bench-1");
  row.Operator = QStringLiteral("ann");
  row.Setup = QStringLiteral("Acme");
  row.Command = QStringLiteral("Program");
  row.SerialNumber = QStringLiteral("AC0001AB");
  return row;
}

// Every value distinct, so that one column shown in another's place shows.
RecordRow EverythingSet() {
  RecordRow row = Row(7);
  // Both IDs come out as four upper-case hex digits: 0x12ab as 12AB and 0x34 padded to 0034, in
  // the CSV and the JSON alike.
  row.VendorId = 0x12ab;
  row.ProductId = 0x34;
  row.Groups = QStringLiteral("CTS Test=PASS;DSR Test=FAIL");
  row.Message = QStringLiteral("Failed to write device");
  row.DurationMs = 420;
  row.ImageWritten = QByteArray::fromHex("01ab");
  row.BeforeState = QStringLiteral("read");
  row.ImageBefore = QByteArray::fromHex("fe");
  row.Station = QStringLiteral("Station 1");
  row.UnitId = QStringLiteral("u-7");
  // The JSON alone shows this one, as serialBefore; the CSV has no column for it, so its expected
  // line ends with the unit.
  row.SerialNumberBefore = QStringLiteral("AC0000ZZ");
  return row;
}

// A reservation: no IDs, images, state, station or serial before.
RecordRow NothingSet() {
  RecordRow row = Row(8);
  row.Reserved = true;
  // The text holds a comma, so the CSV line has to quote it while the JSON leaves it as it is.
  row.Message = QString::fromLatin1(kReservedMessage);
  return row;
}

TEST(RecordRowTest, CsvHeaderNamesEveryColumnInOrder) {
  EXPECT_EQ(CsvHeader(),
            "id,utc,local_time,bench,operator,setup,command,serial,vendor_id,product_id,groups,"
            "verdict,message,duration_ms,image_written,image_before_state,image_before,station,"
            "unit");
}

TEST(RecordRowTest, CsvLineAndJsonShowEveryColumn) {
  struct Case {
    const char* Name;
    RecordRow Row;
    const char* Csv;
    const char* Json;  // compact: Qt writes the keys sorted
  };
  // What is not set shows in different ways. A missing ID is an empty CSV field but null in the
  // JSON, an empty groups, station or unit is "", and the image, state and serial-before keys are
  // left out of the JSON altogether.
  const Case cases[] = {
      {"everything set", EverythingSet(),
       "7,2026-03-04T09:11:12.345Z,2026-03-04T10:11:12.345+01:00,bench-1,ann,Acme,Program,"
       "AC0001AB,12AB,0034,CTS Test=PASS;DSR Test=FAIL,FAIL,Failed to write device,420,01AB,read,"
       "FE,Station 1,u-7",
       R"({"bench":"bench-1","command":"Program","durationMs":420,)"
       R"("groups":"CTS Test=PASS;DSR Test=FAIL","id":7,"imageBefore":"FE",)"
       R"("imageBeforeState":"read","imageWritten":"01AB",)"
       R"("localTime":"2026-03-04T10:11:12.345+01:00","message":"Failed to write device",)"
       R"("operator":"ann","productId":"0034","serial":"AC0001AB","serialBefore":"AC0000ZZ",)"
       R"("setup":"Acme","station":"Station 1","unit":"u-7","utc":"2026-03-04T09:11:12.345Z",)"
       R"("vendorId":"12AB","verdict":"FAIL"})"},
      {"nothing set", NothingSet(),
       "8,2026-03-04T09:11:12.345Z,2026-03-04T10:11:12.345+01:00,bench-1,ann,Acme,Program,"
       "AC0001AB,,,,RESERVED,\"reserved, no result\",0,,,,,",
       R"({"bench":"bench-1","command":"Program","durationMs":0,"groups":"","id":8,)"
       R"("localTime":"2026-03-04T10:11:12.345+01:00","message":"reserved, no result",)"
       R"("operator":"ann","productId":null,"serial":"AC0001AB","setup":"Acme","station":"",)"
       R"("unit":"","utc":"2026-03-04T09:11:12.345Z","vendorId":null,"verdict":"RESERVED"})"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CsvLine(c.Row), QString::fromUtf8(c.Csv)) << c.Name;
    // Comparing the compact bytes also catches an extra key or a number written as text, which
    // looking up single keys would miss.
    EXPECT_EQ(QJsonDocument(RowJson(c.Row)).toJson(QJsonDocument::Compact), QByteArray(c.Json))
        << c.Name;
  }
}

}  // namespace
}  // namespace vestra::test
