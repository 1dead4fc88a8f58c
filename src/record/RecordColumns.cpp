// The columns of vestra_records, each once: its name in SQL, the value an
// entry gives it, how a row read back takes it, and how the row shows it in
// the CSV and the JSON. The INSERT and its values, the SELECT and its reader,
// the CSV and the JSON are all made from this one table; a new column is a
// new line in it (and a schema migration).
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <chrono>

#include "record/RecordSql.h"

namespace vestra {

using namespace recordsql;

namespace {

// What an entry's values are made from: the entry, who recorded it, the
// verdict and message it is recorded with, and when it started.
struct EntryWrite {
  const RecordEntry& Entry;
  const QString& Bench;
  const QString& Operator;
  const QString& Verdict;
  const QString& Message;
  qint64 UtcMs;
  QDateTime Utc;
  QDateTime Local;
};

struct RecordColumn {
  const char* Name = nullptr;  // in SQL
  // Its header in the CSV and its key in the JSON; none where it is not shown.
  const char* CsvName = nullptr;
  const char* JsonName = nullptr;
  // The value an insert gives it; none for the id, which the database gives.
  QVariant (*Value)(const EntryWrite& write) = nullptr;
  // Takes the value read back (null for NULL) into the row; none where no
  // field of the row holds it.
  void (*Read)(RecordRow& row, const QVariant& value) = nullptr;
  // The row's value as the JSON shows it (undefined: left out); the CSV
  // writes the same value as text.
  QJsonValue (*Shown)(const RecordRow& row) = nullptr;
};

const char* BeforeStateName(ImageBefore state) {
  switch (state) {
    case ImageBefore::NotRead: return "";
    case ImageBefore::Read: return "read";
    case ImageBefore::Erased: return "erased";
    case ImageBefore::Unreadable: return "unreadable";
  }
  return "";
}

QByteArray Bytes(const std::optional<EepromImage>& image) {
  if (!image) return {};
  return QByteArray(reinterpret_cast<const char*>(image->data()),
                    static_cast<qsizetype>(image->size()));
}

QVariant OptionalInt(const std::optional<std::uint16_t>& value) {
  return value ? QVariant(int{*value}) : QVariant(QMetaType::fromType<int>());
}

QVariant OptionalBlob(const QByteArray& bytes) {
  return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
}

// NULL for none, so that no empty serial links two units.
QVariant OptionalText(const std::string& text) {
  return text.empty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(DeviceText(text));
}

QString GroupsText(const std::vector<GroupResult>& groups) {
  QStringList parts;
  for (const GroupResult& group : groups)
    parts << DeviceText(group.Label) + '=' + VerdictText(group.Passed);
  return parts.join(';') + QLatin1String("");
}

std::optional<int> OptionalId(const QVariant& value) {
  return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

QJsonValue IdOrNull(const std::optional<int>& id) {
  return id ? QJsonValue(IdText(id)) : QJsonValue();
}

// Left out of the JSON when empty.
QJsonValue IfSet(const QString& text) {
  return text.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(text);
}

// In the order of the SELECT and of the CSV.
constexpr RecordColumn kColumns[] = {
    {.Name = "id",
     .CsvName = "id",
     .JsonName = "id",
     .Read = [](RecordRow& row, const QVariant& value) { row.Id = value.toLongLong(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Id); }},
    {.Name = "utc_ms",
     .Value = [](const EntryWrite& write) { return QVariant(write.UtcMs); },
     .Read = [](RecordRow& row, const QVariant& value) { row.UtcMs = value.toLongLong(); }},
    {.Name = "utc",
     .CsvName = "utc",
     .JsonName = "utc",
     .Value =
         [](const EntryWrite& write) { return QVariant(write.Utc.toString(Qt::ISODateWithMs)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.Utc = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Utc); }},
    {.Name = "local_time",
     .CsvName = "local_time",
     .JsonName = "localTime",
     .Value =
         [](const EntryWrite& write) {
           return QVariant(write.Local.toOffsetFromUtc(write.Local.offsetFromUtc())
                               .toString(Qt::ISODateWithMs));
         },
     .Read = [](RecordRow& row, const QVariant& value) { row.LocalTime = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.LocalTime); }},
    // What a bench's counts of the day look up.
    {.Name = "local_date",
     .Value =
         [](const EntryWrite& write) {
           return QVariant(write.Local.date().toString(Qt::ISODate));
         }},
    {.Name = "bench",
     .CsvName = "bench",
     .JsonName = "bench",
     .Value = [](const EntryWrite& write) { return QVariant(write.Bench); },
     .Read = [](RecordRow& row, const QVariant& value) { row.Bench = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Bench); }},
    {.Name = "operator",
     .CsvName = "operator",
     .JsonName = "operator",
     .Value = [](const EntryWrite& write) { return QVariant(write.Operator); },
     .Read = [](RecordRow& row, const QVariant& value) { row.Operator = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Operator); }},
    {.Name = "setup",
     .CsvName = "setup",
     .JsonName = "setup",
     .Value = [](const EntryWrite& write) { return QVariant(Text(write.Entry.Setup)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.Setup = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Setup); }},
    {.Name = "command",
     .CsvName = "command",
     .JsonName = "command",
     .Value =
         [](const EntryWrite& write) {
           return QVariant(QString::fromLatin1(CommandName(write.Entry.Command)));
         },
     .Read = [](RecordRow& row, const QVariant& value) { row.Command = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Command); }},
    {.Name = "serial",
     .CsvName = "serial",
     .JsonName = "serial",
     .Value =
         [](const EntryWrite& write) { return QVariant(DeviceText(write.Entry.SerialNumber)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.SerialNumber = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.SerialNumber); }},
    {.Name = "vendor_id",
     .CsvName = "vendor_id",
     .JsonName = "vendorId",
     .Value = [](const EntryWrite& write) { return OptionalInt(write.Entry.VendorId); },
     .Read = [](RecordRow& row, const QVariant& value) { row.VendorId = OptionalId(value); },
     .Shown = [](const RecordRow& row) { return IdOrNull(row.VendorId); }},
    {.Name = "product_id",
     .CsvName = "product_id",
     .JsonName = "productId",
     .Value = [](const EntryWrite& write) { return OptionalInt(write.Entry.ProductId); },
     .Read = [](RecordRow& row, const QVariant& value) { row.ProductId = OptionalId(value); },
     .Shown = [](const RecordRow& row) { return IdOrNull(row.ProductId); }},
    {.Name = "test_groups",
     .CsvName = "groups",
     .JsonName = "groups",
     .Value = [](const EntryWrite& write) { return QVariant(GroupsText(write.Entry.Groups)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.Groups = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Groups); }},
    {.Name = "verdict",
     .CsvName = "verdict",
     .JsonName = "verdict",
     .Value = [](const EntryWrite& write) { return QVariant(write.Verdict); },
     .Read =
         [](RecordRow& row, const QVariant& value) {
           const QString verdict = value.toString();
           row.Passed = verdict == VerdictText(true);
           row.Reserved = verdict == QLatin1String(kReservedVerdict);
         },
     .Shown = [](const RecordRow& row) { return QJsonValue(VerdictText(row)); }},
    {.Name = "message",
     .CsvName = "message",
     .JsonName = "message",
     .Value = [](const EntryWrite& write) { return QVariant(write.Message); },
     .Read = [](RecordRow& row, const QVariant& value) { row.Message = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Message); }},
    {.Name = "duration_ms",
     .CsvName = "duration_ms",
     .JsonName = "durationMs",
     .Value =
         [](const EntryWrite& write) {
           return QVariant(static_cast<qint64>(write.Entry.DurationMs));
         },
     .Read = [](RecordRow& row, const QVariant& value) { row.DurationMs = value.toLongLong(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.DurationMs); }},
    {.Name = "image_written",
     .CsvName = "image_written",
     .JsonName = "imageWritten",
     .Value = [](const EntryWrite& write) { return OptionalBlob(Bytes(write.Entry.ImageWritten)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.ImageWritten = value.toByteArray(); },
     .Shown = [](const RecordRow& row) { return IfSet(ImageText(row.ImageWritten)); }},
    {.Name = "image_before_state",
     .CsvName = "image_before_state",
     .JsonName = "imageBeforeState",
     .Value =
         [](const EntryWrite& write) {
           return QVariant(Text(BeforeStateName(write.Entry.BeforeState)));
         },
     .Read = [](RecordRow& row, const QVariant& value) { row.BeforeState = value.toString(); },
     .Shown = [](const RecordRow& row) { return IfSet(row.BeforeState); }},
    {.Name = "image_before",
     .CsvName = "image_before",
     .JsonName = "imageBefore",
     .Value =
         [](const EntryWrite& write) { return OptionalBlob(Bytes(write.Entry.ImageBeforeData)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.ImageBefore = value.toByteArray(); },
     .Shown = [](const RecordRow& row) { return IfSet(ImageText(row.ImageBefore)); }},
    {.Name = "station",
     .CsvName = "station",
     .JsonName = "station",
     .Value = [](const EntryWrite& write) { return QVariant(Text(write.Entry.Station)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.Station = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.Station); }},
    {.Name = "unit",
     .CsvName = "unit",
     .JsonName = "unit",
     .Value = [](const EntryWrite& write) { return QVariant(Text(write.Entry.UnitId)); },
     .Read = [](RecordRow& row, const QVariant& value) { row.UnitId = value.toString(); },
     .Shown = [](const RecordRow& row) { return QJsonValue(row.UnitId); }},
    {.Name = "serial_before",
     .JsonName = "serialBefore",
     .Value = [](const EntryWrite& write) { return OptionalText(write.Entry.SerialNumberBefore); },
     .Read = [](RecordRow& row,
                const QVariant& value) { row.SerialNumberBefore = value.toString(); },
     .Shown = [](const RecordRow& row) { return IfSet(row.SerialNumberBefore); }},
};

// The CSV's text of a value the JSON shows: the record's numbers are whole.
QString CsvText(const QJsonValue& value) {
  return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

}  // namespace

namespace recordsql {

QString Text(const std::string& text) { return QString::fromStdString(text) + QLatin1String(""); }

QString DeviceText(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())) + QLatin1String("");
}

QStringList EntryColumns() {
  QStringList columns;
  for (const RecordColumn& column : kColumns)
    if (column.Value) columns << QLatin1String(column.Name);
  return columns;
}

QVariantList EntryValues(const RecordEntry& entry, const QString& bench, const QString& user,
                         const QString& verdict, const QString& message) {
  const qint64 utcMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(entry.Started.time_since_epoch())
          .count();
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
  const EntryWrite write{entry, bench, user, verdict, message, utcMs, utc, utc.toLocalTime()};
  QVariantList values;
  for (const RecordColumn& column : kColumns)
    if (column.Value) values << column.Value(write);
  return values;
}

QVariant EntryValue(const QVariantList& values, const char* column) {
  const qsizetype at = EntryColumns().indexOf(QLatin1String(column));
  Q_ASSERT_X(at >= 0, "EntryValue", column);
  return values.value(at);
}

QString RowColumnList() {
  QStringList columns;
  for (const RecordColumn& column : kColumns) columns << QLatin1String(column.Name);
  return columns.join(QStringLiteral(", "));
}

RecordRow ReadRow(const QSqlQuery& query) {
  RecordRow row;
  // The SELECT names the columns in the table's order.
  for (int at = 0; at < static_cast<int>(std::size(kColumns)); ++at) {
    if (kColumns[at].Read) kColumns[at].Read(row, query.isNull(at) ? QVariant() : query.value(at));
  }
  return row;
}

}  // namespace recordsql

QString CsvHeader() {
  QStringList names;
  for (const RecordColumn& column : kColumns)
    if (column.CsvName) names << QLatin1String(column.CsvName);
  return names.join(',');
}

QString CsvLine(const RecordRow& row) {
  QStringList fields;
  for (const RecordColumn& column : kColumns)
    if (column.CsvName) fields << CsvField(CsvText(column.Shown(row)));
  return fields.join(',');
}

QJsonObject RowJson(const RecordRow& row) {
  // Qt leaves a key whose value is undefined out.
  QJsonObject object;
  for (const RecordColumn& column : kColumns)
    if (column.JsonName) object.insert(QLatin1String(column.JsonName), column.Shown(row));
  return object;
}

}  // namespace vestra
