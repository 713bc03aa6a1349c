// The program deskseek.
#include <string>
#include <vector>

#include "ui/app/app_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  TAppShell shell;
  return shell.Run(args);
}
