// What the record's own files share, and nothing outside src/record uses:
// the columns an entry fills and how a statement gets its values.
#pragma once

#include <QSqlQuery>
#include <QVariant>

namespace vestra::recordsql {

// The columns an entry fills, in the order EntryValues gives them.
inline constexpr const char* kEntryColumns[] = {"utc_ms",
                                                "utc",
                                                "local_time",
                                                "local_date",
                                                "bench",
                                                "operator",
                                                "setup",
                                                "command",
                                                "serial",
                                                "vendor_id",
                                                "product_id",
                                                "test_groups",
                                                "verdict",
                                                "message",
                                                "duration_ms",
                                                "image_written",
                                                "image_before_state",
                                                "image_before",
                                                "station",
                                                "unit",
                                                "serial_before"};

inline void Bind(QSqlQuery& query, const QVariantList& values) {
  for (const QVariant& value : values) query.addBindValue(value);
}

}  // namespace vestra::recordsql
