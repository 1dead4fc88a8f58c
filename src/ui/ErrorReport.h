// The application's standard error report: an error raised while a handler
// runs ends that handler and is shown to the operator in the message dialog.
// Every handler runs through TErrorReport::Run, so no exception ever reaches
// Qt's event loop. Errors are raised only where something failed (the setup
// store's EStoreError); a check of the operator's input shows its message
// through Show and returns.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace vestra {

class TInfoForm;

class TErrorReport {
 public:
  // The message dialog that shows the errors; without one a dialog is made
  // for each error, so none goes unseen.
  static void Install(TInfoForm* form);

  // Runs handler; an exception it raises ends it and is shown with ShowError.
  // True when the handler ran to its end.
  static bool Run(const std::function<void()>& handler) noexcept;

  // Shows text in the message dialog as an error is shown.
  static void Show(const QString& text);
};

// Connects a signal to a handler that runs through TErrorReport::Run.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection ConnectHandler(const Sender* sender, Signal signal, const QObject* context,
                                       Handler handler) {
  return QObject::connect(sender, signal, context, [handler] { TErrorReport::Run(handler); });
}

}  // namespace vestra
