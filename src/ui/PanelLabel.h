// A status bar panel: sunken, as the panels of a status bar are, and a text
// too long for it ends in "..." inside the panel instead of running on to the
// panel beside it.
#pragma once

#include <QLabel>

namespace vestra {

class TPanelLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TPanelLabel(QWidget* parent = nullptr);

  // The text as the panel draws it.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect TextRect() const;
};

}  // namespace vestra
