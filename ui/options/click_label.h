// TClickLabel: a label that acts as a link: a left click on it, while it is
// enabled, emits clicked().
#pragma once

#include <QLabel>

class TClickLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TClickLabel(const QString& Text, QWidget* Parent = nullptr) : QLabel(Text, Parent) {}

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};
