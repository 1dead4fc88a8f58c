// vestra-cli report: the supervisor's report over the production record, as
// text, one JSON object, or the stations' table as CSV; with --html also as
// a page with charts.
#include <QJsonObject>
#include <QSaveFile>

#include "cli/Cli.h"
#include "platform/Console.h"
#include "record/Record.h"
#include "report/Report.h"
#include "report/ReportFormat.h"
#include "report/ReportHtml.h"

namespace vestra::cli {

// All figures are computed before anything is written, so an unreadable record yields neither a
// page nor a table. The page comes next and the CSV, text or JSON last, which lets --html go with
// either form.
int Report(Invocation& run) {
  ReportFilter filter;
  filter.Setup = QString::fromLocal8Bit(run.Option("--setup"));
  filter.Station = QString::fromLocal8Bit(run.Option("--station"));
  std::string error;
  if (!ReadDate(run, "--from", filter.From, error) || !ReadDate(run, "--to", filter.To, error))
    return run.UsageError(error);
  if (run.Has("--csv") && run.Out->Json())
    return run.UsageError("--csv and --json do not go together");

  RecordLocation location;
  QString recordError;
  if (!RecordLocationOf(run, location, recordError))
    return run.UsageError(recordError.toStdString());
  TRecord record(location);
  TOutput& out = *run.Out;
  out.Set(QStringLiteral("record"), location.Display());
  ReportFigures figures;
  std::string reason;
  if (!ComputeReport(record, filter, figures, reason)) {
    out.Error("the production record " + location.Display().toStdString() + " cannot be read (" +
              reason + ")");
    return kExitRecord;
  }
  if (run.Has("--html")) {
    const QString path = QString::fromLocal8Bit(run.Option("--html"));
    // QSaveFile writes to a temporary file and puts it in place only at commit. If opening, a
    // short write or the commit fails, a report already at that path stays as it was.
    QSaveFile file(path);
    const QByteArray html = ReportHtml(figures, filter, location.Display()).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size() || !file.commit()) {
      out.Error("the report cannot be written to " + path.toStdString() + " (" +
                file.errorString().toStdString() + ")");
      return kExitOutput;
    }
    out.Set(QStringLiteral("html"), path);
  }
  if (run.Has("--csv")) {
    platform::StandardOutputAsBytes();
    out.Write(StationsCsv(figures).toUtf8());
    return kExitDone;
  }
  // Each top-level figure becomes a field of its own beside "record" and "html", not an object
  // nested under one name.
  const QJsonObject json = ReportJson(figures);
  for (auto field = json.begin(); field != json.end(); ++field) out.Set(field.key(), field.value());
  // ReportText has to end with a line end: "a\nb\n" splits into "a", "b" and an empty string, and
  // the empty one is dropped. Without that last line end a real line would be lost.
  QStringList lines = ReportText(figures).split(u'\n');
  lines.removeLast();  // after the last line's end
  for (const QString& line : lines) out.Line(line);
  return kExitDone;
}

}  // namespace vestra::cli
