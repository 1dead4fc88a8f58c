/*
 * Turns the command line into one run of a command and its exit status. Run parses the words and
 * options into an Invocation, checks them against the rows of kCommands and kOptions, and calls
 * the row's handler. The device commands share RunOnBench, which settles the record, builds the
 * bench, runs the device function and hands its result to the output. TOutput gathers log, fields
 * and errors along the way; in JSON they leave as one object when Finish is called, so each path
 * out of a run has to pass through Finish exactly once.
 */
#include "cli/Cli.h"

#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "VestraVersion.h"
#include "commands/DeviceCommands.h"
#include "commands/TestSequence.h"
#include "platform/Console.h"
#include "record/Record.h"
#include "setups/SetupConfiguration.h"
#include "setups/SetupStore.h"
#include "station/StationSettings.h"

namespace vestra::cli {

namespace {

// Declared ahead because the table takes their addresses, while their bodies need RunOnBench
// further down.
int Program(Invocation& run);
int RunDeviceCommand(Invocation& run);

// Every command; a new one is a row here and its handler. Read, Erase, Test
// and Test Modem are one handler over their device functions.
const CommandRow kCommands[] = {
    {"setups list", "", "list the saved setups", 0, 0, SetupsList},
    {"setups show", "NAME", "show one setup", 1, 1, SetupsShow},
    {"setups current", "[NAME]", "show the current setup, or make NAME current", 0, 1,
     SetupsCurrent},
    {"setups export", "FILE [NAME]", "write every setup, or one, to FILE", 1, 2, SetupsExport},
    {"setups import", "FILE", "add the setups of FILE to the store", 1, 1, SetupsImport},
    {"stations list", "", "list the saved stations", 0, 0, StationsList},
    {"stations show", "NAME", "show one saved station", 1, 1, StationsShow},
    {"stations export", "FILE", "write the saved stations to FILE (the --stations layout)", 1, 1,
     StationsExport},
    {"stations import", "FILE", "save the stations of FILE, checked as the Stations dialog does", 1,
     1, StationsImport},
    {"program", "", "program the device with the current setup, or --setup's", 0, 0, Program},
    {"read", "", "dump the device's EEPROM", 0, 0, RunDeviceCommand, ReadDevice},
    {"erase", "", "erase the device's EEPROM", 0, 0, RunDeviceCommand, EraseDevice},
    {"test", "", "test the device against the PC's serial ports", 0, 0, RunDeviceCommand, RunTest},
    {"test-modem", "", "test the device against its modem", 0, 0, RunDeviceCommand, RunTestModem},
    {"history", "", "list the production record's entries, newest first", 0, 0, History},
    {"station", "", "run a line of stations: each unit inserted is programmed and tested", 0, 0,
     Station},
    {"report", "", "the line's yields, retests, failures, stations and hours from the record", 0, 0,
     Report},
};

// Every option but the bench's; a new one is a row here.
const OptionRow kOptions[] = {
    {"--setup", "NAME", "program history station report",
     "program: the setup to program instead of the current one;\n"
     "                         station: for stations that name none;\n"
     "                         history, report: only this setup's entries"},
    {"--stations", "FILE", "station", "the stations (an INI file) instead of the saved ones"},
    {"--units", "N", "station", "end once N units have their verdict"},
    {"--duration", "SECONDS", "station", "start no unit after SECONDS; the running ones finish"},
    {"--until-stopped", nullptr, "station",
     "run until a stop request (SIGTERM, SIGINT, SIGHUP;\n"
     "                         on Windows Ctrl+C or a closed console): a service's run"},
    {"--resume-after", "SECONDS", "station",
     "a station that calls for help (CHECK STATION) takes\n"
     "                         units again after SECONDS; else it waits for the end"},
    {"--serial", "SERIAL", "history", "only the entries of this serial number"},
    {"--station", "NAME", "history report", "only the entries of this station"},
    {"--unit", "ID", "history", "only the entries of this unit: its steps in a station"},
    {"--from", "DATE", "history report", "only entries of this day (YYYY-MM-DD, local) or later"},
    {"--to", "DATE", "history report", "only entries of this day or earlier"},
    {"--verdict", "pass|fail|reserved", "history",
     "only passed, only failed, or only reserved serials\n"
     "                         whose Program has no result"},
    {"--limit", "N", "history", "at most N entries (default 100; 0: all)"},
    {"--csv", nullptr, "history report",
     "history: the entries as CSV, every column; report: the\n"
     "                         stations' table as CSV; on standard output"},
    {"--html", "FILE", "report",
     "also write the report to FILE as one HTML page with\n"
     "                         its charts, for a screen or A4 paper"},
    {"--record", "RECORD", "program read erase test test-modem history station report",
     "the production record: postgresql://user@host:port/db\n"
     "                         (the password from PGPASSWORD or a password file) or\n"
     "                         an SQLite file; else VESTRA_RECORD, else record.sqlite\n"
     "                         in the application data folder"},
    {"--replace", nullptr, "setups import stations import",
     "setups: let imported setups overwrite saved ones;\n"
     "                         stations: replace the saved stations"},
    {"--json", nullptr, nullptr, "one JSON object on standard output instead of text"},
    {"--store", "FILE", nullptr,
     "the setup store in the INI file FILE (also VESTRA_STORE),\n"
     "                         not the user's"},
    {"--verbose", nullptr, nullptr, "also Qt's own warnings, on standard error"},
    {"--help", nullptr, nullptr, "show this text"},
    {"--version", nullptr, nullptr, "show the version"},
};

// Declared ahead for Synopsis; the body stands with the other lookups of the tables.
bool OptionBelongsTo(const OptionRow& option, const CommandRow& command);

// Builds the usage from the two tables, so a new row shows up without a change here. A line reads,
// for example, "  setups import FILE [--replace]".
std::string Synopsis() {
  std::string text = "usage: vestra-cli [OPTIONS] COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const CommandRow& command : kCommands) {
    std::string line = std::string("  ") + command.Name;
    if (*command.Arguments) line += std::string(" ") + command.Arguments;
    for (const OptionRow& option : kOptions) {
      // An option without a command list goes with all of them; it would repeat on each line, so
      // the usage leaves it to the [OPTIONS] of its first line.
      if (!option.Commands || !OptionBelongsTo(option, command)) continue;
      line += std::string(" [") + option.Name +
              (option.Value ? std::string(" ") + option.Value : "") + "]";
    }
    text += line + "\n";
  }
  return text;
}

// Puts the usage, the command summaries and the option texts together. The settings are those of
// the parsed command line, since Run asks for the help only after its option loop.
std::string HelpText(const platform::BenchSettings& settings) {
  std::string text = Synopsis() + "\n";
  for (const CommandRow& command : kCommands) {
    std::string name = command.Name;
    // Pads the name with spaces so that the summaries line up; resize would also cut, so a command
    // name has to stay shorter than 24 characters.
    name.resize(24, ' ');
    text += "  " + name + command.Summary + "\n";
  }
  text += "\noptions:\n";
  for (const OptionRow& option : kOptions) {
    std::string name =
        std::string(option.Name) + (option.Value ? std::string("=") + option.Value : "");
    name.resize(23, ' ');
    text += "  " + name + option.Help + "\n";
  }
  text += BenchOptionsHelp(settings) +
          "\nexit status: 0 done and passed, 1 the device failed, 2 usage error, 3 the device\n"
          "or a port could not be opened or was lost, 4 the setup store or a setup file\n"
          "could not be read or written, 5 the production record could not be read or\n"
          "written (Program refused; another command ran but was not recorded), 6 standard\n"
          "output could not be written.\n";
  return text;
}

// Spaces are put around both the list and the name, so that only whole names match: "test" is not
// found in " test-modem ", nor "station" in " setups import stations import ", while "setups
// import" is found there as one piece.
bool OptionBelongsTo(const OptionRow& option, const CommandRow& command) {
  if (!option.Commands) return true;
  const std::string list = std::string(" ") + option.Commands + " ";
  // Command names of two words are matched whole, so split on the name.
  return std::string_view(option.Commands) == command.Name ||
         list.find(std::string(" ") + command.Name + " ") != std::string::npos;
}

// Wants the exact name, without "=VALUE"; no abbreviations. The pointer is into the static table,
// so it stays valid for the whole run.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& option : kOptions)
    if (name == option.Name) return &option;
  return nullptr;
}

// A line controller that sees 0 may rely on the unit's record.
int ExitFor(const CommandResult& result) {
  switch (result.Verdict()) {
    case CommandVerdict::Passed: return kExitDone;
    case CommandVerdict::DeviceFailed: return kExitDeviceFailed;
    case CommandVerdict::NoDevice: return kExitNoDevice;
    case CommandVerdict::RecordFailed: return kExitRecord;
  }
  // Reached only by a verdict outside the cases above: it ends as a failure, so that a value
  // nobody mapped can't come out as 0.
  return kExitDeviceFailed;
}

// Runs a device command or test on the chosen bench, recorded in the
// production record, and reports its result.
int RunOnBench(Invocation& run, const QString& setup,
               const std::function<CommandResult(TCommandSink&, const RecordContext&)>& command) {
  // The checks that need no device come first: a bad record location or a simulated line ends the
  // run as a usage error before a bench is made.
  RecordLocation location;
  QString recordError;
  if (!RecordLocationOf(run, location, recordError))
    return run.UsageError(recordError.toStdString());
  if (run.Bench.LineStations != 0)
    return run.UsageError("--simulate=line:N goes with the station command");
  // A stop request (Ctrl+C, SIGTERM, a closed console) lets the device
  // command finish: an EEPROM left half-written is a unit lost. Taken before
  // the bench starts any thread, so that every thread leaves it to us.
  platform::CatchStopRequests(
      "vestra-cli: finishing the device command first: it ends when the command is done");
  std::string error;
  std::unique_ptr<platform::TBackend> backend = MakeBench(run.Bench, error);
  if (!backend) return run.UsageError(error);
  // Declared after the backend and therefore destroyed before it, so the scope never refers to a
  // backend that is gone. Keep this order.
  platform::TScopedBackend scope(*backend);
  TRecord record(location);
  TOutput& out = *run.Out;
  // An empty placeholder: the lines gather in TOutput, and Finish puts them under this key only
  // when it finds the key here. Without this line a device command's JSON would have no log.
  out.Set(QStringLiteral("log"), QJsonArray());
  out.Set(QStringLiteral("record"), location.Display());
  // The context points at the local record, so the command must be done with it when it returns.
  const CommandResult result = command(out, {&record, setup.toStdString()});
  out.Set(QStringLiteral("serial"), TextOrNull(result.SerialNumber));
  QJsonArray groups;
  for (const GroupResult& group : result.Groups)
    groups.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(group.Label.c_str())},
                              {QStringLiteral("result"), group.Passed ? "PASS" : "FAIL"}});
  out.Set(QStringLiteral("groups"), groups);
  // Three outcomes: PASSED, FAILED, or null when the command ended without a verdict.
  out.Set(QStringLiteral("verdict"),
          result.Passed ? QJsonValue(*result.Passed ? "PASSED" : "FAILED") : QJsonValue());
  out.Set(QStringLiteral("status"), TextOrNull(result.Status));
  // A failure the command only logged ("Failed to initialise tester").
  out.NoteError(result.Error);
  // A Program the record refused left no record either.
  out.Set(QStringLiteral("recorded"), result.Recorded());
  return ExitFor(result);
}

// Settles the setup before RunOnBench makes the bench, so an unknown name ends as a usage error
// with the device untouched. An empty name, from a missing --setup, stands for the current setup.
int Program(Invocation& run) {
  const QString name = QString::fromLocal8Bit(run.Option("--setup"));
  TPlainSetup setup;
  if (!RestoreConfiguration(setup, setup, name)) {
    if (name.isEmpty()) return run.UsageError("there is no current setup: name one with --setup");
    return run.UsageError("unknown setup \"" + run.Option("--setup") + "\"");
  }
  // The name from the store's lookup, not the text of the option, goes into the JSON and the
  // record.
  const QString stored = name.isEmpty() ? CurrentSetupName() : FindSetupName(name);
  run.Out->Set(QStringLiteral("setup"), stored);
  const ScreenSetup screen = ScreenSetupOf(setup, setup);
  // The lambda holds the screen setup by reference; this works because RunOnBench calls it before
  // returning and keeps no copy.
  return RunOnBench(run, stored, [&screen](TCommandSink& sink, const RecordContext& context) {
    return ProgramDevice(screen, sink, context);
  });
}

// The commands that do not program run under the current setup, as the
// window's do under the setup on screen.
int RunDeviceCommand(Invocation& run) {
  // A row that uses this handler must fill in Device: a null pointer makes an empty std::function,
  // and calling that throws std::bad_function_call, which Run does not catch.
  return RunOnBench(run, CurrentSetupName(), run.Command->Device);
}

}  // namespace

// ---- Text ----

QString Printable(const QString& text) {
  // Works on UTF-16 units one by one. Line breaks and tabs get their short forms, other control
  // and format characters a hex code, and the rest is copied.
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    switch (code) {
      case u'\n': shown += QStringLiteral("\\n"); continue;
      case u'\r': shown += QStringLiteral("\\r"); continue;
      case u'\t': shown += QStringLiteral("\\t"); continue;
      default: break;
    }
    const QChar::Category category = c.category();
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      shown += code < 0x100 ? QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'))
                            : QStringLiteral("\\u{%1}").arg(code, 4, 16, QLatin1Char('0'));
    } else {
      shown += c;
    }
  }
  return shown;
}

// Empty text becomes JSON null, so a reader can tell "no serial number" from a text without
// testing for an empty string.
QJsonValue TextOrNull(const std::string& text) {
  return text.empty() ? QJsonValue() : QJsonValue(MessageText(text));
}

// ---- The record ----

bool RecordLocationOf(const Invocation& run, RecordLocation& location, QString& error) {
  // Rebuilds the option as a single --record=VALUE argument for the shared parser. Without the
  // option the list stays empty, and the parser picks the location by itself.
  QStringList arguments;
  if (run.Has("--record"))
    arguments << QStringLiteral("--record=") + QString::fromLocal8Bit(run.Option("--record"));
  std::string why;
  const bool found = RecordLocationFromArguments(arguments, location, why);
  error = QString::fromStdString(why);
  return found;
}

// ---- TOutput ----

TOutput::TOutput(bool json, bool progress, std::FILE* out, std::FILE* err)
    : FJson(json), FProgress(progress), FOut(out), FErr(err) {}

// Until this is called the name is empty, and Finish writes the command as null: that is the JSON
// of a run refused before its command was known.
void TOutput::SetCommand(const std::string& command) { FCommand = command; }

// Log bytes are read as Latin-1, one character per byte. In JSON the line is kept unescaped until
// Finish; as text it goes out now, through Line.
void TOutput::AppendLog(const std::string& line) {
  const QString text = QString::fromLatin1(line.c_str());
  if (FJson) {
    FLog.append(text);
    return;
  }
  Line(text);
}

// Goes to standard error in both modes, escaped there; the JSON array keeps the plain text, since
// JSON does its own escaping.
void TOutput::ShowError(const std::string& text) {
  const QString error = MessageText(text);
  FErrors.append(error);
  std::fputs(("Error: " + Printable(error) + u'\n').toUtf8().constData(), FErr);
}

void TOutput::ShowStatus(const std::string& text) {
  if (FProgress) std::fprintf(FErr, "Status: %s\n", text.c_str());
}

void TOutput::StepStarted(const std::string& step) {
  if (FProgress) std::fprintf(FErr, "vestra-cli: %s: %s\n", FCommand.c_str(), step.c_str());
}

void TOutput::GroupEnded(const GroupResult& group) {
  if (FProgress)
    std::fprintf(FErr, "vestra-cli: %s: %s %s\n", FCommand.c_str(), group.Label.c_str(),
                 group.Passed ? "PASS" : "FAIL");
}

// Compares the converted text with what is there already, so an error the command has shown and
// then returned in its result is listed once.
void TOutput::NoteError(const std::string& text) {
  const QString error = MessageText(text);
  if (!error.isEmpty() && !FErrors.contains(error)) FErrors.append(error);
}

// Silent in JSON, where such a line would stand in front of the object and spoil it for a parser.
void TOutput::Line(const QString& text) {
  if (FJson) return;
  Write(Printable(text).toUtf8().append('\n'));
}

// Goes past Write and leaves FWriteError alone, which other threads could be touching. A failure
// here is not lost: it stays in the stream's error flag, which Finish reads.
void TOutput::Stream(const QByteArray& line) {
  // One call, so that lines from several threads never mix.
  std::fputs((line + '\n').constData(), FOut);
  std::fflush(FOut);
}

// Setting a key again replaces its value, so a handler may set a default first and the outcome
// later.
void TOutput::Set(const QString& key, const QJsonValue& value) { FObject.insert(key, value); }

void TOutput::Error(const std::string& text) {
  const QString error = MessageText(text);
  FErrors.append(error);
  std::fputs(("vestra-cli: " + Printable(error) + u'\n').toUtf8().constData(), FErr);
}

// Unlike Error, adds nothing to the JSON errors, so a run that went well keeps an empty list.
void TOutput::Note(const std::string& text) {
  std::fputs(("vestra-cli: " + Printable(MessageText(text)) + u'\n').toUtf8().constData(), FErr);
  std::fflush(FErr);
}

// After the first failure nothing more is written, so the output ends at the break instead of
// going on with a gap. errno is cleared first so that an older error is not taken for the reason.
void TOutput::Write(const QByteArray& bytes) {
  if (!FWriteError.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), FOut) !=
      static_cast<std::size_t>(bytes.size()))
    WriteFailed(errno != 0 ? std::strerror(errno) : "a write failed");
}

// Keeps the first reason; later failures are mostly its consequences. Code that writes to the FILE
// itself reports through here.
void TOutput::WriteFailed(const std::string& reason) {
  if (FWriteError.empty()) FWriteError = reason;
}

// Builds the object, flushes, and only then settles the status. The object is made before the
// flush, so its exitCode is the code passed in; a failed write shows only in the return value and
// on standard error.
int TOutput::Finish(int code) {
  if (FJson) {
    QJsonObject object = FObject;
    object.insert(QStringLiteral("command"),
                  FCommand.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(FCommand)));
    // Only the device commands have a log.
    if (object.contains(QStringLiteral("log"))) object.insert(QStringLiteral("log"), FLog);
    object.insert(QStringLiteral("errors"), FErrors);
    object.insert(QStringLiteral("exitCode"), code);
    Write(QJsonDocument(object).toJson(QJsonDocument::Compact).append('\n'));
  }
  // What the C library still holds goes out now: a full disk shows here.
  errno = 0;
  // ferror also catches an earlier failed write, such as one in Stream, even when this flush
  // succeeds. errno may then still be 0, and the general reason is given.
  if ((std::fflush(FOut) != 0 || std::ferror(FOut) != 0))
    WriteFailed(errno != 0 ? std::strerror(errno) : "a write failed");
  if (FWriteError.empty()) return code;
  std::fputs(
      ("vestra-cli: standard output could not be written (" + MessageText(FWriteError) + ")\n")
          .toUtf8()
          .constData(),
      FErr);
  // A failure the run had already stays what it is.
  return code == kExitDone ? kExitOutput : code;
}

// ---- Invocation ----

std::string Invocation::Option(const std::string& option) const {
  // Empty both for an option not given and for a flag that was given; use Has to tell them apart.
  const auto found = Options.find(option);
  return found == Options.end() ? std::string() : found->second;
}

// Needs Out to be set, which Run does before it parses. It only reports and returns the status:
// the caller has to return it in turn.
int Invocation::UsageError(const std::string& message) const {
  Out->Error(message);
  Out->Usage(Synopsis());
  return kExitUsage;
}

// ---- Run ----

namespace {

// Qt's own warnings ("QSqlQuery::exec: database not open") are for someone
// looking into a fault, not for a run that went well: with --verbose only.
bool gQtMessages = false;

// Qt calls this as a plain function without a run, hence the global flag and stderr instead of the
// run's own stream. Fatal messages are shown regardless, because Qt ends the process after them.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (!gQtMessages && type != QtFatalMsg) return;
  std::fputs(("vestra-cli: Qt: " + Printable(text) + u'\n').toUtf8().constData(), stderr);
}

}  // namespace

int Run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Reset on each call, so that a second Run in one process does not inherit --verbose.
  gQtMessages = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--verbose") gQtMessages = true;
  qInstallMessageHandler(QtMessage);
  // Looked up before the real parsing because the output is built with it: an error in the very
  // first option must already come out as JSON.
  bool json = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--json") json = true;
  TOutput output(json, platform::StandardErrorIsTerminal(), out, err);
  Invocation run;
  run.Out = &output;
  // The defaults come first; the bench options in the loop below then change them.
  run.Bench = DefaultBenchChoice(argc, argv);

  std::vector<std::string> words;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Words and options may come in any order, so "--json test" and "test --json" are the same
    // run. After a lone "--" everything is a word, which allows a file name that starts with two
    // dashes.
    if (optionsEnd || !argument.starts_with("--")) {
      words.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    std::string error;
    // Bench options are tried first and see this one argument only, so a value of theirs has to be
    // in the same argument. What they do not know falls through to kOptions.
    const BenchOption bench = TakeBenchOption(argv[i], run.Bench, error);
    if (bench == BenchOption::Taken) continue;
    if (bench == BenchOption::BadValue) return output.Finish(run.UsageError(error));
    // "--limit=5" splits at 7 into "--limit" and "5". Without "=" find gives npos, and substr then
    // takes the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionRow* option = FindOption(name);
    if (!option) return output.Finish(run.UsageError("unknown option " + name));
    std::string value;
    if (option->Value) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The value is the next argument; moving i on keeps the loop from reading it again as a
        // word.
        value = argv[++i];
      }
      // Catches a value missing at the end of the line as well as an empty one, as in "--limit=".
      if (value.empty()) return output.Finish(run.UsageError("option " + name + " needs a value"));
    } else if (equals != std::string::npos) {
      return output.Finish(run.UsageError("option " + name + " takes no value"));
    }
    // An option given twice keeps its last value.
    run.Options[name] = value;
  }
  // Stands before the check for a command, so both work alone; with both given, the help wins. An
  // option refused in the loop has ended the run before this.
  if (run.Has("--help") || run.Has("--version")) {
    // Text, with --json too.
    TOutput text(false, false, out, err);
    text.Write(run.Has("--help") ? QByteArray::fromStdString(HelpText(run.Bench.Settings))
                                 : QByteArrayLiteral("vestra-cli " VESTRA_VERSION "\n"));
    return text.Finish(kExitDone);
  }
  if (words.empty()) return output.Finish(run.UsageError("no command given"));

  // The command is the longest row name that the first words spell.
  for (const CommandRow& command : kCommands) {
    const std::string_view name = command.Name;
    const bool twoWords = name.find(' ') != std::string_view::npos;
    // "setups show A" matches the two-word row and leaves "A" as its argument; a one-word row
    // looks at the first word only.
    if (twoWords ? (words.size() >= 2 && words[0] + " " + words[1] == name) : words[0] == name) {
      run.Command = &command;
      run.Arguments.assign(words.begin() + (twoWords ? 2 : 1), words.end());
      break;
    }
  }
  if (!run.Command) {
    // For the two groups the message names both words, since "setups" alone would not show which
    // part was wrong.
    const std::string given = (words[0] == "setups" || words[0] == "stations") && words.size() >= 2
                                  ? words[0] + " " + words[1]
                                  : words[0];
    return output.Finish(run.UsageError("unknown command \"" + given + "\""));
  }
  output.SetCommand(run.Command->Name);
  // Can only be checked now, because options may stand before the command. FindOption is never
  // null here: the loop stored only names it had found in the table.
  for (const auto& [name, value] : run.Options) {
    if (!OptionBelongsTo(*FindOption(name), *run.Command))
      return output.Finish(
          run.UsageError("option " + name + " does not go with " + run.Command->Name));
  }
  // Too many arguments are refused as well as too few, so a stray word can't be dropped silently:
  // "setups show A B" ends here.
  const int count = static_cast<int>(run.Arguments.size());
  if (count < run.Command->MinArguments || count > run.Command->MaxArguments)
    return output.Finish(
        run.UsageError(std::string(count < run.Command->MinArguments ? "too few" : "too many") +
                       " arguments for " + run.Command->Name));
  // --store wins over the environment variable, and an empty variable counts as not set.
  std::string store = run.Option("--store");
  if (store.empty()) {
    if (const char* variable = std::getenv("VESTRA_STORE")) store = variable;
  }
  // Both redirections must come before the handler runs, since that is where the setups and
  // stations are read.
  if (!store.empty()) TSetupStore::RedirectTo(QString::fromLocal8Bit(store.c_str()));
  // The saved stations in an INI file instead of the user's settings, as the
  // setup store above; --stations still wins for the run.
  if (const char* stations = std::getenv("VESTRA_STATIONS"); stations && *stations)
    station::RedirectStationSettings(QString::fromLocal8Bit(stations));

  try {
    // Finish is called only once the handler has returned. When the handler throws, the catch
    // below makes the one call instead, so the JSON object still goes out once. Exceptions of
    // other types leave Run.
    return output.Finish(run.Command->Run(run));
  } catch (const EStoreError& error) {
    output.Error(error.what());
    return output.Finish(kExitStore);
  }
}

}  // namespace vestra::cli
