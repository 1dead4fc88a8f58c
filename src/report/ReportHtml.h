// The report as one self-contained HTML page: the figures in tables and the
// charts as inline SVG; no script, nothing fetched, nothing beside it. Reads
// on screen and prints on A4.
#pragma once

#include <QString>

#include "report/Report.h"

namespace vestra {

// record names where the figures came from, for the page's heading.
QString ReportHtml(const ReportFigures& figures, const ReportFilter& filter, const QString& record);

}  // namespace vestra
