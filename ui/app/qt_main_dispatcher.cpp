/*
 * Queues each call before posting its wake-up event, so the event finds it; the weak reference to
 * itself turns a late event into nothing.
 */
#include "ui/app/qt_main_dispatcher.h"

#include <QMetaObject>

std::shared_ptr<TQtMainDispatcher> TQtMainDispatcher::Create(QObject* Context) {
  auto d = std::make_shared<TQtMainDispatcher>(Context);
  d->self_ = d;
  return d;
}

void TQtMainDispatcher::Post(std::function<void()> call) {
  platform::QueueDispatcher::Post(std::move(call));
  QMetaObject::invokeMethod(
      context_,
      [weak = self_] {
        if (auto d = weak.lock()) d->RunPending();
      },
      Qt::QueuedConnection);
}
