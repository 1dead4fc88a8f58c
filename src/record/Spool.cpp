/*
 * Stands between a station and its record: a result the record cannot take becomes one line of
 * JSON in a file named after record and station, and later calls feed those lines back.
 * TSpooledRecord::Send() runs at the start of Add() and ReserveSerial(), and in Answers() once the
 * record has replied, so older results go ahead of new work. Line() and Parse() are each other's
 * inverse and must change together. Whatever changes a spool holds a TSpoolLock on it, since other
 * threads and processes may use the same folder.
 */
#include "record/Spool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>
#include <chrono>
#include <map>
#include <mutex>

#include "platform/FileSystem.h"

namespace vestra {

namespace {

constexpr const char* kSpoolVariable = "VESTRA_SPOOL";
constexpr auto kLockWait = std::chrono::seconds(30);

// 16 hex digits are the first 64 bits of the hash. A name of any length or alphabet becomes a
// fixed-length part of a file name, the same in each run; a change here would leave existing
// spools unfound.
QString Key(const QByteArray& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

// One record's spools share its key: what a run left behind is found by it.
QString RecordKey(const TRecord& record) { return Key(QByteArray::fromStdString(record.Name())); }

// 8-bit device text (serials, messages, group names) in JSON, byte for byte.
QString Bytes8(const std::string& text) {
  // Latin-1 maps each byte to the code point of the same number: 0xE9 becomes U+00E9, and From8()
  // turns it back into 0xE9. Read as UTF-8, bytes that are not valid UTF-8 would be replaced.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
std::string From8(const QJsonValue& value) { return value.toString().toLatin1().toStdString(); }

QString Hex(const std::optional<EepromImage>& image) {
  if (!image) return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(image->data()),
                                        static_cast<qsizetype>(image->size()))
                                 .toHex());
}
// Undoes Hex(). Bytes that do not come to exactly an image's size give no image, which also keeps
// the copy below within the array.
std::optional<EepromImage> Image(const QJsonValue& value) {
  const QByteArray bytes = QByteArray::fromHex(value.toString().toLatin1());
  if (bytes.size() != static_cast<qsizetype>(EepromImage{}.size())) return std::nullopt;
  EepromImage image;
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

// One spooled result as one line of JSON, with the bench and operator that
// made it: sent by a later run, it is still theirs.
QByteArray Line(const RecordEntry& entry, const TRecord& record) {
  QJsonArray groups;
  for (const GroupResult& group : entry.Groups)
    groups.append(QJsonObject{{QStringLiteral("label"), Bytes8(group.Label)},
                              {QStringLiteral("passed"), group.Passed}});
  QJsonObject object{
      {QStringLiteral("command"), static_cast<int>(entry.Command)},
      {QStringLiteral("setup"), QString::fromStdString(entry.Setup)},
      {QStringLiteral("station"), QString::fromStdString(entry.Station)},
      {QStringLiteral("unit"), QString::fromStdString(entry.UnitId)},
      {QStringLiteral("startedMs"),
       static_cast<qint64>(
           std::chrono::duration_cast<std::chrono::milliseconds>(entry.Started.time_since_epoch())
               .count())},
      {QStringLiteral("durationMs"), static_cast<qint64>(entry.DurationMs)},
      {QStringLiteral("serial"), Bytes8(entry.SerialNumber)},
      {QStringLiteral("groups"), groups},
      {QStringLiteral("passed"), entry.Passed},
      {QStringLiteral("message"), Bytes8(entry.Message)},
      {QStringLiteral("imageWritten"), Hex(entry.ImageWritten)},
      {QStringLiteral("before"), static_cast<int>(entry.BeforeState)},
      {QStringLiteral("imageBefore"), Hex(entry.ImageBeforeData)},
      {QStringLiteral("serialBefore"), Bytes8(entry.SerialNumberBefore)},
      {QStringLiteral("bench"), record.Bench()},
      {QStringLiteral("operator"), record.Operator()},
  };
  // The ids are written only when known, and Parse() tests for the key, so an id of 0 stays
  // distinct from no id.
  if (entry.VendorId) object.insert(QStringLiteral("vendorId"), int{*entry.VendorId});
  if (entry.ProductId) object.insert(QStringLiteral("productId"), int{*entry.ProductId});
  // Compact JSON has no line breaks of its own and escapes those inside strings, so a message of
  // two lines still takes one line of the file. The newline at the end marks the entry as complete
  // for Lines().
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

struct Spooled {
  RecordEntry Entry;
  QString Bench;
  QString Operator;
};

// On false, spooled may be partly filled, and groups are appended rather than replaced, so each
// line needs a fresh Spooled.
bool Parse(const QByteArray& line, Spooled& spooled) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject object = document.object();
  // The range is checked on the int, before the cast, so a number outside Program to Restore does
  // not become a CommandKind.
  const int command = object.value(QStringLiteral("command")).toInt(-1);
  if (command < static_cast<int>(CommandKind::Program) ||
      command > static_cast<int>(CommandKind::Restore))
    return false;
  RecordEntry& entry = spooled.Entry;
  entry.Command = static_cast<CommandKind>(command);
  entry.Setup = object.value(QStringLiteral("setup")).toString().toStdString();
  entry.Station = object.value(QStringLiteral("station")).toString().toStdString();
  entry.UnitId = object.value(QStringLiteral("unit")).toString().toStdString();
  entry.Started = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(object.value(QStringLiteral("startedMs")).toInteger()));
  entry.DurationMs = object.value(QStringLiteral("durationMs")).toInteger();
  entry.SerialNumber = From8(object.value(QStringLiteral("serial")));
  if (object.contains(QStringLiteral("vendorId")))
    entry.VendorId = static_cast<std::uint16_t>(object.value(QStringLiteral("vendorId")).toInt());
  if (object.contains(QStringLiteral("productId")))
    entry.ProductId = static_cast<std::uint16_t>(object.value(QStringLiteral("productId")).toInt());
  for (const QJsonValue& group : object.value(QStringLiteral("groups")).toArray())
    entry.Groups.push_back({From8(group.toObject().value(QStringLiteral("label"))),
                            group.toObject().value(QStringLiteral("passed")).toBool()});
  entry.Passed = object.value(QStringLiteral("passed")).toBool();
  entry.Message = From8(object.value(QStringLiteral("message")));
  entry.ImageWritten = Image(object.value(QStringLiteral("imageWritten")));
  const int before = object.value(QStringLiteral("before")).toInt();
  if (before < static_cast<int>(ImageBefore::NotRead) ||
      before > static_cast<int>(ImageBefore::Unreadable))
    return false;
  entry.BeforeState = static_cast<ImageBefore>(before);
  entry.ImageBeforeData = Image(object.value(QStringLiteral("imageBefore")));
  entry.SerialNumberBefore = From8(object.value(QStringLiteral("serialBefore")));
  spooled.Bench = object.value(QStringLiteral("bench")).toString();
  spooled.Operator = object.value(QStringLiteral("operator")).toString();
  return true;
}

// The threads of this process take a spool file in turn; the lock file
// beside it keeps other processes out.
std::mutex& FileMutex(const QString& file) {
  // A std::map keeps its elements in place as it grows, so the reference stays valid after guard
  // is released. guard covers the lookup alone: a thread waiting for one spool does not hold up
  // the users of another.
  static std::mutex guard;
  static std::map<QString, std::mutex> mutexes;
  std::lock_guard<std::mutex> lock(guard);
  return mutexes[file];
}

class TSpoolLock {
 public:
  // Takes the mutex, however long that lasts, then tries the lock file for up to 30000 ms. A
  // time-out is not thrown: the caller must test Locked() before it touches the spool.
  explicit TSpoolLock(const QString& file)
      : FInProcess(FileMutex(file)), FLock(file + QStringLiteral(".lock")) {
    FLocked = FLock.tryLock(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait).count()));
  }
  bool Locked() const { return FLocked; }

 private:
  // Declared ahead of FLock, so it is taken first and released last: the lock file is given up
  // before the next thread of this process gets its turn.
  std::lock_guard<std::mutex> FInProcess;
  QLockFile FLock;
  bool FLocked = false;
};

// The complete lines of a spool: a line the disk did not take whole (the
// program stopped while writing it) ends without its newline and was never
// reported as kept.
QList<QByteArray> Lines(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return {};
  // split() gives at least one piece, so removeLast() has something to remove even for an empty
  // file.
  QList<QByteArray> lines = in.readAll().split('\n');
  lines.removeLast();  // after the last newline: empty, or a torn line
  return lines;
}

// Sends one spool file's results in order; keeps those not sent.
bool SendFile(TRecord& record, const QString& file, std::size_t& sent, std::string& reason) {
  // Held until the function returns, so that no other holder appends a line between the reading of
  // the file and its removal or rewriting.
  TSpoolLock lock(file);
  if (!lock.Locked()) {
    reason =
        "the spool " + QDir::toNativeSeparators(file).toStdString() + " is held by another program";
    return false;
  }
  // Tested under the lock: while this call waited, another holder may have sent the spool and
  // removed it, which counts as done.
  if (!QFile::exists(file)) return true;
  const QList<QByteArray> lines = Lines(file);
  const QString bench = record.Bench();
  const QString user = record.Operator();
  // Ends at the first line the record did not take. If that is the third of five readable lines,
  // next is 2, sent has grown by 2, and the last three lines are written back.
  qsizetype next = 0;
  QByteArray unreadable;
  bool ok = true;
  for (; next < lines.size(); ++next) {
    Spooled spooled;
    if (lines[next].trimmed().isEmpty()) continue;
    if (!Parse(lines[next], spooled)) {
      // Kept aside rather than lost, and out of the way of the rest.
      unreadable += lines[next] + '\n';
      continue;
    }
    // Bench and operator belong to the record, not to the entry, so they are put in place for this
    // one Add() and restored before its result is looked at, on failure too.
    record.SetBench(spooled.Bench);
    record.SetOperator(spooled.Operator);
    const bool added = record.Add(spooled.Entry, reason);
    record.SetBench(bench);
    record.SetOperator(user);
    if (!added) {
      ok = false;
      break;
    }
    ++sent;
  }
  std::string error;
  // Done before the spool is removed or rewritten: a stop in between leaves such lines in both
  // files rather than in neither. If the append fails, the spool stays as it was, and lines sent
  // in this pass are offered again.
  if (!unreadable.isEmpty() &&
      !platform::AppendDurably((file + QStringLiteral(".unreadable")).toStdString(),
                               unreadable.toStdString(), error)) {
    reason = "the spool's unreadable lines cannot be kept aside: " + error;
    return false;
  }
  if (next >= lines.size()) {
    QFile::remove(file);
    return ok;
  }
  // The line that failed comes first again, which keeps the order. Unreadable lines before it are
  // left out, being set aside by now; later ones stay until a pass reaches them.
  QByteArray rest;
  for (qsizetype i = next; i < lines.size(); ++i) rest += lines[i] + '\n';
  if (!platform::ReplaceDurably(file.toStdString(), rest.toStdString(), error)) {
    reason = "the spool " + QDir::toNativeSeparators(file).toStdString() +
             " cannot be rewritten: " + error;
    return false;
  }
  return ok;
}

QStringList SpoolFiles(const TRecord& record, const QString& folder) {
  const QDir dir(folder);
  QStringList files;
  // The pattern must match the whole name, so the .lock and .unreadable files beside a spool are
  // passed over. Sorting by name orders the files by station key, not by age.
  for (const QString& name :
       dir.entryList({RecordKey(record) + QStringLiteral("-*.spool")}, QDir::Files, QDir::Name))
    files << dir.filePath(name);
  return files;
}

}  // namespace

QString SpoolFolder() {
  const QString named = qEnvironmentVariable(kSpoolVariable);
  if (!named.isEmpty()) return named;
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/spool");
}

// record is moved from by the first initialiser, so the others read *FRecord; this relies on
// FRecord being declared first in the class.
TSpooledRecord::TSpooledRecord(std::unique_ptr<TRecord> record, const QString& folder,
                               const std::string& station)
    : FRecord(std::move(record)),
      FFolder(folder),
      FAway(FRecord->Away()),
      FFile(QDir(folder).filePath(RecordKey(*FRecord) + '-' +
                                  Key(QByteArray::fromStdString(station)) +
                                  QStringLiteral(".spool"))) {}

// Until one sweep of the folder has succeeded, each call sweeps it again; from then on just this
// station's file is looked at, and the existence test spares the lock when nothing waits. FAway is
// set here on failure alone: after a success the caller settles it.
bool TSpooledRecord::Send(std::string& reason) {
  std::size_t sent = 0;
  // What a run before left, whichever station it was, goes first, once.
  const bool done = FSentOthers ? !QFile::exists(FFile) || SendFile(*FRecord, FFile, sent, reason)
                                : SendSpools(*FRecord, FFolder, sent, reason);
  if (done) {
    FSentOthers = true;
    return true;
  }
  FAway = FRecord->Away();
  return false;
}

TCommandRecord::Reservation TSpooledRecord::ReserveSerial(RecordEntry& entry, const SerialStep& at,
                                                          std::uint32_t steps, std::uint32_t& step,
                                                          std::string& reason) {
  // While results still wait, the record is not asked for a serial number.
  if (!Send(reason)) return Reservation::Unavailable;
  const Reservation reservation = FRecord->ReserveSerial(entry, at, steps, step, reason);
  FAway = reservation == Reservation::Unavailable && FRecord->Away();
  return reservation;
}

bool TSpooledRecord::Add(const RecordEntry& entry, std::string& reason) {
  // Failures are gathered in why. A result that went to the spool is a success, and leaves reason
  // untouched.
  std::string why;
  // When Send() fails, the record is not offered this entry, even if the cause was a held spool:
  // the entry would overtake those that wait.
  if (Send(why)) {
    if (FRecord->Add(entry, why)) {
      FAway = false;
      return true;
    }
    // A record that refused (rather than one that is away) says so.
    if (!FRecord->Away()) {
      reason = why;
      return false;
    }
  }
  FAway = true;
  // The lock file lies in this folder too, so the folder has to exist before the lock is tried.
  QDir().mkpath(FFolder);
  std::string error;
  {
    // SendFile() has released its own lock by now. The mutex is not recursive, so this must not be
    // nested inside that one.
    TSpoolLock lock(FFile);
    if (lock.Locked() &&
        platform::AppendDurably(FFile.toStdString(), Line(entry, *FRecord).toStdString(), error))
      return true;
    if (!lock.Locked()) error = "it is held by another program";
  }
  reason = why + "; nor can the spool " + QDir::toNativeSeparators(FFile).toStdString() +
           " take the result: " + error;
  return false;
}

bool TSpooledRecord::Answers(std::string& reason) {
  if (!FRecord->Answers(reason)) {
    FAway = true;
    return false;
  }
  // Send() may have left FAway false, as when a spool is held elsewhere while the record itself is
  // reachable; results still wait, so the station counts as away.
  if (!Send(reason)) {
    FAway = true;
    return false;
  }
  FAway = false;
  return true;
}

std::unique_ptr<TCommandRecord> OpenStationRecord(const RecordLocation& location,
                                                  const QString& folder, const std::string& station,
                                                  std::string& error) {
  // Long enough for a busy line's writers to take turns, short enough for a
  // tile to say that the record is held.
  constexpr std::chrono::milliseconds kStationWaits{10000};
  auto record = std::make_unique<TRecord>(location);
  // Both limits are set before Open(), so they are in place for the first attempt: a window of
  // 10000 ms and a bound of 5000 ms.
  record->SetRetryWindow(kStationWaits);
  record->SetWaitBound(kStationWaits / 2);
  std::string reason;
  if (!record->Open(reason) && !record->Away()) {
    error = "The production record " + record->Name() + " cannot be opened (" + reason + ")";
    return nullptr;
  }
  return std::make_unique<TSpooledRecord>(std::move(record), folder, station);
}

bool SendSpools(TRecord& record, const QString& folder, std::size_t& sent, std::string& reason) {
  // Stops at the first spool not sent in full; the files after it stay untouched. sent is added
  // to, not reset, so the caller gives it its starting value.
  for (const QString& file : SpoolFiles(record, folder))
    if (!SendFile(record, file, sent, reason)) return false;
  return true;
}

std::size_t SpooledResults(const TRecord& record, const QString& folder) {
  std::size_t count = 0;
  for (const QString& file : SpoolFiles(record, folder)) {
    // Read without the lock, so the count is a snapshot. Lines that Parse() would reject count
    // too; blank ones do not, as in SendFile().
    for (const QByteArray& line : Lines(file)) count += !line.trimmed().isEmpty();
  }
  return count;
}

}  // namespace vestra
