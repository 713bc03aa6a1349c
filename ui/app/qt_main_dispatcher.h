// TQtMainDispatcher: the main-thread dispatcher of the program with its
// window. Calls posted by worker threads (Synchronize, Queue) wait in the
// built-in queue and are run from the Qt event loop, which gets one queued
// event per post; a main-thread wait (WaitServingMainThread) runs them
// directly from the same queue, so they run exactly once either way.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "platform/main_dispatcher.h"

class TQtMainDispatcher : public platform::QueueDispatcher {
 public:
  // Context: an object of the GUI thread that outlives every post (the
  // application). A queued run that arrives after the dispatcher is gone
  // does nothing.
  static std::shared_ptr<TQtMainDispatcher> Create(QObject* Context);
  void Post(std::function<void()> call) override;

  explicit TQtMainDispatcher(QObject* Context) : context_(Context) {}

 private:
  QObject* const context_;
  std::weak_ptr<TQtMainDispatcher> self_;
};
