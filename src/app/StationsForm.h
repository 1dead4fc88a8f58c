// The Stations dialog: the saved stations of a line, one row each, edited in
// place and written back only once every row keeps the rules a line's
// stations obey (the same rules vestra-cli stations import keeps).
#pragma once

#include <QString>
#include <vector>

#include "platform/SerialPorts.h"
#include "station/Station.h"
#include "ui/ModalDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vestra {

class TStationsForm : public TModalDialog {
  Q_OBJECT

 public:
  // The table's columns, left to right.
  enum Column { kName, kDevice, kCom1, kCom2, kSetup, kRecipe, kSettle, kColumns };

  // Loads the saved stations; the device and port cells offer ports, each
  // with its description as the item's tooltip.
  explicit TStationsForm(
      std::vector<platform::PortCandidate> ports = platform::SerialPortCandidates());
  ~TStationsForm() override;

  // The rows as stations, in order, as OK would write them.
  std::vector<station::StationConfig> Stations() const;

  // The row's editors.
  QLineEdit* NameEdit(int row) const;
  // column: kDevice, kCom1 or kCom2.
  QComboBox* PathCombo(int row, Column column) const;
  QComboBox* SetupCombo(int row) const;
  QComboBox* RecipeCombo(int row) const;
  QSpinBox* SettleSpin(int row) const;

 public slots:
  void AddBtnClick();
  void RemoveBtnClick();
  void UpBtnClick();
  void DownBtnClick();
  void OkBtnClick();

 protected:
  QAbstractButton* OkButton() const override;

 private:
  // The application's focus changes reach the dialog only while it is whole:
  // its base's destructor moves the focus too.
  QMetaObject::Connection FFocusFollower;
  void InsertRow(int row, const station::StationConfig& config);
  station::StationConfig RowStation(int row) const;
  // Moves the current row by step (-1 up, +1 down).
  void MoveRow(int step);
  void SelectRow(int row, int column = kName);
  void UpdateButtons();
  void FollowFocus(QWidget* focused);

  std::vector<platform::PortCandidate> FPorts;
  QStringList FSetups;  // the store's setups when the dialog opened
  // What a row keeps that the table does not show (AlertAfter), by row.
  std::vector<station::StationConfig> FKept;

 public:
  QLabel* NoticeLabel = nullptr;
  QTableWidget* StationsTable = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* RemoveBtn = nullptr;
  QPushButton* UpBtn = nullptr;
  QPushButton* DownBtn = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};

}  // namespace vestra
