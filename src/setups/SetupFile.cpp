#include "setups/SetupFile.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

#include "setups/SetupConfiguration.h"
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

// A control character: C0, DEL or C1. In a name it could move a terminal's
// cursor, change its colours or break a list into lines.
bool IsControl(QChar c) {
  return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
}

// A text as a message may show it: a control character as \xHH.
QString Shown(const QString& text) {
  QString shown;
  for (QChar c : text) {
    if (IsControl(c))
      shown += QStringLiteral("\\x") +
               QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
    else
      shown += c;
  }
  return u'"' + shown + u'"';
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
      error = QStringLiteral("unknown escape \\ before %1").arg(Shown(QString(QLatin1Char(next))));
      return false;
    }
  }
  // Stateless, so a sequence cut off at the end of the text is an error too,
  // not left waiting for bytes that never come.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  text = decoder(bytes);
  if (decoder.hasError() || text.toUtf8() != bytes) {
    error = QStringLiteral("the text is not UTF-8");
    return false;
  }
  return true;
}

// Why text is no Manufacturer or Description that Save stores from a field of
// width positions: the field takes one 8-bit character a position, no control
// character, and Save needs it filled and drops its trailing blanks.
QString TextFault(const QString& name, const QString& text, int width) {
  if (TrimmedFieldText(text).isEmpty()) return name + QStringLiteral(" is blank");
  for (QChar c : text) {
    if (IsControl(c)) return name + QStringLiteral(" holds a control character");
    if (c.unicode() > 0xFF)
      return QStringLiteral("%1 holds %2, which its field does not take").arg(name, Shown(c));
  }
  if (text.size() > width)
    return QStringLiteral("%1 is longer than its field's %2 characters").arg(name).arg(width);
  if (text.endsWith(u' ')) return name + QStringLiteral(" ends in a blank, which Save drops");
  return {};
}

// A position of the Manufacturer ID field: a letter or a digit of 8 bits.
bool IsIdCharacter(QChar c) {
  return c.unicode() > 0x20 && c.unicode() <= 0xFF && c.isLetterOrNumber();
}

// Why value is not one Save stores as the named value; empty when it is.
QString ValueFault(const QString& name, const QString& value) {
  if (name == QStringLiteral("Manufacturer")) return TextFault(name, value, kManufacturerWidth);
  if (name == QStringLiteral("Description")) return TextFault(name, value, kDescriptionWidth);
  if (name == QStringLiteral("Code")) {
    // Both positions of the field are optional, but Save needs it filled and
    // typing fills it from the left.
    if (value.size() == kManufacturerIdWidth && IsIdCharacter(value[0]) &&
        (IsIdCharacter(value[1]) || value[1] == u' '))
      return {};
    return QStringLiteral(
               "Code %1 is no Manufacturer ID: two letters or digits, the second "
               "may be blank")
        .arg(Shown(value));
  }
  if (name == QStringLiteral("ID")) {
    static const QRegularExpression id(QStringLiteral("^VID_[0-9A-F]{4}&PID_[0-9A-F]{4}$"));
    if (id.match(value).hasMatch()) return {};
    return QStringLiteral(
               "ID %1 is not VID_hhhh&PID_hhhh with four hexadecimal digits "
               "(0-9, A-F) each")
        .arg(Shown(value));
  }
  if (name == QStringLiteral("PnP")) {
    if (value == u'0' || value == u'1') return {};
    return QStringLiteral("PnP %1 is neither \"0\" nor \"1\"").arg(Shown(value));
  }
  // EmbeddedPorts: the options word as Save writes it, bits 1 to 9 only.
  bool ok = false;
  const int word = value.toInt(&ok, 10);
  if (ok && word >= 0 && (word & ~0x03FE) == 0 && value == QString::number(word)) return {};
  return QStringLiteral(
             "EmbeddedPorts %1 is no choice of ports 1 to 9 (an even number from 0 "
             "to 1022)")
      .arg(Shown(value));
}

// Why name cannot name a setup, whatever its values; empty when it can.
QString NameFault(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("the setup has no name");
  for (QChar c : name)
    if (IsControl(c)) return QStringLiteral("the setup name holds a control character");
  if (name.compare(QStringLiteral("Setup"), Qt::CaseInsensitive) == 0)
    return QStringLiteral(
        "a setup cannot be named \"Setup\": the store keeps the current setup "
        "under that name");
  return {};
}

}  // namespace

QStringList SetupValueNames() {
  return {QStringLiteral("Manufacturer"), QStringLiteral("Code"), QStringLiteral("ID"),
          QStringLiteral("Description"),  QStringLiteral("PnP"),  QStringLiteral("EmbeddedPorts")};
}

QList<StoredSetup> ReadStoredSetups(const TSetupStore& store, const QStringList& names) {
  QList<StoredSetup> setups;
  for (const QString& name : names) {
    StoredSetup setup{name, {}};
    for (const QString& value : SetupValueNames())
      if (store.Contains(name, value))
        setup.Values.append({value, store.ReadString(name, value, QString())});
    setups.append(setup);
  }
  return setups;
}

void WriteStoredSetups(TSetupStore& store, const QList<StoredSetup>& setups) {
  QList<StoreWrite> writes;
  for (const StoredSetup& setup : setups) {
    writes.append({setup.Name, QString(), std::nullopt});
    for (const auto& [name, value] : setup.Values) writes.append({setup.Name, name, value});
  }
  store.Write(writes);
}

QByteArray FormatSetupFile(const QList<StoredSetup>& setups) {
  QByteArray text = kHeader + '\n';
  for (const StoredSetup& setup : setups) {
    text += "\nsetup " + Quoted(setup.Name) + '\n';
    for (const auto& [name, value] : setup.Values)
      text += name.toUtf8() + " = " + Quoted(value) + '\n';
  }
  return text;
}

bool ParseSetupFile(const QByteArray& text, QList<StoredSetup>& setups, int& errorLine,
                    QString& error) {
  const QStringList valueNames = SetupValueNames();
  QList<StoredSetup> read;
  QList<int> setupLines;
  QMap<QString, int> valueLines;  // of the setup read last
  const QList<QByteArray> lines = text.split('\n');
  bool headerSeen = false;
  int number = 0;
  auto damaged = [&](int line, const QString& what) {
    errorLine = line;
    error = what;
    return false;
  };
  // A setup is what Save could have stored: every value, a Description within
  // the limit its Manufacturer leaves, and the name Save gives those values.
  auto complete = [&]() {
    if (read.isEmpty()) return true;
    const StoredSetup& setup = read.last();
    QMap<QString, QString> values;
    for (const auto& [name, value] : setup.Values) values.insert(name, value);
    for (const QString& name : valueNames)
      if (!values.contains(name))
        return damaged(setupLines.last(), QStringLiteral("the setup has no %1").arg(name));
    TPlainSetup fields;
    fields.SetManufacturer(values[QStringLiteral("Manufacturer")]);
    fields.SetManufacturerId(values[QStringLiteral("Code")]);
    fields.SetVendorId(values[QStringLiteral("ID")].mid(4, 4));
    fields.SetProductId(values[QStringLiteral("ID")].mid(13));
    fields.SetDescription(values[QStringLiteral("Description")]);
    const int limit = DescriptionLimit(values[QStringLiteral("Manufacturer")]);
    if (values[QStringLiteral("Description")].size() > limit)
      return damaged(valueLines[QStringLiteral("Description")],
                     QStringLiteral("Description is longer than the %1 characters its field takes "
                                    "beside this Manufacturer")
                         .arg(limit));
    const QString built = BuildSetupName(fields);
    if (built.compare(setup.Name, Qt::CaseInsensitive) != 0)
      return damaged(setupLines.last(),
                     QStringLiteral("the setup name is not the one Save gives its values, %1")
                         .arg(Shown(built)));
    return true;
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
      const QString fault = NameFault(value);
      if (!fault.isEmpty()) return damaged(number, fault);
      for (const StoredSetup& earlier : read)
        if (earlier.Name.compare(value, Qt::CaseInsensitive) == 0)
          return damaged(number, QStringLiteral("setup %1 is given twice").arg(Shown(value)));
      read.append({value, {}});
      setupLines.append(number);
      valueLines.clear();
      continue;
    }
    const qsizetype equals = trimmed.indexOf('=');
    if (equals < 0) return damaged(number, QStringLiteral("neither a setup nor a value line"));
    const QString name = QString::fromUtf8(trimmed.first(equals).trimmed());
    if (!valueNames.contains(name))
      return damaged(number, QStringLiteral("unknown value name %1").arg(Shown(name)));
    if (read.isEmpty()) return damaged(number, QStringLiteral("a value before the first setup"));
    auto& values = read.last().Values;
    if (valueLines.contains(name))
      return damaged(number, QStringLiteral("%1 is given twice for this setup").arg(name));
    if (!Unquote(trimmed.sliced(equals + 1).trimmed(), value, error)) return damaged(number, error);
    const QString fault = ValueFault(name, value);
    if (!fault.isEmpty()) return damaged(number, fault);
    values.append({name, value});
    valueLines.insert(name, number);
  }
  if (!headerSeen) return damaged(1, QStringLiteral("the file is empty"));
  if (!complete()) return false;
  // Values in the store's order, whatever order the file gave them in.
  for (StoredSetup& setup : read) {
    std::stable_sort(setup.Values.begin(), setup.Values.end(), [&](const auto& a, const auto& b) {
      return valueNames.indexOf(a.first) < valueNames.indexOf(b.first);
    });
  }
  setups = read;
  return true;
}

}  // namespace vestra
