// A small line's record built by hand, which the report's tests and the
// Report window's read back figure by figure. Four units on two stations, two
// hours and two setups:
//   A  S1  X  10:00  passes first time
//   B  S1  X  10:00  fails CD, passes its retest on S2 at 11:10
//   C  S2  Y  10:30  fails CD, and again on its retest at 11:20
//   D  S2  Y  11:00  fails Program
// and E (S1, X) the next day, and a single bench's command, which no
// station ran.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTime>
#include <chrono>
#include <string>
#include <vector>

#include "record/Record.h"

namespace vestra::test::report_record {

inline const QDate kDay(2026, 3, 4);

struct Step {
  CommandKind Command;
  QTime Start;
  int DurationMs;
  bool Passed;
  std::string Groups;  // "CTS Test=PASS;CD Test=FAIL"
  std::string Message;
};

struct Run {
  std::string UnitId, Station, Setup, SerialNumber, SerialNumberBefore;
  std::vector<Step> Steps;
  QDate Day = kDay;
};

inline std::vector<GroupResult> Groups(const std::string& text) {
  std::vector<GroupResult> groups;
  const QStringList parts = QString::fromStdString(text).split(u';', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    GroupResult group;
    group.Label = part.section(u'=', 0, 0).toStdString();
    group.Passed = part.section(u'=', 1) == QLatin1String("PASS");
    groups.push_back(group);
  }
  return groups;
}

inline const std::string kCdFails = "CTS Test=PASS;DSR Test=PASS;CD Test=FAIL";
inline const std::string kAllPass = "CTS Test=PASS;DSR Test=PASS;CD Test=PASS";

inline const std::vector<Run>& Runs() {
  using C = CommandKind;
  static const std::vector<Run> runs = {
      {"a1",
       "S1",
       "X",
       "A1",
       "",
       {{C::Program, {10, 0, 0}, 2000, true, "", ""},
        {C::Test, {10, 0, 2}, 3000, true, kAllPass, "DEVICE PASSED"}}},
      {"b1",
       "S1",
       "X",
       "B1",
       "",
       {{C::Program, {10, 0, 20}, 2000, true, "", ""},
        {C::Test, {10, 0, 22}, 4000, false, kCdFails, "DEVICE FAILED"}}},
      {"c1",
       "S2",
       "Y",
       "C1",
       "",
       {{C::Program, {10, 30, 0}, 2000, true, "", ""},
        {C::Test, {10, 30, 2}, 5000, false, kCdFails, "DEVICE FAILED"}}},
      {"d1",
       "S2",
       "Y",
       "D1",
       "",
       {{C::Program, {11, 0, 0}, 1000, false, "", "Failed to write device"}}},
      {"b2",
       "S2",
       "X",
       "B2",
       "B1",
       {{C::Program, {11, 10, 0}, 2000, true, "", ""},
        {C::Test, {11, 10, 2}, 3000, true, kAllPass, "DEVICE PASSED"}}},
      {"c2",
       "S2",
       "Y",
       "C2",
       "C1",
       {{C::Program, {11, 20, 0}, 2000, true, "", ""},
        {C::Test, {11, 20, 2}, 4000, false, kCdFails, "DEVICE FAILED"}}},
      {"e1",
       "S1",
       "X",
       "E1",
       "",
       {{C::Program, {9, 0, 0}, 2000, true, "", ""},
        {C::Test, {9, 0, 2}, 3000, true, kAllPass, "DEVICE PASSED"}},
       kDay.addDays(1)},
      // The single bench: no station, no unit.
      {"",
       "",
       "X",
       "Z1",
       "",
       {{C::Program, {10, 45, 0}, 1000, false, "", "Failed to write device"}}},
  };
  return runs;
}

inline void Fill(TRecord& record) {
  for (const Run& run : Runs()) {
    for (const Step& step : run.Steps) {
      RecordEntry entry;
      entry.Command = step.Command;
      entry.Setup = run.Setup;
      entry.Station = run.Station;
      entry.UnitId = run.UnitId;
      entry.Started = std::chrono::system_clock::time_point(
          std::chrono::milliseconds(QDateTime(run.Day, step.Start).toMSecsSinceEpoch()));
      entry.DurationMs = step.DurationMs;
      entry.SerialNumber = run.SerialNumber;
      if (step.Command == CommandKind::Program) entry.SerialNumberBefore = run.SerialNumberBefore;
      entry.Groups = Groups(step.Groups);
      entry.Passed = step.Passed;
      entry.Message = step.Message;
      std::string reason;
      ASSERT_TRUE(record.Add(entry, reason)) << reason;
    }
  }
}

inline RecordLocation SqliteAt(const QString& path) {
  RecordLocation location;
  location.Path = path;
  return location;
}

// A file in dir that is no SQLite database: a record that cannot be read.
inline RecordLocation NotARecord(const QString& dir) {
  const QString path = dir + QStringLiteral("/not-a-record.sqlite");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  return SqliteAt(path);
}

// One more run after the day's others: unit F, a passing test at 12:00 on
// the station given, with setup X.
inline RecordEntry LaterRun(const std::string& station) {
  RecordEntry entry;
  entry.Command = CommandKind::Test;
  entry.Setup = "X";
  entry.Station = station;
  entry.UnitId = "f1";
  entry.Started = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(QDateTime(kDay, QTime(12, 0)).toMSecsSinceEpoch()));
  entry.DurationMs = 3000;
  entry.SerialNumber = "F1";
  entry.Passed = true;
  return entry;
}

}  // namespace vestra::test::report_record
