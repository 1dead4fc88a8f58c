/*
 * Keeps the list of stations in an INI file or the user's native settings, and turns it into the
 * plan a line runs from. Reading goes in passes: TStationFile checks the raw text so that a
 * refusal can name its line, QSettings supplies the values over DefaultStation's, and
 * CheckStations compares the finished stations with one another. PlanLine starts from that list,
 * fits it to the request and has LoadSetups resolve the setups. Open picks the store for reading,
 * writing and reporting the location alike, so a redirection must be set before them.
 */
#include "station/StationSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStringDecoder>
#include <map>
#include <memory>

#include "setups/SetupConfiguration.h"

namespace vestra::station {

namespace {

const QString kStationsSection = QStringLiteral("Stations");
const QString kCountKey = QStringLiteral("Count");
// The keys of a station's section, in the order they are written.
const QStringList kStationKeys{
    QStringLiteral("Name"),     QStringLiteral("Device"),     QStringLiteral("Com1"),
    QStringLiteral("Com2"),     QStringLiteral("Setup"),      QStringLiteral("Recipe"),
    QStringLiteral("SettleMs"), QStringLiteral("AlertAfter"),
};

// The file that stands in for the user's own settings, empty for none. It is one value for the
// whole process, returned by reference so that RedirectStationSettings can assign it.
QString& Redirection() {
  static QString file;
  return file;
}

// A file named by the caller wins over the redirection, and the redirection over the user's native
// settings.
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
  // With fallbacks on, QSettings would also answer from the organization-wide and system-wide
  // stores, and a key found there would pass for one of this list.
  settings->setFallbacksEnabled(false);
  return settings;
}

// Indexes count from 0 and sections from 1: index 0 is "Station1".
QString Section(std::size_t index) { return QStringLiteral("Station%1").arg(index + 1); }

// Station n's section number from its name ("Station12" is 12), 0 for any
// other name; no sign, no leading zero, as written.
std::size_t SectionNumber(const QString& section) {
  static const QString prefix = QStringLiteral("Station");
  if (!section.startsWith(prefix) || section.size() == prefix.size()) return 0;
  const QString digits = section.mid(prefix.size());
  if (digits.startsWith(u'0')) return 0;
  std::size_t number = 0;
  for (QChar c : digits) {
    // isDigit also accepts the decimal digits of other scripts; the second test refuses those,
    // since the subtraction below is right for '0' to '9' alone.
    if (!c.isDigit() || c.unicode() > '9') return 0;
    number = number * 10 + static_cast<std::size_t>(c.unicode() - '0');
    // Stopping here keeps a long run of digits from overflowing. The result still differs from 0,
    // so Check can tell a station number that is too high from a name that is no station at all.
    if (number > kMaxStations) return kMaxStations + 1;
  }
  return number;
}

QString Quoted(const std::string& text) { return u'"' + QString::fromStdString(text) + u'"'; }

// A value as a string: a value with an unquoted comma is a list to Qt.
QString Value(const QSettings& settings, const QString& key) {
  const QVariant value = settings.value(key);
  // An unquoted "Bay 1, left" arrives as the list "Bay 1" and "left", and toString would give an
  // empty text for it; joining makes it "Bay 1, left" again.
  if (value.typeId() == QMetaType::QStringList)
    return value.toStringList().join(QStringLiteral(", "));
  return value.toString();
}

// Where each key of a station file stands, and what in it is not a station
// file's: the file is read line by line, as Qt's INI reader would take it,
// so that a refusal names the line.
class TStationFile {
 public:
  // False, with error, for anything but [Stations] with its Count and
  // [StationN] sections with their keys, each once and spelled as here.
  bool Check(const QString& path, bool mustHaveStations, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      error = QStringLiteral("%1: the file cannot be read").arg(path);
      return false;
    }
    const QByteArray bytes = file.readAll();
    // Fail puts FPath in its messages, so it is set before the first call of Fail; the failed open
    // above has to use path itself.
    FPath = path;
    if (bytes.contains('\0')) return Fail(0, QStringLiteral("not a text file"), error);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works when its result is converted to a QString, so hasError means something
    // only after this line.
    const QString text = utf8(bytes);
    if (utf8.hasError()) return Fail(0, QStringLiteral("not UTF-8 text"), error);
    const QStringList lines = text.split(u'\n');
    QString section;
    // The line each section first stood on, for the message about a repeat.
    std::map<QString, int> sections;
    for (int i = 0; i < lines.size(); ++i) {
      const int number = i + 1;
      QString line = lines[i];
      if (line.endsWith(u'\r')) line.chop(1);
      line = line.trimmed();
      if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
      if (line.startsWith(u'[')) {
        if (!line.endsWith(u']'))
          return Fail(number, QStringLiteral("a section's name ends with ]"), error);
        section = line.mid(1, line.size() - 2).trimmed();
        // Number 0 means the name is no station's; a number past the limit falls through to the
        // next test, which has its own message.
        if (section != kStationsSection && SectionNumber(section) == 0)
          return Fail(number,
                      QStringLiteral("unknown section [%1]: only [Stations] and [Station1] "
                                     "to [Station%2]")
                          .arg(section)
                          .arg(kMaxStations),
                      error);
        if (SectionNumber(section) > kMaxStations)
          return Fail(
              number,
              QStringLiteral("[%1]: a line has at most %2 stations").arg(section).arg(kMaxStations),
              error);
        // emplace leaves an existing entry alone, so sections[section] still holds the first line
        // when the message is built.
        if (!sections.emplace(section, number).second)
          return Fail(
              number,
              QStringLiteral("[%1] again (first on line %2)").arg(section).arg(sections[section]),
              error);
        continue;
      }
      const qsizetype equals = line.indexOf(u'=');
      // -1 is a line without an equals sign, 0 a line whose key is empty.
      if (equals <= 0)
        return Fail(number, QStringLiteral("neither a [section] nor a key=value line"), error);
      const QString key = line.left(equals).trimmed();
      if (section.isEmpty())
        return Fail(number, QStringLiteral("%1 is outside any section").arg(key), error);
      // Both comparisons heed letter case: "com1" is refused, and the message lists the spellings
      // that are accepted.
      const bool known =
          section == kStationsSection ? key == kCountKey : kStationKeys.contains(key);
      if (!known) {
        const QString expected =
            section == kStationsSection ? kCountKey : kStationKeys.join(QStringLiteral(", "));
        return Fail(number,
                    QStringLiteral("unknown key %1 in [%2] (spelled exactly: %3)")
                        .arg(key, section, expected),
                    error);
      }
      // The same "Station2/Com1" form that QSettings takes as a key, so ReadStations can pass its
      // keys to Where unchanged.
      const QString full = section + u'/' + key;
      if (FLines.contains(full))
        return Fail(number,
                    QStringLiteral("%1 again (first on line %2)").arg(key).arg(FLines[full]),
                    error);
      FLines.insert(full, number);
    }
    // A key outside a section was refused above, so no sections means that the file holds nothing
    // but blank lines and comments. That is fine for the user's own settings, where nothing may be
    // saved yet, but not for a file the caller named.
    const bool empty = sections.empty();
    if (!sections.count(kStationsSection)) {
      if (empty && !mustHaveStations) return true;
      return Fail(0, QStringLiteral("no [Stations] section with the Count of stations"), error);
    }
    if (!FLines.contains(kStationsSection + u'/' + kCountKey))
      return Fail(sections[kStationsSection], QStringLiteral("[Stations] has no Count"), error);
    FCountLine = FLines[kStationsSection + u'/' + kCountKey];
    // Kept for CheckSections, which has to wait until ReadStations has parsed the value of Count.
    FSections = sections;
    return true;
  }

  // Every station section must be within Count.
  bool CheckSections(std::size_t count, QString& error) const {
    for (const auto& [section, line] : FSections) {
      // [Stations] is in the map too but passes: its "s" after the prefix is no digit, so its
      // number is 0. With Count=2, [Station3] is refused at its own line.
      const std::size_t number = SectionNumber(section);
      if (number > count)
        return Fail(line, QStringLiteral("[%1] but Count=%2").arg(section).arg(count), error);
    }
    return true;
  }

  // "file:line: " for the key, or "file: key: " when it is not in the file.
  QString Where(const QString& key) const {
    if (FLines.contains(key))
      return QStringLiteral("%1:%2: %3: ").arg(FPath).arg(FLines[key]).arg(key);
    return QStringLiteral("%1: %2: ").arg(FPath, key);
  }
  int CountLine() const { return FCountLine; }

 private:
  bool Fail(int line, const QString& why, QString& error) const {
    error = line > 0 ? QStringLiteral("%1:%2: %3").arg(FPath).arg(line).arg(why)
                     : QStringLiteral("%1: %2").arg(FPath, why);
    return false;
  }

  QString FPath;
  // Line numbers, counted from 1, by "Section/Key".
  QHash<QString, int> FLines;
  std::map<QString, int> FSections;
  int FCountLine = 0;
};

// Whether text holds a character that is not for reading: a control
// character (a line break, an escape sequence's start) or a lone surrogate.
bool HasControl(const QString& text) {
  for (QChar c : text) {
    // The two separators are compared by value because Unicode files them under separators, not
    // under the "Other" categories tested here.
    const QChar::Category category = c.category();
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned ||
        c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      return true;
  }
  return false;
}

QString Label(const StationConfig& config, std::size_t index) {
  return config.Name.empty() ? QStringLiteral("station %1").arg(index + 1)
                             : QString::fromStdString(config.Name);
}

}  // namespace

std::string DefaultStationName(std::size_t index) { return "Station " + std::to_string(index + 1); }

// Setup stays empty, which LoadSetups takes as the current setup; recipe, settle time and alert
// count keep the defaults of StationConfig.
StationConfig DefaultStation(std::size_t index) {
  const platform::BenchSettings bench = platform::StationBenchSettings(index);
  StationConfig config;
  config.Name = DefaultStationName(index);
  config.DevicePath = bench.DevicePath;
  config.Com1 = bench.Com1;
  config.Com2 = bench.Com2;
  return config;
}

// Stops at the first fault, going station by station. The fault carries the station's index and
// the settings key at fault, from which ReadStations finds the line to name; it is left untouched
// when the stations pass.
bool CheckStations(const std::vector<StationConfig>& stations, SetupCheck setups,
                   StationFault& fault) {
  auto fail = [&fault](std::size_t station, const char* key, QString text) {
    fault.Station = station;
    fault.Key = QString::fromLatin1(key);
    fault.Text = std::move(text);
    return false;
  };
  // The fault is put on index kMaxStations, the first station too many.
  if (stations.size() > kMaxStations)
    return fail(kMaxStations, "Count",
                QStringLiteral("a line has at most %1 stations, not %2")
                    .arg(kMaxStations)
                    .arg(stations.size()));
  // Case-folded names, so "Bench A" and "BENCH A" count as the same name.
  QHash<QString, std::size_t> names;
  struct Use {
    std::size_t Station;
    const char* Role;
  };
  // One table for the three roles of all stations: a path used as one station's device cannot be
  // another's PC port either.
  QHash<QString, Use> paths;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const StationConfig& config = stations[i];
    const QString name = QString::fromStdString(config.Name);
    if (name.trimmed().isEmpty())
      return fail(i, "Name", QStringLiteral("station %1 has no name").arg(i + 1));
    if (HasControl(name))
      return fail(i, "Name",
                  QStringLiteral("the name of station %1 holds a control character").arg(i + 1));
    if (name.size() > kMaxStationNameLength)
      return fail(i, "Name",
                  QStringLiteral("the name of station %1 is longer than %2 characters")
                      .arg(i + 1)
                      .arg(kMaxStationNameLength));
    const auto same = names.constFind(name.toCaseFolded());
    if (same != names.constEnd())
      return fail(i, "Name",
                  QStringLiteral("stations %1 and %2 are both named %3")
                      .arg(*same + 1)
                      .arg(i + 1)
                      .arg(Quoted(config.Name)));
    names.insert(name.toCaseFolded(), i);

    const struct {
      const std::string& Path;
      const char* Key;
      const char* Role;
    } uses[] = {{config.DevicePath, "Device", "device"},
                {config.Com1, "Com1", "PC port 1"},
                {config.Com2, "Com2", "PC port 2"}};
    for (const auto& use : uses) {
      const QString path = QString::fromStdString(use.Path);
      if (path.trimmed().isEmpty())
        return fail(i, use.Key,
                    QStringLiteral("%1 has no %2").arg(name, QString::fromLatin1(use.Role)));
      if (HasControl(path))
        return fail(i, use.Key,
                    QStringLiteral("the %1 of %2 holds a control character")
                        .arg(QString::fromLatin1(use.Role), name));
      const auto taken = paths.constFind(path);
      if (taken != paths.constEnd()) {
        const QString other = Label(stations[taken->Station], taken->Station);
        // With COM3 given for both Com1 and Com2, the station is told that it uses COM3 as its PC
        // port 1 and as its PC port 2; naming two stations would make no sense here.
        if (taken->Station == i)
          return fail(i, use.Key,
                      QStringLiteral("%1 uses %2 as its %3 and as its %4")
                          .arg(name, path, QString::fromLatin1(taken->Role),
                               QString::fromLatin1(use.Role)));
        return fail(i, use.Key,
                    QStringLiteral("%1 and %2 both use %3 (%1 as its %4, %2 as its %5)")
                        .arg(other, name, path, QString::fromLatin1(taken->Role),
                             QString::fromLatin1(use.Role)));
      }
      paths.insert(path, Use{i, use.Role});
    }
    if (config.SettleMs < kMinSettleMs || config.SettleMs > kMaxSettleMs)
      return fail(i, "SettleMs",
                  QStringLiteral("%1: a settle time of %2 ms is outside %3 to %4 ms")
                      .arg(name)
                      .arg(config.SettleMs)
                      .arg(kMinSettleMs)
                      .arg(kMaxSettleMs));
    if (config.AlertAfter > kMaxAlertAfter)
      return fail(i, "AlertAfter",
                  QStringLiteral("%1: AlertAfter is a number of failed units from 0 (never) to %2")
                      .arg(name)
                      .arg(kMaxAlertAfter));
    // An empty setup is no fault: it stands for the current one, which is looked up later by
    // LoadSetups.
    if (setups == SetupCheck::InStore && !config.Setup.empty() &&
        FindSetupName(QString::fromStdString(config.Setup)).isEmpty())
      return fail(
          i, "Setup",
          QStringLiteral("%1: setup %2 is not in the setup store").arg(name, Quoted(config.Setup)));
  }
  return true;
}

// True with an empty list means that nothing is saved, which PlanLine answers with a single bench.
// A key that is absent keeps its default; one that is present but wrong fails the whole read.
bool ReadStations(const QString& file, std::vector<StationConfig>& stations, QString& error,
                  SetupCheck setups) {
  stations.clear();
  // QSettings treats a missing file as empty settings without an error, so a mistyped file name
  // would otherwise not be reported as unreadable.
  if (!file.isEmpty() && !QFileInfo(file).isReadable()) {
    error = QStringLiteral("%1: the file cannot be read").arg(file);
    return false;
  }
  const std::unique_ptr<QSettings> settings = Open(file);
  // For the registry this is a key's path, which is no file; that is how the two cases are told
  // apart below. A settings file that does not exist yet also counts as no file, and has no groups
  // to check.
  const QString where = settings->fileName();
  // A file (an INI file, or the native settings off Windows) is checked line
  // by line before Qt reads it; the registry has keys, not lines.
  TStationFile lines;
  const bool isFile = QFileInfo(where).isFile();
  if (isFile && !lines.Check(where, !file.isEmpty(), error)) return false;
  if (settings->status() != QSettings::NoError) {
    error = QStringLiteral("%1: not a settings file").arg(where);
    return false;
  }
  // Begins a message with the place of a key: file and line where the lines are known, else the
  // store and the key.
  auto at = [&](const QString& key) {
    return isFile ? lines.Where(key) : QStringLiteral("%1: %2: ").arg(where, key);
  };
  if (!isFile) {
    // The registry: every group and key known, as a file's lines are.
    for (const QString& group : settings->childGroups()) {
      if (group != kStationsSection && SectionNumber(group) == 0) {
        error = QStringLiteral("%1: unknown key %2").arg(where, group);
        return false;
      }
      // childKeys lists the keys of the current group, so the group has to be entered first.
      settings->beginGroup(group);
      for (const QString& key : settings->childKeys()) {
        if (group == kStationsSection ? key != kCountKey : !kStationKeys.contains(key)) {
          error = QStringLiteral("%1: unknown value %2/%3").arg(where, group, key);
          settings->endGroup();
          return false;
        }
      }
      settings->endGroup();
    }
  }
  const QString countKey = kStationsSection + u'/' + kCountKey;
  const QString countText = Value(*settings, countKey).trimmed();
  // Without a Count but with other keys the list is damaged rather than absent: it goes on, and
  // the empty text is refused as a number.
  if (countText.isEmpty() && settings->allKeys().isEmpty()) return true;  // nothing saved
  bool ok = false;
  const uint count = countText.toUInt(&ok);
  // 0 is refused because WriteStations stores an empty list by leaving Count out.
  if (!ok || count < 1 || count > kMaxStations) {
    error = at(countKey) + QStringLiteral("\"%1\" is no number of stations from 1 to %2")
                               .arg(countText)
                               .arg(kMaxStations);
    return false;
  }
  // Qt derives its groups from the keys it read, so a [Station3] without keys is noticed by this
  // check alone. The loop after it does the same for the registry.
  if (isFile && !lines.CheckSections(count, error)) return false;
  for (const QString& group : settings->childGroups()) {
    if (SectionNumber(group) > count) {
      error = QStringLiteral("%1: %2 but Count=%3").arg(where, group).arg(count);
      return false;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const QString section = Section(i) + u'/';
    // Starting from the defaults lets a section give just what differs; with Count=3 and no
    // [Station3], the third station is wholly the default one.
    StationConfig config = DefaultStation(i);
    auto text = [&](const char* key, std::string& field) {
      const QString full = section + QString::fromLatin1(key);
      // contains tells an absent key from an empty one: "Name=" does empty the name, and
      // CheckStations then refuses it.
      if (settings->contains(full)) field = Value(*settings, full).toStdString();
    };
    text("Name", config.Name);
    text("Device", config.DevicePath);
    text("Com1", config.Com1);
    text("Com2", config.Com2);
    text("Setup", config.Setup);
    const QString recipeKey = section + QStringLiteral("Recipe");
    if (settings->contains(recipeKey)) {
      const QString recipe = Value(*settings, recipeKey);
      const std::optional<Recipe> known = RecipeFromName(recipe.toStdString());
      if (!known) {
        error = at(recipeKey) + QStringLiteral(
                                    "unknown recipe \"%1\" (Program then Test, "
                                    "Program then Test Modem, Program only, Test only)")
                                    .arg(recipe);
        return false;
      }
      config.Recipe = *known;
    }
    // An absent key succeeds and leaves the field at its default. toUInt fails on a sign, a
    // fraction or a value too large, so "-5" is refused before the range is looked at.
    auto number = [&](const char* key, std::uint32_t low, std::uint32_t high, const QString& what,
                      std::uint32_t& field) {
      const QString full = section + QString::fromLatin1(key);
      if (!settings->contains(full)) return true;
      const QString value = Value(*settings, full).trimmed();
      bool isNumber = false;
      const uint parsed = value.toUInt(&isNumber);
      if (!isNumber || parsed < low || parsed > high) {
        error = at(full) +
                QStringLiteral("\"%1\" is no %2 (%3 to %4)").arg(value, what).arg(low).arg(high);
        return false;
      }
      field = parsed;
      return true;
    };
    // AlertAfter is a plain unsigned while number fills a std::uint32_t by reference; the copy
    // keeps this right where the two are different types.
    std::uint32_t alertAfter = config.AlertAfter;
    if (!number("SettleMs", kMinSettleMs, kMaxSettleMs, QStringLiteral("settle time in ms"),
                config.SettleMs) ||
        !number("AlertAfter", 0, kMaxAlertAfter,
                QStringLiteral("number of failed units in a row (0: never)"), alertAfter))
      return false;
    config.AlertAfter = alertAfter;
    stations.push_back(std::move(config));
  }
  // Runs after the loop because shared names and paths show only once the stations are together.
  StationFault fault;
  if (!CheckStations(stations, setups, fault)) {
    // Gives a key such as "Station2/Com1". If that value came from the defaults it has no line,
    // and the message names the file and the key alone.
    error = at(Section(fault.Station) + u'/' + fault.Key) + fault.Text;
    stations.clear();
    return false;
  }
  return true;
}

// Writes the list as given, without CheckStations; one that fails there would be refused at the
// next read.
bool WriteStations(const QString& file, const std::vector<StationConfig>& stations,
                   QString& error) {
  const std::unique_ptr<QSettings> settings = Open(file);
  // Sections left from a longer list would lie beyond the new Count, and ReadStations refuses
  // those.
  settings->clear();
  if (!stations.empty())
    settings->setValue(kStationsSection + u'/' + kCountKey, QString::number(stations.size()));
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const StationConfig& config = stations[i];
    const QString section = Section(i) + u'/';
    // In the order of kStationKeys, since the loop below pairs the two by index: a key added there
    // needs its value at the same place here.
    const QString values[] = {
        QString::fromStdString(config.Name),  QString::fromStdString(config.DevicePath),
        QString::fromStdString(config.Com1),  QString::fromStdString(config.Com2),
        QString::fromStdString(config.Setup), QString::fromLatin1(RecipeName(config.Recipe)),
        QString::number(config.SettleMs),     QString::number(config.AlertAfter),
    };
    for (int k = 0; k < kStationKeys.size(); ++k)
      settings->setValue(section + kStationKeys[k], values[k]);
  }
  // Writes now, so that a failure shows in status while it can still be reported, not when the
  // settings are destroyed.
  settings->sync();
  if (settings->status() != QSettings::NoError) {
    error = QStringLiteral("%1: the station settings cannot be written").arg(settings->fileName());
    return false;
  }
  return true;
}

// Resolves the setups in place and stops at the first that cannot be had; stations before it are
// already changed by then.
bool LoadSetups(std::vector<StationConfig>& stations, QString& error) {
  for (StationConfig& config : stations) {
    const QString name = QString::fromStdString(config.Setup);
    TPlainSetup setup;
    if (!RestoreConfiguration(setup, setup, name)) {
      // Test only programs nothing: the setup only names its records.
      if (config.Recipe == Recipe::TestOnly) {
        // An unknown setup name is kept as it is, and SetupFields stays as it was.
        if (name.isEmpty()) config.Setup = CurrentSetupName().toStdString();
        continue;
      }
      error = name.isEmpty() ? QStringLiteral("%1: there is no current setup to program")
                                   .arg(QString::fromStdString(config.Name))
                             : QStringLiteral("%1: unknown setup \"%2\"")
                                   .arg(QString::fromStdString(config.Name), name);
      return false;
    }
    // Stores a definite name in place of "the current one", so a later choice of another current
    // setup does not move this station: StoreSetupReader looks the setup up by this name.
    config.Setup = (name.isEmpty() ? CurrentSetupName() : FindSetupName(name)).toStdString();
    config.SetupFields = ScreenSetupOf(setup, setup);
  }
  return true;
}

// Reads the store anew at each call and holds nothing between calls. product is assigned only on
// success.
SetupReader StoreSetupReader() {
  return [](const StationConfig& config, ScreenSetup& product, std::string& error) {
    TPlainSetup setup;
    if (!RestoreConfiguration(setup, setup, QString::fromStdString(config.Setup))) {
      error = "setup \"" + config.Setup + "\" is no longer in the setup store: nothing was written";
      return false;
    }
    product = ScreenSetupOf(setup, setup);
    return true;
  };
}

// False is for station settings that cannot be read. A setup that cannot be loaded does not fail
// the plan: its reason goes to plan.Why under the station's index, and the other stations stay
// usable.
bool PlanLine(const LineRequest& request, LinePlan& plan, QString& error) {
  plan = LinePlan();
  std::vector<StationConfig>& stations = plan.Stations;
  if (!ReadStations(request.File, stations, error)) return false;
  if (request.Simulated != 0) {
    // Keeps the first saved stations when fewer are asked for: of 5 saved and 3 simulated, the
    // first 3.
    stations.resize(std::min(stations.size(), request.Simulated));
    // Defaults for the rest: the first whose name and nodes no saved
    // station has taken.
    for (std::size_t n = stations.size(); stations.size() < request.Simulated; ++n) {
      // Tries a default on a copy of the list and keeps it if CheckStations finds no clash. With 2
      // saved, 3 wanted and "Station 3" already a saved name, n=2 is passed over and n=3 adds
      // "Station 4".
      std::vector<StationConfig> with = stations;
      with.push_back(DefaultStation(n));
      StationFault fault;
      if (CheckStations(with, SetupCheck::None, fault)) stations.push_back(with.back());
    }
  } else if (stations.empty()) {
    // Nothing saved and nothing simulated: one station on the bench the request names.
    StationConfig only = DefaultStation(0);
    only.DevicePath = request.SingleBench.DevicePath;
    only.Com1 = request.SingleBench.Com1;
    only.Com2 = request.SingleBench.Com2;
    stations.push_back(only);
  }
  if (!request.Setup.isEmpty()) {
    // Must come before LoadSetups, which would fill an empty name with the current setup. A
    // station with a setup of its own keeps it.
    for (StationConfig& config : stations)
      if (config.Setup.empty()) config.Setup = request.Setup.toStdString();
  }
  // One entry for each station, in the same order; an empty text means that its setup loaded or
  // was not needed.
  plan.Why.assign(stations.size(), QString());
  for (std::size_t i = 0; i < stations.size(); ++i) {
    // One at a time, because LoadSetups gives up at its first failure; working on a copy leaves
    // the station unchanged when it fails.
    std::vector<StationConfig> one{stations[i]};
    QString why;
    if (LoadSetups(one, why))
      stations[i] = one.front();
    else
      plan.Why[i] = why;
  }
  return true;
}

// Follows the redirection if there is one.
QString StationSettingsLocation() { return Open(QString())->fileName(); }

// An empty file ends the redirection. Calls that name a file of their own are not affected.
void RedirectStationSettings(const QString& file) { Redirection() = file; }

}  // namespace vestra::station
