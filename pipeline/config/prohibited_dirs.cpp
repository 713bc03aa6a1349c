#include "pipeline/config/prohibited_dirs.h"

#include <unistd.h>

#include <algorithm>

#include "engine/common/path_helpers.h"
#include "platform/mount_table.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace {

constexpr std::string_view kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

}  // namespace

void TProhibitedDirs::Add(std::string_view Dir) {
  if (Dir.empty()) return;
  std::string dir = platform::ExpandEnvironmentStrings(Dir);
  if (dir.empty()) return;
  dir = AddTrailingBackslash(dir);
  for (const TIndxUserDirWithLen& e : dirs_)
    if (e.Dir == dir) return;
  // Letter case is kept: folding a path's case is the identity here.
  dirs_.push_back(TIndxUserDirWithLen{dir, static_cast<int32_t>(dir.size())});
}

void TProhibitedDirs::Sort() {
  std::stable_sort(dirs_.begin(), dirs_.end(),
                   [](const TIndxUserDirWithLen& a, const TIndxUserDirWithLen& b) { return a.Len < b.Len; });
}

bool TProhibitedDirs::IsInProhibitedDir(std::string_view Path) const {
  if (Path.empty() || dirs_.empty()) return false;
  std::string path = AddTrailingBackslash(Path);
  const int32_t len = static_cast<int32_t>(path.size());
  if (len < dirs_.front().Len) return false;
  for (const TIndxUserDirWithLen& e : dirs_) {
    if (e.Len > len) break;
    if (path.compare(0, static_cast<size_t>(e.Len), e.Dir) == 0) return true;
  }
  return false;
}

std::shared_ptr<const TProhibitedDirs> BuildProhibitedDirs(
    const std::string& ProgramDir, const std::string& IndexDir) {
  auto dirs = std::make_shared<TProhibitedDirs>();
  auto add_key_values = [&](platform::RegRoot root) {
    auto key = platform::RegKey::Open(root, kUserShellFolders, platform::RegAccess::ReadOnly);
    if (!key) return;
    for (const platform::RegValue& v : key->Values())
      if (v.type != platform::RegType::Integer) dirs->Add(v.text);
  };
  // The user's settings, caches, autostart, templates and dot-folders.
  add_key_values(platform::RegRoot::CurrentUser);
  // The machine's system folders.
  add_key_values(platform::RegRoot::LocalMachine);
  // The Windows folder and the system folder.
  dirs->Add("/usr");
  dirs->Add("/etc");
  // The Trash folders.
  dirs->Add(platform::XdgFolder("XDG_DATA_HOME", "/.local/share") + "/Trash");
  const std::string uid = std::to_string(static_cast<unsigned long>(::getuid()));
  for (const std::string& root : platform::FixedDriveRoots()) {
    dirs->Add(root + ".Trash-" + uid);
    dirs->Add(root + ".Trash");
  }
  dirs->Add(ProgramDir);
  dirs->Add(IndexDir);
  dirs->Sort();
  return dirs;
}
