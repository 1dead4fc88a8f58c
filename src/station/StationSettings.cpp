#include "station/StationSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <memory>

#include "platform/RealBackend.h"
#include "setups/SetupConfiguration.h"

namespace vestra::station {

namespace {

constexpr std::uint32_t kMaxSettleMs = 60000;

QString& Redirection() {
  static QString file;
  return file;
}

std::unique_ptr<QSettings> Open(const QString& file) {
  std::unique_ptr<QSettings> settings;
  if (!file.isEmpty()) {
    settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
  } else if (!Redirection().isEmpty()) {
    settings = std::make_unique<QSettings>(Redirection(), QSettings::IniFormat);
  } else {
    settings =
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                    QStringLiteral("ZEPT"), QStringLiteral("VESTRA Stations"));
  }
  settings->setFallbacksEnabled(false);
  return settings;
}

QString Section(std::size_t index) { return QStringLiteral("Station%1").arg(index + 1); }

std::string Text(const QSettings& settings, const QString& key, const std::string& fallback) {
  const QString value = settings.value(key).toString();
  return value.isEmpty() ? fallback : value.toStdString();
}

}  // namespace

StationConfig DefaultStation(std::size_t index) {
  const platform::BenchSettings bench = platform::StationBenchSettings(index);
  StationConfig config;
  config.Name = "Station " + std::to_string(index + 1);
  config.DevicePath = bench.Device;
  config.Com1 = bench.Com1;
  config.Com2 = bench.Com2;
  return config;
}

bool ReadStations(const QString& file, std::vector<StationConfig>& stations, QString& error) {
  stations.clear();
  if (!file.isEmpty() && !QFileInfo(file).isReadable()) {
    error = QStringLiteral("%1: the file cannot be read").arg(file);
    return false;
  }
  const std::unique_ptr<QSettings> settings = Open(file);
  if (settings->status() != QSettings::NoError) {
    error = QStringLiteral("%1: not a settings file").arg(settings->fileName());
    return false;
  }
  const QString where = settings->fileName();
  bool ok = false;
  const QString countText = settings->value(QStringLiteral("Stations/Count")).toString();
  const int count = countText.isEmpty() ? 0 : countText.toInt(&ok);
  if (!countText.isEmpty() && (!ok || count < 0)) {
    error =
        QStringLiteral("%1: Stations/Count \"%2\" is no number of stations").arg(where, countText);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const QString section = Section(static_cast<std::size_t>(i));
    StationConfig config = DefaultStation(static_cast<std::size_t>(i));
    config.Name = Text(*settings, section + QStringLiteral("/Name"), config.Name);
    config.DevicePath = Text(*settings, section + QStringLiteral("/Device"), config.DevicePath);
    config.Com1 = Text(*settings, section + QStringLiteral("/Com1"), config.Com1);
    config.Com2 = Text(*settings, section + QStringLiteral("/Com2"), config.Com2);
    config.Setup = Text(*settings, section + QStringLiteral("/Setup"), "");
    const QString recipe = settings->value(section + QStringLiteral("/Recipe")).toString();
    if (!recipe.isEmpty()) {
      const std::optional<Recipe> known = RecipeFromName(recipe.toStdString());
      if (!known) {
        error = QStringLiteral(
                    "%1: %2/Recipe: unknown recipe \"%3\" (Program then Test, "
                    "Program then Test Modem, Program only, Test only)")
                    .arg(where, section, recipe);
        return false;
      }
      config.Steps = *known;
    }
    const QString settle = settings->value(section + QStringLiteral("/SettleMs")).toString();
    if (!settle.isEmpty()) {
      const uint ms = settle.toUInt(&ok);
      if (!ok || ms > kMaxSettleMs) {
        error = QStringLiteral("%1: %2/SettleMs: \"%3\" is no settle time (0 to %4 ms)")
                    .arg(where, section, settle)
                    .arg(kMaxSettleMs);
        return false;
      }
      config.SettleMs = ms;
    }
    stations.push_back(config);
  }
  return true;
}

bool WriteStations(const QString& file, const std::vector<StationConfig>& stations,
                   QString& error) {
  const std::unique_ptr<QSettings> settings = Open(file);
  settings->clear();
  settings->setValue(QStringLiteral("Stations/Count"), QString::number(stations.size()));
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const StationConfig& config = stations[i];
    const QString section = Section(i);
    settings->setValue(section + QStringLiteral("/Name"), QString::fromStdString(config.Name));
    settings->setValue(section + QStringLiteral("/Device"),
                       QString::fromStdString(config.DevicePath));
    settings->setValue(section + QStringLiteral("/Com1"), QString::fromStdString(config.Com1));
    settings->setValue(section + QStringLiteral("/Com2"), QString::fromStdString(config.Com2));
    settings->setValue(section + QStringLiteral("/Setup"), QString::fromStdString(config.Setup));
    settings->setValue(section + QStringLiteral("/Recipe"),
                       QString::fromLatin1(RecipeName(config.Steps)));
    settings->setValue(section + QStringLiteral("/SettleMs"), QString::number(config.SettleMs));
  }
  settings->sync();
  if (settings->status() != QSettings::NoError) {
    error = QStringLiteral("%1: the station settings cannot be written").arg(settings->fileName());
    return false;
  }
  return true;
}

bool LoadProducts(std::vector<StationConfig>& stations, QString& error) {
  for (StationConfig& config : stations) {
    const QString name = QString::fromStdString(config.Setup);
    TPlainSetup setup;
    if (!RestoreConfiguration(setup, setup, name)) {
      // Test only programs nothing: the setup only names its records.
      if (config.Steps == Recipe::TestOnly) {
        if (name.isEmpty()) config.Setup = CurrentSetupName().toStdString();
        continue;
      }
      error = name.isEmpty() ? QStringLiteral("%1: there is no current setup to program")
                                   .arg(QString::fromStdString(config.Name))
                             : QStringLiteral("%1: unknown setup \"%2\"")
                                   .arg(QString::fromStdString(config.Name), name);
      return false;
    }
    config.Setup = (name.isEmpty() ? CurrentSetupName() : FindSetupName(name)).toStdString();
    config.Product = ScreenSetupOf(setup, setup);
  }
  return true;
}

QString StationSettingsLocation() { return Open(QString())->fileName(); }

void RedirectStationSettings(const QString& file) { Redirection() = file; }

}  // namespace vestra::station
