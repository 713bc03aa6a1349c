// SpawnInstalledProgram: starts a program of the install folder in a child
// process with a private home, the way the process tests run deskseek and
// its peers: DESKSEEK_HOME is Home + "program/", HOME and the XDG folders lie
// below Home, it is windowless whatever display the tests were given (or on
// Qt's offscreen platform with Window), and its output is appended to Log.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace deskseek::test {

// Registry: the registry store of the child; empty: the one it inherits.
inline pid_t SpawnInstalledProgram(const std::string& Program, const std::vector<std::string>& Args,
                                   const std::string& Log, const std::string& Home,
                                   const std::string& Registry = std::string(),
                                   bool Window = false) {
  const std::string path = std::string(DESKSEEK_BIN_DIR) + "/" + Program;
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("DESKSEEK_HOME", (Home + "program/").c_str(), 1);
  if (!Registry.empty()) setenv("DESKSEEK_REGISTRY", Registry.c_str(), 1);
  setenv("HOME", Home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Home + ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Home + ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (Home + ".cache").c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  if (Window) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  FILE* out = fopen(Log.c_str(), "a");
  if (!out) _exit(120);
  dup2(fileno(out), 1);
  dup2(fileno(out), 2);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(121);
}

}  // namespace deskseek::test
