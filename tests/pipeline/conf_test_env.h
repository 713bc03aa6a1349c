// ConfTestEnv: a test fixture that gives the configuration a machine of its
// own: the program folder ($DESKSEEK_HOME), the registry store
// ($DESKSEEK_REGISTRY), $HOME and the XDG folders (the runtime folder of
// named memory and broadcasts too) all under a fresh temporary folder,
// restored afterwards. By default the store holds both User Shell
// Folders keys, empty, so that fixture trees under /tmp are not prohibited;
// the mail keys' anchors are created empty too, so nothing of the real
// machine is answered.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/program_dir.h"
#include "platform/registry.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

class ConfTestEnv : public ::testing::Test {
 protected:
  static constexpr const char* kUserShellFolders =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    home_ = tmp_.str() + "home";
    program_ = tmp_.str() + "program/";
    platform::MakeFolders(home_);
    platform::MakeFolders(program_);
    const std::string runtime = tmp_.str() + "run";
    ::mkdir(runtime.c_str(), 0700);
    Set("XDG_RUNTIME_DIR", runtime);
    Set("HOME", home_);
    Set("DESKSEEK_HOME", program_);
    Set("DESKSEEK_REGISTRY", tmp_.str() + "registry");
    Set("XDG_CONFIG_HOME", home_ + "/.config");
    Set("XDG_DATA_HOME", home_ + "/.local/share");
    Set("XDG_CACHE_HOME", home_ + "/.cache");
    Set("XDG_STATE_HOME", home_ + "/.local/state");
    unsetenv("DISPLAY");
    platform::ResetProgramDirCache();
    platform::ResetRegistryCaches();
    platform::SetRegistryLog(QuietLog());
    if (HoldShellFolderKeys()) {
      CreateKey(platform::RegRoot::CurrentUser, kUserShellFolders);
      CreateKey(platform::RegRoot::LocalMachine, kUserShellFolders);
    }
    CreateKey(platform::RegRoot::LocalMachine, "Software\\Clients\\Mail");
    CreateKey(platform::RegRoot::ClassesRoot, "mailto");
  }

  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    platform::ResetProgramDirCache();
    platform::ResetRegistryCaches();
  }

  // False in fixtures that want the machine's own answers for these keys.
  virtual bool HoldShellFolderKeys() const { return true; }

  static std::optional<platform::RegKey> CreateKey(platform::RegRoot root,
                                                   const std::string& path) {
    return platform::RegKey::Open(root, path, platform::RegAccess::Create);
  }

  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::string ConfPath() const { return program_ + "conf.txt"; }

  TempDir tmp_;
  std::string home_;
  std::string program_;  // ends in "/"

 private:
  static constexpr const char* kVars[] = {
      "HOME",           "DESKSEEK_HOME",  "DESKSEEK_REGISTRY", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
      "XDG_CACHE_HOME", "XDG_STATE_HOME", "DISPLAY",           "XDG_RUNTIME_DIR"};
  std::map<std::string, std::optional<std::string>> saved_;
};
