#include "record/RecordRow.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace vestra {

QString CsvField(const QString& text) {
  QString field = text;
  if (!field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front())) field.prepend('\'');
  if (!std::any_of(field.cbegin(), field.cend(),
                   [](QChar c) { return QStringView(u"\",\r\n").contains(c); }))
    return field;
  field.replace('"', QStringLiteral("\"\""));
  return '"' + field + '"';
}

namespace {

QJsonValue IdOrNull(const std::optional<int>& id) {
  return id ? QJsonValue(IdText(id)) : QJsonValue();
}

}  // namespace

QString MessageText(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return utf8.hasError() ? QString::fromLatin1(text.c_str()) : decoded;
}

QString VerdictText(bool passed) {
  return passed ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

QString VerdictText(const RecordRow& row) {
  return row.Reserved ? QString::fromLatin1(kReservedVerdict) : VerdictText(row.Passed);
}

QString IdText(const std::optional<int>& id) {
  return id ? QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0')).toUpper() : QString();
}

QString ImageText(const QByteArray& image) { return QString::fromLatin1(image.toHex()).toUpper(); }

RecordedUnit UnitOf(const RecordRow& row) {
  return {row.SerialNumber.toLatin1().toStdString(),
          static_cast<std::uint16_t>(row.VendorId.value_or(0)),
          static_cast<std::uint16_t>(row.ProductId.value_or(0))};
}

QString CsvHeader() {
  return QStringLiteral(
      "id,utc,local_time,bench,operator,setup,command,serial,vendor_id,product_id,groups,"
      "verdict,message,duration_ms,image_written,image_before_state,image_before,station,unit");
}

QString CsvLine(const RecordRow& row) {
  const QStringList fields = {QString::number(row.Id),
                              row.Utc,
                              row.LocalTime,
                              row.Bench,
                              row.Operator,
                              row.Setup,
                              row.Command,
                              row.SerialNumber,
                              IdText(row.VendorId),
                              IdText(row.ProductId),
                              row.Groups,
                              VerdictText(row),
                              row.Message,
                              QString::number(row.DurationMs),
                              ImageText(row.ImageWritten),
                              row.BeforeState,
                              ImageText(row.ImageBefore),
                              row.Station,
                              row.UnitId};
  QStringList quoted;
  for (const QString& field : fields) quoted << CsvField(field);
  return quoted.join(',');
}

QJsonObject RowJson(const RecordRow& row) {
  QJsonObject object{{QStringLiteral("id"), row.Id},
                     {QStringLiteral("utc"), row.Utc},
                     {QStringLiteral("localTime"), row.LocalTime},
                     {QStringLiteral("bench"), row.Bench},
                     {QStringLiteral("operator"), row.Operator},
                     {QStringLiteral("setup"), row.Setup},
                     {QStringLiteral("command"), row.Command},
                     {QStringLiteral("serial"), row.SerialNumber},
                     {QStringLiteral("vendorId"), IdOrNull(row.VendorId)},
                     {QStringLiteral("productId"), IdOrNull(row.ProductId)},
                     {QStringLiteral("groups"), row.Groups},
                     {QStringLiteral("verdict"), VerdictText(row)},
                     {QStringLiteral("message"), row.Message},
                     {QStringLiteral("durationMs"), row.DurationMs},
                     {QStringLiteral("station"), row.Station},
                     {QStringLiteral("unit"), row.UnitId}};
  if (!row.ImageWritten.isEmpty())
    object.insert(QStringLiteral("imageWritten"), ImageText(row.ImageWritten));
  if (!row.BeforeState.isEmpty())
    object.insert(QStringLiteral("imageBeforeState"), row.BeforeState);
  if (!row.ImageBefore.isEmpty())
    object.insert(QStringLiteral("imageBefore"), ImageText(row.ImageBefore));
  if (!row.SerialNumberBefore.isEmpty())
    object.insert(QStringLiteral("serialBefore"), row.SerialNumberBefore);
  return object;
}

}  // namespace vestra
