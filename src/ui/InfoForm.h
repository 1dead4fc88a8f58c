// The message dialog: every message the operator has to acknowledge.
#pragma once

#include "ui/ModalDialog.h"

class QFrame;
class QLabel;
class QPushButton;

namespace vestra {

class TInfoForm : public TModalDialog {
  Q_OBJECT

 public:
  TInfoForm();

  // Both return when the operator has closed the dialog.
  void ShowError(const QString& text);
  // Titled "Status" while it shows, "Error" again afterwards.
  void ShowStatus(const QString& text);

  QLabel* InfoFormData = nullptr;
  QPushButton* InfoFormButton = nullptr;

 protected:
  QAbstractButton* OkButton() const override;

 private:
  void SetMessage(const QString& text);

  QFrame* FPanel = nullptr;
};

}  // namespace vestra
