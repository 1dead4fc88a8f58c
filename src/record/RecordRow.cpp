/*
 * Gives a row's values their one text form, with missing IDs and images as empty text, and builds
 * the unit a row belongs to.
 */
#include "record/RecordRow.h"

#include <QStringDecoder>
#include <algorithm>

namespace vestra {

QString CsvField(const QString& text) {
  QString field = text;
  // The apostrophe goes in before the test for quoting, so it ends up inside the quotes: =A1,B1
  // becomes "'=A1,B1".
  if (!field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front())) field.prepend('\'');
  if (!std::any_of(field.cbegin(), field.cend(),
                   [](QChar c) { return QStringView(u"\",\r\n").contains(c); }))
    return field;
  field.replace('"', QStringLiteral("\"\""));
  return '"' + field + '"';
}

QString MessageText(const std::string& text) {
  // Stateless makes a sequence cut off at the end an error. One error turns the whole text to
  // Latin-1: a lone byte B5 reads as µ.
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
  // 171 gives 00AB.
  return id ? QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0')).toUpper() : QString();
}

QString ImageText(const QByteArray& image) { return QString::fromLatin1(image.toHex()).toUpper(); }

RecordedUnit UnitOf(const RecordRow& row) {
  return {row.SerialNumber.toLatin1().toStdString(),
          static_cast<std::uint16_t>(row.VendorId.value_or(0)),
          static_cast<std::uint16_t>(row.ProductId.value_or(0))};
}

}  // namespace vestra
