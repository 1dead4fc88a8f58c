/*
 * Runs a dialog in Qt's modal loop or, when an answer is queued or headless mode is on, through a
 * plain show that ends by itself. ShowModal takes the first queued answer carrying the dialog's
 * object name and, finding none, calls exec unless headless. The queue is shared by the whole
 * process, so an answer must be queued before the showing it is meant for.
 */
#include "ui/ModalDialog.h"

#include <QAbstractButton>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <deque>
#include <optional>

#include "ui/DialogParts.h"

namespace vestra {
namespace {

struct Answer {
  QString DialogName;
  bool Ok = false;
  TModalAnswers::TWhileShown WhileShown;
};

struct AnswerQueue {
  std::deque<Answer> Answers;
  bool Headless = false;
  QStringList Unanswered;
};

AnswerQueue& Queue() {
  static AnswerQueue queue;
  return queue;
}

// Takes the oldest answer for this dialog and leaves the others in order: from InfoForm,
// AdvancedForm, InfoForm, a showing of AdvancedForm takes the second, and both InfoForm answers
// stay.
std::optional<Answer> TakeAnswer(const QString& dialogName) {
  auto& answers = Queue().Answers;
  for (auto it = answers.begin(); it != answers.end(); ++it) {
    if (it->DialogName != dialogName) continue;
    Answer answer = std::move(*it);
    answers.erase(it);
    return answer;
  }
  return std::nullopt;
}

}  // namespace

void TModalAnswers::Queue(const QString& dialogName, bool ok, TWhileShown whileShown) {
  vestra::Queue().Answers.push_back({dialogName, ok, std::move(whileShown)});
}

void TModalAnswers::SetHeadless(bool headless) { vestra::Queue().Headless = headless; }

QStringList TModalAnswers::TakeUnanswered() {
  QStringList names;
  names.swap(vestra::Queue().Unanswered);
  return names;
}

// Headless mode and the recorded names outlive this.
void TModalAnswers::Clear() { vestra::Queue().Answers.clear(); }

TModalDialog::TModalDialog(const QString& objectName, const QString& title, int width, int height)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(objectName);
  setWindowTitle(title);
  setFixedSize(width, height);
  QFont dialogFont = font();
  dialogFont.setPixelSize(kDialogPixelSize);
  setFont(dialogFont);
}

void TModalDialog::MoveToScreenCentre() {
  // Before its first showing a window's frame is unknown and Qt guesses one
  // much taller than a title bar, which puts that showing off centre. The
  // frame of a window that has one shown is the better guess.
  QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (!frame.isNull()) break;
    if (window->isVisible()) frame = window->frameMargins();
  }
  const QRect area = screen()->availableGeometry();
  // A 314 x 176 dialog with margins of 8, 31, 8 and 8 is 330 x 215 outside; on a 1920 x 1040 area
  // at 0, 0 it goes to 795, 412.
  const QSize outer = size().grownBy(frame);
  // A window's position is that of its frame.
  move(area.x() + (area.width() - outer.width()) / 2,
       area.y() + (area.height() - outer.height()) / 2);
}

int TModalDialog::ShowModal() {
  if (FCentred) MoveToScreenCentre();
  std::optional<Answer> answer = TakeAnswer(objectName());
  if (!answer && !Queue().Headless) return exec();
  if (!answer) Queue().Unanswered.append(objectName());

  // show() does not reset the result as exec() does, so an earlier acceptance could otherwise be
  // returned again.
  setResult(QDialog::Rejected);
  show();
  activateWindow();
  if (answer && answer->WhileShown) answer->WhileShown(*this);
  // WhileShown may have closed the dialog already; its result then stands.
  if (isVisible()) {
    if (answer && answer->Ok)
      OkButton()->click();
    else
      close();
  }
  return result();
}

}  // namespace vestra
