// The Advanced Setup dialog: the Plug and Play flag and the embedded ports 1 to
// 9 of the setup on screen. Its boxes are the only store of these two values
// while the program runs; they can be changed only when EditEnabled is set.
#pragma once

#include <array>
#include <cstdint>

#include "setups/SetupConfiguration.h"
#include "ui/ModalDialog.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace vestra {

class TAdvancedForm : public TModalDialog, public TAdvancedOptions {
  Q_OBJECT

 public:
  TAdvancedForm();

  bool GetPnP() const override;
  void SetPnP(bool flag) override;
  // Bit n set for each checked port n (1 to 9); bit 0 and bits 10 to 15 are
  // always 0 and are ignored when set.
  std::uint16_t GetOptionsWord() const override;
  void SetOptionsWord(std::uint16_t word) override;

  // The edit guard, run whenever a box receives the focus.
  void OptionsPnPCheckBoxEnter(QCheckBox* box);

  // The main window's mode at the last showing; set before every showing.
  bool EditEnabled = false;

  QGroupBox* OptionsGroupBox = nullptr;
  QGroupBox* EmbeddedPortsGroupBox = nullptr;
  QCheckBox* OptionsPnPCheckBox = nullptr;
  std::array<QCheckBox*, 9> PortCheckBoxes{};  // Port1CheckBox to Port9CheckBox
  QPushButton* AdvancedOkBtn = nullptr;

 protected:
  QAbstractButton* OkButton() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCheckBox* MakeCheckBox(QGroupBox* group, const QString& objectName, const QString& caption,
                          int top);
};

}  // namespace vestra
