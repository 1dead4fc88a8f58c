// vestra-cli setups: the same store as the window, through the same code.
#include <QFile>

#include "cli/Cli.h"
#include "setups/SetupConfiguration.h"
#include "setups/SetupFile.h"
#include "setups/SetupStore.h"
#include "setups/WholeFile.h"

namespace vestra::cli {

namespace {

// The at call throws std::out_of_range for an argument that was not given. The setup commands read
// argument 0 without counting, so it must be known to exist before they run; an optional argument
// is checked by its caller first.
QString Argument(const Invocation& run, std::size_t i) {
  return QString::fromLocal8Bit(run.Arguments.at(i).c_str());
}

// Callers pass the name as it was typed, since the lookup has no stored name to offer when it
// fails.
int UnknownSetup(const Invocation& run, const QString& name) {
  return run.UsageError("unknown setup \"" + name.toStdString() + "\"");
}

QJsonArray ToJson(const QStringList& names) {
  QJsonArray array;
  for (const QString& name : names) array.append(name);
  return array;
}

// An empty name becomes JSON null, so a script can tell "no current setup" from a name.
QJsonValue NameOrNull(const QString& name) {
  return name.isEmpty() ? QJsonValue() : QJsonValue(name);
}

}  // namespace

int SetupsList(Invocation& run) {
  const QStringList names = SetupNames();
  for (const QString& name : names) run.Out->Line(name);
  run.Out->Set(QStringLiteral("setups"), ToJson(names));
  run.Out->Set(QStringLiteral("current"), NameOrNull(CurrentSetupName()));
  return kExitDone;
}

// The typed name is first resolved to the stored one, which is then loaded and printed. A name
// that is not found and a setup that cannot be restored both end as an unknown setup.
int SetupsShow(Invocation& run) {
  const QString name = FindSetupName(Argument(run, 0));
  TPlainSetup setup;
  if (name.isEmpty() || !RestoreConfiguration(setup, setup, name))
    return UnknownSetup(run, Argument(run, 0));
  QStringList ports;
  QJsonArray portNumbers;
  // Port n is bit n of the options word, so bit 0 is not a port. A word of 0x000A has bits 1 and 3
  // set and gives "1 3" as text and [1, 3] in JSON.
  for (int port = 1; port <= 9; ++port) {
    if ((setup.GetOptionsWord() & (1u << port)) == 0) continue;
    ports.append(QString::number(port));
    portNumbers.append(port);
  }
  const QString pnp = setup.GetPnP() ? QStringLiteral("yes") : QStringLiteral("no");
  // The JSON object below takes its values from rows 1 to 5 by index, so a row added or moved here
  // means changing those indexes too.
  const QList<QPair<QString, QString>> lines = {
      {QStringLiteral("Setup"), name},
      {QStringLiteral("Manufacturer"), TrimmedFieldText(setup.GetManufacturer())},
      {QStringLiteral("Manufacturer ID"), setup.GetManufacturerId()},
      {QStringLiteral("Vendor ID"), setup.GetVendorId()},
      {QStringLiteral("Product ID"), setup.GetProductId()},
      {QStringLiteral("Description"), TrimmedFieldText(setup.GetDescription())},
      {QStringLiteral("Plug and Play"), pnp},
      {QStringLiteral("Embedded ports"),
       ports.isEmpty() ? QStringLiteral("none") : ports.join(u' ')},
  };
  // The longest label, "Manufacturer ID", takes 16 characters with its colon, so a width of 17
  // leaves one space before the value.
  for (const auto& [label, value] : lines) run.Out->Line((label + u':').leftJustified(17) + value);
  run.Out->Set(QStringLiteral("setup"),
               QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("manufacturer"), lines[1].second},
                           {QStringLiteral("manufacturerId"), lines[2].second},
                           {QStringLiteral("vendorId"), lines[3].second},
                           {QStringLiteral("productId"), lines[4].second},
                           {QStringLiteral("description"), lines[5].second},
                           {QStringLiteral("pnp"), setup.GetPnP()},
                           {QStringLiteral("embeddedPorts"), portNumbers}});
  return kExitDone;
}

// Without an argument the command only reads the current name; with one it changes it. When there
// is none, the null is set before the usage error, so the field is there in either case.
int SetupsCurrent(Invocation& run) {
  if (run.Arguments.empty()) {
    const QString current = CurrentSetupName();
    run.Out->Set(QStringLiteral("current"), NameOrNull(current));
    if (current.isEmpty()) return run.UsageError("there is no current setup");
    run.Out->Line(current);
    return kExitDone;
  }
  const QString name = FindSetupName(Argument(run, 0));
  // The loaded values are not used. Restoring the setup proves that it can be loaded before it
  // becomes the current one.
  TPlainSetup setup;
  if (name.isEmpty() || !RestoreConfiguration(setup, setup, name))
    return UnknownSetup(run, Argument(run, 0));
  SetCurrentSetupName(name);
  run.Out->Set(QStringLiteral("current"), name);
  return kExitDone;
}

int SetupsExport(Invocation& run) {
  const QString fileName = Argument(run, 0);
  TSetupStore store;
  QStringList names = SetupNames();
  // The second argument narrows the export to one setup, under its stored name; otherwise every
  // saved setup goes into the file.
  if (run.Arguments.size() > 1) {
    const QString name = FindSetupName(Argument(run, 1));
    if (name.isEmpty()) return UnknownSetup(run, Argument(run, 1));
    names = {name};
  }
  const QList<StoredSetup> setups = ReadStoredSetups(store, names);
  // The file appears whole or not at all, and never in place of a device.
  QString reason;
  if (!WriteWholeFile(fileName, FormatSetupFile(setups), reason)) {
    run.Out->Error("cannot write " + fileName.toStdString() + ": " + reason.toStdString());
    return kExitStore;
  }
  QStringList exported;
  // The names come from the setups that were read, not from those asked for, so the answer tells
  // what the file holds.
  for (const StoredSetup& setup : setups) exported.append(setup.Name);
  run.Out->Set(QStringLiteral("file"), fileName);
  run.Out->Set(QStringLiteral("setups"), ToJson(exported));
  return kExitDone;
}

int SetupsImport(Invocation& run) {
  const QString fileName = Argument(run, 0);
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    run.Out->Error("cannot read " + fileName.toStdString() + ": " +
                   file.errorString().toStdString());
    return kExitStore;
  }
  QList<StoredSetup> setups;
  int line = 0;
  QString error;
  // The whole file is parsed before the store is touched, so an error on its last line still
  // imports nothing. The line number goes out both as a field and in the file:line form of the
  // message.
  if (!ParseSetupFile(file.readAll(), setups, line, error)) {
    run.Out->Set(QStringLiteral("line"), line);
    run.Out->Error(QStringLiteral("%1:%2: %3; nothing imported")
                       .arg(fileName)
                       .arg(line)
                       .arg(error)
                       .toStdString());
    return kExitStore;
  }
  TSetupStore store;
  QStringList replaced;
  // Every name is checked before the first write, so a refusal leaves the store unchanged. With A
  // and B in the file and B saved already, replaced holds B: without --replace nothing is written,
  // with it both are, and "setups" lists A and B while "replaced" lists B.
  for (const StoredSetup& setup : setups)
    if (!FindSetupName(setup.Name).isEmpty()) replaced.append(setup.Name);
  if (!replaced.isEmpty() && !run.Has("--replace"))
    return run.UsageError("setup \"" + replaced.first().toStdString() +
                          "\" is saved already; nothing imported (--replace overwrites)");
  WriteStoredSetups(store, setups);
  QStringList imported;
  for (const StoredSetup& setup : setups) imported.append(setup.Name);
  run.Out->Set(QStringLiteral("file"), fileName);
  run.Out->Set(QStringLiteral("setups"), ToJson(imported));
  run.Out->Set(QStringLiteral("replaced"), ToJson(replaced));
  return kExitDone;
}

}  // namespace vestra::cli
