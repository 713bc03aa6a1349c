// Waiting in widget tests: runs the event loop until a condition holds or a
// guard time passes. Qt Test's QTRY_ macros return silently from a
// GoogleTest body, so the suites wait with this and assert on its result.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace deskseek::test {

// True once Done() holds; false when GuardMs passed first (guards against
// hangs only).
inline bool WaitUntil(const std::function<bool()>& Done, int GuardMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!Done()) {
    if (timer.elapsed() > GuardMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace deskseek::test
