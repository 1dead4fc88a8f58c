// A question the operator answers with Yes or No; No has the focus, so a
// stray Enter never says Yes to what cannot be undone.
#pragma once

#include <QString>

#include "ui/ModalDialog.h"

class QLabel;
class QPushButton;

namespace vestra {

class TConfirmForm : public TModalDialog {
  Q_OBJECT

 public:
  TConfirmForm();
  // True when the operator answered Yes.
  bool Ask(const QString& question);

  QLabel* ConfirmFormData = nullptr;
  QPushButton* YesBtn = nullptr;
  QPushButton* NoBtn = nullptr;

 protected:
  QAbstractButton* OkButton() const override;
};

}  // namespace vestra
