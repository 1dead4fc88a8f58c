#include "app/InputDiscard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace vestra {
namespace {

class TInputFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A shortcut reaches its action as an event of its own, not as input.
    if (event->isInputEvent() || event->type() == QEvent::Shortcut) return true;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void DiscardPendingInput() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  TInputFilter filter;
  application->installEventFilter(&filter);
  // The window system's queue first, then what its events posted in turn.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();
  application->removeEventFilter(&filter);
}

}  // namespace vestra
