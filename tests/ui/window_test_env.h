// WindowTestEnv: ConfTestEnv for the tests of the main window over the real
// engine. The Qt application exists before the environment (which drops
// $DISPLAY), and the Qt main-thread dispatcher is installed for the test's
// length, so that the engine's calls to the main thread run in Qt's event
// loop as in the program. A test's TearDown frees its windows first, then
// calls this one.
#pragma once

#include <QCoreApplication>

#include <memory>

#include "pipeline/conf_test_env.h"
#include "platform/main_dispatcher.h"
#include "test_support/qt_app.h"
#include "ui/app/qt_main_dispatcher.h"

class WindowTestEnv : public ConfTestEnv {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    ConfTestEnv::SetUp();
    dispatcher_ = TQtMainDispatcher::Create(QCoreApplication::instance());
    platform::InstallMainDispatcher(dispatcher_);
  }
  void TearDown() override {
    platform::InstallMainDispatcher(nullptr);
    ConfTestEnv::TearDown();
  }

  std::shared_ptr<TQtMainDispatcher> dispatcher_;
};
