/*
 * Shows the production record as a filtered table, with the selected record's two images below it,
 * and offers to export the matches or write an image back. A change to a filter control leads to
 * ShowRows, which builds a RecordFilter, queries into FRows and fills the table from it. Table row
 * r stands for FRows[r], and the selection, restore and unit actions rely on that. FFilling holds
 * ShowRows back while code sets several controls. The record may be null, so whatever reads it
 * checks first.
 */
#include "app/HistoryForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>

#include "ui/DialogParts.h"

namespace vestra {
namespace {

constexpr int kImageBytes = 128;
constexpr char kAllSetups[] = "(all setups)";
constexpr char kAllStations[] = "(all stations)";
const QColor kDifferentByte(255, 224, 130);

// Stands in when the constructor is given no chooser of its own; it returns an empty path when the
// operator cancels.
QString ExportFileDialog(QWidget* parent) {
  return QFileDialog::getSaveFileName(parent, QStringLiteral("Export History"),
                                      QStringLiteral("vestra-history.csv"),
                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  // Enter in the serial field applies the filter; it must not press a button too.
  button->setAutoDefault(false);
  return button;
}

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The bench's wall-clock time, as it was recorded.
QString ShownTime(const QString& recorded) {
  const QDateTime time = QDateTime::fromString(recorded, Qt::ISODateWithMs);
  // A time that does not parse is shown just as it was recorded, so no record loses its time.
  // Milliseconds are dropped: 14:07:09.250 shows as 14:07:09.
  return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : recorded;
}

QTableWidget* MakeHexGrid(QWidget* parent, const char* name) {
  auto* grid =
      Named(new QTableWidget(THistoryForm::kHexRows, THistoryForm::kHexColumns, parent), name);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(kDialogPixelSize);
  grid->setFont(fixed);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setFocusPolicy(Qt::NoFocus);
  QStringList columns, rows;
  // A column's heading is one hex digit and a row's is the offset of its first byte, so the two
  // add up to a byte's address. With 16 columns, row 3 would read 30 and its column A would hold
  // byte 3A.
  for (int c = 0; c < THistoryForm::kHexColumns; ++c) columns << QString::number(c, 16).toUpper();
  for (int r = 0; r < THistoryForm::kHexRows; ++r)
    rows << QStringLiteral("%1")
                .arg(r * THistoryForm::kHexColumns, 2, 16, QLatin1Char('0'))
                .toUpper();
  grid->setHorizontalHeaderLabels(columns);
  grid->setVerticalHeaderLabels(rows);
  for (int r = 0; r < THistoryForm::kHexRows; ++r)
    for (int c = 0; c < THistoryForm::kHexColumns; ++c) {
      // Every cell gets its item here, because ShowImage uses what item() returns without checking
      // for null.
      auto* item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignCenter);
      grid->setItem(r, c, item);
    }
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return grid;
}

// Shows an image's bytes, highlighting those that differ from the other image;
// an image that is not whole shows as empty cells.
void ShowImage(QTableWidget* grid, const QByteArray& image, const QByteArray& other) {
  const bool whole = image.size() == kImageBytes;
  // Bytes are compared only when both images are whole; this also keeps other[i] within its array.
  // With one image missing, nothing is highlighted.
  const bool compare = whole && other.size() == kImageBytes;
  for (int i = 0; i < kImageBytes; ++i) {
    QTableWidgetItem* item =
        grid->item(i / THistoryForm::kHexColumns, i % THistoryForm::kHexColumns);
    // The cast keeps bytes from 80 up from being read as negative numbers where char is signed.
    // Two digits with a leading zero: 10 shows as 0A.
    item->setText(whole ? QStringLiteral("%1")
                              .arg(static_cast<unsigned char>(image[i]), 2, 16, QLatin1Char('0'))
                              .toUpper()
                        : QString());
    // The empty brush is set too, since the items are reused and would otherwise keep the
    // highlight of the record shown before.
    item->setBackground(compare && image[i] != other[i] ? QBrush(kDifferentByte) : QBrush());
  }
}

}  // namespace

// An empty chooseExportFile is replaced by the standard file dialog. An empty restore is allowed:
// CanRestore then refuses every record. The record is kept as a plain pointer and must outlive its
// use here.
THistoryForm::THistoryForm(TRecord* record, TRestoreHandler restore, TFileChooser chooseExportFile)
    : TModalDialog(QStringLiteral("HistoryForm"), QStringLiteral("History"), 900, 620),
      FRecord(record),
      FRestore(std::move(restore)),
      FChooseExportFile(chooseExportFile ? std::move(chooseExportFile) : ExportFileDialog),
      FConfirm(std::make_unique<TConfirmForm>()) {
  // Unlike the other dialogs this one is sized to taste: a record is wide.
  setMinimumSize(640, 480);
  // QWIDGETSIZE_MAX is Qt's value for no upper limit.
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Window flags are changed here, before the dialog is shown, because Qt hides a visible window
  // when its flags change.
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  // What the records are (serial, setup, where, which unit), then when and
  // with what verdict.
  auto* what = new QHBoxLayout;
  what->addWidget(new QLabel(QStringLiteral("Serial"), this));
  SerialEdit = Named(new QLineEdit(this), "SerialEdit");
  // A serial number has eight characters.
  SerialEdit->setMaxLength(8);
  SerialEdit->setPlaceholderText(QStringLiteral("any"));
  what->addWidget(SerialEdit);
  what->addWidget(new QLabel(QStringLiteral("Setup"), this));
  SetupCombo = Named(new QComboBox(this), "SetupCombo");
  SetupCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  SetupCombo->addItem(QString::fromLatin1(kAllSetups));
  what->addWidget(SetupCombo, 1);
  what->addWidget(new QLabel(QStringLiteral("Station"), this));
  StationCombo = Named(new QComboBox(this), "StationCombo");
  StationCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  StationCombo->addItem(QString::fromLatin1(kAllStations));
  what->addWidget(StationCombo);
  what->addWidget(new QLabel(QStringLiteral("Unit"), this));
  UnitEdit = Named(new QLineEdit(this), "UnitEdit");
  UnitEdit->setPlaceholderText(QStringLiteral("any"));
  // Room for a whole unit id.
  UnitEdit->setMinimumWidth(UnitEdit->fontMetrics().horizontalAdvance(
                                QStringLiteral("00000000-0000-0000-0000-000000000000")) +
                            12);
  what->addWidget(UnitEdit);

  auto* filters = new QHBoxLayout;
  const QDate today = QDate::currentDate();
  FromCheck = Named(new QCheckBox(QStringLiteral("From"), this), "FromCheck");
  FromDateEdit = Named(new QDateEdit(today, this), "FromDateEdit");
  ToCheck = Named(new QCheckBox(QStringLiteral("To"), this), "ToCheck");
  ToDateEdit = Named(new QDateEdit(today, this), "ToDateEdit");
  // Both date rows work alike: a date counts only while its box is ticked, and its field is
  // disabled until then.
  for (auto [check, edit] : {std::pair{FromCheck, FromDateEdit}, std::pair{ToCheck, ToDateEdit}}) {
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    // Room for the date and the pop-up's arrow: a date is never cut.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88")) + 48);
    edit->setEnabled(false);
    filters->addWidget(check);
    filters->addWidget(edit);
    // A lambda cannot capture a structured binding by its plain name before C++20, hence edit =
    // edit, which copies the pointer.
    connect(check, &QCheckBox::toggled, this, [this, edit = edit](bool on) {
      edit->setEnabled(on);
      ShowRows();
    });
    connect(edit, &QDateEdit::dateChanged, this, [this, check = check] {
      // A date whose box is off is not part of the filter, so changing it needs no new query.
      if (check->isChecked()) ShowRows();
    });
  }
  filters->addWidget(new QLabel(QStringLiteral("Verdict"), this));
  VerdictCombo = Named(new QComboBox(this), "VerdictCombo");
  // In RecordFilter::Verdict's order.
  VerdictCombo->addItems({QStringLiteral("any"), VerdictText(true), VerdictText(false),
                          QString::fromLatin1(kReservedVerdict)});
  filters->addWidget(VerdictCombo);
  RefreshBtn = AddButton(this, "RefreshBtn", QStringLiteral("&Refresh"));
  filters->addWidget(RefreshBtn);
  filters->addStretch(1);

  MessageLabel = Named(new QLabel(this), "MessageLabel");
  MessageLabel->setWordWrap(true);
  MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The 13 columns, their headings and the cells array in ShowRows must agree in number and order.
  RecordGrid = Named(new QTableWidget(0, 13, this), "RecordGrid");
  RecordGrid->setHorizontalHeaderLabels(
      {QStringLiteral("Local time"), QStringLiteral("Bench"), QStringLiteral("Station"),
       QStringLiteral("Operator"), QStringLiteral("Setup"), QStringLiteral("Command"),
       QStringLiteral("Serial"), QStringLiteral("Unit"), QStringLiteral("VID"),
       QStringLiteral("PID"), QStringLiteral("Verdict"), QStringLiteral("Message"),
       QStringLiteral("Duration")});
  RecordGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RecordGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With whole rows and a single selection, all selected items share one row, so SelectedRow can
  // take the first.
  RecordGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  RecordGrid->verticalHeader()->hide();
  RecordGrid->horizontalHeader()->setStretchLastSection(true);

  auto* images = new QHBoxLayout;
  BeforeLabel = Named(new QLabel(QStringLiteral("Image before"), this), "BeforeLabel");
  BeforeGrid = MakeHexGrid(this, "BeforeGrid");
  WrittenLabel = Named(new QLabel(QStringLiteral("Image written"), this), "WrittenLabel");
  WrittenGrid = MakeHexGrid(this, "WrittenGrid");
  for (auto [label, grid] :
       {std::pair{BeforeLabel, BeforeGrid}, std::pair{WrittenLabel, WrittenGrid}}) {
    auto* column = new QVBoxLayout;
    column->addWidget(label);
    column->addWidget(grid);
    images->addLayout(column);
  }

  auto* buttons = new QHBoxLayout;
  CountsLabel = Named(new QLabel(this), "CountsLabel");
  buttons->addWidget(CountsLabel, 1);
  UnitBtn = AddButton(this, "UnitBtn", QStringLiteral("&Unit's records"));
  UnitBtn->setToolTip(QStringLiteral("Show every record of the selected record's unit"));
  UnitBtn->setEnabled(false);
  ExportBtn = AddButton(this, "ExportBtn", QStringLiteral("&Export CSV..."));
  RestoreBtn = AddButton(this, "RestoreBtn", QStringLiteral("Re&store..."));
  RestoreBtn->setToolTip(
      QStringLiteral("Write the selected record's image before back to the device"));
  RestoreBtn->setEnabled(false);
  CloseBtn = AddButton(this, "CloseBtn", QStringLiteral("&Close"));
  for (QPushButton* button : {UnitBtn, ExportBtn, RestoreBtn, CloseBtn}) buttons->addWidget(button);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(what);
  layout->addLayout(filters);
  layout->addWidget(MessageLabel);
  layout->addWidget(RecordGrid, 1);
  layout->addLayout(images);
  layout->addLayout(buttons);

  // Connected only now, because the first addItem moves a combo's index from -1 to 0 and would
  // have run ShowRows before the table existed. The text fields query on Enter or when they lose
  // the focus, not at each key.
  connect(SerialEdit, &QLineEdit::editingFinished, this, &THistoryForm::ShowRows);
  connect(UnitEdit, &QLineEdit::editingFinished, this, &THistoryForm::ShowRows);
  connect(SetupCombo, &QComboBox::currentIndexChanged, this, &THistoryForm::ShowRows);
  connect(StationCombo, &QComboBox::currentIndexChanged, this, &THistoryForm::ShowRows);
  connect(VerdictCombo, &QComboBox::currentIndexChanged, this, &THistoryForm::ShowRows);
  connect(RefreshBtn, &QPushButton::clicked, this, &THistoryForm::Refresh);
  connect(RecordGrid, &QTableWidget::itemSelectionChanged, this,
          &THistoryForm::RecordGridSelectionChanged);
  connect(UnitBtn, &QPushButton::clicked, this, &THistoryForm::UnitBtnClick);
  connect(ExportBtn, &QPushButton::clicked, this, &THistoryForm::ExportBtnClick);
  connect(RestoreBtn, &QPushButton::clicked, this, &THistoryForm::RestoreBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

THistoryForm::~THistoryForm() = default;

QAbstractButton* THistoryForm::OkButton() const { return CloseBtn; }

// A spontaneous show event comes from the window system, as when a minimised window is brought
// back. It leaves the rows and the selection alone.
void THistoryForm::showEvent(QShowEvent* event) {
  TModalDialog::showEvent(event);
  // Each showing reads the record as it is now.
  if (!event->spontaneous()) Refresh();
}

RecordFilter THistoryForm::Filter() const {
  RecordFilter filter;
  filter.SerialNumber = SerialEdit->text().trimmed();
  // Entry 0 is the "all" entry, which leaves the field unset. The test is on the index, so a setup
  // that happened to bear the same text could still be chosen.
  if (SetupCombo->currentIndex() > 0) filter.Setup = SetupCombo->currentText();
  if (StationCombo->currentIndex() > 0) filter.Station = StationCombo->currentText();
  filter.UnitId = UnitEdit->text().trimmed();
  if (FromCheck->isChecked()) filter.From = FromDateEdit->date();
  if (ToCheck->isChecked()) filter.To = ToDateEdit->date();
  // The combo's index is the enum's value, so a new verdict must be added at the same position in
  // both.
  filter.Result = static_cast<RecordFilter::Verdict>(VerdictCombo->currentIndex());
  filter.Limit = GridLimit;
  return filter;
}

// The choices come first, so that the rows are queried with a setup and station that are still
// listed.
void THistoryForm::Refresh() {
  FillChoices();
  ShowRows();
}

void THistoryForm::FillChoices() {
  if (!FRecord) return;
  QStringList setups, stations;
  std::string reason;
  // When the record cannot be read, the rows' query says why.
  if (!FRecord->Setups(setups, reason) || !FRecord->Stations(stations, reason)) return;
  // Clearing and refilling a combo changes its index several times, and each change would
  // otherwise run a query. The flag goes up only after the early returns, so it cannot stay set.
  FFilling = true;
  for (auto [combo, all, names] : {std::tuple{SetupCombo, kAllSetups, &setups},
                                   std::tuple{StationCombo, kAllStations, &stations}}) {
    // The choice is remembered by its text, as its position can shift: with A and B listed, B is
    // entry 2, and a new name sorted between them makes it entry 3.
    const QString chosen = combo->currentIndex() > 0 ? combo->currentText() : QString();
    combo->clear();
    combo->addItem(QString::fromLatin1(all));
    combo->addItems(*names);
    // findText gives -1 for a name that is gone, and max turns that into 0, the "all" entry.
    combo->setCurrentIndex(chosen.isEmpty() ? 0 : std::max(0, combo->findText(chosen)));
  }
  FFilling = false;
}

void THistoryForm::UnitBtnClick() {
  const RecordRow* row = SelectedRow();
  if (!row || row->UnitId.isEmpty()) return;
  // A copy, since the row lives in FRows, which the next ShowRows clears.
  const QString unit = row->UnitId;
  // Every record of the unit, whatever the other filters would leave out.
  FFilling = true;
  SerialEdit->clear();
  SetupCombo->setCurrentIndex(0);
  StationCombo->setCurrentIndex(0);
  // Unticking still disables the date field through the toggled handler; only the query in that
  // handler is held back.
  FromCheck->setChecked(false);
  ToCheck->setChecked(false);
  VerdictCombo->setCurrentIndex(0);
  UnitEdit->setText(unit);
  // Lowered before ShowRows, which would return at once otherwise. The seven changes above thus
  // cost one query.
  FFilling = false;
  ShowRows();
}

void THistoryForm::ShowRows() {
  if (FFilling) return;  // once the controls are set
  // FRows is emptied before the table, so a selection signal sent while the table's rows go finds
  // no record, as SelectedRow checks the index against FRows.
  FRows.clear();
  RecordGrid->setRowCount(0);
  ExportBtn->setEnabled(false);
  if (!FRecord) {
    ShowMessage(QStringLiteral("There is no production record"), true);
  } else if (std::string reason; !FRecord->Query(Filter(), FRows, reason)) {
    // Drops whatever the failed query had already delivered, so the table does not show part of a
    // result beside the error.
    FRows.clear();
    ShowMessage(QStringLiteral("The production record %1 cannot be read (%2)")
                    .arg(FRecord->Location().Display(), QString::fromStdString(reason)),
                true);
  } else {
    // As many rows as the limit is taken as a sign that more may match. A result of exactly that
    // size gets the same message, since the query cannot tell the two apart.
    const RecordFilter filter = Filter();
    ShowMessage(FRows.empty() ? QStringLiteral("No record matches")
                : static_cast<int>(FRows.size()) == filter.Limit
                    ? QStringLiteral("The newest %1 records that match are shown; Export writes "
                                     "every record that matches")
                          .arg(filter.Limit)
                    : QStringLiteral("%1 records match").arg(FRows.size()),
                false);
    ExportBtn->setEnabled(true);
  }
  // The rows must exist before setItem can fill them; the table then owns the items. It is not
  // sortable, which keeps row r equal to FRows[r].
  RecordGrid->setRowCount(static_cast<int>(FRows.size()));
  for (int r = 0; r < static_cast<int>(FRows.size()); ++r) {
    const RecordRow& row = FRows[static_cast<std::size_t>(r)];
    const QString cells[] = {ShownTime(row.LocalTime),
                             row.Bench,
                             row.Station,
                             row.Operator,
                             row.Setup,
                             row.Command,
                             row.SerialNumber,
                             row.UnitId,
                             IdText(row.VendorId),
                             IdText(row.ProductId),
                             VerdictText(row),
                             row.Message,
                             QStringLiteral("%1 ms").arg(row.DurationMs)};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c)
      RecordGrid->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  RecordGrid->resizeColumnsToContents();
  ShowCounts();
  // Called directly, because refilling the table need not send a selection signal. It empties the
  // images and disables the buttons that need a record.
  RecordGridSelectionChanged();
}

// Counts the current day's verdicts whatever the filters say. A failure shows as "not known" here
// and leaves the message about the rows untouched.
void THistoryForm::ShowCounts() {
  int passed = 0;
  int failed = 0;
  std::string reason;
  if (!FRecord || !FRecord->DayCounts(QDate::currentDate(), passed, failed, reason)) {
    CountsLabel->setText(QStringLiteral("Today on this bench: not known"));
    return;
  }
  CountsLabel->setText(QStringLiteral("Today on this bench (%1): %2 PASS, %3 FAIL")
                           .arg(FRecord->Bench())
                           .arg(passed)
                           .arg(failed));
}

void THistoryForm::ShowMessage(const QString& text, bool error) {
  MessageLabel->setText(text);
  // An empty style sheet brings back the normal colour after an error.
  MessageLabel->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
}

// Returns null when nothing is selected. The pointer leads into FRows and holds only until the
// next ShowRows, so callers must not keep it.
const RecordRow* THistoryForm::SelectedRow() const {
  const QList<QTableWidgetItem*> selected = RecordGrid->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const int r = selected.first()->row();
  return r >= 0 && r < static_cast<int>(FRows.size()) ? &FRows[static_cast<std::size_t>(r)]
                                                      : nullptr;
}

bool THistoryForm::CanRestore(const RecordRow& row) const {
  // The image must be whole, because RestoreBtnClick copies a full image from it without a further
  // look at its size.
  return RestoreAllowed && FRestore && row.ImageBefore.size() == kImageBytes;
}

void THistoryForm::RecordGridSelectionChanged() {
  const RecordRow* row = SelectedRow();
  // Without a record both arrays are empty, and ShowImage then blanks both grids.
  const QByteArray before = row ? row->ImageBefore : QByteArray();
  const QByteArray written = row ? row->ImageWritten : QByteArray();
  // Each grid gets the other's image for comparison, so a differing byte is highlighted in both.
  ShowImage(BeforeGrid, before, written);
  ShowImage(WrittenGrid, written, before);
  QString beforeText = QStringLiteral("Image before");
  QString writtenText = QStringLiteral("Image written");
  if (row) {
    // A whole image has its state in brackets after the label. Otherwise the state follows a colon
    // and tells why there is none, or "none" when no state was recorded.
    if (before.size() == kImageBytes)
      beforeText += QStringLiteral(" (%1)").arg(row->BeforeState);
    else
      beforeText += QStringLiteral(": ") +
                    (row->BeforeState.isEmpty() ? QStringLiteral("none") : row->BeforeState);
    if (written.size() != kImageBytes) writtenText += QStringLiteral(": none");
  }
  BeforeLabel->setText(beforeText);
  WrittenLabel->setText(writtenText);
  RestoreBtn->setEnabled(row && CanRestore(*row));
  UnitBtn->setEnabled(row && !row->UnitId.isEmpty());
}

void THistoryForm::RestoreBtnClick() {
  const RecordRow* row = SelectedRow();
  // Checked again here, so that the handler does not depend on the button having been disabled.
  if (!row || !CanRestore(*row)) return;
  // A restore is recorded as well and has its own image before, so it can be undone in the same
  // way; only the wording of the question differs.
  const QString done = row->Command == QLatin1String("Restore") ? QStringLiteral("restored")
                                                                : QStringLiteral("programmed");
  if (!FConfirm->Ask(QStringLiteral("Write the image recorded before serial %1 was %2 back to "
                                    "the device?")
                         .arg(row->SerialNumber, done)))
    return;
  EepromImage image;
  // The bytes are copied into an image of their own, so what is written does not depend on FRows.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(row->ImageBefore.constData()), image.size(),
              image.begin());
  FRestore(image, UnitOf(*row));
  // Reads the record again after the handler has returned, so that an entry made meanwhile
  // appears. From here on row is no longer valid.
  Refresh();
}

void THistoryForm::ExportBtnClick() {
  if (!FRecord) return;
  const QString path = FChooseExportFile(this);
  // An empty path means that no file was chosen, which is no error and leaves the message as it
  // is.
  if (path.isEmpty()) return;
  const QString shown = QDir::toNativeSeparators(path);
  // The file appears whole or not at all.
  QSaveFile file(path);
  std::string reason;
  if (!file.open(QIODevice::WriteOnly)) {
    reason = file.errorString().toStdString();
  } else if (!WriteCsv(*FRecord, Filter(), file, reason)) {
    // Discards what was written so far; a file that already had this name stays as it was.
    file.cancelWriting();
  } else if (!file.commit()) {
    // The data takes its final name only at commit, so a write error can still come up here, after
    // WriteCsv has succeeded.
    reason = file.errorString().toStdString();
  } else {
    ShowMessage(QStringLiteral("The records that match were exported to %1").arg(shown), false);
    // Only a finished export leaves here; the three failures above fall through to the one message
    // below, each with its reason.
    return;
  }
  ShowMessage(
      QStringLiteral("The export to %1 failed (%2)").arg(shown, QString::fromStdString(reason)),
      true);
}

}  // namespace vestra
