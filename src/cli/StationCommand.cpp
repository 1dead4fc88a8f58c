// vestra-cli station: the station engine without a window. One line (or one
// JSON object) per unit as its verdict comes, a summary at the end.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "bench/LineBench.h"
#include "cli/Cli.h"
#include "platform/Console.h"
#include "record/Record.h"
#include "record/Spool.h"
#include "station/Line.h"
#include "station/StationSettings.h"

namespace vestra::cli {

namespace {

using station::StationConfig;
using station::UnitResult;

// Makes the one line that Station's listener streams for a finished unit. In JSON the texts go
// through TextOrNull; in the text form a missing serial number or step shows as "-", so that the
// columns keep their number.
QByteArray UnitLine(const UnitResult& unit, bool json) {
  const std::string step = unit.FailedStep ? CommandName(*unit.FailedStep) : "";
  if (json) {
    const QJsonObject object{
        {QStringLiteral("station"), QString::fromStdString(unit.StationName)},
        {QStringLiteral("unit"), QString::fromStdString(unit.UnitId)},
        {QStringLiteral("serial"), TextOrNull(unit.SerialNumber)},
        {QStringLiteral("serialBefore"), TextOrNull(unit.SerialNumberBefore)},
        {QStringLiteral("verdict"), unit.Passed ? "PASS" : "FAIL"},
        {QStringLiteral("step"), TextOrNull(step)},
        {QStringLiteral("group"), TextOrNull(unit.Group)},
        {QStringLiteral("message"), TextOrNull(unit.Message)},
        {QStringLiteral("seconds"), std::round(unit.Seconds() * 1000) / 1000},
        // How long Program waited for its serial number's step.
        {QStringLiteral("serialWaitSeconds"), std::round(unit.SerialWaitUs / 1e3) / 1000},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  }
  // Whole fields, however long, each on this one line.
  const QChar space(u' ');
  // leftJustified pads but does not cut, so a station name longer than 12 characters pushes the
  // rest of its line to the right. Names and messages pass through Printable here; the JSON form
  // leaves escaping to QJsonDocument.
  QString text =
      Printable(QString::fromStdString(unit.StationName)).leftJustified(12) + space +
      (unit.SerialNumber.empty() ? QStringLiteral("-") : Printable(MessageText(unit.SerialNumber)))
          .leftJustified(8) +
      space + (unit.Passed ? QStringLiteral("PASS") : QStringLiteral("FAIL")) + space +
      (step.empty() ? QStringLiteral("-") : QString::fromLatin1(step.c_str())).leftJustified(10) +
      space + QString::asprintf("%8.2f s", unit.Seconds());
  // Only a failed unit gets this tail, the group and the message, or the message alone when there
  // is no group.
  if (!unit.Passed) {
    const QString group =
        unit.Group.empty() ? QString() : MessageText(unit.Group) + QStringLiteral(": ");
    text += QStringLiteral("  ") + Printable(group + MessageText(unit.Message));
  }
  return text.toUtf8();
}

// A positive whole number, or a positive number of seconds.
bool PositiveCount(const std::string& text, std::size_t& value) {
  // strtoull accepts a minus sign and wraps the number round, hence the test for '-'. Text after
  // the digits, as in "10x", is refused. So is 0, because Station uses 0 for "no limit given". On
  // failure value stays untouched.
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end != '\0' || number == 0) return false;
  value = static_cast<std::size_t>(number);
  return true;
}

// The upper bound of 366 days, 31622400 s, also turns away "inf", and "nan" fails the comparison
// with 0. Within it, the later conversion to microseconds fits easily into 64 bits. value is
// written even when the text is refused, so use it only after true.
bool PositiveSeconds(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && value > 0 && value <= 366.0 * 86400;
}

// The stations of the run, as the window has them; every one must be able to
// run.
bool Stations(const Invocation& run, std::vector<StationConfig>& stations, QString& error) {
  station::LineRequest request;
  request.File = QString::fromLocal8Bit(run.Option("--stations"));
  request.Simulated = run.Bench.LineStations;
  request.SingleBench = run.Bench.Settings;
  request.Setup = QString::fromLocal8Bit(run.Option("--setup"));
  station::LinePlan plan;
  if (!station::PlanLine(request, plan, error)) return false;
  // An empty entry means there is nothing against that station. The first reason found ends the
  // run before it starts, and stations is filled only when there is none.
  for (const QString& why : plan.Why) {
    if (why.isEmpty()) continue;
    error = why;
    return false;
  }
  stations = std::move(plan.Stations);
  return true;
}

// The arg call belongs to the middle literal alone and is done before the parts are joined, so a
// "%1" in a station's name or alert is left alone. Three failures in a row read "CHECK STATION:
// the last 3 units failed, " and then where.
QByteArray AlertLine(const station::StationSnapshot& shown, bool json) {
  if (json) {
    const QJsonObject object{{QStringLiteral("alert"), QStringLiteral("CHECK STATION")},
                             {QStringLiteral("station"), QString::fromStdString(shown.Name)},
                             {QStringLiteral("failedInRow"), static_cast<int>(shown.FailedInRow)},
                             {QStringLiteral("where"), MessageText(shown.Alert)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  }
  return (QStringLiteral("ALERT ") + Printable(QString::fromStdString(shown.Name)) +
          QStringLiteral(": CHECK STATION: the last %1 units failed, ").arg(shown.FailedInRow) +
          Printable(MessageText(shown.Alert)))
      .toUtf8();
}

// The JSON form keeps the "alert" key although this is good news: a reader can follow a station
// through the values of that one key, from CHECK STATION to RESUMED.
QByteArray ResumedLine(const std::string& name, bool json) {
  if (json)
    return QJsonDocument(QJsonObject{{QStringLiteral("alert"), QStringLiteral("RESUMED")},
                                     {QStringLiteral("station"), QString::fromStdString(name)}})
        .toJson(QJsonDocument::Compact);
  return (QStringLiteral("RESUMED ") + Printable(QString::fromStdString(name)) +
          QStringLiteral(": takes units again"))
      .toUtf8();
}

// For this event Line carries the reason why the record cannot be reached.
QByteArray RecordAwayLine(const station::StationEvent& event, bool json) {
  if (json)
    return QJsonDocument(
               QJsonObject{{QStringLiteral("alert"), QStringLiteral("RECORD UNREACHABLE")},
                           {QStringLiteral("station"), QString::fromStdString(event.Station.Name)},
                           {QStringLiteral("reason"), MessageText(event.Line)}})
        .toJson(QJsonDocument::Compact);
  return (QStringLiteral("ALERT ") + Printable(QString::fromStdString(event.Station.Name)) +
          QStringLiteral(": RECORD UNREACHABLE: no unit starts until it answers: ") +
          Printable(MessageText(event.Line)))
      .toUtf8();
}

// For this event Line carries the seconds the record was away, as text: "42" gives 42 in JSON and
// "after 42 s" in the text form.
QByteArray RecordBackLine(const station::StationEvent& event, bool json) {
  const int seconds = std::atoi(event.Line.c_str());
  if (json)
    return QJsonDocument(
               QJsonObject{{QStringLiteral("alert"), QStringLiteral("RECORD ANSWERS")},
                           {QStringLiteral("station"), QString::fromStdString(event.Station.Name)},
                           {QStringLiteral("awaySeconds"), seconds}})
        .toJson(QJsonDocument::Compact);
  return (QStringLiteral("RESUMED ") + Printable(QString::fromStdString(event.Station.Name)) +
          QStringLiteral(": the record answers again after %1 s; takes units again").arg(seconds))
      .toUtf8();
}

// Notices have a key of their own, "notice", so a program that watches for "alert" is not stirred
// by them.
QByteArray NoticeLine(const station::StationEvent& event, bool json) {
  if (json)
    return QJsonDocument(
               QJsonObject{{QStringLiteral("notice"), MessageText(event.Line)},
                           {QStringLiteral("station"), QString::fromStdString(event.Station.Name)}})
        .toJson(QJsonDocument::Compact);
  return (QStringLiteral("NOTICE ") + Printable(QString::fromStdString(event.Station.Name)) +
          QStringLiteral(": ") + Printable(MessageText(event.Line)))
      .toUtf8();
}

// Watches the running line from the program's own thread: stop requests, and
// a line that can no longer go on.
void Supervise(station::TLine& line, TOutput& out, bool resumes) {
  // A stop request is noticed within about this time. A shorter pause would only take more
  // snapshots of the stations.
  constexpr auto kLook = std::chrono::milliseconds(50);
  unsigned requests = 0;
  bool stopping = false;
  while (line.Running()) {
    const unsigned asked = platform::StopRequests();
    // StopRequests is compared with the number already dealt with, so each rise is answered once;
    // two requests between two looks count as one. The first stops the line, and later ones only
    // report how many units are still running.
    if (asked > requests) {
      requests = asked;
      // Counted before Stop, so the note tells how many units were under way when the request was
      // seen.
      const std::size_t running = line.UnitsUnderWay();
      if (!stopping) {
        stopping = true;
        line.Stop();
        out.Note("stopping: no station starts another unit; " + std::to_string(running) +
                 (running == 1 ? " unit is" : " units are") + " finishing");
      } else {
        out.Note("the stations are finishing: " + std::to_string(running) +
                 (running == 1 ? " unit is" : " units are") + " still running");
      }
    }
    bool anyTakes = false;
    // A stopped station does not count as taking units, and one in CheckStation counts only if
    // --resume-after will bring it back. With one station stopped and the other calling for help,
    // the run goes on with --resume-after and is ended without it.
    for (std::size_t i = 0; i < line.Size(); ++i) {
      const station::StationState state = line.Snapshot(i).State;
      anyTakes |= state != station::StationState::Stopped &&
                  (state != station::StationState::CheckStation || resumes);
    }
    // Every station waits for someone to check it, and nobody will.
    if (!anyTakes && !stopping) {
      // Setting the flag keeps this from being reported again at each look while the last units
      // finish. A stop request that comes later gets the "finishing" note.
      stopping = true;
      line.Stop();
      out.Error("every station calls for help (CHECK STATION): the run ends");
    }
    std::this_thread::sleep_for(kLook);
  }
}

}  // namespace

// Options are checked first, then the stations, the record's location and the bench, so a wrong
// call ends before the record is opened. The line then runs on its own threads while this one
// supervises. Results are gathered after Wait, and the exit code is drawn from them.
int Station(Invocation& run) {
  std::size_t units = 0;
  double seconds = 0;
  if (run.Has("--units") && !PositiveCount(run.Option("--units"), units))
    return run.UsageError("--units takes a number of units from 1 on");
  if (run.Has("--duration") && !PositiveSeconds(run.Option("--duration"), seconds))
    return run.UsageError("--duration takes a number of seconds above 0");
  double resumeAfter = 0;
  if (run.Has("--resume-after") && !PositiveSeconds(run.Option("--resume-after"), resumeAfter))
    return run.UsageError("--resume-after takes a number of seconds above 0");
  const bool untilStopped = run.Has("--until-stopped");
  // Both parsers refuse 0, so 0 here means that the option was not given. A run needs at least one
  // way to end.
  if (units == 0 && seconds == 0 && !untilStopped)
    return run.UsageError(
        "the station command ends with --units=N, --duration=SECONDS, both, or "
        "--until-stopped");
  // An empty scenario is the real bench and passes. A simulation has to be one with line stations.
  if (!run.Bench.Scenario.empty() && run.Bench.LineStations == 0)
    return run.UsageError("the station command runs on the real bench or on --simulate=line:N");

  // A shift's end (Ctrl+C, a service manager's SIGTERM, a closed console)
  // stops the line as --duration does: no unit is cut short. Taken before
  // any thread starts, so that every thread leaves the requests to us.
  platform::CatchStopRequests(nullptr);
  std::vector<StationConfig> stations;
  QString error;
  if (!Stations(run, stations, error)) {
    run.Out->Error(error.toStdString());
    return kExitStore;
  }
  RecordLocation location;
  if (!RecordLocationOf(run, location, error)) return run.UsageError(error.toStdString());
  std::string why;
  std::unique_ptr<TLineBench> bench = TLineBench::Make(run.Bench, stations, why);
  if (!bench) return run.UsageError(why);

  TOutput& out = *run.Out;
  // A record that refuses (not a VESTRA record, a newer one) keeps the line
  // from starting; one that is away only pauses it. What a run before left
  // in the spool goes to the record first.
  const QString spool = SpoolFolder();
  {
    // This connection lives only in this block and is closed before the stations open theirs. A
    // failure to send the spool is noted but does not keep the line from starting.
    TRecord first(location);
    std::string reason;
    if (!first.Open(reason)) {
      if (!first.Away()) {
        out.Error("The production record " + first.Name() + " cannot be opened (" + reason + ")");
        return kExitRecord;
      }
      out.Note("the production record " + first.Name() + " is unreachable (" + reason +
               "): no unit starts until it answers");
    } else if (std::size_t sent = 0; !SendSpools(first, spool, sent, reason)) {
      out.Note("results from the spool not yet recorded: " + reason);
    } else if (sent > 0) {
      out.Note(std::to_string(sent) + (sent == 1 ? " result" : " results") +
               " kept in the spool while the record was away now recorded");
    }
  }

  // The bench supplies the parts, and the setup reader and the record maker are put in before the
  // line is built from them.
  station::LineParts parts = bench->Parts();
  // A setup changed while the line runs takes effect at the next unit.
  parts.Setup = station::StoreSetupReader();
  // A record per station, made on its thread: a connection serves one thread.
  parts.Record = [&location, &stations, spool](
                     std::size_t station, std::string& refused) -> std::unique_ptr<TCommandRecord> {
    return OpenStationRecord(location, spool, stations[station].Name, refused);
  };
  // The record maker holds location and stations by reference. Both are declared before the line
  // and so outlive it, as the bench does; moving them below it would leave the line with dangling
  // references.
  station::TLine line(stations, parts);
  bench->Attach(line);
  const bool json = out.Json();
  // The listener is added before the start so that the first events are not missed. Each event has
  // one kind, so at most one of these tests prints a line.
  line.AddListener([&out, json](const station::StationEvent& event) {
    if (event.What == station::StationEvent::Kind::Unit && event.Unit)
      out.Stream(UnitLine(*event.Unit, json));
    if (event.What == station::StationEvent::Kind::Alert)
      out.Stream(AlertLine(event.Station, json));
    if (event.What == station::StationEvent::Kind::Resumed)
      out.Stream(ResumedLine(event.Station.Name, json));
    if (event.What == station::StationEvent::Kind::Notice) out.Stream(NoticeLine(event, json));
    if (event.What == station::StationEvent::Kind::RecordAway)
      out.Stream(RecordAwayLine(event, json));
    if (event.What == station::StationEvent::Kind::RecordBack)
      out.Stream(RecordBackLine(event, json));
  });
  // The limits are set before the bench starts. StopAt wants a point on the line's own clock, not
  // a length of time: a duration of 1.5 s is NowUs plus 1500000. With --units and --duration both
  // given, both are set.
  if (resumeAfter > 0) line.SetResumeAfter(static_cast<std::uint64_t>(resumeAfter * 1e6));
  if (units != 0) line.SetUnitLimit(units);
  if (seconds != 0) line.StopAt(line.NowUs() + static_cast<std::uint64_t>(seconds * 1e6));
  bench->Start(line);
  // Supervise returns once the line no longer runs. Wait comes before the snapshots and units are
  // read below, so that the figures are final.
  Supervise(line, out, resumeAfter > 0);
  line.Wait();
  bench->StopOperator();

  int code = kExitDone;
  QJsonArray idle;
  bool recordAway = false;
  // The order of the tests matters: a station held up by its record may also have no units, and it
  // should be reported for the record. A station without units but with a message sets the exit
  // code; one that merely saw no unit gets a note and a place in the summary, and the code stays
  // as it is.
  for (std::size_t i = 0; i < line.Size(); ++i) {
    const station::StationSnapshot shown = line.Snapshot(i);
    if (!shown.RecordAway.empty()) {
      // The run ended while the station waited for its record.
      out.Error(shown.Name + ": the production record is unreachable (" + shown.RecordAway + ")");
      recordAway = true;
    } else if (shown.Units == 0 && !shown.Message.empty()) {
      out.Error(shown.Name + ": " + shown.Message);
      code = kExitNoDevice;
    } else if (shown.Units == 0) {
      // Unplugged, or a node that never shows a unit: worth a look.
      out.Note(shown.Name + ": saw no unit during the run");
      idle.append(QString::fromStdString(shown.Name));
    }
  }
  // For a unit whose recording failed, Message holds what the record said. The set keeps each text
  // once, so twenty units refused for the same reason give one error, under the name of the first
  // station that met it.
  std::set<std::string> recordTrouble;
  for (const UnitResult& unit : line.Units()) {
    if (unit.RecordFailed) {
      // Once for each thing the record said, not once for every unit.
      if (recordTrouble.insert(unit.Message).second)
        out.Error(unit.StationName + ": " + unit.Message);
      // A record failure replaces whatever code was set before. A failed unit sets its code only
      // while nothing worse is known, so a station without its device still shows in the exit code
      // when units failed elsewhere.
      code = kExitRecord;
    } else if (!unit.Passed && code == kExitDone) {
      code = kExitDeviceFailed;
    }
  }
  // Done last, so that a record still out of reach at the end decides the exit code over all the
  // other outcomes.
  if (recordAway) code = kExitRecord;
  {
    // Counts what is still in the spool now that the stations are done. This is a note only and
    // leaves the exit code alone.
    TRecord last(location);
    if (const std::size_t waiting = SpooledResults(last, spool); waiting > 0)
      out.Note(std::to_string(waiting) + (waiting == 1 ? " result waits" : " results wait") +
               " in the spool " + QDir::toNativeSeparators(spool).toStdString() +
               " for the record; the next run records them");
  }
  const station::LineCounters counters = line.Counters();
  // A yield of 0.98765 becomes 987.65, then 988, then 98.8 percent. Text and JSON use the same
  // rounded figures.
  const double yield = std::round(counters.FirstPassYield() * 1000) / 10;
  const double perHour = std::round(counters.UnitsPerHour);
  // The units were streamed as they came. In JSON the summary is set as fields of the closing
  // object, and otherwise it is streamed as one more line. The casts are needed because QJsonValue
  // has no constructor for unsigned numbers.
  if (json) {
    out.Set(QStringLiteral("record"), location.Display());
    out.Set(QStringLiteral("summary"),
            QJsonObject{{QStringLiteral("units"), static_cast<int>(counters.Units)},
                        {QStringLiteral("passed"), static_cast<int>(counters.Passed)},
                        {QStringLiteral("failed"), static_cast<int>(counters.Failed)},
                        {QStringLiteral("firstPassYield"), yield},
                        {QStringLiteral("unitsPerHour"), perHour},
                        {QStringLiteral("stationsWithoutUnits"), idle}});
  } else {
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "units %u, passed %u, failed %u, first-pass yield %.1f%%, %.0f units per hour",
                  counters.Units, counters.Passed, counters.Failed, yield, perHour);
    out.Stream(summary);
  }
  return code;
}

}  // namespace vestra::cli
