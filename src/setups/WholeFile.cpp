#include "setups/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace vestra {
namespace {

// Why fileName cannot be a file we write or read whole; empty when it can.
QString NotAFile(const QFileInfo& info) {
  if (!info.exists()) return {};
  if (info.isDir()) return QStringLiteral("it is a folder");
  // A device or a pipe would be replaced by a file, or read without end.
  if (!info.isFile()) return QStringLiteral("it is not a regular file");
  return {};
}

}  // namespace

bool WriteWholeFile(const QString& fileName, const QByteArray& bytes, QString& reason) {
  reason = NotAFile(QFileInfo(fileName));
  if (!reason.isEmpty()) return false;
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    reason = file.errorString();
    return false;
  }
  // A write may take only part of the bytes without an error; the next one
  // then says why. The save file would be committed even after a failed
  // flush, so a failure here cancels it, and the old file stays.
  qint64 done = 0;
  int failure = 0;  // the system's error number of a write that failed
  while (done < bytes.size()) {
    errno = 0;
    const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
    if (written <= 0) {
      failure = errno;
      break;
    }
    done += written;
  }
  errno = 0;
  const bool flushed = file.flush();
  if (!flushed && failure == 0) failure = errno;
  if (done != bytes.size() || !flushed || file.error() != QFileDevice::NoError) {
    // Qt does not always keep the system's reason for a failed write.
    reason = failure != 0                           ? qt_error_string(failure)
             : file.error() != QFileDevice::NoError ? file.errorString()
                                                    : QStringLiteral("only part of it was written");
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    reason = file.errorString();
    return false;
  }
  QByteArray written;
  bool exists = false;
  if (!ReadWholeFile(fileName, written, exists, reason)) return false;
  if (written != bytes) {
    reason = QStringLiteral("it does not read back as written");
    return false;
  }
  return true;
}

bool ReadWholeFile(const QString& fileName, QByteArray& bytes, bool& exists, QString& reason) {
  bytes.clear();
  const QFileInfo info(fileName);
  exists = info.exists();
  if (!exists) return true;
  reason = NotAFile(info);
  if (!reason.isEmpty()) return false;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    reason = file.errorString();
    return false;
  }
  bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    reason = file.errorString();
    return false;
  }
  return true;
}

}  // namespace vestra
