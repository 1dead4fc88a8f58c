// vestra-cli history: the production record's entries, filtered as the
// History window filters them.
#include <QDate>
#include <QFile>

#include "cli/Cli.h"
#include "platform/Console.h"
#include "record/Record.h"

namespace vestra::cli {

// An absent option counts as success and leaves date as the caller set it, so an untouched QDate
// in a filter stands for an open end. A value that names no real day, such as 2024-02-30, makes an
// invalid QDate, and error is filled only then. History and Report join two calls with ||, so a
// bad --from is reported before --to is looked at.
bool ReadDate(const Invocation& run, const char* option, QDate& date, std::string& error) {
  if (!run.Has(option)) return true;
  date = QDate::fromString(QString::fromLocal8Bit(run.Option(option)), Qt::ISODate);
  if (!date.isValid()) error = std::string("option ") + option + " needs a date as YYYY-MM-DD";
  return date.isValid();
}

int History(Invocation& run) {
  RecordFilter filter;
  filter.SerialNumber = QString::fromLocal8Bit(run.Option("--serial"));
  filter.Setup = QString::fromLocal8Bit(run.Option("--setup"));
  filter.Station = QString::fromLocal8Bit(run.Option("--station"));
  filter.UnitId = QString::fromLocal8Bit(run.Option("--unit"));
  std::string error;
  if (!ReadDate(run, "--from", filter.From, error) || !ReadDate(run, "--to", filter.To, error))
    return run.UsageError(error);
  // The words are matched exactly, so "Pass" is a usage error and not a filter that silently
  // matches nothing. Without the option, Result keeps its default.
  if (run.Has("--verdict")) {
    const std::string verdict = run.Option("--verdict");
    if (verdict == "pass") {
      filter.Result = RecordFilter::Verdict::Pass;
    } else if (verdict == "fail") {
      filter.Result = RecordFilter::Verdict::Fail;
    } else if (verdict == "reserved") {
      filter.Result = RecordFilter::Verdict::Reserved;
    } else {
      return run.UsageError("option --verdict takes pass, fail or reserved");
    }
  }
  // The default applies only without --limit; an explicit 0 asks for all entries. toInt clears ok
  // for "ten" and for 3000000000, which does not fit an int, while -1 parses and is turned away by
  // the range check.
  filter.Limit = 100;
  if (run.Has("--limit")) {
    bool ok = false;
    filter.Limit = QString::fromStdString(run.Option("--limit")).toInt(&ok);
    if (!ok || filter.Limit < 0) return run.UsageError("option --limit takes a number, 0 for all");
  }
  if (run.Has("--csv") && run.Out->Json())
    return run.UsageError("--csv and --json do not go together");

  RecordLocation location;
  QString recordError;
  if (!RecordLocationOf(run, location, recordError))
    return run.UsageError(recordError.toStdString());
  TRecord record(location);
  TOutput& out = *run.Out;
  out.Set(QStringLiteral("record"), location.Display());
  std::string reason;
  if (run.Has("--csv")) {
    // This has to come before the first CSV byte is written.
    platform::StandardOutputAsBytes();
    QFile standardOutput;
    const bool opened = standardOutput.open(out.Stream(), QIODevice::WriteOnly);
    // WriteCsv runs only on an opened output. A QFile opened on an existing handle does not close
    // it when destroyed, so the stream outlives this block.
    const bool read = opened && WriteCsv(record, filter, standardOutput, reason);
    // Lines that did not reach standard output are the output's failure, not
    // the record's: Finish says so, and what was read stays unsaid.
    if (!opened || !standardOutput.flush() || standardOutput.error() != QFileDevice::NoError) {
      out.WriteFailed(standardOutput.errorString().toStdString());
      return kExitDone;
    }
    if (!read) {
      out.Error("the production record " + location.Display().toStdString() + " cannot be read (" +
                reason + ")");
      return kExitRecord;
    }
    return kExitDone;
  }
  std::vector<RecordRow> rows;
  if (!record.Query(filter, rows, reason)) {
    out.Error("the production record " + location.Display().toStdString() + " cannot be read (" +
              reason + ")");
    return kExitRecord;
  }
  QJsonArray entries;
  // One pass fills both the text lines and the JSON array, in the order Query gave. The arg call
  // with several strings replaces all places at once, so a "%1" inside a message is printed as it
  // stands.
  for (const RecordRow& row : rows) {
    entries.append(RowJson(row));
    // A station's entries name it beside the bench.
    out.Line(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                 .arg(row.LocalTime,
                      row.Station.isEmpty() ? row.Bench : row.Bench + '/' + row.Station,
                      row.Command.leftJustified(10), row.SerialNumber.leftJustified(8),
                      VerdictText(row), row.Setup, row.Message));
  }
  out.Set(QStringLiteral("entries"), entries);
  return kExitDone;
}

}  // namespace vestra::cli
