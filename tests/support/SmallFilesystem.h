// A tmpfs of 512 KiB that a test mounts on a temporary folder of its own and
// unmounts at the end, to meet a full or read-only disk for real. Mounting
// needs the right to mount; without it Mounted() is false and Error() says
// why, and the test skips.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vestra::test {

class SmallFilesystem {
 public:
  SmallFilesystem() {
    QString output;
    FMounted = Run(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=512k"), QStringLiteral("tmpfs"), FFolder.path()},
                   output);
    if (!FMounted) FError = output;
  }
  ~SmallFilesystem() {
    QString output;
    if (FMounted) Run(QStringLiteral("umount"), {FFolder.path()}, output);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool Mounted() const { return FMounted; }
  const QString& Error() const { return FError; }
  QString Path(const QString& name) const { return FFolder.filePath(name); }
  bool Remount(const char* mode) {
    QString output;
    return Run(
        QStringLiteral("mount"),
        {QStringLiteral("-o"), QStringLiteral("remount,") + QLatin1String(mode), FFolder.path()},
        output);
  }
  // Writes a filler file until the file system refuses more, then gives back
  // free bytes of it (a multiple of the 4 KiB page).
  bool Fill(qint64 free = 0) {
    const QString path = Path(QStringLiteral("filler"));
    {
      QFile filler(path);
      if (!filler.open(QIODevice::WriteOnly)) return false;
      const QByteArray block(kPage, '\0');
      while (filler.write(block) == block.size() && filler.flush()) {
      }
    }
    const qint64 size = QFile(path).size();
    return free == 0 || (size >= free && QFile::resize(path, size - free));
  }
  void Unfill() { QFile::remove(Path(QStringLiteral("filler"))); }

  static constexpr qint64 kPage = 4096;

 private:
  static bool Run(const QString& program, const QStringList& arguments, QString& output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }

  QTemporaryDir FFolder;
  bool FMounted = false;
  QString FError;
};

}  // namespace vestra::test
