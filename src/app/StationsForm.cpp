/*
 * Builds a table with one row of live editors per saved station, lets the operator add, remove and
 * reorder rows, and writes them back on OK. The editors hold the shown values, while FKept holds
 * under the same index the station each row was made from; RowStation merges the two. Loading,
 * adding and moving all create their rows through InsertRow, and code that removes a table row
 * must erase the same index of FKept. The buttons act on the table's current row, which SelectRow
 * and FollowFocus keep in step with the keyboard focus.
 */
#include "app/StationsForm.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "setups/SetupConfiguration.h"
#include "station/StationSettings.h"
#include "ui/ErrorReport.h"

namespace vestra {

using station::Recipe;
using station::StationConfig;

namespace {

// These are the recipes offered, in list order. InsertRow looks a station's recipe up among them,
// so one missing here would leave the combo without a selection and RowStation would read it back
// as value 0.
constexpr Recipe kRecipes[] = {Recipe::ProgramThenTest, Recipe::ProgramThenTestModem,
                               Recipe::ProgramOnly, Recipe::TestOnly};

// The setup combo's entry for a station that runs whatever setup is current.
const QString kCurrentSetup = QStringLiteral("(current setup)");

// fromStdString reads UTF-8 and toStdString in RowStation writes it, so names outside ASCII
// survive the round trip.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// The fault's key of the station settings, as the column that shows it.
int ColumnOf(const QString& key) {
  static const std::pair<const char*, int> kKeys[] = {
      {"Name", TStationsForm::kName},       {"Device", TStationsForm::kDevice},
      {"Com1", TStationsForm::kCom1},       {"Com2", TStationsForm::kCom2},
      {"Setup", TStationsForm::kSetup},     {"Recipe", TStationsForm::kRecipe},
      {"SettleMs", TStationsForm::kSettle},
  };
  for (const auto& [name, column] : kKeys)
    if (key == QLatin1String(name)) return column;
  // A key without a column of its own lands on the name, so SelectRow still gets a valid cell to
  // show.
  return TStationsForm::kName;
}

QString Sentence(QString text) {
  // The check matters because indexing an empty string to change its first letter is out of range.
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

// Qt would drop this connection by itself only in QObject's destructor, when the members
// FollowFocus reads are already gone.
TStationsForm::~TStationsForm() { disconnect(FFocusFollower); }

TStationsForm::TStationsForm(std::vector<platform::PortCandidate> ports)
    : TModalDialog(QStringLiteral("StationsForm"), QStringLiteral("Stations"), 960, 360),
      FPorts(std::move(ports)),
      FSetups(SetupNames()) {
  // A table of a line's stations wants room: this dialog may grow.
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setMinimumSize(720, 240);
  // QWIDGETSIZE_MAX is Qt's value for no upper limit, so only the minimum size still binds.
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);

  NoticeLabel = new QLabel(this);
  NoticeLabel->setObjectName(QStringLiteral("NoticeLabel"));
  NoticeLabel->setWordWrap(true);
  NoticeLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
  NoticeLabel->setVisible(false);

  StationsTable = new QTableWidget(0, kColumns, this);
  StationsTable->setObjectName(QStringLiteral("StationsTable"));
  StationsTable->setHorizontalHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Device"), QStringLiteral("PC port 1"),
       QStringLiteral("PC port 2"), QStringLiteral("Setup"), QStringLiteral("Recipe"),
       QStringLiteral("Settle time")});
  StationsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  StationsTable->setSelectionMode(QAbstractItemView::SingleSelection);
  StationsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  StationsTable->horizontalHeader()->setStretchLastSection(false);
  StationsTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // One width per column, in the order of the Column enum, 1010 pixels together. A column added to
  // the enum without a width here would get 0 and not be seen.
  const int widths[kColumns] = {110, 170, 140, 140, 200, 160, 90};
  for (int column = 0; column < kColumns; ++column)
    StationsTable->setColumnWidth(column, widths[column]);

  auto button = [this](const char* name, const QString& text) {
    auto* made = new QPushButton(text, this);
    made->setObjectName(QString::fromLatin1(name));
    // Buttons in a dialog are auto-default unless told otherwise, and the focused one would then
    // take Enter. With this off, Enter goes to OK, the default button.
    made->setAutoDefault(false);
    return made;
  };
  AddBtn = button("AddBtn", QStringLiteral("&Add"));
  RemoveBtn = button("RemoveBtn", QStringLiteral("&Remove"));
  UpBtn = button("UpBtn", QStringLiteral("Move &up"));
  DownBtn = button("DownBtn", QStringLiteral("Move &down"));
  OkBtn = button("OkBtn", QStringLiteral("OK"));
  OkBtn->setDefault(true);
  CancelBtn = button("CancelBtn", QStringLiteral("Cancel"));
  ConnectHandler(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
  ConnectHandler(RemoveBtn, &QPushButton::clicked, this, [this] { RemoveBtnClick(); });
  ConnectHandler(UpBtn, &QPushButton::clicked, this, [this] { UpBtnClick(); });
  ConnectHandler(DownBtn, &QPushButton::clicked, this, [this] { DownBtnClick(); });
  // The store is read again to check the setups: it may fail like any read.
  ConnectHandler(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Connected only after the buttons exist, because UpdateButtons uses the four edit buttons
  // without checking them.
  connect(StationsTable, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });
  // An editor taking the focus makes its row the current one, the row
  // Remove and the moves act on.
  FFocusFollower = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { FollowFocus(now); });

  auto* edits = new QHBoxLayout;
  for (QPushButton* edit : {AddBtn, RemoveBtn, UpBtn, DownBtn}) edits->addWidget(edit);
  edits->addStretch(1);
  edits->addWidget(OkBtn);
  edits->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(NoticeLabel);
  layout->addWidget(StationsTable, 1);
  layout->addLayout(edits);

  std::vector<StationConfig> saved;
  QString error;
  if (!station::ReadStations(QString(), saved, error)) {
    // The operator starts again from nothing; OK then replaces what is there.
    NoticeLabel->setText(QStringLiteral("The saved stations cannot be read (%1). The table starts "
                                        "empty; OK replaces them.")
                             .arg(error));
    NoticeLabel->setVisible(true);
    saved.clear();
  }
  // Inserting at the row count appends, so the table keeps the saved order.
  for (const StationConfig& config : saved) InsertRow(StationsTable->rowCount(), config);
  // Makes a row current from the start, so that Remove and the moves have something to act on
  // before the first click.
  if (StationsTable->rowCount() > 0) SelectRow(0);
  UpdateButtons();
}

QAbstractButton* TStationsForm::OkButton() const { return OkBtn; }

// Makes a row with its editors at row, which may equal the row count to append. The table takes
// ownership of each editor given to setCellWidget and destroys it with the row.
void TStationsForm::InsertRow(int row, const StationConfig& config) {
  StationsTable->insertRow(row);
  // Kept at the same index as the table row just inserted; RowStation would otherwise mix the
  // hidden values of one station with the shown values of another.
  FKept.insert(FKept.begin() + row, config);

  auto* name = new QLineEdit(Text(config.Name));
  name->setObjectName(QStringLiteral("NameEdit"));
  // A longer name is cut to this length, the one already in the field included.
  name->setMaxLength(station::kMaxStationNameLength);
  StationsTable->setCellWidget(row, kName, name);

  const std::pair<int, const std::string*> paths[] = {
      {kDevice, &config.DevicePath}, {kCom1, &config.Com1}, {kCom2, &config.Com2}};
  for (const auto& [column, path] : paths) {
    auto* combo = new QComboBox;
    combo->setObjectName(column == kDevice ? QStringLiteral("DeviceCombo")
                                           : QStringLiteral("Com%1Combo").arg(column - kCom1 + 1));
    // Must come before setCurrentText below: on a combo that is not editable, that call only picks
    // an existing entry, and a saved path whose port is absent now would be lost.
    combo->setEditable(true);
    // A typed path is the cell's value, not a new entry of the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const platform::PortCandidate& port : FPorts) {
      combo->addItem(Text(port.Path));
      combo->setItemData(combo->count() - 1, Text(port.Description), Qt::ToolTipRole);
    }
    combo->setCurrentText(Text(*path));
    StationsTable->setCellWidget(row, column, combo);
  }

  auto* setup = new QComboBox;
  setup->setObjectName(QStringLiteral("SetupCombo"));
  // The entry's data, not its label, is what RowStation reads, so the words "(current setup)"
  // never reach a station.
  setup->addItem(kCurrentSetup, QString());
  for (const QString& known : FSetups) setup->addItem(known, known);
  // MatchFixedString ignores case, so a station saved with "ABC" selects the store's "abc", and OK
  // then writes the store's spelling.
  const QString wanted = Text(config.Setup);
  // The store finds a setup in any letter case; so does the list.
  int at = wanted.isEmpty() ? 0 : setup->findText(wanted, Qt::MatchFixedString);
  if (at < 0) {
    // A setup removed from the store since: kept, so that OK says so rather
    // than silently running another.
    setup->addItem(wanted, wanted);
    at = setup->count() - 1;
  }
  setup->setCurrentIndex(at);
  StationsTable->setCellWidget(row, kSetup, setup);

  auto* recipe = new QComboBox;
  recipe->setObjectName(QStringLiteral("RecipeCombo"));
  for (Recipe each : kRecipes)
    recipe->addItem(QString::fromLatin1(station::RecipeName(each)), static_cast<int>(each));
  recipe->setCurrentIndex(recipe->findData(static_cast<int>(config.Recipe)));
  StationsTable->setCellWidget(row, kRecipe, recipe);

  auto* settle = new QSpinBox;
  settle->setObjectName(QStringLiteral("SettleSpin"));
  // The range goes in before the value, since a new spin box allows 0 to 99 and would cut 250 down
  // to 99. A saved time outside the station limits is pulled to the nearer one.
  settle->setRange(static_cast<int>(station::kMinSettleMs),
                   static_cast<int>(station::kMaxSettleMs));
  settle->setSingleStep(50);
  settle->setSuffix(QStringLiteral(" ms"));
  settle->setValue(static_cast<int>(config.SettleMs));
  StationsTable->setCellWidget(row, kSettle, settle);
}

// Like the four getters after it, gives null for a row outside the table, so RowStation may only
// be asked for rows below the row count. The cast relies on InsertRow having put this type of
// editor in the column.
QLineEdit* TStationsForm::NameEdit(int row) const {
  return qobject_cast<QLineEdit*>(StationsTable->cellWidget(row, kName));
}
QComboBox* TStationsForm::PathCombo(int row, Column column) const {
  return qobject_cast<QComboBox*>(StationsTable->cellWidget(row, column));
}
QComboBox* TStationsForm::SetupCombo(int row) const {
  return qobject_cast<QComboBox*>(StationsTable->cellWidget(row, kSetup));
}
QComboBox* TStationsForm::RecipeCombo(int row) const {
  return qobject_cast<QComboBox*>(StationsTable->cellWidget(row, kRecipe));
}
QSpinBox* TStationsForm::SettleSpin(int row) const {
  return qobject_cast<QSpinBox*>(StationsTable->cellWidget(row, kSettle));
}

// Reads the editors as they stand, without judging the values; the rules are applied to all rows
// together in OkBtnClick. Paths lose blanks at both ends, but the name is taken exactly as typed.
StationConfig TStationsForm::RowStation(int row) const {
  // What the table does not show comes from the row as it was loaded or added.
  StationConfig config = FKept.at(static_cast<std::size_t>(row));
  config.Name = NameEdit(row)->text().toStdString();
  config.DevicePath = PathCombo(row, kDevice)->currentText().trimmed().toStdString();
  config.Com1 = PathCombo(row, kCom1)->currentText().trimmed().toStdString();
  config.Com2 = PathCombo(row, kCom2)->currentText().trimmed().toStdString();
  // currentData gives the setup's stored name, or an empty one for the first entry.
  config.Setup = SetupCombo(row)->currentData().toString().toStdString();
  config.Recipe = static_cast<Recipe>(RecipeCombo(row)->currentData().toInt());
  config.SettleMs = static_cast<std::uint32_t>(SettleSpin(row)->value());
  return config;
}

std::vector<StationConfig> TStationsForm::Stations() const {
  std::vector<StationConfig> stations;
  for (int row = 0; row < StationsTable->rowCount(); ++row) stations.push_back(RowStation(row));
  return stations;
}

// Makes the row current, highlights it and puts the focus in the editor of the given column. The
// focus change calls FollowFocus, which finds the row already current and leaves it alone, so the
// two do not chase each other.
void TStationsForm::SelectRow(int row, int column) {
  StationsTable->setCurrentCell(row, column);
  StationsTable->selectRow(row);
  if (QWidget* editor = StationsTable->cellWidget(row, column))
    editor->setFocus(Qt::OtherFocusReason);
  UpdateButtons();
}

// Climbs from the focused widget to the cell editor that holds it, because in an editable combo
// the focus may sit on an inner line edit. A null widget, when the focus leaves the application,
// ends the loop at once.
void TStationsForm::FollowFocus(QWidget* focused) {
  for (QWidget* widget = focused; widget; widget = widget->parentWidget()) {
    // Cell editors are direct children of the viewport, so anything deeper is passed over on the
    // way up.
    if (widget->parentWidget() != StationsTable->viewport()) continue;
    for (int row = 0; row < StationsTable->rowCount(); ++row) {
      for (int column = 0; column < kColumns; ++column) {
        if (StationsTable->cellWidget(row, column) != widget) continue;
        // Within the current row nothing is moved, so the current cell stays where it is.
        if (row != StationsTable->currentRow()) {
          StationsTable->setCurrentCell(row, column);
          StationsTable->selectRow(row);
        }
        UpdateButtons();
        return;
      }
    }
    // A child of the viewport that is no cell editor belongs to no row, and nothing above it can
    // either.
    return;
  }
}

// The current row is -1 when there is none, which disables Remove and both moves. With three rows
// and row 2 current, Up is enabled and Down is not, since 2 + 1 is not below 3.
void TStationsForm::UpdateButtons() {
  const int row = StationsTable->currentRow();
  const int count = StationsTable->rowCount();
  AddBtn->setEnabled(static_cast<std::size_t>(count) < station::kMaxStations);
  RemoveBtn->setEnabled(row >= 0 && row < count);
  UpBtn->setEnabled(row > 0 && row < count);
  DownBtn->setEnabled(row >= 0 && row + 1 < count);
}

void TStationsForm::AddBtnClick() {
  const std::vector<StationConfig> rows = Stations();
  // The slot is public and can be called without the button, so the limit is tested here as well.
  if (rows.size() >= station::kMaxStations) return;
  // The first station's defaults whose name, device and ports no row uses:
  // each row rules out at most four, so the search ends.
  QStringList names;
  QStringList paths;
  for (const StationConfig& config : rows) {
    names.append(Text(config.Name).trimmed().toCaseFolded());
    paths << Text(config.DevicePath) << Text(config.Com1) << Text(config.Com2);
  }
  StationConfig added;
  // Starts at the row count and only goes up. If the rows hold the unchanged defaults 0 and 2, n =
  // 2 collides and 3 is tried next; the free 1 is not reused.
  for (std::size_t n = rows.size();; ++n) {
    added = station::DefaultStation(n);
    // Names are compared without regard to case, paths exactly.
    if (names.contains(Text(added.Name).toCaseFolded())) continue;
    if (paths.contains(Text(added.DevicePath)) || paths.contains(Text(added.Com1)) ||
        paths.contains(Text(added.Com2)))
      continue;
    break;
  }
  const int row = StationsTable->rowCount();
  InsertRow(row, added);
  SelectRow(row);
}

void TStationsForm::RemoveBtnClick() {
  const int row = StationsTable->currentRow();
  if (row < 0 || row >= StationsTable->rowCount()) return;
  StationsTable->removeRow(row);
  FKept.erase(FKept.begin() + row);
  // The row that moved up into the gap becomes current, or the new last one: removing row 2 of 3
  // leaves two rows, and min(2, 1) selects row 1.
  if (StationsTable->rowCount() > 0) SelectRow(std::min(row, StationsTable->rowCount() - 1));
  // Needed for a table that has just become empty, where SelectRow is not called.
  UpdateButtons();
}

void TStationsForm::UpBtnClick() { MoveRow(-1); }
void TStationsForm::DownBtnClick() { MoveRow(+1); }

// Takes the row out and puts it back at to, an index that fits both directions. Moving row 0 of 3
// down, the old row 1 slides to 0 on removal, and inserting at 1 lands right after it.
void TStationsForm::MoveRow(int step) {
  const int row = StationsTable->currentRow();
  const int to = row + step;
  if (row < 0 || to < 0 || to >= StationsTable->rowCount()) return;
  // The editors stay with their cells: the row is made anew where it goes.
  const StationConfig moved = RowStation(row);
  // The row's values must have been read by now, as its editors go with it.
  StationsTable->removeRow(row);
  FKept.erase(FKept.begin() + row);
  InsertRow(to, moved);
  SelectRow(to);
}

// Closes the dialog only when the rows pass the check and the write succeeds. Either failure shows
// its reason and leaves the dialog open with every edit in place.
void TStationsForm::OkBtnClick() {
  const std::vector<StationConfig> rows = Stations();
  station::StationFault fault;
  if (!station::CheckStations(rows, station::SetupCheck::InStore, fault)) {
    // The fault's index may lie past the rows, in which case there is no cell to go to and only
    // the text is shown.
    if (fault.Station < rows.size())
      SelectRow(static_cast<int>(fault.Station), ColumnOf(fault.Key));
    TErrorReport::Show(Sentence(fault.Text));
    return;
  }
  QString error;
  if (!station::WriteStations(QString(), rows, error)) {
    TErrorReport::Show(Sentence(error));
    return;
  }
  accept();
}

}  // namespace vestra
