// RuntimeDirEnv: points $XDG_RUNTIME_DIR at a fresh temporary folder for one
// test, so named memory, named mutexes and message sockets are the test's
// own; the old value comes back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_support/temp_dir.h"

class RuntimeDirEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_ = v;
    setenv("XDG_RUNTIME_DIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  // The folder the platform puts its shared objects in.
  std::string SharedFolder() const { return tmp_.str() + "deskseek/"; }

  // Runs body in a child process and gives back its exit code (-1 when it
  // did not exit normally).
  template <typename F>
  static pid_t Fork(F body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
  }
  static int Join(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir tmp_;
  std::optional<std::string> saved_;
};
