/*
 * Answers report questions on a worker thread. Ask leaves a filter and wakes the thread, Serve
 * computes the answer with its own record, and Take collects it; the mutex guards the shared
 * filter, answer and stop flag.
 */
#include "report/ReportQuery.h"

#include <utility>

#include "record/Record.h"

namespace vestra {

namespace {

ReportAnswer Answer(TRecord& record, const ReportFilter& filter) {
  ReportAnswer answer;
  std::string reason;
  // The chain stops at the first step that fails, and reason then goes into Why. A record already
  // open is reused.
  answer.Read = (record.IsOpen() || record.Open(reason)) &&
                ComputeReport(record, filter, answer.Figures, reason) &&
                record.Stations(answer.Stations, reason) && record.Setups(answer.Setups, reason);
  if (!answer.Read)
    answer.Why = QStringLiteral("The production record %1 cannot be read (%2)")
                     .arg(QString::fromStdString(record.Name()), QString::fromStdString(reason));
  return answer;
}

}  // namespace

TReportQuery::TReportQuery(const RecordLocation& location)
    : FThread([this, location] { Serve(location); }) {}

TReportQuery::~TReportQuery() {
  {
    const std::lock_guard lock(FMutex);
    FStop = true;
  }
  FWake.notify_one();
  FThread.join();
}

void TReportQuery::Ask(const ReportFilter& filter) {
  {
    const std::lock_guard lock(FMutex);
    FAsked = filter;
  }
  FWake.notify_one();
}

std::optional<ReportAnswer> TReportQuery::Take() {
  const std::lock_guard lock(FMutex);
  return std::exchange(FAnswer, std::nullopt);
}

void TReportQuery::Serve(const RecordLocation& location) {
  TRecord record(location);
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || FAsked; });
    if (FStop) return;
    // Emptying FAsked marks the question as taken up, so a newer one can arrive while the lock is
    // released for the computation.
    const ReportFilter filter = *std::exchange(FAsked, std::nullopt);
    lock.unlock();
    ReportAnswer answer = Answer(record, filter);
    lock.lock();
    FAnswer = std::move(answer);
  }
}

}  // namespace vestra
