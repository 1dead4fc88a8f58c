#include "ui/InfoForm.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/DialogIcon.h"
#include "ui/DialogParts.h"

namespace vestra {
namespace {

// The layout the dialog is drawn for; a longer message widens the panel and
// the dialog by as much as it needs, keeping the margins and the button
// centred under the panel.
constexpr int kWidth = 314;
constexpr int kHeight = 176;
constexpr int kPanelLeft = 32;
constexpr int kPanelWidth = 249;
constexpr int kPanelHeight = 89;
constexpr int kButtonLeft = 128;
constexpr int kButtonTop = 128;

}  // namespace

TInfoForm::TInfoForm()
    : TModalDialog(QStringLiteral("InfoForm"), QStringLiteral("Error"), 314, 176) {
  FPanel = MakePanel(this, QStringLiteral("InfoFormPanel"), true, kPanelLeft, 16, kPanelWidth,
                     kPanelHeight);
  QFrame* panel = FPanel;
  MakeIconLabel(panel, QStringLiteral("Image1"), 16, 8, 41, 41);
  MakeLabel(panel, QStringLiteral("Label1"), QStringLiteral("VESTRA"), 72, 16, 44, 13)
      ->setAlignment(Qt::AlignCenter);
  InfoFormData = MakeLabel(panel, QStringLiteral("InfoFormData"), QString(), 1, 59, 0, 13);
  InfoFormData->setWordWrap(false);
  InfoFormButton = MakeButton(this, QStringLiteral("InfoFormButton"), QStringLiteral("OK"),
                              kButtonLeft, kButtonTop, 75, 25);
  connect(InfoFormButton, &QPushButton::clicked, this, &QDialog::accept);
  InfoFormButton->setFocus();
  SetMessage(QStringLiteral("Error Text"));
  SetCentredOnScreen();
}

QAbstractButton* TInfoForm::OkButton() const { return InfoFormButton; }

void TInfoForm::SetMessage(const QString& text) {
  // One line that grows to the right from its left edge.
  InfoFormData->setText(text);
  InfoFormData->adjustSize();
  // The whole line shows: the panel grows past its right end when needed.
  const int frame = FPanel->frameWidth();
  const int panelWidth = std::max(kPanelWidth, InfoFormData->x() + InfoFormData->width() + frame);
  const int grown = panelWidth - kPanelWidth;
  FPanel->resize(panelWidth, kPanelHeight);
  InfoFormButton->move(kButtonLeft + grown / 2, kButtonTop);
  setFixedSize(kWidth + grown, kHeight);
}

void TInfoForm::ShowError(const QString& text) {
  SetMessage(text);
  ShowModal();
}

void TInfoForm::ShowStatus(const QString& text) {
  setWindowTitle(QStringLiteral("Status"));
  SetMessage(text);
  ShowModal();
  setWindowTitle(QStringLiteral("Error"));
}

}  // namespace vestra
