// TClickLabel: a label that acts as a link.
#include "ui/options/click_label.h"

#include <QMouseEvent>

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && isEnabled() &&
      rect().contains(Event->position().toPoint()))
    emit clicked();
  QLabel::mouseReleaseEvent(Event);
}
