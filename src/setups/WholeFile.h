// Files that appear whole or not at all: the setup store's file and the setup
// files vestra-cli exports.
#pragma once

#include <QByteArray>
#include <QString>

namespace vestra {

// Makes bytes the whole content of fileName, or leaves fileName as it was.
// The bytes go to a temporary file beside it that replaces it only after
// every write and the final flush succeeded; the result is then read back.
// Only a regular file, or a new file in an existing folder, is written: a
// device, a pipe or a folder is refused. False, with the reason, when the
// file was not written.
bool WriteWholeFile(const QString& fileName, const QByteArray& bytes, QString& reason);

// The whole content of an existing regular file. False, with the reason, when
// it cannot be read; a missing file reads as empty, with exists false.
bool ReadWholeFile(const QString& fileName, QByteArray& bytes, bool& exists, QString& reason);

}  // namespace vestra
