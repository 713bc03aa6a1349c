// Driving modal dialogs in widget tests: a dialog's exec() runs its own event
// loop, so the test hands over what to do with the dialog before opening it.
// OnNextModal polls for the application's modal widget and, once one is
// shown, runs Act on it (clicking a button, filling a field, closing it).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace deskseek::test {

// Runs Act on the next modal widget shown within GuardMs (a guard against
// hangs only: after it the poll gives up and Act is never run).
inline void OnNextModal(std::function<void(QWidget*)> Act, int GuardMs = 20000) {
  // The application owns the poll's timer until the poll ends (the timer
  // then deletes itself), so nothing is left behind.
  auto* timer = new QTimer(QCoreApplication::instance());
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, Act = std::move(Act), GuardMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      if (clock->elapsed() > GuardMs) {
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    Act(modal);
  });
  timer->start();
}

}  // namespace deskseek::test
