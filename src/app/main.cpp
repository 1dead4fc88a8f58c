// Start-up: check the command line, pick the bench, create the five forms in
// order, run the message loop until the main window closes.
#include <QApplication>
#include <QEvent>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "VestraVersion.h"
#include "app/Forms.h"
#include "app/MainWindow.h"
#include "bench/Bench.h"
#include "record/Record.h"
#include "ui/ErrorReport.h"

namespace {

std::string UsageText(const vestra::platform::BenchSettings& settings) {
  return "usage: vestra [--simulate[=SCENARIO]] [--virtual-clock] [--com1=PATH] [--com2=PATH]\n"
         "              [--device=PATH] [--record=RECORD] [--quit-after-paint] [--help]\n"
         "              [--version] [Qt options]\n"
         "\n" +
         vestra::RecordOptionHelp() + vestra::BenchOptionsHelp(settings) +
         "\n"
         "  --quit-after-paint     quit once the main window has been drawn (a smoke\n"
         "                         check of an installed program)\n"
         "  --help                 show this text\n"
         "  --version              show the version\n"
         "\n"
         "Qt's own options are passed on: -platform, -style, -stylesheet, -display,\n"
         "-geometry, -qwindowgeometry, -qwindowtitle, -qwindowicon and -session with a\n"
         "value, -reverse without.\n";
}

// Qt's options that the window passes on; the ones with a value take it as the
// next argument or after "=".
bool IsQtOption(std::string_view argument, bool& takesNext) {
  static constexpr std::string_view kWithValue[] = {
      "-platform",        "-style",        "-stylesheet",  "-display", "-geometry",
      "-qwindowgeometry", "-qwindowtitle", "-qwindowicon", "-session"};
  takesNext = false;
  if (argument == "-reverse") return true;
  for (std::string_view option : kWithValue) {
    if (argument == option) {
      takesNext = true;
      return true;
    }
    if (argument.starts_with(option) && argument.size() > option.size() &&
        argument[option.size()] == '=')
      return true;
  }
  return false;
}

// Quits the application once the watched window has been painted.
class TQuitAfterPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }
};

// A one-line message, then the usage, on standard error.
int UsageError(const std::string& message, const vestra::platform::BenchSettings& settings) {
  std::fprintf(stderr, "vestra: %s\n%s", message.c_str(), UsageText(settings).c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vestra::BenchChoice choice = vestra::DefaultBenchChoice(argc, argv);
  bool quitAfterPaint = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::fputs(UsageText(choice.Settings).c_str(), stdout);
      return 0;
    }
    if (argument == "--version") {
      std::puts("vestra " VESTRA_VERSION);
      return 0;
    }
    if (argument.starts_with("--record=")) continue;  // read once Qt is up
    if (argument == "--quit-after-paint") {
      quitAfterPaint = true;
      continue;
    }
    std::string error;
    switch (vestra::TakeBenchOption(argv[i], choice, error)) {
      case vestra::BenchOption::Taken: continue;
      case vestra::BenchOption::BadValue: return UsageError(error, choice.Settings);
      case vestra::BenchOption::NotOne: break;
    }
    bool takesNext = false;
    if (IsQtOption(argument, takesNext)) {
      if (takesNext && ++i == argc)
        return UsageError("option " + std::string(argument) + " needs a value", choice.Settings);
      continue;
    }
    return UsageError(argument.starts_with('-') ? "unknown option " + std::string(argument)
                                                : "unexpected argument " + std::string(argument),
                      choice.Settings);
  }
  std::string error;
  std::unique_ptr<vestra::platform::TBackend> backend = vestra::MakeBench(choice, error);
  if (!backend) return UsageError(error, choice.Settings);
  vestra::platform::InstallBackend(backend.get());

  QApplication application(argc, argv);
  // The record's default file goes to this organisation's application data folder.
  QCoreApplication::setOrganizationName(QStringLiteral("ZEPT"));
  QCoreApplication::setApplicationName(QStringLiteral("VESTRA"));
  vestra::RecordLocation location;
  std::string recordError;
  if (!vestra::RecordLocationFromArguments(QCoreApplication::arguments(), location, recordError))
    return UsageError(recordError, choice.Settings);
  // Opened by the first command that records, so a record that is not
  // reachable now is tried again then.
  vestra::TRecord record(location);
  vestra::CreateForms();
  vestra::SDIAppForm->SetRecord(&record);
  vestra::SDIAppForm->SetBenchChoice(choice);
  vestra::TErrorReport::Install(vestra::InfoForm);
  // A logoff or shutdown waits for the units in the Line window's stations:
  // the line stops as its Stop does, and the session manager is told to
  // wait (on Windows with the reason the window holds it by).
#if QT_CONFIG(sessionmanager)
  QObject::connect(&application, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
    if (!vestra::SDIAppForm->SessionEnding()) return;
    // Only a client allowed to interact may cancel (X11).
    manager.allowsInteraction();
    manager.cancel();
    manager.release();
  });
#endif
  TQuitAfterPaint quitter;
  if (quitAfterPaint) vestra::SDIAppForm->installEventFilter(&quitter);
  vestra::SDIAppForm->show();
  const int result = application.exec();
  vestra::DestroyForms();
  vestra::platform::InstallBackend(nullptr);
  return result;
}
