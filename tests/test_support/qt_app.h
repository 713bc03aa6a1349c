// The one QApplication of a test executable, on Qt's offscreen platform so
// that widget tests run without a display.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace deskseek::test {

// Creates the application on first use; later calls return the same one.
// The application is never destroyed: at exit Qt's own static objects may
// already be gone, and a QApplication destroyed after them crashes.
inline QApplication& QtApp() {
  static QApplication& app = *[] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tests_ui";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv).release();
  }();
  return app;
}

}  // namespace deskseek::test
