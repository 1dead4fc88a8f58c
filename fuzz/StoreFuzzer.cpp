// The setup store reading a settings file that anything may have damaged,
// then saving into it: the save succeeds, its value reads back, and every
// other setup reads as it did before.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include "FuzzInput.h"
#include "setups/SetupStore.h"

namespace {

const char* const kIdents[] = {"Manufacturer", "Code",          "ID",     "Description",
                               "PnP",          "EmbeddedPorts", "Current"};

// Every value of every listed section, as the store reads it.
QMap<QString, QString> Snapshot() {
  QMap<QString, QString> values;
  vestra::TSetupStore store;
  const QStringList sections = store.ReadSections();
  for (qsizetype i = 0; i < sections.size() && i < 32; ++i) {
    for (const char* ident : kIdents) {
      const QString key = sections[i] + u'\x1f' + QString::fromLatin1(ident);
      // A stored value that is not a text is an error the operator is shown.
      try {
        values[key] =
            store.ReadString(sections[i], QString::fromLatin1(ident), QStringLiteral("<none>"));
        values[key] +=
            u'|' + QString::number(store.ReadInteger(sections[i], QString::fromLatin1(ident), -1));
      } catch (const vestra::EStoreError&) {
        values[key] = QStringLiteral("<not a text>");
      }
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestra;
  static QTemporaryDir dir;
  static unsigned run = 0;
  // A new file each run: Qt keeps what it read of a file while its size and
  // time stay the same, and runs follow each other within a millisecond.
  const QString fileName = dir.filePath(QStringLiteral("%1.conf").arg(++run));
  {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  TSetupStore::RedirectTo(fileName);

  const QMap<QString, QString> before = Snapshot();
  const QString section = QStringLiteral("Fuzz Port (VID=1234 PID=5678)");
  try {
    TSetupStore store;
    store.WriteString(section, QStringLiteral("Manufacturer"), QStringLiteral("Fuzz"));
    store.WriteString(section, QStringLiteral("Code"), QStringLiteral("FZ"));
  } catch (const EStoreError&) {
    fuzz::Check(false);  // the file can be written: a save must not fail
  }
  {
    TSetupStore store;
    fuzz::Check(store.ReadString(section, QStringLiteral("Manufacturer"), QString()) == "Fuzz");
    fuzz::Check(store.ReadString(section, QStringLiteral("Code"), QString()) == "FZ");
  }
  const QMap<QString, QString> after = Snapshot();
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (it.key().section(u'\x1f', 0, 0).compare(section, Qt::CaseInsensitive) == 0) continue;
    fuzz::Check(after.value(it.key()) == it.value());
  }
  QFile::remove(fileName);
  TSetupStore::RedirectTo(QString());
  return 0;
}
