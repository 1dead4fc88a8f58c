// vestra-cli: the bench commands of the window from a shell or a line
// controller, on the same code as the window. Commands and options are rows of
// two tables (Cli.cpp); a command is one handler over an Invocation.
#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "commands/CommandRecord.h"
#include "commands/CommandResult.h"
#include "commands/CommandSink.h"
#include "record/RecordLocation.h"

namespace vestra::cli {

// The exit status of every run, as docs/cli.md documents it.
enum ExitCode {
  kExitDone = 0,          // done, and every test passed
  kExitDeviceFailed = 1,  // a FAIL verdict, a verify failure, an image that does not fit
  kExitUsage = 2,         // unknown command or option, bad value, unknown setup: nothing done
  kExitNoDevice = 3,      // the device or a port could not be opened, or was lost
  kExitStore = 4,         // the setup store, or a setup file, could not be read or written
  kExitRecord = 5,        // the production record could not be read or written
  kExitOutput = 6,        // standard output could not be written (a full disk, ...)
};

// Text for a terminal or a text file: every control character (a line
// break, an escape sequence's start, a bidirectional override) shown escaped
// (\n, \t, \r, \xHH, \u{HHHH}), nothing cut, so that one field stays on its
// line and nothing reaches the terminal as a command.
QString Printable(const QString& text);
// A device's or the record's bytes as text: UTF-8 where they are, else
// Latin-1 (the device's 8-bit texts).
QJsonValue TextOrNull(const std::string& text);

// Where a run reports. As text: the log lines on standard output exactly as
// the window's log shows them, messages on standard error. As JSON: one object
// on standard output at the end. Progress goes to standard error when that is
// a terminal. Both streams carry UTF-8. Every write to standard output is
// checked, and the final flush: output that did not arrive is a failure.
class TOutput : public TCommandSink {
 public:
  TOutput(bool json, bool progress, std::FILE* out, std::FILE* err);

  void SetCommand(const std::string& command);

  // TCommandSink: what the device commands and tests report.
  void AppendLog(const std::string& line) override;
  void ShowError(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void Repaint() override {}
  void StepStarted(const std::string& step) override;
  void GroupEnded(const GroupResult& group) override;

  bool Json() const { return FJson; }
  // A line of a setups command's text output; nothing in JSON.
  void Line(const QString& text);
  // One line on standard output at once, as text and in JSON alike: safe
  // from several threads, and flushed, so a line controller sees each unit
  // as it ends.
  void Stream(const QByteArray& line);
  // A field of the JSON object; nothing as text.
  void Set(const QString& key, const QJsonValue& value);
  // A failure of vestra-cli itself: "vestra-cli: text" on standard error, and
  // in the JSON object's errors.
  void Error(const std::string& text);
  // "vestra-cli: text" on standard error, at once: news of the run that is
  // no failure (a stop request taken).
  void Note(const std::string& text);
  // The usage, on standard error.
  void Usage(const std::string& text) { std::fputs(text.c_str(), FErr); }
  // An error for the JSON object that has been reported otherwise already.
  void NoteError(const std::string& text);
  // Bytes for standard output as they are (the CSV, the help text).
  void Write(const QByteArray& bytes);
  // A write to standard output that failed elsewhere, with the reason.
  void WriteFailed(const std::string& reason);
  // Standard output, for a writer of its own.
  std::FILE* Stream() const { return FOut; }
  // Ends the run: the JSON object goes out, then standard output is flushed.
  // Returns code, or kExitOutput for a run that succeeded but whose output
  // did not arrive (said on standard error).
  int Finish(int code);

 private:
  bool FJson;
  bool FProgress;
  std::FILE* FOut;
  std::FILE* FErr;
  std::string FCommand;
  QJsonObject FObject;
  QJsonArray FLog;
  QJsonArray FErrors;
  std::string FWriteError;  // why standard output failed; empty while it works
};

struct CommandRow;

// One run: the command, its arguments and options, the bench, the output.
struct Invocation {
  const CommandRow* Command = nullptr;
  std::vector<std::string> Arguments;          // after the command's own words
  std::map<std::string, std::string> Options;  // command options given, by name
  BenchChoice Bench;
  TOutput* Out = nullptr;

  bool Has(const std::string& option) const { return Options.count(option) != 0; }
  std::string Option(const std::string& option) const;
  // A usage error: the message and the usage on standard error.
  int UsageError(const std::string& message) const;
};

// A device command or test as the window runs it, recorded in the context.
using DeviceFunction = CommandResult (*)(TCommandSink& sink, const RecordContext& context);

struct CommandRow {
  const char* Name;       // one or two words: "test", "setups list"
  const char* Arguments;  // as the usage shows them
  const char* Summary;
  int MinArguments;
  int MaxArguments;
  int (*Run)(Invocation& run);
  DeviceFunction Device = nullptr;  // what Run runs on the bench, for the device commands
};

struct OptionRow {
  const char* Name;      // "--setup"
  const char* Value;     // the value's name in the usage; nullptr for a flag
  const char* Commands;  // the commands it belongs to, space-separated; nullptr: every one
  const char* Help;
};

// The setups commands (SetupCommands.cpp).
int SetupsList(Invocation& run);
int SetupsShow(Invocation& run);
int SetupsCurrent(Invocation& run);
int SetupsExport(Invocation& run);
int SetupsImport(Invocation& run);

// The stations commands (StationsCommands.cpp).
int StationsList(Invocation& run);
int StationsShow(Invocation& run);
int StationsExport(Invocation& run);
int StationsImport(Invocation& run);

// The production record: where --record, VESTRA_RECORD or the default puts
// it, and the history command (HistoryCommand.cpp).
bool RecordLocationOf(const Invocation& run, RecordLocation& location, QString& error);
int History(Invocation& run);
int Report(Invocation& run);
// The date of a --from or --to option, when given; false with error for one
// that is no YYYY-MM-DD.
bool ReadDate(const Invocation& run, const char* option, QDate& date, std::string& error);

// A line of stations until its units or its time are done (StationCommand.cpp).
int Station(Invocation& run);

// Runs vestra-cli with its arguments; returns the exit status.
int Run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace vestra::cli
