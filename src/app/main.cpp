// Start-up: pick the bench, create the five forms in order, run the message
// loop until the main window closes.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/Bench.h"
#include "app/Forms.h"
#include "app/MainWindow.h"
#include "record/Record.h"
#include "setups/ErrorReport.h"

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<vestra::platform::Backend> backend = vestra::MakeBench(argc, argv, error);
  if (!backend) {
    std::fputs(error.c_str(), stderr);
    return error.empty() ? 0 : 2;
  }
  vestra::platform::InstallBackend(backend.get());

  QApplication application(argc, argv);
  // The record's default file goes to this organisation's application data folder.
  QCoreApplication::setOrganizationName(QStringLiteral("ZEPT"));
  QCoreApplication::setApplicationName(QStringLiteral("VESTRA"));
  vestra::RecordLocation location;
  QString recordError;
  if (!vestra::RecordLocationFromArguments(QCoreApplication::arguments(), location,
                                           recordError)) {
    std::fputs((recordError + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    return 2;
  }
  // Opened by the first command that records, so a record that is not
  // reachable now is tried again then.
  vestra::TRecord record(location);
  vestra::CreateForms();
  vestra::SDIAppForm->SetRecord(&record);
  vestra::TErrorReport::Install(vestra::InfoForm);
  vestra::SDIAppForm->show();
  const int result = application.exec();
  vestra::DestroyForms();
  vestra::platform::InstallBackend(nullptr);
  return result;
}
