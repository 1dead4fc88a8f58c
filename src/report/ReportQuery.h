// The report computed on a thread of its own, with a record of its own made,
// used and closed there (a Qt SQL connection belongs to the thread that made
// it), so that a window that asks for it never waits on a large record. The
// asking thread and the query's meet only under a std::mutex, never through
// Qt's cross-thread events, so ThreadSanitizer sees every hand-over.
#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "record/RecordLocation.h"
#include "report/Report.h"

namespace vestra {

struct ReportAnswer {
  bool Read = false;
  QString Why;  // when not read
  ReportFigures Figures;
  QStringList Stations, Setups;  // that the record names, for filters to offer
};

class TReportQuery {
 public:
  explicit TReportQuery(const RecordLocation& location);
  // Waits for a report under way.
  ~TReportQuery();
  TReportQuery(const TReportQuery&) = delete;
  TReportQuery& operator=(const TReportQuery&) = delete;

  // One question at a time: a new one replaces one not yet taken up.
  void Ask(const ReportFilter& filter);
  // The answer to the last question taken up, once; none before it is ready.
  std::optional<ReportAnswer> Take();

 private:
  void Serve(const RecordLocation& location);

  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  std::optional<ReportFilter> FAsked;
  std::optional<ReportAnswer> FAnswer;
  std::thread FThread;  // last: it starts once the rest is made
};

}  // namespace vestra
