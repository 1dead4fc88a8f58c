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
  vestra::CreateForms();
  vestra::TErrorReport::Install(vestra::InfoForm);
  vestra::SDIAppForm->show();
  const int result = application.exec();
  vestra::DestroyForms();
  vestra::platform::InstallBackend(nullptr);
  return result;
}
