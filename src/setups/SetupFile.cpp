#include "setups/SetupFile.h"

#include <QStringDecoder>

#include "setups/SetupStore.h"

namespace vestra {
namespace {

const QByteArray kHeader = "VESTRA setups 1";

QByteArray Quoted(const QString& text) {
  QByteArray quoted = "\"";
  for (char c : text.toUtf8()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\x" + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

// Reads a quoted text that makes up the rest of the line.
bool Unquote(QByteArrayView line, QString& text, QString& error) {
  if (line.size() < 2 || !line.startsWith('"') || !line.endsWith('"')) {
    error = QStringLiteral("a text must stand between double quotes");
    return false;
  }
  QByteArray bytes;
  for (qsizetype i = 1; i + 1 < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      error = QStringLiteral("a double quote inside a text must be written \\\"");
      return false;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (i + 2 >= line.size()) {
      error = QStringLiteral("a backslash ends the text");
      return false;
    }
    const char next = line[++i];
    if (next == '"' || next == '\\') {
      bytes += next;
    } else if (next == 'x' && i + 3 < line.size()) {
      bool ok = false;
      const int value = line.sliced(i + 1, 2).toByteArray().toInt(&ok, 16);
      if (!ok) {
        error = QStringLiteral("\\x needs two hexadecimal digits");
        return false;
      }
      bytes += static_cast<char>(value);
      i += 2;
    } else {
      error = QStringLiteral("unknown escape \\%1").arg(QLatin1Char(next));
      return false;
    }
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  text = decoder(bytes);
  if (decoder.hasError()) {
    error = QStringLiteral("the text is not UTF-8");
    return false;
  }
  return true;
}

}  // namespace

QStringList SetupValueNames() {
  return {QStringLiteral("Manufacturer"), QStringLiteral("Code"), QStringLiteral("ID"),
          QStringLiteral("Description"),  QStringLiteral("PnP"),  QStringLiteral("EmbeddedPorts")};
}

QList<TStoredSetup> ReadStoredSetups(const TSetupStore& store, const QStringList& names) {
  QList<TStoredSetup> setups;
  for (const QString& name : names) {
    TStoredSetup setup{name, {}};
    for (const QString& value : SetupValueNames())
      if (store.Contains(name, value))
        setup.Values.append({value, store.ReadString(name, value, QString())});
    setups.append(setup);
  }
  return setups;
}

void WriteStoredSetups(TSetupStore& store, const QList<TStoredSetup>& setups) {
  QList<TStoreWrite> writes;
  for (const TStoredSetup& setup : setups) {
    writes.append({setup.Name, QString(), std::nullopt});
    for (const auto& [name, value] : setup.Values) writes.append({setup.Name, name, value});
  }
  store.Write(writes);
}

QByteArray FormatSetupFile(const QList<TStoredSetup>& setups) {
  QByteArray text = kHeader + '\n';
  for (const TStoredSetup& setup : setups) {
    text += "\nsetup " + Quoted(setup.Name) + '\n';
    for (const auto& [name, value] : setup.Values)
      text += name.toUtf8() + " = " + Quoted(value) + '\n';
  }
  return text;
}

bool ParseSetupFile(const QByteArray& text, QList<TStoredSetup>& setups, int& errorLine,
                    QString& error) {
  const QStringList valueNames = SetupValueNames();
  QList<TStoredSetup> read;
  QList<int> setupLines;
  const QList<QByteArray> lines = text.split('\n');
  bool headerSeen = false;
  int number = 0;
  auto damaged = [&](int line, const QString& what) {
    errorLine = line;
    error = what;
    return false;
  };
  // Each setup needs its Manufacturer, as the window refuses one without.
  auto complete = [&]() {
    if (read.isEmpty()) return true;
    for (const auto& value : read.last().Values)
      if (value.first == valueNames[0]) return true;
    return damaged(setupLines.last(), QStringLiteral("the setup has no Manufacturer"));
  };
  for (QByteArray line : lines) {
    ++number;
    if (line.endsWith('\r')) line.chop(1);
    if (number == lines.size() && line.isEmpty()) break;  // after the last newline
    if (!headerSeen) {
      if (line != kHeader)
        return damaged(number, QStringLiteral("the file does not begin with \"%1\"")
                                   .arg(QString::fromLatin1(kHeader)));
      headerSeen = true;
      continue;
    }
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
    QString value;
    if (trimmed.startsWith("setup ")) {
      if (!complete()) return false;
      if (!Unquote(trimmed.sliced(6).trimmed(), value, error)) return damaged(number, error);
      if (value.isEmpty()) return damaged(number, QStringLiteral("the setup has no name"));
      for (const TStoredSetup& earlier : read)
        if (earlier.Name.compare(value, Qt::CaseInsensitive) == 0)
          return damaged(number, QStringLiteral("setup \"%1\" is given twice").arg(value));
      read.append({value, {}});
      setupLines.append(number);
      continue;
    }
    const qsizetype equals = trimmed.indexOf('=');
    if (equals < 0) return damaged(number, QStringLiteral("neither a setup nor a value line"));
    const QString name = QString::fromUtf8(trimmed.first(equals).trimmed());
    if (!valueNames.contains(name))
      return damaged(number, QStringLiteral("unknown value name \"%1\"").arg(name));
    if (read.isEmpty()) return damaged(number, QStringLiteral("a value before the first setup"));
    auto& values = read.last().Values;
    for (const auto& earlier : values)
      if (earlier.first == name)
        return damaged(number, QStringLiteral("%1 is given twice for this setup").arg(name));
    if (!Unquote(trimmed.sliced(equals + 1).trimmed(), value, error)) return damaged(number, error);
    values.append({name, value});
  }
  if (!headerSeen) return damaged(1, QStringLiteral("the file is empty"));
  if (!complete()) return false;
  // Values in the store's order, whatever order the file gave them in.
  for (TStoredSetup& setup : read) {
    std::stable_sort(setup.Values.begin(), setup.Values.end(), [&](const auto& a, const auto& b) {
      return valueNames.indexOf(a.first) < valueNames.indexOf(b.first);
    });
  }
  setups = read;
  return true;
}

}  // namespace vestra
