// The program deskseek. With a display (or a Qt platform named in
// QT_QPA_PLATFORM) it runs with its main window; without one it runs the
// engine alone.
#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap_policy.h"
#include "ui/app/app_shell.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ReuseLargeHeapBlocks();
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<QApplication> app;
  if (HasDisplay()) {
    app = std::make_unique<QApplication>(argc, argv);
    // The desktop matches the window to the installed deskseek.desktop (its
    // icon and name in the task switcher) by this name.
    QGuiApplication::setDesktopFileName("deskseek");
  }
  TAppShell shell;
  return shell.Run(args);
}
