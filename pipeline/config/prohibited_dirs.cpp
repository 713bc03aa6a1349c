#include "pipeline/config/prohibited_dirs.h"

#include <unistd.h>

#include <algorithm>

#include "engine/common/path_helpers.h"
#include "platform/ini_file.h"
#include "platform/mount_table.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace {

constexpr std::string_view kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The values of the user's shell-folders key that name settings, caches and
// shell folders of the system; the user's own folders ("Personal",
// "Desktop", "My Music", ...) are not among them.
constexpr std::string_view kUserSystemFolderValues[] = {
    "AppData", "Cache",     "Cookies",   "History", "Local AppData", "Local Settings",
    "NetHood", "PrintHood", "Templates", "SendTo",  "Startup",       "Recent"};

std::string_view WithoutTrailingSlash(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  return s;
}

// True for a value of the user's key that counts as a system folder: one of
// the names above, or a dot-folder answer (a value named after a dot-folder
// directly under $HOME that holds that very folder).
bool IsUserSystemFolderValue(const platform::RegValue& v, const std::string& Home) {
  for (std::string_view name : kUserSystemFolderValues)
    if (platform::EqualNoCase(v.name, name)) return true;
  if (v.name.size() < 2 || v.name[0] != '.' || v.name == ".." ||
      v.name.find('/') != std::string::npos || Home.empty())
    return false;
  const std::string folder = platform::ExpandEnvironmentStrings(v.text);
  return WithoutTrailingSlash(folder) == std::string(WithoutTrailingSlash(Home)) + "/" + v.name;
}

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
  std::stable_sort(
      dirs_.begin(), dirs_.end(),
      [](const TIndxUserDirWithLen& a, const TIndxUserDirWithLen& b) { return a.Len < b.Len; });
}

bool TProhibitedDirs::IsInProhibitedDir(std::string_view Path) const {
  return !ProhibitedDirOf(Path).empty();
}

std::string_view TProhibitedDirs::ProhibitedDirOf(std::string_view Path) const {
  if (Path.empty() || dirs_.empty()) return {};
  std::string path = AddTrailingBackslash(Path);
  const int32_t len = static_cast<int32_t>(path.size());
  if (len < dirs_.front().Len) return {};
  for (const TIndxUserDirWithLen& e : dirs_) {
    if (e.Len > len) break;
    if (path.compare(0, static_cast<size_t>(e.Len), e.Dir) == 0) return e.Dir;
  }
  return {};
}

std::shared_ptr<const TProhibitedDirs> BuildProhibitedDirs(const std::string& ProgramDir,
                                                           const std::string& IndexDir) {
  auto dirs = std::make_shared<TProhibitedDirs>();
  const std::string home = platform::HomeFolder();
  auto add_key_values = [&](platform::RegRoot root, bool user) {
    auto key = platform::RegKey::Open(root, kUserShellFolders, platform::RegAccess::ReadOnly);
    if (!key) return;
    for (const platform::RegValue& v : key->Values()) {
      if (v.type == platform::RegType::Integer) continue;
      if (user && !IsUserSystemFolderValue(v, home)) continue;
      dirs->Add(v.text);
    }
  };
  // The user's settings, caches, autostart, templates and dot-folders.
  add_key_values(platform::RegRoot::CurrentUser, true);
  // The machine's system folders: every value.
  add_key_values(platform::RegRoot::LocalMachine, false);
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
