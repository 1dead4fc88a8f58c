// Where the production record lives: an SQLite file (the default, in the
// user's application data folder) or a PostgreSQL database shared by a line
// of benches, named by --record=postgresql://user@host:port/db or VESTRA_RECORD.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <string>

namespace vestra {

struct RecordLocation {
  enum class Kind { SQLite, PostgreSQL };
  Kind Type = Kind::SQLite;
  QString Path;  // the SQLite file
  // PostgreSQL: a host name, or a folder holding the server's Unix socket.
  QString User;
  QString Host;
  int Port = -1;  // -1: libpq's default
  QString Database;
  // The address's other libpq parameters (sslmode, connect_timeout, ...), in
  // their order, for libpq to take or refuse; never a password.
  QList<QPair<QString, QString>> Parameters;

  // How messages name it; never holds a password.
  QString Display() const;
};

// The SQLite file in QStandardPaths::AppDataLocation.
RecordLocation DefaultRecordLocation();

// Reads "postgresql://user@host:port/db?parameter=value&..." (or
// "postgres://"), with the host percent-encoded or given as
// ?host=/socket/folder; "sqlite:PATH" or a plain path of an SQLite file.
// Anything else that starts like an address ("scheme:") is refused, and so is
// a password in the text: it comes from PGPASSWORD or a password file. No
// message repeats more of the text than its scheme.
bool ParseRecordLocation(const QString& text, RecordLocation& location, std::string& error);

// --record=TEXT from the arguments wins over VESTRA_RECORD; with neither, the default.
bool RecordLocationFromArguments(const QStringList& arguments, RecordLocation& location,
                                 std::string& error);

// The --record option's lines for a usage text.
std::string RecordOptionHelp();

}  // namespace vestra
