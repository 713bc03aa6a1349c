/*
 * Computes the centred corner from the screen's rectangle, then moves the window there.
 */
#include "ui/dialogs/center_control.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QPoint CenteredTopLeft(const QRect& Screen, const QSize& Size) {
  return QPoint(Screen.x() + Screen.width() / 2 - Size.width() / 2,
                Screen.y() + Screen.height() / 2 - Size.height() / 2);
}

void CenterControl(QWidget& Control) {
  QScreen* screen = Control.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // frameGeometry counts the title bar and borders, so the whole window is centred.
  Control.move(CenteredTopLeft(screen->geometry(), Control.frameGeometry().size()));
}
