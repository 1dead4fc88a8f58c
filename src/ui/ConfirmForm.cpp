/*
 * Puts a question with Yes and No buttons and turns the dialog's result into a bool. One form can
 * be asked again and again, since each call to Ask sets the text and the focus anew before showing
 * it.
 */
#include "ui/ConfirmForm.h"

#include <QLabel>
#include <QPushButton>

#include "ui/DialogParts.h"

namespace vestra {

TConfirmForm::TConfirmForm()
    : TModalDialog(QStringLiteral("ConfirmForm"), QStringLiteral("Confirm"), 420, 110) {
  ConfirmFormData = MakeLabel(this, QStringLiteral("ConfirmFormData"), QString(), 16, 20, 388, 40);
  ConfirmFormData->setWordWrap(true);
  YesBtn = MakeButton(this, QStringLiteral("YesBtn"), QStringLiteral("&Yes"), 250, 72, 75, 25);
  NoBtn = MakeButton(this, QStringLiteral("NoBtn"), QStringLiteral("&No"), 333, 72, 75, 25);
  connect(YesBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(NoBtn, &QPushButton::clicked, this, &QDialog::reject);
  SetCentredOnScreen();
}

QAbstractButton* TConfirmForm::OkButton() const { return YesBtn; }

bool TConfirmForm::Ask(const QString& question) {
  ConfirmFormData->setText(question);
  // Writing to a device is not the answer a stray Enter should give.
  NoBtn->setFocus();
  // Only Yes is connected to accept, so a dialog closed through No, which rejects, counts as a
  // refusal.
  return ShowModal() == QDialog::Accepted;
}

}  // namespace vestra
