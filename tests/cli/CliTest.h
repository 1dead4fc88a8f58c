// The fixture of vestra-cli's tests: the real vestra-cli (and vestra)
// executables on the simulated bench (virtual clock), beside the window on the
// same bench. Every run works on the test's own temporary store, record and
// saved stations, never the user's.
#pragma once

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "app/AppTest.h"
#include "record/Record.h"
#include "setups/SetupConfiguration.h"
#include "support/FakeSetupFields.h"
#include "support/RecordTest.h"

namespace vestra::test {

// A setup file of one setup, as Save would have stored it; line by line.
inline constexpr const char* kNewSetupFile =
    "VESTRA setups 1\n"
    "setup \"New Cable (VID=0001 PID=0002)\"\n"
    "Manufacturer = \"New\"\n"
    "Code = \"NW\"\n"
    "ID = \"VID_0001&PID_0002\"\n"
    "Description = \"Cable\"\n"
    "PnP = \"1\"\n"
    "EmbeddedPorts = \"10\"\n";

struct Result {
  int Code = -1;
  QString Out;
  QString Err;
};

class CliTest : public AppTest {
 protected:
  // Runs a program of the build with a home and settings of the test's own,
  // and none of the bench's environment variables.
  // Standard output goes to outputFile when one is named.
  Result Execute(const QString& program, const QStringList& arguments,
                 const QString& outputFile = QString()) {
    QProcess process;
    if (!outputFile.isEmpty()) process.setStandardOutputFile(outputFile);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"VESTRA_COM1", "VESTRA_COM2", "VESTRA_DEVICE", "VESTRA_STORE"})
      environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("VESTRA_RECORD"), RecordFile());
    // On Windows the user's saved stations are the test prefix's registry.
    environment.insert(QStringLiteral("VESTRA_STATIONS"),
                       Dir.filePath(QStringLiteral("saved.ini")));
    environment.insert(QStringLiteral("HOME"), Dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
    // Results kept while a record is away stay in the test's folder.
    environment.insert(QStringLiteral("VESTRA_SPOOL"), SpoolFolder());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            Lines(process.readAllStandardOutput()), Lines(process.readAllStandardError())};
  }

  QString RecordFile() const { return Dir.filePath(QStringLiteral("record.sqlite")); }
  QString SpoolFolder() const { return Dir.filePath(QStringLiteral("spool")); }

  // A Windows console program ends its lines with CR LF, as Windows text
  // output does; the lines themselves are what is compared.
  static QString Lines(const QByteArray& output) {
    QString text = QString::fromUtf8(output);
#ifdef Q_OS_WIN
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
  }

  // vestra-cli on the test's store.
  Result Cli(QStringList arguments, const QString& store = QString(),
             const QString& outputFile = QString()) {
    arguments.prepend(QStringLiteral("--store=") + (store.isEmpty() ? StoreFile : store));
    return Execute(QStringLiteral(VESTRA_CLI_PATH), arguments, outputFile);
  }

  // A saved setup, made current, as Save in the window leaves it.
  static void SaveAcme() {
    TPlainSetup advanced;
    advanced.SetPnP(true);
    advanced.SetOptionsWord(0x000A);
    SaveConfiguration(TFakeFields("Acme", "AC", "1234", "5678", "USB Serial Port"), advanced);
  }

  QByteArray StoreBytes() const {
    QFile file(StoreFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = Dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
};

// The one JSON object of a run's standard output, on one line.
inline QJsonObject ParseJson(const Result& result) {
  EXPECT_TRUE(result.Out.endsWith(u'\n'));
  EXPECT_EQ(result.Out.count(u'\n'), 1) << "one object on one line";
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(result.Out.toUtf8(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << result.Out.toStdString();
  return document.object();
}

// The lines of a run's standard output, JSON objects each.
inline QList<QJsonObject> JsonLines(const Result& result) {
  QList<QJsonObject> objects;
  for (const QString& line : result.Out.split(u'\n', Qt::SkipEmptyParts)) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    objects.append(document.object());
  }
  return objects;
}

// The unit objects of a station run, without its alerts and summary.
inline QList<QJsonObject> UnitObjects(const Result& run) {
  QList<QJsonObject> units;
  for (const QJsonObject& object : JsonLines(run))
    if (object.contains(QLatin1String("unit"))) units.append(object);
  return units;
}

}  // namespace vestra::test
