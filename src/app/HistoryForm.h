// The History window: the production record's rows, newest first, filtered by
// serial, setup, station, unit, local dates and verdict; the two images of a
// Program side by side; export of the filtered rows to CSV; today's counts of
// this bench; and Restore of a recorded "image before", which the main window
// runs.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "commands/CommandRecord.h"
#include "record/Record.h"
#include "ui/ConfirmForm.h"
#include "ui/ModalDialog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vestra {

class THistoryForm : public TModalDialog {
  Q_OBJECT

 public:
  // Writes an image back to the device; the form itself holds no device logic.
  using TRestoreHandler = std::function<void(const EepromImage& image, const RecordedUnit& unit)>;
  // Names the file an export goes to; an empty name cancels the export.
  using TFileChooser = std::function<QString(QWidget* parent)>;

  // Without a record the window says so and shows nothing. Without a chooser
  // the operator picks the export's file in a file dialog.
  THistoryForm(TRecord* record, TRestoreHandler restore, TFileChooser chooseExportFile = {});
  ~THistoryForm() override;

  // Restore is a device command: the main window allows it in program mode only.
  bool RestoreAllowed = true;
  // How many of the newest matching rows the grid shows; Export writes them all.
  int GridLimit = 1000;

  // Reads the record anew with the filters on screen.
  void Refresh();
  // The filter the controls describe, with the grid's limit.
  RecordFilter Filter() const;
  // The rows the grid shows, newest first.
  const std::vector<RecordRow>& Rows() const { return FRows; }

  // The hex view of an image: 8 rows of 16 bytes; the bytes that differ from
  // the other image are highlighted.
  static constexpr int kHexRows = 8;
  static constexpr int kHexColumns = 16;

 public slots:
  void ExportBtnClick();
  void RestoreBtnClick();
  // Every record of the selected row's unit: the steps of one insertion at
  // a station.
  void UnitBtnClick();
  void RecordGridSelectionChanged();

 public:
  QLineEdit* SerialEdit = nullptr;
  QComboBox* SetupCombo = nullptr;
  QComboBox* StationCombo = nullptr;
  QLineEdit* UnitEdit = nullptr;
  QCheckBox* FromCheck = nullptr;
  QDateEdit* FromDateEdit = nullptr;
  QCheckBox* ToCheck = nullptr;
  QDateEdit* ToDateEdit = nullptr;
  QComboBox* VerdictCombo = nullptr;
  QPushButton* RefreshBtn = nullptr;
  QLabel* MessageLabel = nullptr;
  QTableWidget* RecordGrid = nullptr;
  QLabel* BeforeLabel = nullptr;
  QTableWidget* BeforeGrid = nullptr;
  QLabel* WrittenLabel = nullptr;
  QTableWidget* WrittenGrid = nullptr;
  QLabel* CountsLabel = nullptr;
  QPushButton* UnitBtn = nullptr;
  QPushButton* ExportBtn = nullptr;
  QPushButton* RestoreBtn = nullptr;
  QPushButton* CloseBtn = nullptr;

 protected:
  QAbstractButton* OkButton() const override;
  void showEvent(QShowEvent* event) override;

 private:
  // The setups and stations the record names, for their filters; the one
  // chosen stays chosen.
  void FillChoices();
  void ShowRows();
  void ShowCounts();
  void ShowMessage(const QString& text, bool error);
  const RecordRow* SelectedRow() const;
  bool CanRestore(const RecordRow& row) const;

  TRecord* FRecord;
  TRestoreHandler FRestore;
  TFileChooser FChooseExportFile;
  std::vector<RecordRow> FRows;
  std::unique_ptr<TConfirmForm> FConfirm;
  bool FFilling = false;  // the controls are being set, not changed by the operator
};

}  // namespace vestra
