// What the whole-run benchmarks share: a program folder, registry and XDG
// folders of their own, one whole indexing run taken step by step as the
// indexing job takes it, and the bytes below a folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "pipeline/control/indx_engine.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace bench {

// A program folder, a registry and XDG folders under HomeDir, so that nothing
// of the real user is touched and the indexed folder is not a prohibited one
// (the User Shell Folders keys are held, empty). False when the folders
// cannot be made.
inline bool PrepareBenchHome(const std::filesystem::path& HomeDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(HomeDir, ec);
  fs::create_directories(HomeDir / "home", ec);
  if (!ec) fs::create_directories(HomeDir / "program", ec);
  if (ec) {
    std::fprintf(stderr, "cannot make %s: %s\n", HomeDir.c_str(), ec.message().c_str());
    return false;
  }
  const std::string home = (HomeDir / "home").string();
  setenv("HOME", home.c_str(), 1);
  setenv("DESKSEEK_HOME", (HomeDir / "program/").c_str(), 1);
  setenv("DESKSEEK_REGISTRY", (HomeDir / "registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  unsetenv("DISPLAY");
  platform::ResetProgramDirCache();
  platform::ResetRegistryCaches();
  const char* shell_folders =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  platform::RegKey::Open(platform::RegRoot::CurrentUser, shell_folders,
                         platform::RegAccess::Create);
  platform::RegKey::Open(platform::RegRoot::LocalMachine, shell_folders,
                         platform::RegAccess::Create);
  platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Clients\\Mail",
                         platform::RegAccess::Create);
  platform::RegKey::Open(platform::RegRoot::ClassesRoot, "mailto", platform::RegAccess::Create);
  return true;
}

// One whole run, as the indexing job takes its steps (no thread: no pauses).
inline bool WholeRun(TIndxEngine& Engine, int32_t WorkMode) {
  bool complete = false;
  if (Engine.New_Indx_Start(WorkMode)) {
    if (Engine.INDX_SPIDER_FIRST_STEP(nullptr)) {
      Engine.INDX_INSERT_DOC(nullptr);
      while (Engine.INDX_SPIDER_GO(nullptr)) Engine.INDX_INSERT_DOC(nullptr);
      complete = true;
    }
  }
  Engine.New_Indx_Finish(nullptr, !complete, false, {});
  return complete;
}

// The bytes of the regular files below Dir; Files (optional) counts them.
inline uint64_t FolderBytes(const std::filesystem::path& Dir, size_t* Files = nullptr) {
  uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    total += e.file_size(ec);
    if (Files) ++*Files;
  }
  return total;
}

}  // namespace bench
