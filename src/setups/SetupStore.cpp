#include "setups/SetupStore.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>

#include "setups/WholeFile.h"

namespace vestra {
namespace {

QString& Redirection() {
  static QString fileName;
  return fileName;
}

// An escaped name ends in "%", which no setup name built from the fields does
// (they end in ")"), so built names without separators keep their stored form.
// A name that itself ends in "%" is escaped too, so every stored name ending
// in "%" is an escaped one.
const QChar kEscapeMark = u'%';

bool IsSeparatorOrMark(QChar c) { return c == u'/' || c == u'\\' || c == kEscapeMark; }

QString EscapeSection(const QString& name) {
  if (!name.contains(u'/') && !name.contains(u'\\') && !name.endsWith(kEscapeMark)) return name;
  QString stored;
  for (QChar c : name) {
    if (IsSeparatorOrMark(c))
      stored += kEscapeMark + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
    else
      stored += c;
  }
  return stored + kEscapeMark;
}

// The inverse of EscapeSection; a stored name it cannot have produced (a
// hand-made "100%") is taken as it is.
QString UnescapeSection(const QString& stored) {
  if (!stored.endsWith(kEscapeMark)) return stored;
  QString name;
  const qsizetype end = stored.size() - 1;
  for (qsizetype i = 0; i < end; ++i) {
    if (stored[i] != kEscapeMark) {
      name += stored[i];
      continue;
    }
    bool ok = false;
    const QChar c(stored.mid(i + 1, 2).toUShort(&ok, 16));
    if (i + 2 >= end || !ok || !IsSeparatorOrMark(c)) return stored;
    name += c;
    i += 2;
  }
  return EscapeSection(name) == stored ? name : stored;
}

// The two lines Qt's INI writer gives one value: "[section]" and "key=value",
// escaped as Qt escapes them; empty when they cannot be made.
QByteArrayList IniLinesOf(const QString& key, const QString& text) {
  QTemporaryDir dir;
  if (!dir.isValid()) return {};
  const QString fileName = dir.filePath(QStringLiteral("value.ini"));
  {
    QSettings one(fileName, QSettings::IniFormat);
    one.setValue(key, text);
    one.sync();
    if (one.status() != QSettings::NoError) return {};
  }
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArrayList lines = file.readAll().split('\n');
  // Qt's writer ends its lines with CR LF on Windows.
  for (QByteArray& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  lines.removeAll(QByteArray());
  return lines.size() == 2 ? lines : QByteArrayList{};
}

QByteArray KeyOf(const QByteArray& line) {
  const qsizetype equals = line.indexOf('=');
  return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

// A write with its stored key: the section's key alone when it removes the
// section.
struct KeyedWrite {
  QString Key;
  std::optional<QString> Text;
};

// The section as it is stored among groups: an existing one in any letter
// case, else the escaped name.
QString StoredSectionAmong(const QString& section, const QStringList& groups) {
  const QString stored = EscapeSection(section);
  // A hand-made section ending in "%" is found under its own name too.
  for (const QString& candidate : {stored, section}) {
    if (groups.contains(candidate)) return candidate;
    for (const QString& group : groups)
      if (group.compare(candidate, Qt::CaseInsensitive) == 0) return group;
  }
  return stored;
}

// One write to an INI file that Qt's reader does not fully understand,
// changing no line but the value's own (or, removing a section, the
// section's): Qt would rewrite the whole file from what it understood and
// drop the rest. With alsoFirst the value goes, under its section's header,
// at the start of the file too: before any line that might hide it from Qt's
// reader (an unclosed quote makes it read on to the end of the file). Qt
// reads a section given twice as one.
bool EditKeepingEveryLine(QByteArray& bytes, const KeyedWrite& write, bool alsoFirst) {
  // Removing a section: its header is the one a value inside it would get.
  const QByteArrayList written = IniLinesOf(
      write.Text ? write.Key : write.Key + QStringLiteral("/x"), write.Text.value_or(QString()));
  if (written.isEmpty()) return false;
  const QByteArray& header = written[0];
  const QByteArray& valueLine = written[1];
  const QByteArray valueKey = KeyOf(valueLine);
  QByteArrayList lines = bytes.split('\n');

  if (!write.Text) {
    QByteArrayList kept;
    bool inSection = false;
    for (const QByteArray& line : lines) {
      const QByteArray trimmed = line.trimmed();
      if (trimmed.startsWith('[')) inSection = trimmed == header;
      if (!inSection) kept << line;
    }
    bytes = kept.join('\n');
    return true;
  }

  // Every key line of the value in every section of that name takes the new
  // value; without one, the line goes at the end of the last such section.
  bool replaced = false;
  qsizetype insertAt = -1;
  bool inSection = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QByteArray trimmed = lines[i].trimmed();
    if (trimmed.startsWith('[')) {
      inSection = trimmed == header;
      if (inSection) insertAt = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (KeyOf(trimmed) == valueKey) {
      lines[i] = valueLine;
      replaced = true;
    } else if (!trimmed.isEmpty()) {
      insertAt = i + 1;
    }
  }
  if (!replaced && insertAt >= 0) {
    lines.insert(insertAt, valueLine);
  } else if (!replaced && !alsoFirst) {
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    lines << header << valueLine << QByteArray();
  }
  if (alsoFirst) {
    // Values before the file's first header are in no section: they stay so.
    if (!lines.isEmpty() && !lines.first().trimmed().startsWith('['))
      lines.prepend(QByteArrayLiteral("[General]"));
    lines.insert(0, header);
    lines.insert(1, valueLine);
  }
  bytes = lines.join('\n');
  return true;
}

void Apply(QSettings& settings, const QList<KeyedWrite>& writes) {
  for (const KeyedWrite& write : writes) {
    if (write.Text) {
      settings.setValue(write.Key, *write.Text);
    } else {
      settings.remove(write.Key);
    }
  }
}

QVariantMap AllValues(const QSettings& settings) {
  QVariantMap values;
  for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
  return values;
}

// Whether settings hold what the writes leave: each value written last, and
// nothing else in a section removed.
bool HoldsTheWrites(const QSettings& settings, const QList<KeyedWrite>& writes) {
  QMap<QString, QString> values;
  QStringList removed;
  for (const KeyedWrite& write : writes) {
    if (write.Text) {
      values.insert(write.Key, *write.Text);
      continue;
    }
    removed.append(write.Key);
    values.removeIf([&](QMap<QString, QString>::iterator value) {
      return value.key().startsWith(write.Key + u'/');
    });
  }
  for (auto value = values.begin(); value != values.end(); ++value)
    if (settings.value(value.key()) != value.value()) return false;
  for (const QString& section : removed)
    for (const QString& key : settings.allKeys())
      if (key.startsWith(section + u'/') && !values.contains(key)) return false;
  return true;
}

// Qt keeps what it has read of a file under the file's name, until the file's
// size or time changes; a file read back to check it is read under a name of
// its own, so the check sees the bytes on disk.
bool WriteScratch(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The store file after the writes, as Qt writes it: they are made to a copy
// in a scratch folder, and the copy is read again and must hold every value
// it held with the writes made, and nothing else. False with damaged set
// when Qt's reader does not understand every line of the file, or its writer
// cannot give back what its reader read.
bool RewriteThroughQt(const QByteArray& old, bool exists, const QList<KeyedWrite>& writes,
                      QByteArray& bytes, bool& damaged, QString& reason) {
  QTemporaryDir scratch;
  const QString copy = scratch.filePath(QStringLiteral("store.ini"));
  const QString check = scratch.filePath(QStringLiteral("check.ini"));
  if (!scratch.isValid() || (exists && !WriteScratch(copy, old))) {
    reason = QStringLiteral("no room for a scratch copy");
    return false;
  }
  QVariantMap expected;
  {
    QSettings settings(copy, QSettings::IniFormat);
    // Read under a name Qt has not seen, the file's status is its own, not
    // that of what Qt kept of it from an earlier reading. Qt reads the file
    // when it is first asked for a value, and only then knows its status.
    settings.allKeys();
    damaged = settings.status() == QSettings::FormatError;
    if (damaged) return false;
    Apply(settings, writes);
    expected = AllValues(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
      reason = QStringLiteral("the scratch copy could not be written");
      return false;
    }
  }
  bool copyExists = false;
  if (QFile::exists(copy) && !QFile::rename(copy, check)) {
    reason = QStringLiteral("the scratch copy could not be read back");
    return false;
  }
  if (!ReadWholeFile(check, bytes, copyExists, reason)) return false;
  if (AllValues(QSettings(check, QSettings::IniFormat)) != expected) {
    // Qt understood every line but cannot write them back as it read them
    // (NUL bytes in a name): the file is to be kept line by line as well.
    reason = QStringLiteral("the scratch copy did not read back as written");
    damaged = true;
    return false;
  }
  return true;
}

// The store file after the writes, changing no line that Qt's reader does not
// understand; then read again, it must hold the writes.
bool RewriteKeepingEveryLine(const QByteArray& old, const QList<KeyedWrite>& writes,
                             QByteArray& bytes) {
  // Where the values go: beside their sections' lines; if Qt's reader does
  // not see them there, at the start of the file as well.
  for (const bool alsoFirst : {false, true}) {
    bytes = old;
    bool edited = true;
    for (const KeyedWrite& write : writes)
      edited = edited && EditKeepingEveryLine(bytes, write, alsoFirst);
    QTemporaryDir scratch;
    const QString check = scratch.filePath(QStringLiteral("check.ini"));
    if (edited && scratch.isValid() && WriteScratch(check, bytes) &&
        HoldsTheWrites(QSettings(check, QSettings::IniFormat), writes))
      return true;
  }
  return false;
}

QString WriteFailure(const QString& reason) {
  return QStringLiteral("The setup could not be written to the settings store (%1)").arg(reason);
}

bool InRegistry(const QSettings& settings) {
#ifdef Q_OS_WIN
  return settings.format() == QSettings::NativeFormat;
#else
  // Qt's native format is an INI file here.
  static_cast<void>(settings);
  return false;
#endif
}

// The writes to the registry, each value read back from it.
void WriteRegistry(QSettings& settings, const QList<KeyedWrite>& writes) {
  Apply(settings, writes);
  settings.sync();
  // The registry is read again through a settings object of its own: what it
  // holds now is what counts.
  QSettings again(settings.format(), settings.scope(), settings.organizationName(),
                  settings.applicationName());
  again.setFallbacksEnabled(false);
  if (settings.status() != QSettings::NoError || !HoldsTheWrites(again, writes))
    throw EStoreError(
        WriteFailure(QStringLiteral("the registry did not keep the values")).toStdString());
}

// The writes to the settings file: the whole file replaced by a new one that
// holds them, or left as it was.
void WriteFile(const QString& fileName, const QList<KeyedWrite>& writes) {
  const QString shown = QDir::toNativeSeparators(fileName);
  auto fail = [&shown](const QString& reason) {
    throw EStoreError(WriteFailure(shown + QStringLiteral(": ") + reason).toStdString());
  };
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
    fail(QStringLiteral("its folder cannot be made"));
  // The lock Qt's own settings writers take, so no other writer's change is
  // lost between reading the file and replacing it.
  QLockFile lock(fileName + QStringLiteral(".lock"));
  if (!lock.tryLock(10000))
    fail(lock.error() == QLockFile::LockFailedError
             ? QStringLiteral("another program holds its lock")
             : QStringLiteral("its lock file cannot be made"));
  QByteArray old;
  bool exists = false;
  QString reason;
  if (!ReadWholeFile(fileName, old, exists, reason)) fail(reason);
  const QDateTime changed = QFileInfo(fileName).lastModified();

  QByteArray bytes;
  bool damaged = false;
  if (!RewriteThroughQt(old, exists, writes, bytes, damaged, reason)) {
    if (!damaged) fail(reason);
    // A file with lines Qt's reader cannot parse: no write of ours may lose
    // those lines or report them as its own failure.
    if (!RewriteKeepingEveryLine(old, writes, bytes))
      fail(QStringLiteral("the values cannot be written without losing lines"));
  }
  if (!WriteWholeFile(fileName, bytes, reason)) fail(reason);
  // Qt keeps what it read of a file until its size or time changes; a value
  // of the same length written within the same millisecond must show too.
  QFile done(fileName);
  if (done.fileTime(QFileDevice::FileModificationTime) == changed &&
      done.open(QIODevice::ReadWrite))
    done.setFileTime(changed.addMSecs(1), QFileDevice::FileModificationTime);
}

}  // namespace

TSetupStore::TSetupStore() { OpenSettings(); }

void TSetupStore::OpenSettings() {
  if (Redirection().isEmpty())
    FSettings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("ZEPT"), QStringLiteral("VESTRA"));
  else
    FSettings = std::make_unique<QSettings>(Redirection(), QSettings::IniFormat);
  // Only the user's own key holds setups; no system-wide or organisation-wide
  // values may show through.
  FSettings->setFallbacksEnabled(false);
}

TSetupStore::~TSetupStore() = default;

void TSetupStore::RedirectTo(const QString& fileName) { Redirection() = fileName; }

QString TSetupStore::Location() const { return FSettings->fileName(); }

QString TSetupStore::StoredSection(const QString& section) const {
  return StoredSectionAmong(section, FSettings->childGroups());
}

QString TSetupStore::Key(const QString& section, const QString& ident) const {
  return StoredSection(section) + u'/' + ident;
}

void TSetupStore::WriteString(const QString& section, const QString& ident, const QString& text) {
  Write({{section, ident, text}});
}

bool TSetupStore::Contains(const QString& section, const QString& ident) const {
  return FSettings->contains(Key(section, ident));
}

void TSetupStore::EraseSection(const QString& section) {
  Write({{section, QString(), std::nullopt}});
}

void TSetupStore::Write(const QList<StoreWrite>& writes) {
  // Each write finds its section as the writes before it left the store: a
  // section removed and written again takes the spelling written.
  QStringList groups = FSettings->childGroups();
  QList<KeyedWrite> keyed;
  for (const StoreWrite& write : writes) {
    const QString section = StoredSectionAmong(write.Section, groups);
    if (write.Text) {
      keyed.append({section + u'/' + write.Ident, write.Text});
      if (!groups.contains(section)) groups.append(section);
    } else {
      keyed.append({section, std::nullopt});
      groups.removeAll(section);
    }
  }
  if (InRegistry(*FSettings)) {
    WriteRegistry(*FSettings, keyed);
    return;
  }
  WriteFile(FSettings->fileName(), keyed);
  OpenSettings();
}

void TSetupStore::WriteBool(const QString& section, const QString& ident, bool flag) {
  WriteString(section, ident, flag ? QStringLiteral("1") : QStringLiteral("0"));
}

void TSetupStore::WriteInteger(const QString& section, const QString& ident, int number) {
  WriteString(section, ident, QString::number(number));
}

QString TSetupStore::ReadString(const QString& section, const QString& ident,
                                const QString& fallback) const {
  const QVariant value = FSettings->value(Key(section, ident));
  if (!value.isValid()) return fallback;
  if (value.typeId() != QMetaType::QString) throw EStoreError("A stored setup value is not a text");
  return value.toString();
}

int TSetupStore::ReadInteger(const QString& section, const QString& ident, int fallback) const {
  bool ok = false;
  const int number = ReadString(section, ident, QString()).toInt(&ok, 10);
  return ok ? number : fallback;
}

bool TSetupStore::ReadBool(const QString& section, const QString& ident, bool fallback) const {
  return ReadInteger(section, ident, fallback ? 1 : 0) != 0;
}

QStringList TSetupStore::ReadSections() const {
  QStringList names;
  for (const QString& group : FSettings->childGroups()) names.append(UnescapeSection(group));
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int byLetters = a.compare(b, Qt::CaseInsensitive);
    return byLetters != 0 ? byLetters < 0 : a < b;
  });
  return names;
}

}  // namespace vestra
