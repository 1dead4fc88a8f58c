// vestra-cli stations: the saved stations of a line, read and written with
// the rules of the window's Stations dialog, and carried from one line PC to
// the next as a file of the --stations layout.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/Cli.h"
#include "setups/WholeFile.h"
#include "station/StationSettings.h"

namespace vestra::cli {

namespace {

using station::StationConfig;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// List and show both build their JSON here, so a station has the same keys in each. An empty Setup
// becomes null, while the wording of SetupText goes only to the printed lines.
QJsonObject ToJson(const StationConfig& config) {
  return QJsonObject{{QStringLiteral("name"), Text(config.Name)},
                     {QStringLiteral("device"), Text(config.DevicePath)},
                     {QStringLiteral("com1"), Text(config.Com1)},
                     {QStringLiteral("com2"), Text(config.Com2)},
                     {QStringLiteral("setup"),
                      config.Setup.empty() ? QJsonValue() : QJsonValue(Text(config.Setup))},
                     {QStringLiteral("recipe"), QString::fromLatin1(RecipeName(config.Recipe))},
                     {QStringLiteral("settleMs"), static_cast<int>(config.SettleMs)},
                     {QStringLiteral("alertAfter"), static_cast<int>(config.AlertAfter)}};
}

QString SetupText(const StationConfig& config) {
  return config.Setup.empty() ? QStringLiteral("(the current setup)") : Text(config.Setup);
}

// The saved stations, or the reason they cannot be read (exit 4).
bool Saved(Invocation& run, std::vector<StationConfig>& stations) {
  QString error;
  if (station::ReadStations(QString(), stations, error)) return true;
  run.Out->Error(error.toStdString());
  return false;
}

}  // namespace

// Prints one line per station and gathers the same stations as JSON in one pass. With none saved
// it prints no line, sets an empty array and still returns kExitDone, unlike export.
int StationsList(Invocation& run) {
  std::vector<StationConfig> stations;
  if (!Saved(run, stations)) return kExitStore;
  QJsonArray array;
  for (const StationConfig& config : stations) {
    run.Out->Line(QStringLiteral("%1  %2  %3  %4")
                      .arg(Text(config.Name), QString::fromLatin1(RecipeName(config.Recipe)),
                           SetupText(config), Text(config.DevicePath)));
    array.append(ToJson(config));
  }
  run.Out->Set(QStringLiteral("stations"), array);
  run.Out->Set(QStringLiteral("location"), station::StationSettingsLocation());
  return kExitDone;
}

int StationsShow(Invocation& run) {
  std::vector<StationConfig> stations;
  if (!Saved(run, stations)) return kExitStore;
  const QString wanted = QString::fromLocal8Bit(run.Arguments.at(0).c_str());
  for (const StationConfig& config : stations) {
    if (Text(config.Name).compare(wanted, Qt::CaseInsensitive) != 0) continue;
    const QList<QPair<QString, QString>> lines = {
        {QStringLiteral("Station"), Text(config.Name)},
        {QStringLiteral("Device"), Text(config.DevicePath)},
        {QStringLiteral("PC port 1"), Text(config.Com1)},
        {QStringLiteral("PC port 2"), Text(config.Com2)},
        {QStringLiteral("Setup"), SetupText(config)},
        {QStringLiteral("Recipe"), QString::fromLatin1(RecipeName(config.Recipe))},
        {QStringLiteral("Settle time"), QStringLiteral("%1 ms").arg(config.SettleMs)},
        {QStringLiteral("Alert after"),
         config.AlertAfter == 0
             ? QStringLiteral("never")
             : QStringLiteral("%1 failed units in a row").arg(config.AlertAfter)},
    };
    // The longest labels, such as "Settle time", take 12 characters with their colon, so a width
    // of 13 leaves at least one blank before the value.
    for (const auto& [label, value] : lines)
      run.Out->Line((label + u':').leftJustified(13) + value);
    run.Out->Set(QStringLiteral("station"), ToJson(config));
    return kExitDone;
  }
  // Reached when no name matched, also when no stations are saved at all. The store was read by
  // then, so this is a usage error rather than kExitStore.
  return run.UsageError("unknown station \"" + wanted.toStdString() + "\"");
}

int StationsExport(Invocation& run) {
  const QString fileName = QString::fromLocal8Bit(run.Arguments.at(0).c_str());
  std::vector<StationConfig> stations;
  if (!Saved(run, stations)) return kExitStore;
  // Refused before the target is touched, so a file already there under that name keeps its
  // content.
  if (stations.empty()) {
    run.Out->Error("no stations are saved: nothing exported");
    return kExitStore;
  }
  // Written by Qt where nobody reads it, then put in place whole: the file
  // appears complete or not at all, and never in place of a device.
  QTemporaryDir scratch;
  const QString written = scratch.filePath(QStringLiteral("stations.ini"));
  QString error;
  // Declared after scratch, so it is closed first on return, before the temporary directory is
  // deleted with the file in it.
  QFile file(written);
  // The order of the tests matters: stations are written only into a valid directory, and the file
  // is opened only once written. Without a directory, error is still empty and scratch gives the
  // reason.
  if (!scratch.isValid() || !station::WriteStations(written, stations, error) ||
      !file.open(QIODevice::ReadOnly)) {
    run.Out->Error("cannot write " + fileName.toStdString() + ": " +
                   (error.isEmpty() ? scratch.errorString() : error).toStdString());
    return kExitStore;
  }
  if (!WriteWholeFile(fileName, file.readAll(), error)) {
    run.Out->Error("cannot write " + fileName.toStdString() + ": " + error.toStdString());
    return kExitStore;
  }
  QJsonArray names;
  for (const StationConfig& config : stations) names.append(Text(config.Name));
  run.Out->Set(QStringLiteral("file"), fileName);
  run.Out->Set(QStringLiteral("stations"), names);
  return kExitDone;
}

// Reads the file first, then looks at what is saved, and writes last, so a refusal before the
// write leaves the saved stations as they were.
int StationsImport(Invocation& run) {
  const QString fileName = QString::fromLocal8Bit(run.Arguments.at(0).c_str());
  std::vector<StationConfig> stations;
  QString error;
  if (!station::ReadStations(fileName, stations, error, station::SetupCheck::InStore)) {
    run.Out->Error((error + QStringLiteral("; nothing imported")).toStdString());
    return kExitStore;
  }
  std::vector<StationConfig> saved;
  QString unreadable;
  // Read even with --replace, because the count goes into the result. A failure is kept in its own
  // string and stops the import only without --replace, so stations that cannot be read can still
  // be replaced.
  const bool readable = station::ReadStations(QString(), saved, unreadable);
  if (!run.Has("--replace")) {
    if (!readable)
      return run.UsageError(unreadable.toStdString() +
                            "; nothing imported (--replace replaces the saved stations)");
    // Without --replace an import goes ahead only when nothing is saved: with 3 stations it ends
    // here and names that number.
    if (!saved.empty())
      return run.UsageError(std::to_string(saved.size()) +
                            " stations are saved already; nothing imported (--replace replaces "
                            "them)");
  }
  if (!station::WriteStations(QString(), stations, error)) {
    run.Out->Error(error.toStdString());
    return kExitStore;
  }
  QJsonArray names;
  for (const StationConfig& config : stations) names.append(Text(config.Name));
  run.Out->Set(QStringLiteral("file"), fileName);
  run.Out->Set(QStringLiteral("stations"), names);
  run.Out->Set(QStringLiteral("replaced"), static_cast<int>(saved.size()));
  return kExitDone;
}

}  // namespace vestra::cli
