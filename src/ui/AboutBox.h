// The About dialog: the program's name and version.
#pragma once

#include "ui/ModalDialog.h"

class QPushButton;

namespace vestra {

class TAboutBox : public TModalDialog {
  Q_OBJECT

 public:
  TAboutBox();

  QPushButton* OKButton = nullptr;

 protected:
  QAbstractButton* OkButton() const override;
};

}  // namespace vestra
