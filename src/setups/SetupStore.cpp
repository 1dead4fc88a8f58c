#include "setups/SetupStore.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>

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
  lines.removeAll(QByteArray());
  return lines.size() == 2 ? lines : QByteArrayList{};
}

QByteArray KeyOf(const QByteArray& line) {
  const qsizetype equals = line.indexOf('=');
  return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

// Writes one value into an INI file that Qt's reader does not fully
// understand, changing no line but the value's own: Qt would rewrite the
// whole file from what it understood and drop the rest.
bool WriteKeepingEveryLine(const QString& fileName, const QString& key, const QString& text) {
  const QByteArrayList written = IniLinesOf(key, text);
  if (written.isEmpty()) return false;
  const QByteArray& header = written[0];
  const QByteArray& valueLine = written[1];
  const QByteArray valueKey = KeyOf(valueLine);

  QFile in(fileName);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QDateTime changed = in.fileTime(QFileDevice::FileModificationTime);
  QByteArrayList lines = in.readAll().split('\n');
  in.close();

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
  if (!replaced) {
    if (insertAt >= 0) {
      lines.insert(insertAt, valueLine);
    } else {
      if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
      lines << header << valueLine << QByteArray();
    }
  }

  QSaveFile out(fileName);
  if (!out.open(QIODevice::WriteOnly)) return false;
  const QByteArray data = lines.join('\n');
  if (out.write(data) != data.size() || !out.commit()) return false;
  // Qt keeps what it read of a file until its size or time changes; a value
  // of the same length written within the same millisecond must show too.
  QFile done(fileName);
  if (done.fileTime(QFileDevice::FileModificationTime) == changed &&
      done.open(QIODevice::ReadWrite))
    done.setFileTime(changed.addMSecs(1), QFileDevice::FileModificationTime);
  return true;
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
  const QString stored = EscapeSection(section);
  const QStringList groups = FSettings->childGroups();
  // A hand-made section ending in "%" is found under its own name too.
  for (const QString& candidate : {stored, section}) {
    if (groups.contains(candidate)) return candidate;
    for (const QString& group : groups)
      if (group.compare(candidate, Qt::CaseInsensitive) == 0) return group;
  }
  return stored;
}

QString TSetupStore::Key(const QString& section, const QString& ident) const {
  return StoredSection(section) + u'/' + ident;
}

void TSetupStore::WriteString(const QString& section, const QString& ident, const QString& text) {
  // A file with lines Qt's reader cannot parse: its status says so from the
  // start, and no write of ours may lose those lines or report them as its
  // own failure.
  if (FSettings->status() == QSettings::FormatError) {
    if (!WriteKeepingEveryLine(FSettings->fileName(), Key(section, ident), text))
      throw EStoreError("The setup could not be written to the settings store");
    // Read again, so the next operation sees the value.
    OpenSettings();
    return;
  }
  FSettings->setValue(Key(section, ident), text);
  Sync();
}

void TSetupStore::Sync() {
  // Write through at once: a value that did not arrive must end the handler
  // here, not be lost silently when the store is freed.
  FSettings->sync();
  if (FSettings->status() != QSettings::NoError)
    throw EStoreError("The setup could not be written to the settings store");
}

bool TSetupStore::Contains(const QString& section, const QString& ident) const {
  return FSettings->contains(Key(section, ident));
}

void TSetupStore::EraseSection(const QString& section) {
  FSettings->remove(StoredSection(section));
  Sync();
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
