/*
 * Shows a one-line message in a modal box with a single OK button, titled as an error unless
 * ShowStatus retitles it for one showing.
 */
#include "setups/InfoForm.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "setups/DialogIcon.h"
#include "setups/DialogParts.h"

namespace vestra {

TInfoForm::TInfoForm() : TModalDialog(QStringLiteral("InfoForm"), QStringLiteral("Error"), 314, 176) {
  QFrame* panel = MakePanel(this, QStringLiteral("InfoFormPanel"), true, 32, 16, 249, 89);
  MakeIconLabel(panel, QStringLiteral("Image1"), 16, 8, 41, 41);
  MakeLabel(panel, QStringLiteral("Label1"), QStringLiteral("VESTRA"), 72, 16, 44, 13)
      ->setAlignment(Qt::AlignCenter);
  // The width of 0 is only a start: SetMessage fits the label to its text.
  InfoFormData = MakeLabel(panel, QStringLiteral("InfoFormData"), QString(), 1, 59, 0, 13);
  InfoFormData->setWordWrap(false);
  SetMessage(QStringLiteral("Error Text"));
  InfoFormButton = MakeButton(this, QStringLiteral("InfoFormButton"), QStringLiteral("OK"), 128, 128,
                              75, 25);
  connect(InfoFormButton, &QPushButton::clicked, this, &QDialog::accept);
  InfoFormButton->setFocus();
}

QAbstractButton* TInfoForm::OkButton() const { return InfoFormButton; }

void TInfoForm::SetMessage(const QString& text) {
  // One line that grows to the right from its left edge.
  InfoFormData->setText(text);
  // Without this the label would keep the size of the previous text and cut a longer one.
  InfoFormData->adjustSize();
}

void TInfoForm::ShowError(const QString& text) {
  SetMessage(text);
  ShowModal();
}

void TInfoForm::ShowStatus(const QString& text) {
  setWindowTitle(QStringLiteral("Status"));
  SetMessage(text);
  ShowModal();
  // The title is put back for the next ShowError, which sets none itself.
  setWindowTitle(QStringLiteral("Error"));
}

}  // namespace vestra
