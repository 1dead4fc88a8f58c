// The supervisor's report over the production record: units, yields, retests,
// the failures ranked, each station, hour and setup. Computed in the database
// (SQLite and PostgreSQL alike) from the station rows of a period; only the
// grouped figures come back.
//
// A run is one insertion of a unit into a station (one unit id: its Program
// and its tests). A retest's Program finds on the unit the serial an earlier
// run gave it (serial_before): the runs so linked are one physical unit.
#pragma once

#include <QDate>
#include <QString>
#include <string>
#include <vector>

namespace vestra {

class TRecord;

struct ReportFilter {
  QDate From;  // local dates, inclusive; invalid: open
  QDate To;
  QString Station;  // exact, when not empty
  QString Setup;    // exact, when not empty
};

// Nearest-rank percentiles of a set of durations, in seconds.
struct Spread {
  int Count = 0;
  double Median = 0;
  double P90 = 0;
};

struct FailureFigures {
  QString Step;   // "Program", "Test", "Test Modem"
  QString Group;  // the first failing test group, else the step's message
  int Count = 0;
  double Share = 0;       // of all failed runs, in percent
  double Cumulative = 0;  // this and every failure ranked above it, in percent
};

struct StationFigures {
  QString Station;
  int Units = 0;        // runs at the station, retests included
  int FirstRuns = 0;    // of them, units' first runs
  int FirstPassed = 0;  // first runs that passed
  int Failures = 0;     // runs that failed
  Spread UnitSeconds;   // a run's first step's start to its verdict
  Spread WaitSeconds;   // a verdict to the next run's first step
  double FirstPassYield() const;
};

struct HourFigures {
  QString Hour;  // local, "YYYY-MM-DD HH:00", of a unit's first run
  int Units = 0;
  int Passed = 0;  // units whose last run passed
  int FirstPassed = 0;
  double FirstPassYield() const;
};

struct SetupFigures {
  QString Setup;
  int Units = 0;
  int FirstPassed = 0;
  int FinalPassed = 0;
  double FirstPassYield() const;
  double FinalYield() const;
};

// Runs whose time (first step's start to verdict) fell in [From, To) seconds.
struct TimeBucket {
  double From = 0;
  double To = 0;
  int Count = 0;
};

struct ReportFigures {
  int Units = 0;        // physical units: chains of runs
  int Runs = 0;         // insertions
  int FirstPassed = 0;  // units whose first run passed
  int FinalPassed = 0;  // units whose last run passed
  int FailedRuns = 0;
  std::vector<FailureFigures> Failures;  // most frequent first
  std::vector<StationFigures> Stations;  // by name
  std::vector<HourFigures> Hours;        // in time order
  std::vector<SetupFigures> Setups;      // by name
  std::vector<TimeBucket> UnitTimes;     // equal widths, from the shortest run to the longest

  // In percent; 0 without units or runs.
  double FirstPassYield() const;
  double FinalYield() const;
  // The share of runs that were retests.
  double RetestRate() const;
};

// The label a failing step's groups give it: the first group that failed in
// "CTS Test=PASS;CD Test=FAIL", else the message.
QString FailureLabel(const QString& groups, const QString& message);

// The figures of the filter's period from the record; false with reason
// when the record cannot be read.
bool ComputeReport(TRecord& record, const ReportFilter& filter, ReportFigures& figures,
                   std::string& reason);

}  // namespace vestra
