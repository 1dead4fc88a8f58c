// The Device Selection dialog: lists the saved setups, preselects one, and on
// OK remembers the chosen name and makes it the current setup in the store.
#pragma once

#include <QString>

#include "ui/ModalDialog.h"

class QFrame;
class QListWidget;
class QPushButton;

namespace vestra {

class TProductForm : public TModalDialog {
  Q_OBJECT

 public:
  TProductForm();

  // The name chosen at the last OK, or the first listed setup that
  // CountProducts filled in while it was empty.
  const QString& GetCurrentName() const { return CurrentName; }
  // The number of saved setups; fills an empty CurrentName with the first.
  int CountProducts();

  // Show-time logic: lists the setups and preselects one. Runs at every showing.
  void FormActivate();
  // OK: the selected row becomes CurrentName and the current setup. With no
  // row selected it shows "No setup is selected in the list" and changes
  // nothing; when the store cannot be written the choice is kept here and
  // the store's EStoreError raised.
  void OKButtonClick();

  QString CurrentName;
  int SelectedIndex = -1;  // the row chosen at the last OK; -1 before the first

  QFrame* ProductPanel = nullptr;
  QListWidget* ProductsListBox = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  QAbstractButton* OkButton() const override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildSetupList();
  void SelectRow(int row);
};

}  // namespace vestra
