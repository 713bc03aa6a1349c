// The settings dialog's image list, drawn with QPainter.
#include "ui/options/options_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The drawings below use literal coordinates fitted to a side of 16, so a change here alone would
// leave them at their old size in a corner.
constexpr int kSize = 16;

// A new pixmap starts with undefined content, so it is filled before a painter draws on it.
QPixmap Blank() {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A check box, ticked or not.
QIcon CheckBoxImage(bool Checked) {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(70, 90, 120), 1));
  p.setBrush(Qt::white);
  // With antialiasing on, a 1-pixel pen centred on a half coordinate fills whole pixels, which
  // keeps the edges sharp: 2.5 to 13.5 covers pixels 2 to 13.
  p.drawRect(QRectF(2.5, 2.5, 11, 11));
  if (Checked) {
    p.setPen(QPen(QColor(20, 120, 40), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(4.5, 8);
    tick.lineTo(7, 10.5);
    tick.lineTo(11.5, 5);
    p.drawPath(tick);
  }
  return QIcon(pixmap);
}

// A screen on a stand.
QIcon ComputerImage() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(QColor(120, 170, 230));
  p.drawRect(1, 2, 13, 9);
  p.setBrush(QColor(90, 90, 90));
  p.drawRect(6, 12, 3, 1);
  p.drawRect(3, 14, 9, 1);
  return QIcon(pixmap);
}

// A globe: the network.
QIcon NetworkImage() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(30, 80, 140));
  p.setBrush(QColor(130, 190, 240));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(5, 1.5, 6, 13));
  p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
  return QIcon(pixmap);
}

// A server box: a network container.
QIcon ContainerImage() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(3, 1, 10, 14);
  p.setPen(QColor(40, 160, 60));
  p.drawLine(5, 4, 7, 4);
  p.setPen(QColor(90, 90, 90));
  p.drawLine(5, 7, 11, 7);
  p.drawLine(5, 10, 11, 10);
  return QIcon(pixmap);
}

}  // namespace

// The order must follow the kImage constants: ComputerImage stands at 2, NetworkImage at 6,
// ContainerImage at 7. The repeats in between keep the last two at their places.
std::vector<QIcon> MakeOptionsImages() {
  const QIcon unchecked = CheckBoxImage(false);
  return {unchecked, CheckBoxImage(true), ComputerImage(), unchecked,
          unchecked, unchecked,           NetworkImage(),  ContainerImage()};
}
