#include "ui/ErrorReport.h"

#include <QPointer>

#include "ui/InfoForm.h"

namespace vestra {
namespace {

QPointer<TInfoForm>& InstalledForm() {
  static QPointer<TInfoForm> form;
  return form;
}

}  // namespace

void TErrorReport::Show(const QString& text) {
  if (InstalledForm()) {
    InstalledForm()->ShowError(text);
    return;
  }
  TInfoForm form;
  form.ShowError(text);
}

void TErrorReport::Install(TInfoForm* form) { InstalledForm() = form; }

bool TErrorReport::Run(const std::function<void()>& handler) noexcept {
  // Showing the error may itself fail (out of memory); then there is nothing
  // left to tell the operator with, and the handler still ends here.
  try {
    try {
      handler();
      return true;
    } catch (const std::exception& error) {
      Show(QString::fromUtf8(error.what()));
    } catch (...) {
      Show(QStringLiteral("An unexpected error ended the command"));
    }
  } catch (...) {
  }
  return false;
}

}  // namespace vestra
