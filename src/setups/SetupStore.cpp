#include "setups/SetupStore.h"

#include <QVariant>
#include <algorithm>

#include "setups/VestraError.h"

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

}  // namespace

TSetupStore::TSetupStore() {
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
  FSettings->setValue(Key(section, ident), text);
  // Write through at once: a value that did not arrive must end the handler
  // here, not be lost silently when the store is freed.
  FSettings->sync();
  if (FSettings->status() != QSettings::NoError)
    throw EVestraError("The setup could not be written to the settings store");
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
  if (value.typeId() != QMetaType::QString)
    throw EVestraError("A stored setup value is not a text");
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
