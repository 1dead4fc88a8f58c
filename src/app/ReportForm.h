// The Line Report window: the supervisor's report over the production record
// for a period, a station and a setup, with the HTML file's figures and
// charts. The query runs on a thread of the window's own, with a connection
// of its own, so that a large record never freezes the window; while the
// line runs, the window runs it again every few seconds. It looks for the
// query's answer on a timer (see TReportQuery).
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "record/RecordLocation.h"
#include "report/Report.h"
#include "report/ReportQuery.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace vestra {

class TChartView;

class TReportForm : public QWidget {
  Q_OBJECT

 public:
  // record: the production record; none: the window says there is none.
  // lineRunning: whether the line it stands beside runs now, asked at each
  // tick of the refresh; null: never.
  TReportForm(std::optional<RecordLocation> record, std::function<bool()> lineRunning,
              QWidget* parent = nullptr);
  ~TReportForm() override;

  static constexpr int kRefreshMs = 5000;
  void SetRefreshInterval(int ms);

  // The figures last shown; their filter.
  const ReportFigures& Figures() const { return FFigures; }
  ReportFilter Filter() const;

 public slots:
  // Runs the report for what the period and filters say now.
  void RefreshBtnClick();

 signals:
  // A report's figures, or why there are none, are on screen.
  void Shown();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void Tick();
  void TakeAnswer();
  void ShowResult(const ReportAnswer& result);
  void ShowFigures();
  // Keeps the selection where it is still offered.
  static void Offer(QComboBox* combo, const QStringList& names);

  std::optional<RecordLocation> FRecord;
  std::function<bool()> FLineRunning;
  std::unique_ptr<TReportQuery> FQuery;  // none without a record
  QTimer* FTimer = nullptr;
  QTimer* FAnswer = nullptr;  // looks for the query's answer while it runs
  bool FBusy = false;         // a query runs
  bool FPending = false;      // another was asked for meanwhile
  ReportFigures FFigures;

 public:
  QDateEdit* FromDate = nullptr;
  QDateEdit* ToDate = nullptr;
  QComboBox* StationCombo = nullptr;  // "(all)" first, then the record's stations
  QComboBox* SetupCombo = nullptr;
  QPushButton* RefreshBtn = nullptr;
  QLabel* StatusLabel = nullptr;  // when, or why not
  QLabel* TotalsLabel = nullptr;
  QTableWidget* FailuresGrid = nullptr;
  QTableWidget* StationsGrid = nullptr;
  QTableWidget* HoursGrid = nullptr;
  QTableWidget* SetupsGrid = nullptr;
  // The failures' Pareto, the hours, the run times, the stations.
  std::array<TChartView*, 4> Charts{};
};

}  // namespace vestra
