// One recorded command as it is read back, and the one place that writes a
// row as text: its verdict, its four-digit IDs and images, a CSV line and a
// JSON object. History's grid, vestra-cli history and the CSV export all show
// a row through these.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>

#include "commands/RecordEntry.h"

namespace vestra {

struct RecordRow {
  qint64 Id = 0;
  qint64 UtcMs = 0;
  QString Utc;        // ISO 8601, UTC
  QString LocalTime;  // ISO 8601 with the bench's offset
  QString Bench;
  QString Operator;
  QString Setup;
  QString Command;
  QString SerialNumber;
  std::optional<int> VendorId;
  std::optional<int> ProductId;
  QString Groups;  // "CTS Test=PASS;DSR Test=FAIL;..."
  bool Passed = false;
  // A Program whose serial was reserved and whose result never came: it may
  // have written that serial to a unit.
  bool Reserved = false;
  QString Message;
  qint64 DurationMs = 0;
  QByteArray ImageWritten;  // empty when none
  QString BeforeState;      // "", "read", "erased", "unreadable"
  QByteArray ImageBefore;
  QString Station;  // empty on the single bench
  QString UnitId;   // shared by the steps of one unit in a station
  // Program: the serial the unit carried before; null when it carried none.
  QString SerialNumberBefore;
};

// "PASS" or "FAIL", as the record stores a verdict and every view shows it;
// a row's is "RESERVED" while its Program has no result.
QString VerdictText(bool passed);
QString VerdictText(const RecordRow& row);
inline constexpr char kReservedVerdict[] = "RESERVED";
// The message of a row that is only a reservation.
inline constexpr char kReservedMessage[] = "reserved, no result";
// A vendor or product ID as four upper-case hex digits; empty when there is none.
QString IdText(const std::optional<int>& id);
// An image's bytes as upper-case hex; empty when there is none.
QString ImageText(const QByteArray& image);

// The unit the row was recorded on, for Restore; IDs it lacks are 0, which no
// device carries.
RecordedUnit UnitOf(const RecordRow& row);

// A message of the commands or the record as text: UTF-8 (the record's names
// and paths are), else 8-bit (a device's texts are Latin-1).
QString MessageText(const std::string& text);

// A field a spreadsheet would take for a formula (a setup name or message
// typed at a bench starting with =, +, -, @, a tab or a CR) gets a leading
// "'", so it stays text; a field with a separator, quote or line break is quoted.
QString CsvField(const QString& text);

// The CSV: a header line, then one line per row (without the line end).
// These and the JSON are made from the record's table of its columns
// (RecordColumns.cpp).
QString CsvHeader();
QString CsvLine(const RecordRow& row);
// The row as vestra-cli's JSON shows it.
QJsonObject RowJson(const RecordRow& row);

}  // namespace vestra
