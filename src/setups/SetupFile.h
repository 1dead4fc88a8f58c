// Setups as a text file, for moving them between stores (vestra-cli setups
// export and import). The format, line by line:
//
//   VESTRA setups 1
//   # a comment; blank lines are ignored too
//   setup "Acme USB Serial Port (VID=1234 PID=5678)"
//   Manufacturer = "Acme"
//   Code = "AC"
//   ID = "VID_1234&PID_5678"
//   Description = "USB Serial Port"
//   PnP = "1"
//   EmbeddedPorts = "10"
//
// The first line names the format. A setup line starts a setup; the value
// lines after it are its values in the store, by their names in the store,
// every one of them once. A setup is taken only as the window's Save could
// have stored it (see ParseSetupFile).
// Texts are UTF-8 between double quotes, with \" for a quote, \\ for a
// backslash and \xHH for any other byte below 0x20 or 0x7F.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vestra {

class TSetupStore;

// One setup as the store holds it: its name and the values it has.
struct StoredSetup {
  QString Name;
  QList<QPair<QString, QString>> Values;  // in the order of SetupValueNames()

  bool operator==(const StoredSetup& other) const = default;
};

// The names of a setup's values in the store, in the order files give them.
QStringList SetupValueNames();

// The named setups as the store holds them, with the values each has.
QList<StoredSetup> ReadStoredSetups(const TSetupStore& store, const QStringList& names);

// Replaces whatever the store holds under each setup's name (in any letter
// case) with the setup, all in one write: EStoreError, with the store as it
// was, when it cannot be written.
void WriteStoredSetups(TSetupStore& store, const QList<StoredSetup>& setups);

QByteArray FormatSetupFile(const QList<StoredSetup>& setups);

// Reads a setup file. On damage: false, with the 1-based line and what is
// wrong there; setups is then left as it was. Damage includes any value the
// window's fields and Save could not have stored (a blank Manufacturer, an ID
// that is not four hexadecimal digits, a Description past its limit, ...)
// and a setup name other than the one Save gives its values.
bool ParseSetupFile(const QByteArray& text, QList<StoredSetup>& setups, int& errorLine,
                    QString& error);

}  // namespace vestra
