#include "setups/AdvancedForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>

#include "ui/DialogIcon.h"
#include "ui/DialogParts.h"

namespace vestra {

TAdvancedForm::TAdvancedForm()
    : TModalDialog(QStringLiteral("AdvancedForm"), QStringLiteral("Advanced Setup"), 291, 285) {
  move(247, 148);
  MakeIconLabel(this, QStringLiteral("Image1"), 24, 8, 41, 41);
  MakeLabel(this, QStringLiteral("AdvancedLabel"),
            QStringLiteral("Additional items are configured as follows:"), 64, 16, 196, 13);

  OptionsGroupBox = new QGroupBox(QStringLiteral("Options"), this);
  OptionsGroupBox->setObjectName(QStringLiteral("OptionsGroupBox"));
  OptionsGroupBox->setGeometry(24, 56, 121, 177);
  OptionsPnPCheckBox = MakeCheckBox(OptionsGroupBox, QStringLiteral("OptionsPnPCheckBox"),
                                    QStringLiteral("Plug and Play"), 24);

  EmbeddedPortsGroupBox = new QGroupBox(QStringLiteral("Embedded Ports"), this);
  EmbeddedPortsGroupBox->setObjectName(QStringLiteral("EmbeddedPortsGroupBox"));
  EmbeddedPortsGroupBox->setGeometry(144, 56, 121, 177);
  for (int n = 1; n <= 9; ++n) {
    PortCheckBoxes[n - 1] =
        MakeCheckBox(EmbeddedPortsGroupBox, QStringLiteral("Port%1CheckBox").arg(n),
                     QStringLiteral("Port %1").arg(n), 24 + 16 * (n - 1));
  }

  AdvancedOkBtn =
      MakeButton(this, QStringLiteral("AdvancedOkBtn"), QStringLiteral("OK"), 104, 248, 75, 25);
  connect(AdvancedOkBtn, &QPushButton::clicked, this, &QDialog::accept);

  // OK first, then the Options group, then the ports in their order.
  QWidget* previous = AdvancedOkBtn;
  setTabOrder(previous, OptionsPnPCheckBox);
  previous = OptionsPnPCheckBox;
  for (QCheckBox* box : PortCheckBoxes) {
    setTabOrder(previous, box);
    previous = box;
  }
}

QCheckBox* TAdvancedForm::MakeCheckBox(QGroupBox* group, const QString& objectName,
                                       const QString& caption, int top) {
  auto* box = new QCheckBox(caption, group);
  box->setObjectName(objectName);
  box->setGeometry(8, top, 105, 17);
  // Caption to the left of the box.
  box->setLayoutDirection(Qt::RightToLeft);
  box->setFocusPolicy(Qt::StrongFocus);
  box->installEventFilter(this);
  return box;
}

QAbstractButton* TAdvancedForm::OkButton() const { return AdvancedOkBtn; }

bool TAdvancedForm::GetPnP() const { return OptionsPnPCheckBox->isChecked(); }

void TAdvancedForm::SetPnP(bool flag) { OptionsPnPCheckBox->setChecked(flag); }

std::uint16_t TAdvancedForm::GetOptionsWord() const {
  std::uint16_t word = 0;
  for (int n = 1; n <= 9; ++n)
    if (PortCheckBoxes[n - 1]->isChecked()) word = static_cast<std::uint16_t>(word | (1u << n));
  return word;
}

void TAdvancedForm::SetOptionsWord(std::uint16_t word) {
  for (int n = 1; n <= 9; ++n) PortCheckBoxes[n - 1]->setChecked((word & (1u << n)) != 0);
}

void TAdvancedForm::OptionsPnPCheckBoxEnter(QCheckBox* box) {
  if (EditEnabled) return;
  box->clearFocus();
  AdvancedOkBtn->setFocus(Qt::OtherFocusReason);
}

bool TAdvancedForm::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QCheckBox*>(watched);
  if (box == nullptr) return TModalDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::FocusIn: OptionsPnPCheckBoxEnter(box); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      // A press during which the box lost its focus (the guard took it) must
      // not toggle it.
      if (!box->hasFocus()) return true;
      break;
    default: break;
  }
  return TModalDialog::eventFilter(watched, event);
}

void TAdvancedForm::keyPressEvent(QKeyEvent* event) {
  // The dialog has no Cancel button, so Escape cancels nothing: only the
  // title bar closes it without OK.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  TModalDialog::keyPressEvent(event);
}

void TAdvancedForm::showEvent(QShowEvent* event) {
  // Every showing starts on OK, also after a close through the title bar
  // while a box held the focus: no box can then be toggled outside edit mode.
  AdvancedOkBtn->setFocus(Qt::OtherFocusReason);
  TModalDialog::showEvent(event);
}

}  // namespace vestra
