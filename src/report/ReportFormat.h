// The report's figures as vestra-cli shows them: text for a person, one JSON
// object, and the stations' table as CSV.
#pragma once

#include <QJsonObject>
#include <QString>

#include "report/Report.h"

namespace vestra {

// A percentage ("67.5%") and seconds ("4.0 s") as every form of the report writes them.
QString PercentText(double value);
QString SecondsText(double value);

// Lines of text, each ended by a line feed.
QString ReportText(const ReportFigures& figures);
// Percentages as numbers (67.5 for 67.5 %), seconds as numbers.
QJsonObject ReportJson(const ReportFigures& figures);
// A header line, then a line per station, each ended by CR LF.
QString StationsCsv(const ReportFigures& figures);

}  // namespace vestra
