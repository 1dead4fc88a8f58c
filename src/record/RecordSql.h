// What the record's own files share, and nothing outside src/record uses:
// the columns of vestra_records, made from one table of them
// (RecordColumns.cpp), and how a statement gets its values.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>

#include "commands/RecordEntry.h"
#include "record/RecordRow.h"

namespace vestra::recordsql {

// The columns an entry fills, in the order EntryValues gives them.
QStringList EntryColumns();
// The values of EntryColumns() for an entry, with its verdict and message.
QVariantList EntryValues(const RecordEntry& entry, const QString& bench, const QString& user,
                         const QString& verdict, const QString& message);
// One of EntryValues' values, by its column's name.
QVariant EntryValue(const QVariantList& values, const char* column);

// Every column, for a SELECT that ReadRow reads.
QString RowColumnList();
// The row at the query's current place, the query selecting RowColumnList().
RecordRow ReadRow(const QSqlQuery& query);

// Bound as text, never as NULL: Qt binds a null QString as NULL. The setup's
// name is the store's (UTF-8); what the device and the commands report
// (serials, messages, group names) is 8-bit text as the device holds it.
QString Text(const std::string& text);
QString DeviceText(const std::string& text);

inline void Bind(QSqlQuery& query, const QVariantList& values) {
  for (const QVariant& value : values) query.addBindValue(value);
}

}  // namespace vestra::recordsql
