#include "app/MainWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <cstring>

#include "app/Forms.h"
#include "app/HistoryForm.h"
#include "app/InputDiscard.h"
#include "app/PanelLabel.h"
#include "app/ToolPictures.h"
#include "commands/DeviceCommands.h"
#include "commands/TestSequence.h"
#include "device/TextRoutines.h"
#include "setups/AdvancedForm.h"
#include "setups/ProductForm.h"
#include "setups/SetupConfiguration.h"
#include "ui/AboutBox.h"
#include "ui/ErrorReport.h"
#include "ui/InfoForm.h"

namespace vestra {

namespace {

constexpr int kManufacturerPositions = 16;
constexpr int kDescriptionPositions = 38;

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
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// What the device commands and tests report goes to the log and the message
// dialog of this window.
class TSDIAppForm::WindowSink : public CommandSink {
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
    InfoForm->ShowError(QString::fromLatin1(message.c_str()));
    QApplication::restoreOverrideCursor();
  }
  void ShowStatus(const std::string& message) override {
    DiscardPendingInput();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    InfoForm->ShowStatus(QString::fromLatin1(message.c_str()));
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

  struct LabelPlace {
    const char* Name;
    const char* Caption;
    int Left, Top, Width, Height;
  };
  const LabelPlace labels[] = {
      {"ManufacturerLabel", "Manufacturer", 24, 48, 72, 13},
      {"VendorIDLabel", "Vendor ID", 24, 72, 72, 17},
      {"ProductIDLabel", "Product ID", 24, 96, 72, 13},
      {"DescriptionLabel", "Description", 24, 120, 72, 13},
      {"ManufacturerIDLabel", "Manufacturer ID", 315, 48, 77, 13},
  };
  for (const LabelPlace& place : labels) {
    auto* label = new QLabel(QString::fromLatin1(place.Caption), client);
    label->setObjectName(QString::fromLatin1(place.Name));
    label->setGeometry(place.Left, place.Top, place.Width, place.Height);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(LabelFont());
    // A substitute font may draw the caption wider than the original; the
    // label then grows to the left, keeping its right edge by its field.
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed > place.Width) {
      label->setGeometry(place.Left + place.Width - needed, place.Top, needed, place.Height);
    }
  }

  ManufacturerMaskEdit =
      AddField("ManufacturerMaskEdit", 104, 47, 121, Positions('c', kManufacturerPositions));
  ManufacturerIDMaskEdit = AddField("ManufacturerIDMaskEdit", 400, 47, 25, Positions('a', 2));
  VendorIDMaskEdit = AddField("VendorIDMaskEdit", 104, 71, 41, Positions('C', 4));
  ProductIDMaskEdit = AddField("ProductIDMaskEdit", 104, 95, 41, Positions('C', 4));
  DescriptionMaskEdit =
      AddField("DescriptionMaskEdit", 104, 119, 321, Positions('c', kDescriptionPositions));
  setTabOrder(ManufacturerMaskEdit, ManufacturerIDMaskEdit);
  setTabOrder(ManufacturerIDMaskEdit, VendorIDMaskEdit);
  setTabOrder(VendorIDMaskEdit, ProductIDMaskEdit);
  setTabOrder(ProductIDMaskEdit, DescriptionMaskEdit);

  connect(ManufacturerMaskEdit, &TMaskEdit::Entered, this, &TSDIAppForm::GenericEnter);
  connect(ManufacturerIDMaskEdit, &TMaskEdit::Entered, this, &TSDIAppForm::GenericEnter);
  connect(VendorIDMaskEdit, &TMaskEdit::Entered, this, &TSDIAppForm::GenericEnter);
  connect(ProductIDMaskEdit, &TMaskEdit::Entered, this, &TSDIAppForm::GenericEnter);
  connect(DescriptionMaskEdit, &TMaskEdit::Entered, this, &TSDIAppForm::DescriptionMaskEditEnter);
  connect(ManufacturerMaskEdit, &TMaskEdit::Exited, this, &TSDIAppForm::ManufacturerMaskEditExit);
  connect(ManufacturerIDMaskEdit, &TMaskEdit::Exited, this, &TSDIAppForm::CheckEditComplete);
  connect(VendorIDMaskEdit, &TMaskEdit::Exited, this, &TSDIAppForm::CheckEditComplete);
  connect(ProductIDMaskEdit, &TMaskEdit::Exited, this, &TSDIAppForm::CheckEditComplete);
  connect(DescriptionMaskEdit, &TMaskEdit::Exited, this, &TSDIAppForm::CheckEditComplete);
  VendorIDMaskEdit->SetKeyPressHandler(&TSDIAppForm::HexKeyPress);
  ProductIDMaskEdit->SetKeyPressHandler(&TSDIAppForm::HexKeyPress);

  Logger = new QPlainTextEdit(client);
  Logger->setObjectName(QStringLiteral("Logger"));
  Logger->setGeometry(32, 160, 393, 105);
  Logger->setReadOnly(true);
  Logger->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Logger->setLineWrapMode(QPlainTextEdit::NoWrap);
  Logger->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  Logger->setFont(FixedFont());
  Logger->installEventFilter(this);

  // The status bar: the hint panel and the mode panel, never a single text.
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

  auto* menu = menuBar();
  menu->setObjectName(QStringLiteral("MainMenu"));
  // The menu bar keeps the platform's menu font; the window's bold font is
  // for the window's own controls.
  QFont menuFont = QApplication::font(menu);
  menuFont.setBold(false);
  menu->setFont(menuFont);
  QMenu* fileMenu = menu->addMenu(QStringLiteral("&File"));
  fileMenu->setObjectName(QStringLiteral("FileMenu"));
  NewItem = AddItem(fileMenu, "NewItem", "&New", "Create a new configuration",
                    &TSDIAppForm::NewItemClick);
  OpenItem = AddItem(fileMenu, "OpenItem", "&Open...", "Open a file", &TSDIAppForm::OpenItemClick);
  SaveItem =
      AddItem(fileMenu, "SaveItem", "&Save...", "Save current file", &TSDIAppForm::SaveItemClick);
  CancelItem =
      AddItem(fileMenu, "CancelItem", "&Cancel", "Cancel edit", &TSDIAppForm::CancelItemClick);
  fileMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
  ExitItem =
      AddItem(fileMenu, "ExitItem", "E&xit", "Exit application", &TSDIAppForm::ExitItemClick);
  ExitItem->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
  ExitItem->setShortcutContext(Qt::ApplicationShortcut);

  QMenu* deviceMenu = menu->addMenu(QStringLiteral("&Device"));
  deviceMenu->setObjectName(QStringLiteral("Device1"));
  ProgramItem = AddItem(deviceMenu, "ProgramItem", "&Program", "Program the device",
                        &TSDIAppForm::ProgramItemClick);
  TestItem =
      AddItem(deviceMenu, "TestItem", "&Test", "Test the device", &TSDIAppForm::TestItemClick);
  TestModemItem = AddItem(deviceMenu, "TestModemItem", "Test &Modem", "Test the modem",
                          &TSDIAppForm::TestModemItemClick);
  deviceMenu->addSeparator()->setObjectName(QStringLiteral("N2"));
  ReadItem =
      AddItem(deviceMenu, "ReadItem", "&Read", "Read the device", &TSDIAppForm::ReadItemClick);
  EraseItem =
      AddItem(deviceMenu, "EraseItem", "&Erase", "Erase the device", &TSDIAppForm::EraseItemClick);
  deviceMenu->addSeparator()->setObjectName(QStringLiteral("N3"));
  AdvancedItem = AddItem(deviceMenu, "AdvancedItem", "&Advanced Setup...",
                         "Display advanced setup form", &TSDIAppForm::AdvancedItemClick);
  // The production record's window, after every item of the original menu.
  deviceMenu->addSeparator()->setObjectName(QStringLiteral("N4"));
  HistoryItem = AddItem(deviceMenu, "HistoryItem", "&History...", "Show the production record",
                        &TSDIAppForm::HistoryItemClick);

  QMenu* helpMenu = menu->addMenu(QStringLiteral("&Help"));
  helpMenu->setObjectName(QStringLiteral("Help1"));
  About1 = AddItem(helpMenu, "About1", "&About...", QString(), &TSDIAppForm::About1Click);

  NewBtn = AddButton("NewBtn", 2, QStringLiteral("New|"), NewItem);
  OpenBtn = AddButton("OpenBtn", 24, QStringLiteral("Open|"), OpenItem);
  SaveBtn = AddButton("SaveBtn", 48, QStringLiteral("Save|"), SaveItem);
  AdvancedBtn = AddButton("AdvancedBtn", 72, QStringLiteral("Advanced Setup|"), AdvancedItem);
  CancelBtn = AddButton("CancelBtn", 96, QStringLiteral("Cancel edit|"), CancelItem);
  ProgramBtn = AddButton("ProgramBtn", 152, QStringLiteral("Program|"), ProgramItem);
  TestBtn = AddButton("TestBtn", 176, QStringLiteral("Test|"), TestItem);

  // Program-mode states, with Save and Cancel edit not yet available.
  SaveItem->setEnabled(false);
  SaveBtn->setEnabled(false);
  CancelItem->setEnabled(false);
  CancelBtn->setEnabled(false);
  for (TMaskEdit* field : {ManufacturerMaskEdit, ManufacturerIDMaskEdit, VendorIDMaskEdit,
                           ProductIDMaskEdit, DescriptionMaskEdit}) {
    field->setReadOnly(true);
  }
  EditMode = false;
  ModePanel->setText(QStringLiteral("MODE: Program"));

  setFixedSize(464, menu->sizeHint().height() + 302);
  SpeedPanel->setFocus();
}

TSDIAppForm::~TSDIAppForm() {
  // The controls outlive this part of the window while Qt takes it down;
  // what they report then must not reach its handlers.
  for (TMaskEdit* field : {ManufacturerMaskEdit, ManufacturerIDMaskEdit, VendorIDMaskEdit,
                           ProductIDMaskEdit, DescriptionMaskEdit}) {
    field->disconnect(this);
  }
  Logger->removeEventFilter(this);
  for (QToolButton* button :
       {NewBtn, OpenBtn, SaveBtn, AdvancedBtn, CancelBtn, ProgramBtn, TestBtn}) {
    button->removeEventFilter(this);
  }
}

TMaskEdit* TSDIAppForm::AddField(const char* name, int left, int top, int width,
                                 const QString& mask) {
  auto* field = new TMaskEdit(centralWidget());
  field->setObjectName(QString::fromLatin1(name));
  field->setGeometry(left, top, width, 19);
  field->setFont(FixedFont());
  field->SetEditMask(mask);
  return field;
}

QAction* TSDIAppForm::AddItem(QMenu* menu, const char* name, const QString& caption,
                              const QString& hint, void (TSDIAppForm::*handler)()) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  item->setStatusTip(hint);
  connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  return item;
}

QToolButton* TSDIAppForm::AddButton(const char* name, int left, const QString& hint,
                                    QAction* item) {
  auto* button = new QToolButton(SpeedPanel);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, 2, 25, 25);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(ToolPicture(QString::fromLatin1(name)));
  // A hint is "tooltip|status text"; these buttons have no status text.
  button->setToolTip(hint.section('|', 0, 0));
  button->setStatusTip(hint.section('|', 1));
  button->installEventFilter(this);
  connect(button, &QToolButton::clicked, item, &QAction::trigger);
  return button;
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
  for (TMaskEdit* field : {ManufacturerMaskEdit, ManufacturerIDMaskEdit, VendorIDMaskEdit,
                           ProductIDMaskEdit, DescriptionMaskEdit}) {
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
  ApplyDescriptionLimit(std::min(40 - m, kDescriptionPositions));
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
  for (TMaskEdit* field : {ManufacturerMaskEdit, ManufacturerIDMaskEdit, VendorIDMaskEdit,
                           ProductIDMaskEdit, DescriptionMaskEdit}) {
    field->setReadOnly(false);
  }
  for (QAction* item :
       {NewItem, OpenItem, SaveItem, ProgramItem, ReadItem, EraseItem, AdvancedItem, TestItem}) {
    item->setEnabled(false);
  }
  for (QToolButton* button : {NewBtn, OpenBtn, SaveBtn, ProgramBtn, AdvancedBtn, TestBtn}) {
    button->setEnabled(false);
  }
  if (ProductForm->CountProducts() > 0) {
    CancelItem->setEnabled(true);
    CancelBtn->setEnabled(true);
  }
  ManufacturerMaskEdit->setFocus(Qt::OtherFocusReason);
}

void TSDIAppForm::DisableInputs() {
  for (TMaskEdit* field : {ManufacturerMaskEdit, ManufacturerIDMaskEdit, VendorIDMaskEdit,
                           ProductIDMaskEdit, DescriptionMaskEdit}) {
    field->setReadOnly(true);
  }
  for (QAction* item :
       {NewItem, OpenItem, ProgramItem, ReadItem, EraseItem, AdvancedItem, TestItem}) {
    item->setEnabled(true);
  }
  for (QToolButton* button : {NewBtn, OpenBtn, ProgramBtn, AdvancedBtn, TestBtn}) {
    button->setEnabled(true);
  }
  SaveItem->setEnabled(false);
  SaveBtn->setEnabled(false);
  CancelItem->setEnabled(false);
  CancelBtn->setEnabled(false);
  EditMode = false;
  ModePanel->setText(QStringLiteral("MODE: Program"));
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

void TSDIAppForm::RunDeviceCommand(const std::function<void(CommandSink&)>& command) {
  WaitCursor wait;
  WindowSink sink(*this);
  command(sink);
  // Clicks and keys aimed at the window while it did not respond are dropped,
  // never run as commands of their own afterwards.
  DiscardPendingInput();
}

void TSDIAppForm::ProgramItemClick() {
  const ScreenSetup setup = ScreenSetupOf(*this, *AdvancedForm);
  RunDeviceCommand(
      [&setup, context = Context()](CommandSink& sink) { ProgramDevice(setup, sink, context); });
}

RecordContext TSDIAppForm::Context() const {
  return {FRecord, BuildSetupName(*this).toStdString()};
}

void TSDIAppForm::ReadItemClick() {
  RunDeviceCommand([context = Context()](CommandSink& sink) { ReadDevice(sink, context); });
}

void TSDIAppForm::EraseItemClick() {
  RunDeviceCommand([context = Context()](CommandSink& sink) { EraseDevice(sink, context); });
}

void TSDIAppForm::TestItemClick() {
  RunDeviceCommand([context = Context()](CommandSink& sink) { RunTest(sink, context); });
}

void TSDIAppForm::TestModemItemClick() {
  RunDeviceCommand([context = Context()](CommandSink& sink) { RunTestModem(sink, context); });
}

void TSDIAppForm::SetRecord(CommandRecord* record) {
  FRecord = record;
  FHistory.reset();
}

void TSDIAppForm::HistoryItemClick() {
  if (!FHistory) {
    FHistory = std::make_unique<THistoryForm>(
        dynamic_cast<TRecord*>(FRecord), [this](const EepromImage& image) { RestoreImage(image); });
  }
  // Like Program, Restore needs program mode: the setup it is recorded under is the one on screen.
  FHistory->RestoreAllowed = !EditMode;
  FHistory->ShowModal();
}

void TSDIAppForm::RestoreImage(const EepromImage& image) {
  RunDeviceCommand(
      [&image, context = Context()](CommandSink& sink) { RestoreDevice(image, sink, context); });
}

}  // namespace vestra
