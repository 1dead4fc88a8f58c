#include "app/MainWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/Forms.h"
#include "app/HistoryForm.h"
#include "app/InputDiscard.h"
#include "app/LineForm.h"
#include "app/ReportForm.h"
#include "app/StationsForm.h"
#include "app/ToolPictures.h"
#include "commands/DeviceCommands.h"
#include "commands/TestSequence.h"
#include "device/TextRoutines.h"
#include "record/RecordRow.h"
#include "setups/AdvancedForm.h"
#include "setups/ProductForm.h"
#include "setups/SetupConfiguration.h"
#include "ui/AboutBox.h"
#include "ui/ErrorReport.h"
#include "ui/InfoForm.h"
#include "ui/PanelLabel.h"

namespace vestra {

namespace {

constexpr int kManufacturerPositions = 16;
constexpr int kDescriptionPositions = 38;
// Manufacturer and Description share the image's string area: together they
// may hold this many characters, the Description at most its positions.
constexpr int kManufacturerAndDescriptionChars = 40;

QString Positions(QChar kind, int count) { return QString(count, kind) + QStringLiteral(";1; "); }

QFont FixedFont() {
  QFont font(QStringLiteral("Lucida Console"));
  font.setStyleHint(QFont::TypeWriter);
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(11);
  font.setBold(false);
  return font;
}

QFont LabelFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setBold(false);  // the window's own font is bold; labels are not
  return font;
}

std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

// Shows a wait cursor while a device command runs, and the normal one while
// the command waits for the operator to close a message.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

using Handler = void (TSDIAppForm::*)();

// The captions left of the fields.
struct LabelSpec {
  const char* Name;
  const char* Caption;
  int Left, Top, Width, Height;
};

const LabelSpec kLabels[] = {
    {"ManufacturerLabel", "Manufacturer", 24, 48, 72, 13},
    {"VendorIDLabel", "Vendor ID", 24, 72, 72, 17},
    {"ProductIDLabel", "Product ID", 24, 96, 72, 13},
    {"DescriptionLabel", "Description", 24, 120, 72, 13},
    {"ManufacturerIDLabel", "Manufacturer ID", 315, 48, 77, 13},
};

// The five setup fields in tab order: place, mask, and the handlers of their
// events.
struct FieldSpec {
  TMaskEdit* TSDIAppForm::*Field;
  const char* Name;
  int Left, Top, Width;
  char Kind;  // the character class of every position of the mask
  int Positions;
  Handler Enter;
  Handler Exit;
  void (*KeyPress)(QObject* sender, char& key);
};

const FieldSpec kFields[] = {
    {&TSDIAppForm::ManufacturerMaskEdit, "ManufacturerMaskEdit", 104, 47, 121, 'c',
     kManufacturerPositions, &TSDIAppForm::GenericEnter, &TSDIAppForm::ManufacturerMaskEditExit,
     nullptr},
    {&TSDIAppForm::ManufacturerIDMaskEdit, "ManufacturerIDMaskEdit", 400, 47, 25, 'a', 2,
     &TSDIAppForm::GenericEnter, &TSDIAppForm::CheckEditComplete, nullptr},
    {&TSDIAppForm::VendorIDMaskEdit, "VendorIDMaskEdit", 104, 71, 41, 'C', 4,
     &TSDIAppForm::GenericEnter, &TSDIAppForm::CheckEditComplete, &TSDIAppForm::HexKeyPress},
    {&TSDIAppForm::ProductIDMaskEdit, "ProductIDMaskEdit", 104, 95, 41, 'C', 4,
     &TSDIAppForm::GenericEnter, &TSDIAppForm::CheckEditComplete, &TSDIAppForm::HexKeyPress},
    {&TSDIAppForm::DescriptionMaskEdit, "DescriptionMaskEdit", 104, 119, 321, 'c',
     kDescriptionPositions, &TSDIAppForm::DescriptionMaskEditEnter, &TSDIAppForm::CheckEditComplete,
     nullptr},
};

// A menu item, or a separator where the window keeps no item.
struct ItemSpec {
  QAction* TSDIAppForm::*Item;
  const char* Name;
  const char* Caption;
  const char* Hint;
  Handler Click;
  QKeySequence Shortcut;  // works wherever the focus is in the application
};

ItemSpec Item(QAction* TSDIAppForm::*item, const char* name, const char* caption, const char* hint,
              Handler click, QKeySequence shortcut = {}) {
  return {item, name, caption, hint, click, shortcut};
}

ItemSpec Separator(const char* name) { return {nullptr, name, nullptr, nullptr, nullptr, {}}; }

struct MenuSpec {
  const char* Name;
  const char* Caption;
  std::vector<ItemSpec> Items;
};

// The menu bar, menu by menu, each item with its name, caption, hint and
// handler; a new command is one more row.
const std::vector<MenuSpec>& Menus() {
  using F = TSDIAppForm;
  static const std::vector<MenuSpec> menus = {
      {"FileMenu",
       "&File",
       {Item(&F::NewItem, "NewItem", "&New", "Create a new configuration", &F::NewItemClick),
        Item(&F::OpenItem, "OpenItem", "&Open...", "Open a file", &F::OpenItemClick),
        Item(&F::SaveItem, "SaveItem", "&Save...", "Save current file", &F::SaveItemClick),
        Item(&F::CancelItem, "CancelItem", "&Cancel", "Cancel edit", &F::CancelItemClick),
        Separator("N1"),
        Item(&F::ExitItem, "ExitItem", "E&xit", "Exit application", &F::ExitItemClick,
             QKeySequence(Qt::ALT | Qt::Key_X))}},
      {"Device1",
       "&Device",
       {Item(&F::ProgramItem, "ProgramItem", "&Program", "Program the device",
             &F::ProgramItemClick),
        Item(&F::TestItem, "TestItem", "&Test", "Test the device", &F::TestItemClick),
        Item(&F::TestModemItem, "TestModemItem", "Test &Modem", "Test the modem",
             &F::TestModemItemClick),
        Separator("N2"),
        Item(&F::ReadItem, "ReadItem", "&Read", "Read the device", &F::ReadItemClick),
        Item(&F::EraseItem, "EraseItem", "&Erase", "Erase the device", &F::EraseItemClick),
        Separator("N3"),
        Item(&F::AdvancedItem, "AdvancedItem", "&Advanced Setup...", "Display advanced setup form",
             &F::AdvancedItemClick),
        // The production record's window, after every item of the original menu.
        Separator("N4"),
        Item(&F::HistoryItem, "HistoryItem", "&History...", "Show the production record",
             &F::HistoryItemClick),
        Item(&F::ReportItem, "ReportItem", "Line &Report...",
             "Show the line's yields, failures and stations", &F::ReportItemClick),
        Item(&F::StationsItem, "StationsItem", "Statio&ns...", "Set up the stations of a line",
             &F::StationsItemClick),
        Item(&F::StationModeItem, "StationModeItem", "&Station Mode...",
             "Run the stations of a line", &F::StationModeItemClick)}},
      {"Help1", "&Help", {Item(&F::About1, "About1", "&About...", nullptr, &F::About1Click)}},
  };
  return menus;
}

// The speed buttons; each runs its menu item's command. A hint is "tooltip|status text".
struct ButtonSpec {
  QToolButton* TSDIAppForm::*Button;
  const char* Name;
  int Left;
  const char* Hint;
  QAction* TSDIAppForm::*Item;
};

const ButtonSpec kButtons[] = {
    {&TSDIAppForm::NewBtn, "NewBtn", 2, "New|", &TSDIAppForm::NewItem},
    {&TSDIAppForm::OpenBtn, "OpenBtn", 24, "Open|", &TSDIAppForm::OpenItem},
    {&TSDIAppForm::SaveBtn, "SaveBtn", 48, "Save|", &TSDIAppForm::SaveItem},
    {&TSDIAppForm::AdvancedBtn, "AdvancedBtn", 72, "Advanced Setup|", &TSDIAppForm::AdvancedItem},
    {&TSDIAppForm::CancelBtn, "CancelBtn", 96, "Cancel edit|", &TSDIAppForm::CancelItem},
    {&TSDIAppForm::ProgramBtn, "ProgramBtn", 152, "Program|", &TSDIAppForm::ProgramItem},
    {&TSDIAppForm::TestBtn, "TestBtn", 176, "Test|", &TSDIAppForm::TestItem},
};

// A command's state in one mode.
enum class State { Disabled, Enabled, EnabledWhenSetupsSaved };

// Which commands each mode enables, row by row, the menu item before its
// button. What no row names (Test Modem, Exit, About, History, Line Report, Stations,
// Station Mode)
// stays enabled in both modes; EnabledWhenSetupsSaved leaves a command as it
// is when no setup is saved.
struct ModeRow {
  QAction* TSDIAppForm::*Item;
  QToolButton* TSDIAppForm::*Button;  // none where the command has no button
  State InEditMode;
  State InProgramMode;
};

const ModeRow kModeTable[] = {
    {&TSDIAppForm::NewItem, &TSDIAppForm::NewBtn, State::Disabled, State::Enabled},
    {&TSDIAppForm::OpenItem, &TSDIAppForm::OpenBtn, State::Disabled, State::Enabled},
    {&TSDIAppForm::SaveItem, &TSDIAppForm::SaveBtn, State::Disabled, State::Disabled},
    {&TSDIAppForm::ProgramItem, &TSDIAppForm::ProgramBtn, State::Disabled, State::Enabled},
    {&TSDIAppForm::ReadItem, nullptr, State::Disabled, State::Enabled},
    {&TSDIAppForm::EraseItem, nullptr, State::Disabled, State::Enabled},
    {&TSDIAppForm::AdvancedItem, &TSDIAppForm::AdvancedBtn, State::Disabled, State::Enabled},
    {&TSDIAppForm::TestItem, &TSDIAppForm::TestBtn, State::Disabled, State::Enabled},
    {&TSDIAppForm::CancelItem, &TSDIAppForm::CancelBtn, State::EnabledWhenSetupsSaved,
     State::Disabled},
};

}  // namespace

// What the device commands and tests report goes to the log and the message
// dialog of this window.
class TSDIAppForm::WindowSink : public TCommandSink {
 public:
  explicit WindowSink(TSDIAppForm& form) : FForm(form) {}

  void AppendLog(const std::string& line) override {
    FForm.AppendLog(QString::fromLatin1(line.c_str()));
    // The operator sees each line as it is written; painting handles no input.
    FForm.Logger->repaint();
  }
  void ShowError(const std::string& message) override {
    // Keys pressed during the command must not answer the message.
    DiscardPendingInput();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    InfoForm->ShowError(MessageText(message));
    QApplication::restoreOverrideCursor();
  }
  void ShowStatus(const std::string& message) override {
    DiscardPendingInput();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    InfoForm->ShowStatus(MessageText(message));
    QApplication::restoreOverrideCursor();
  }
  void Repaint() override { FForm.repaint(); }

 private:
  TSDIAppForm& FForm;
};

TSDIAppForm::TSDIAppForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("SDIAppForm"));
  setWindowTitle(QStringLiteral("VESTRA"));
  QFont windowFont(QStringLiteral("System"));
  windowFont.setPixelSize(13);
  windowFont.setBold(true);
  setFont(windowFont);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(464, 283);
  setCentralWidget(client);

  SpeedPanel = new QWidget(client);
  SpeedPanel->setObjectName(QStringLiteral("SpeedPanel"));
  SpeedPanel->setGeometry(0, 0, 464, 30);
  // The tool bar holds the focus at start but, like the speed buttons on it,
  // never takes it from a field when clicked.
  SpeedPanel->setFocusPolicy(Qt::NoFocus);

  CreateFields(client);
  CreateLog(client);
  CreateStatusBar();
  CreateMenus();
  CreateToolBar();

  // The window starts in program mode, with Save and Cancel edit not yet
  // available.
  DisableInputs();

  setFixedSize(464, menuBar()->sizeHint().height() + 302);
  SpeedPanel->setFocus();
}

TSDIAppForm::~TSDIAppForm() {
  // The controls outlive this part of the window while Qt takes it down;
  // what they report then must not reach its handlers.
  for (TMaskEdit* field : FFields) field->disconnect(this);
  Logger->removeEventFilter(this);
  for (const ButtonSpec& spec : kButtons) (this->*spec.Button)->removeEventFilter(this);
}

void TSDIAppForm::CreateFields(QWidget* client) {
  for (const LabelSpec& spec : kLabels) {
    auto* label = new QLabel(QString::fromLatin1(spec.Caption), client);
    label->setObjectName(QString::fromLatin1(spec.Name));
    label->setGeometry(spec.Left, spec.Top, spec.Width, spec.Height);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(LabelFont());
    // A substitute font may draw the caption wider than the original; the
    // label then grows to the left, keeping its right edge by its field.
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed > spec.Width) {
      label->setGeometry(spec.Left + spec.Width - needed, spec.Top, needed, spec.Height);
    }
  }

  static_assert(std::size(kFields) == std::tuple_size_v<decltype(FFields)>);
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    const FieldSpec& spec = kFields[i];
    auto* field = new TMaskEdit(client);
    field->setObjectName(QString::fromLatin1(spec.Name));
    field->setGeometry(spec.Left, spec.Top, spec.Width, 19);
    field->setFont(FixedFont());
    field->SetEditMask(Positions(QChar::fromLatin1(spec.Kind), spec.Positions));
    connect(field, &TMaskEdit::Entered, this, spec.Enter);
    connect(field, &TMaskEdit::Exited, this, spec.Exit);
    if (spec.KeyPress) field->SetKeyPressHandler(spec.KeyPress);
    this->*spec.Field = field;
    FFields[i] = field;
  }
  for (std::size_t i = 1; i < FFields.size(); ++i) setTabOrder(FFields[i - 1], FFields[i]);
}

void TSDIAppForm::CreateLog(QWidget* client) {
  Logger = new QPlainTextEdit(client);
  Logger->setObjectName(QStringLiteral("Logger"));
  Logger->setGeometry(32, 160, 393, 105);
  Logger->setReadOnly(true);
  Logger->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Logger->setLineWrapMode(QPlainTextEdit::NoWrap);
  Logger->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  Logger->setFont(FixedFont());
  Logger->installEventFilter(this);
}

void TSDIAppForm::CreateStatusBar() {
  // The hint panel and the mode panel, never a single text.
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(19);
  bar->setFont(LabelFont());
  HintPanel = new TPanelLabel(bar);
  HintPanel->setObjectName(QStringLiteral("HintPanel"));
  HintPanel->setFixedWidth(360);
  ModePanel = new TPanelLabel(bar);
  ModePanel->setObjectName(QStringLiteral("ModePanel"));
  ModePanel->setMinimumWidth(50);
  bar->addPermanentWidget(HintPanel);
  bar->addPermanentWidget(ModePanel, 1);
  setStatusBar(bar);
}

void TSDIAppForm::CreateMenus() {
  auto* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  // The menu bar keeps the platform's menu font; the window's bold font is
  // for the window's own controls.
  QFont menuFont = QApplication::font(bar);
  menuFont.setBold(false);
  bar->setFont(menuFont);
  for (const MenuSpec& menuSpec : Menus()) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(menuSpec.Caption));
    menu->setObjectName(QString::fromLatin1(menuSpec.Name));
    for (const ItemSpec& spec : menuSpec.Items) {
      if (!spec.Item) {
        menu->addSeparator()->setObjectName(QString::fromLatin1(spec.Name));
        continue;
      }
      QAction* item = menu->addAction(QString::fromLatin1(spec.Caption));
      item->setObjectName(QString::fromLatin1(spec.Name));
      item->setStatusTip(QString::fromLatin1(spec.Hint));
      connect(item, &QAction::triggered, this, [this, click = spec.Click] { (this->*click)(); });
      if (!spec.Shortcut.isEmpty()) {
        item->setShortcut(spec.Shortcut);
        item->setShortcutContext(Qt::ApplicationShortcut);
      }
      this->*spec.Item = item;
    }
  }
}

void TSDIAppForm::CreateToolBar() {
  for (const ButtonSpec& spec : kButtons) {
    auto* button = new QToolButton(SpeedPanel);
    const QString name = QString::fromLatin1(spec.Name);
    const QString hint = QString::fromLatin1(spec.Hint);
    button->setObjectName(name);
    button->setGeometry(spec.Left, 2, 25, 25);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(ToolPicture(name));
    button->setToolTip(hint.section('|', 0, 0));
    button->setStatusTip(hint.section('|', 1));
    button->installEventFilter(this);
    connect(button, &QToolButton::clicked, this->*spec.Item, &QAction::trigger);
    this->*spec.Button = button;
  }
}

bool TSDIAppForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TSDIAppForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FActivated || event->spontaneous()) return;
  // The first activation runs once, after every form exists and the window
  // shows, from the message loop rather than inside the showing itself.
  FActivated = true;
  QMetaObject::invokeMethod(
      this, [this] { TErrorReport::Run([this] { FormActivate(); }); }, Qt::QueuedConnection);
}

bool TSDIAppForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter && qobject_cast<QToolButton*>(watched)) {
    ShowHint(static_cast<QToolButton*>(watched)->statusTip());
  } else if (watched == Logger && event->type() == QEvent::FocusIn) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
        reason != Qt::MenuBarFocusReason) {
      GenericEnter();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TSDIAppForm::ShowHint(const QString& hint) { HintPanel->setText(hint); }

void TSDIAppForm::AppendLog(const QString& text) {
  Logger->appendPlainText(text);
  Logger->verticalScrollBar()->setValue(Logger->verticalScrollBar()->maximum());
}

// ---- Fields ----

QString TSDIAppForm::GetManufacturer() const { return ManufacturerMaskEdit->Text(); }
QString TSDIAppForm::GetManufacturerId() const { return ManufacturerIDMaskEdit->Text(); }
QString TSDIAppForm::GetVendorId() const { return VendorIDMaskEdit->Text(); }
QString TSDIAppForm::GetProductId() const { return ProductIDMaskEdit->Text(); }
QString TSDIAppForm::GetDescription() const { return DescriptionMaskEdit->Text(); }
void TSDIAppForm::SetManufacturer(const QString& text) { ManufacturerMaskEdit->SetText(text); }
void TSDIAppForm::SetManufacturerId(const QString& text) { ManufacturerIDMaskEdit->SetText(text); }
void TSDIAppForm::SetVendorId(const QString& text) { VendorIDMaskEdit->SetText(text); }
void TSDIAppForm::SetProductId(const QString& text) { ProductIDMaskEdit->SetText(text); }
void TSDIAppForm::SetDescription(const QString& text) {
  // A loaded setup's description always gets the full width, whatever limit
  // the last edit left, so Program never writes a cut description.
  if (FRestoring) ApplyDescriptionLimit(kDescriptionPositions);
  DescriptionMaskEdit->SetText(text);
}

bool TSDIAppForm::AllFieldsFilled() {
  for (TMaskEdit* field : FFields) {
    std::string copy = Latin1(field->Text());
    copy.push_back('\0');
    if (*TrimTrailingBlanks(copy.data(), static_cast<std::uint32_t>(copy.size() - 1)) == '\0') {
      return false;
    }
  }
  return true;
}

void TSDIAppForm::HexKeyPress(QObject*, char& key) {
  const auto code = static_cast<unsigned char>(key);
  if (code < 32) return;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'F')) return;
  if (key >= 'a' && key <= 'f') {
    key = static_cast<char>(key - 'a' + 'A');
    return;
  }
  key = 0;
}

bool TSDIAppForm::DefocusActiveControl() {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || focused == this || !isAncestorOf(focused)) return true;
  setFocus(Qt::OtherFocusReason);
  auto* field = qobject_cast<TMaskEdit*>(focused);
  return !(field && field->ExitRefused());
}

void TSDIAppForm::GenericEnter() {
  if (EditMode) return;
  // In program mode no field and not the log may hold the focus: the window
  // takes it.
  setFocus(Qt::OtherFocusReason);
}

void TSDIAppForm::DescriptionMaskEditEnter() {
  GenericEnter();
  if (!EditMode) return;
  std::string manufacturer = Latin1(ManufacturerMaskEdit->Text());
  manufacturer.resize(kManufacturerPositions, ' ');
  manufacturer.push_back('\0');
  const int m = static_cast<int>(
      std::strlen(TrimTrailingBlanks(manufacturer.data(), kManufacturerPositions)));
  ApplyDescriptionLimit(std::min(kManufacturerAndDescriptionChars - m, kDescriptionPositions));
}

void TSDIAppForm::ApplyDescriptionLimit(int positions) {
  DescriptionMaskEdit->SetEditMask(Positions('c', positions));
  const QString text = DescriptionMaskEdit->Text().leftJustified(kDescriptionPositions, ' ');
  DescriptionMaskEdit->SetText(text);
}

void TSDIAppForm::ManufacturerMaskEditExit() {
  DescriptionMaskEditEnter();
  CheckEditComplete();
}

void TSDIAppForm::CheckEditComplete() {
  if (!EditMode) return;
  if (AllFieldsFilled()) {
    AdvancedItem->setEnabled(true);
    AdvancedBtn->setEnabled(true);
  }
}

// ---- Modes and setup commands ----

void TSDIAppForm::FormActivate() {
  if (RestoreConfiguration(nullptr, QString())) return;
  if (ProductForm->CountProducts() > 0) {
    RestoreConfiguration(nullptr, ProductForm->GetCurrentName());
    SaveConfiguration();
    DisableInputs();
    return;
  }
  NewItemClick();
}

void TSDIAppForm::NewItemClick() {
  EditMode = true;
  ModePanel->setText(QStringLiteral("MODE: Edit"));
  SetManufacturer(QString());
  SetManufacturerId(QString());
  SetVendorId(QString());
  SetProductId(QString());
  SetDescription(QString());
  AdvancedForm->SetPnP(true);
  AdvancedForm->SetOptionsWord(0);
  EnableInputs();
  ManufacturerMaskEdit->setFocus(Qt::OtherFocusReason);
}

void TSDIAppForm::OpenItemClick() {
  TErrorReport::Run([this] {
    if (ProductForm->ShowModal() != 1) return;
    RestoreConfiguration(nullptr, ProductForm->GetCurrentName());
    DisableInputs();
  });
}

void TSDIAppForm::SaveItemClick() {
  TErrorReport::Run([this] {
    if (!AllFieldsFilled()) {
      InfoForm->ShowError(QStringLiteral("All fields must be filled in"));
      return;
    }
    if (!DefocusActiveControl()) return;
    SaveConfiguration();
    DisableInputs();
  });
}

void TSDIAppForm::CancelItemClick() {
  TErrorReport::Run([this] {
    if (!DefocusActiveControl()) return;
    RestoreConfiguration(nullptr, ProductForm->GetCurrentName());
    DisableInputs();
  });
}

void TSDIAppForm::AdvancedItemClick() {
  AdvancedForm->EditEnabled = EditMode;
  if (AdvancedForm->ShowModal() == 1 && EditMode) {
    SaveItem->setEnabled(true);
    SaveBtn->setEnabled(true);
  }
}

void TSDIAppForm::EnableInputs() {
  SetModeStates(Mode::Edit);
  ManufacturerMaskEdit->setFocus(Qt::OtherFocusReason);
}

void TSDIAppForm::DisableInputs() {
  SetModeStates(Mode::Program);
  EditMode = false;
  ModePanel->setText(QStringLiteral("MODE: Program"));
}

void TSDIAppForm::SetModeStates(Mode mode) {
  for (TMaskEdit* field : FFields) field->setReadOnly(mode == Mode::Program);
  for (const ModeRow& row : kModeTable) {
    const State state = mode == Mode::Edit ? row.InEditMode : row.InProgramMode;
    // Asked only where it matters: counting reads the store.
    if (state == State::EnabledWhenSetupsSaved && ProductForm->CountProducts() <= 0) continue;
    const bool enabled = state != State::Disabled;
    (this->*row.Item)->setEnabled(enabled);
    if (row.Button) (this->*row.Button)->setEnabled(enabled);
  }
}

void TSDIAppForm::SaveConfiguration(QObject*) {
  // The status bar keeps its two panels; the hint panel shows the record.
  ShowHint(vestra::SaveConfiguration(*this, *AdvancedForm));
}

bool TSDIAppForm::RestoreConfiguration(QObject*, const QString& name) {
  struct Restoring {
    bool& Flag;
    explicit Restoring(bool& flag) : Flag(flag) { Flag = true; }
    ~Restoring() { Flag = false; }
  } restoring(FRestoring);
  return vestra::RestoreConfiguration(*this, *AdvancedForm, name);
}

// ---- Other commands ----

void TSDIAppForm::ExitItemClick() { close(); }

void TSDIAppForm::About1Click() { AboutBox->ShowModal(); }

void TSDIAppForm::RunDeviceCommand(const std::function<void(TCommandSink&)>& command) {
  TWaitCursor wait;
  WindowSink sink(*this);
  command(sink);
  // Clicks and keys aimed at the window while it did not respond are dropped,
  // never run as commands of their own afterwards.
  DiscardPendingInput();
}

void TSDIAppForm::ProgramItemClick() {
  const ScreenSetup setup = ScreenSetupOf(*this, *AdvancedForm);
  RunDeviceCommand(
      [&setup, context = Context()](TCommandSink& sink) { ProgramDevice(setup, sink, context); });
}

RecordContext TSDIAppForm::Context() const {
  return {FRecord, BuildSetupName(*this).toStdString()};
}

void TSDIAppForm::ReadItemClick() {
  RunDeviceCommand([context = Context()](TCommandSink& sink) { ReadDevice(sink, context); });
}

void TSDIAppForm::EraseItemClick() {
  RunDeviceCommand([context = Context()](TCommandSink& sink) { EraseDevice(sink, context); });
}

void TSDIAppForm::TestItemClick() {
  RunDeviceCommand([context = Context()](TCommandSink& sink) { RunTest(sink, context); });
}

void TSDIAppForm::TestModemItemClick() {
  RunDeviceCommand([context = Context()](TCommandSink& sink) { RunTestModem(sink, context); });
}

void TSDIAppForm::SetRecord(TCommandRecord* record) {
  FRecord = record;
  FHistory.reset();
  FReport.reset();
}

void TSDIAppForm::HistoryItemClick() {
  if (!FHistory) {
    FHistory = std::make_unique<THistoryForm>(
        dynamic_cast<TRecord*>(FRecord),
        [this](const EepromImage& image, const RecordedUnit& unit) { RestoreImage(image, unit); });
  }
  // Like Program, Restore needs program mode: the setup it is recorded under is the one on screen.
  FHistory->RestoreAllowed = !EditMode;
  FHistory->ShowModal();
}

void TSDIAppForm::ReportItemClick() {
  if (!FReport) {
    std::optional<RecordLocation> location;
    if (const auto* record = dynamic_cast<TRecord*>(FRecord)) location = record->Location();
    // It follows the line of Station Mode while that runs.
    FReport = std::make_unique<TReportForm>(location,
                                            [this] { return FLineForm && FLineForm->Running(); });
  }
  FReport->show();
  FReport->raise();
  FReport->activateWindow();
}

void TSDIAppForm::StationsItemClick() {
  // Saved for the next Station Mode: a Line window is made anew at each opening.
  TErrorReport::Run([] {
    TStationsForm stations;
    stations.ShowModal();
  });
}

void TSDIAppForm::StationModeItemClick() {
  // Made anew, so that each opening reads the stations and setups as they
  // are saved now; the one closed before has stopped its stations.
  FLineForm = MakeLineForm(FBenchChoice, dynamic_cast<TRecord*>(FRecord));
  FLineForm->showMaximized();
}

bool TSDIAppForm::SessionEnding() { return FLineForm && FLineForm->SessionEnding(); }

void TSDIAppForm::RestoreImage(const EepromImage& image, const RecordedUnit& unit) {
  RunDeviceCommand([&image, &unit, context = Context()](TCommandSink& sink) {
    vestra::RestoreImage(image, unit, sink, context);
  });
}

}  // namespace vestra
