// The main window: the five setup fields, the log, the menu, the tool bar and
// the status bar; its two modes and the commands that move between them; and
// the device commands and tests, which it hands to UI-free code.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QToolButton>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "bench/Bench.h"
#include "commands/CommandRecord.h"
#include "commands/CommandSink.h"
#include "setups/SetupConfiguration.h"
#include "ui/MaskEdit.h"
#include "ui/PanelLabel.h"

class QAction;

namespace vestra {

class THistoryForm;
class TLineForm;
class TReportForm;

class TSDIAppForm : public QMainWindow, public TSetupFields {
  Q_OBJECT

 public:
  explicit TSDIAppForm(QWidget* parent = nullptr);
  ~TSDIAppForm() override;

  // Mode flag: true in edit mode.
  bool EditMode = false;

  void AppendLog(const QString& text);

  // Field routines.
  bool AllFieldsFilled();

  // Mode operations: the controls as the mode table sets them for edit and
  // program mode.
  void EnableInputs();
  void DisableInputs();

  // Store operations over the setup on screen.
  void SaveConfiguration(QObject* sender = nullptr);
  bool RestoreConfiguration(QObject* sender, const QString& name);

  // The working copy of a setup, as the fields show it.
  QString GetManufacturer() const override;
  QString GetManufacturerId() const override;
  QString GetVendorId() const override;
  QString GetProductId() const override;
  QString GetDescription() const override;
  void SetManufacturer(const QString& text) override;
  void SetManufacturerId(const QString& text) override;
  void SetVendorId(const QString& text) override;
  void SetProductId(const QString& text) override;
  void SetDescription(const QString& text) override;

  // Takes the focus away from the active control so that its leave handling
  // runs now; false when the control refused to let go.
  bool DefocusActiveControl();

  // Where the device commands leave their records; none: nothing is recorded.
  // History shows that same record when it is the production record.
  void SetRecord(TCommandRecord* record);

  // Writes a recorded image back onto the unit it was recorded on, as a
  // command of this window.
  void RestoreImage(const EepromImage& image, const RecordedUnit& unit);

  // The bench the program was started on: Station Mode runs its line (the
  // real bench's stations, or the simulated line of --simulate=line:N).
  void SetBenchChoice(const BenchChoice& choice) { FBenchChoice = choice; }

  // The desktop session is ending: an open Line window that runs stops as
  // its Stop does; true while its stations finish their units and the
  // session's end must wait (the Line window says why).
  bool SessionEnding();

 public slots:
  void FormActivate();
  void ShowHint(const QString& hint);
  void NewItemClick();
  void OpenItemClick();
  void SaveItemClick();
  void CancelItemClick();
  void AdvancedItemClick();
  void ExitItemClick();
  void About1Click();
  void ProgramItemClick();
  void ReadItemClick();
  void EraseItemClick();
  void TestItemClick();
  void TestModemItemClick();
  void HistoryItemClick();
  void ReportItemClick();
  void StationsItemClick();
  void StationModeItemClick();

  void GenericEnter();
  void DescriptionMaskEditEnter();
  void ManufacturerMaskEditExit();
  void CheckEditComplete();
  static void HexKeyPress(QObject* sender, char& key);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class WindowSink;
  enum class Mode { Edit, Program };

  // The parts of the window, made by the constructor in this order.
  void CreateFields(QWidget* client);
  void CreateLog(QWidget* client);
  void CreateStatusBar();
  void CreateMenus();
  void CreateToolBar();

  // Enables and disables the commands and locks or unlocks the fields as the
  // mode table has them for mode.
  void SetModeStates(Mode mode);
  void ApplyDescriptionLimit(int positions);
  // Runs a device command or test with a wait cursor, reporting to this window.
  void RunDeviceCommand(const std::function<void(TCommandSink&)>& command);

  // The record and the setup the device commands run under.
  RecordContext Context() const;

  // The five setup fields in tab order, the same controls as the named ones.
  std::array<TMaskEdit*, 5> FFields{};
  TCommandRecord* FRecord = nullptr;
  std::unique_ptr<THistoryForm> FHistory;  // made when first shown
  BenchChoice FBenchChoice;
  std::unique_ptr<TLineForm> FLineForm;  // made anew at each opening
  std::unique_ptr<TReportForm> FReport;  // made when first shown
  bool FActivated = false;
  bool FRestoring = false;  // a setup is being loaded into the fields

 public:
  // Controls, by the names the operator's manuals and the tests use.
  QWidget* SpeedPanel;
  TMaskEdit* ManufacturerMaskEdit;
  TMaskEdit* ManufacturerIDMaskEdit;
  TMaskEdit* VendorIDMaskEdit;
  TMaskEdit* ProductIDMaskEdit;
  TMaskEdit* DescriptionMaskEdit;
  QPlainTextEdit* Logger;
  TPanelLabel* HintPanel;
  TPanelLabel* ModePanel;

  QAction* NewItem;
  QAction* OpenItem;
  QAction* SaveItem;
  QAction* CancelItem;
  QAction* ExitItem;
  QAction* ProgramItem;
  QAction* TestItem;
  QAction* TestModemItem;
  QAction* ReadItem;
  QAction* EraseItem;
  QAction* AdvancedItem;
  QAction* HistoryItem;
  QAction* ReportItem;
  QAction* StationsItem;
  QAction* StationModeItem;
  QAction* About1;

  QToolButton* NewBtn;
  QToolButton* OpenBtn;
  QToolButton* SaveBtn;
  QToolButton* AdvancedBtn;
  QToolButton* CancelBtn;
  QToolButton* ProgramBtn;
  QToolButton* TestBtn;
};

}  // namespace vestra
