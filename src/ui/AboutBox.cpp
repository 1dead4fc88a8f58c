/*
 * Builds a fixed-size dialog with the icon and three texts on a sunken panel and an OK button
 * below it. The button closes the dialog as accepted, and the base class reaches it through
 * OkButton.
 */
#include "ui/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "VestraVersion.h"
#include "ui/DialogIcon.h"
#include "ui/DialogParts.h"

namespace vestra {

TAboutBox::TAboutBox()
    : TModalDialog(QStringLiteral("AboutBox"), QStringLiteral("About"), 309, 174) {
  QFrame* panel = MakePanel(this, QStringLiteral("Panel1"), true, 8, 8, 289, 97);
  MakeIconLabel(panel, QStringLiteral("ProgramIcon"), 32, 24, 49, 41);
  MakeLabel(panel, QStringLiteral("ProductName"), QStringLiteral("VESTRA"), 88, 16, 44, 13);
  // Positions count from the panel's corner, not the dialog's. VESTRA_VERSION has to be a string
  // literal, as it is joined to the text when compiled.
  MakeLabel(panel, QStringLiteral("Version"), QStringLiteral("Version " VESTRA_VERSION), 88, 40, 53,
            13);
  MakeLabel(panel, QStringLiteral("NoticeLabel"), QStringLiteral("USB serial production bench"), 88,
            64, 134, 13);
  OKButton = MakeButton(this, QStringLiteral("OKButton"), QStringLiteral("OK"), 120, 122, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  OKButton->setFocus();
  SetCentredOnScreen();
}

QAbstractButton* TAboutBox::OkButton() const { return OKButton; }

}  // namespace vestra
