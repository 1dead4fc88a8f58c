#include "setups/ProductForm.h"

#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>

#include "setups/SetupStore.h"
#include "ui/DialogIcon.h"
#include "ui/DialogParts.h"
#include "ui/ErrorReport.h"

namespace vestra {
namespace {

const QString kSetupSection = QStringLiteral("Setup");
const QString kCurrentIdent = QStringLiteral("Current");

// Rows 13 pixels high, as the list's layout is drawn.
class TRowHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(13);
    return size;
  }
};

}  // namespace

TProductForm::TProductForm()
    : TModalDialog(QStringLiteral("ProductForm"), QStringLiteral("Device Selection"), 345, 218) {
  move(235, 145);
  ProductPanel = MakePanel(this, QStringLiteral("ProductPanel"), false, 8, 0, 329, 169);
  MakeIconLabel(ProductPanel, QStringLiteral("Image1"), 24, 24, 41, 41);
  MakeLabel(ProductPanel, QStringLiteral("Label1"),
            QStringLiteral("The following devices have been setup:"), 64, 24, 189, 13);
  ProductsListBox = new QListWidget(ProductPanel);
  ProductsListBox->setObjectName(QStringLiteral("ProductsListBox"));
  ProductsListBox->setGeometry(8, 71, 313, 74);
  ProductsListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ProductsListBox->setSortingEnabled(false);
  ProductsListBox->setItemDelegate(new TRowHeightDelegate(ProductsListBox));
  // The list scrolls only up and down: a horizontal bar would cover a row.
  // A name too long for a row keeps both ends, where setups differ: the
  // manufacturer and the (VID= PID=) suffix; its tooltip shows it whole.
  ProductsListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ProductsListBox->setTextElideMode(Qt::ElideMiddle);
  // A single-choice list always keeps its chosen row: a Ctrl+click on it
  // must not leave the operator with no setup selected.
  connect(ProductsListBox, &QListWidget::itemSelectionChanged, this, [this] {
    QListWidgetItem* current = ProductsListBox->currentItem();
    if (current && ProductsListBox->selectedItems().isEmpty()) current->setSelected(true);
  });

  OKButton = MakeButton(this, QStringLiteral("OKButton"), QStringLiteral("OK"), 168, 184, 75, 25);
  CancelButton =
      MakeButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"), 248, 184, 75, 25);
  // Neither button is the dialog's default or cancel button: Enter presses
  // only a button that has the focus, and Escape does nothing.
  OKButton->setAutoDefault(false);
  CancelButton->setAutoDefault(false);
  // The dialog closes with OK even when the handler refused or failed: the
  // message has been shown by then, and nothing was changed.
  ConnectHandler(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(ProductsListBox, OKButton);
  setTabOrder(OKButton, CancelButton);
}

QAbstractButton* TProductForm::OkButton() const { return OKButton; }

void TProductForm::BuildSetupList() {
  TSetupStore store;
  ProductsListBox->clear();
  ProductsListBox->addItems(store.ReadSections());
  for (int row = 0; row < ProductsListBox->count(); ++row)
    ProductsListBox->item(row)->setToolTip(ProductsListBox->item(row)->text());
  for (int row = 0; row < ProductsListBox->count(); ++row) {
    if (ProductsListBox->item(row)->text() == kSetupSection) {
      delete ProductsListBox->takeItem(row);
      break;
    }
  }
}

void TProductForm::SelectRow(int row) {
  // A position past the end leaves no row selected.
  if (row >= ProductsListBox->count()) row = -1;
  ProductsListBox->setCurrentRow(row);
  if (row < 0) ProductsListBox->clearSelection();
}

int TProductForm::CountProducts() {
  BuildSetupList();
  const int count = ProductsListBox->count();
  if (count > 0 && CurrentName.isEmpty()) CurrentName = ProductsListBox->item(0)->text();
  return count;
}

void TProductForm::FormActivate() {
  BuildSetupList();
  if (SelectedIndex >= 0) {
    SelectRow(SelectedIndex);
    return;
  }
  const QString current = TSetupStore().ReadString(kSetupSection, kCurrentIdent, QString());
  SelectRow(0);
  // The store ignores letter case in names, so the current name may differ in
  // case from its listed section; an exact match still wins.
  QList<QListWidgetItem*> matches =
      ProductsListBox->findItems(current, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (matches.isEmpty()) matches = ProductsListBox->findItems(current, Qt::MatchFixedString);
  if (!matches.isEmpty()) SelectRow(ProductsListBox->row(matches.first()));
}

void TProductForm::OKButtonClick() {
  const QList<QListWidgetItem*> selected = ProductsListBox->selectedItems();
  if (selected.isEmpty()) {
    // The operator's choice is checked, nothing failed: say so and change nothing.
    TErrorReport::Show(QStringLiteral("No setup is selected in the list"));
    return;
  }
  CurrentName = selected.first()->text();
  SelectedIndex = ProductsListBox->row(selected.first());
  TSetupStore().WriteString(kSetupSection, kCurrentIdent, CurrentName);
}

void TProductForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: event->accept(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
      event->accept();
      return;
    default: TModalDialog::keyPressEvent(event);
  }
}

void TProductForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) TErrorReport::Run([this] { FormActivate(); });
  TModalDialog::showEvent(event);
}

}  // namespace vestra
