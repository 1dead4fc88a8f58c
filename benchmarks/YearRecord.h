// The record benchmark's generated year of a busy line, which the report's
// benchmark measures too.
#pragma once

#include <QtGlobal>
#include <string>

#include "record/RecordLocation.h"

namespace vestra::benchmark {

// Fills an empty record with `total` generated rows (see RecordBenchmark.cpp)
// and their serial reservations; false with reason when it cannot.
bool GenerateYear(const RecordLocation& location, qint64 total, double failPercent,
                  std::string& reason);

}  // namespace vestra::benchmark
