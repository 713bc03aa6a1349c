// The registry side of TINDXCONF: the program's own values under the
// current user, the autostart entry, the mail clients and the prohibited
// folders.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/common/path_helpers.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/config/mail_clients.h"
#include "platform/registry.h"

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;

namespace {

constexpr std::string_view kRunBetaValue = "ZELMAR Quarrix Beta";

// The running program's full path.
std::string ProgramFilePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// The name of the program whose path the autostart entry holds.
constexpr std::string_view kProgramFileName = "deskseek";

}  // namespace

std::string TINDXCONF::RunningProgramForAutoStart() {
  std::string path = ProgramFilePath();
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  if (name != kProgramFileName) path.clear();
  return path;
}

void TINDXCONF::SaveWindowPos(int32_t X, int32_t Y, int32_t Width, int32_t Height,
                              bool PreviewRight, int32_t PreviewMetric) {
  auto key = RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::Create);
  if (!key) return;
  key->WriteValues({RegValue::Integer("win_x", X), RegValue::Integer("win_y", Y),
                    RegValue::Integer("win_width", Width), RegValue::Integer("win_height", Height),
                    RegValue::Integer("pv_right", PreviewRight ? 1 : 0),
                    RegValue::Integer("pv_metric", PreviewMetric)});
}

void TINDXCONF::LoadRegistrySettings() {
  TimersStopped = false;
  WindowPosValid = false;
  auto key = RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::Create);
  if (!key) return;
  if (auto stopped = key->ReadBool("timers_stopped"))
    TimersStopped = *stopped;
  else
    key->WriteBool("timers_stopped", false);
  WindowPosValid = true;
  auto read_int = [&](std::string_view name, int32_t& field) {
    if (auto v = key->ReadInteger(name))
      field = *v;
    else
      WindowPosValid = false;
  };
  read_int("win_x", WinX);
  read_int("win_y", WinY);
  read_int("win_width", WinWidth);
  read_int("win_height", WinHeight);
  if (auto v = key->ReadBool("pv_right"))
    PvRight = *v;
  else
    WindowPosValid = false;
  read_int("pv_metric", PvMetric);
}

void TINDXCONF::TimersStoppedChange(bool Stopped) {
  auto key = RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::Create);
  if (!key) return;
  if (!key->WriteBool("timers_stopped", Stopped))
    LogLine("Exception TIndxConf.TimersStoppedChange", TIndxLog::kNotice);
  TimersStopped = Stopped;
}

void TINDXCONF::SetAutoStart() {
  // Only the program itself keeps the entry: a test or a benchmark that
  // builds a configuration leaves the user's entry as it is.
  if (AutoStartProgram.empty()) return;
  auto key = RegKey::Open(RegRoot::CurrentUser, platform::kRunKey, RegAccess::ReadWrite);
  if (!key) return;
  key->DeleteValue(kRunBetaValue);
  if (StartWithOs) {
    // An existing entry stays as it is, whatever program path it names: the
    // user may have pointed it at another install or given it other
    // arguments. Only a missing or empty entry is written.
    const std::string command = "\"" + AutoStartProgram + "\" hide";
    auto current = key->ReadString(platform::kRunValue);
    if (!current || current->empty()) {
      if (!key->WriteString(platform::kRunValue, command))
        LogLine([&] { return "Exception TIndxConf.SetAutoStart " + command; }, TIndxLog::kNotice);
    }
  } else {
    key->DeleteValue(platform::kRunValue);
  }
}

void TINDXCONF::DetectMailClients() {
  TMailClients m = ::DetectMailClients();
  OEProgram = std::move(m.OEProgram);
  OEStoreRoot = std::move(m.OEStoreRoot);
  OutlookProgram = std::move(m.OutlookProgram);
  ThunderbirdProgram = std::move(m.ThunderbirdProgram);
  TheBatProgram = std::move(m.TheBatProgram);
  FavoritesDir = std::move(m.FavoritesDir);
  FavoritesParentDir = std::move(m.FavoritesParentDir);
}

int32_t TINDXCONF::DefaultMailClient() const {
  if (Light) return 0;
  std::call_once(default_mail_once_, [this] { default_mail_client_ = DetectDefaultMailClient(); });
  return default_mail_client_;
}

namespace {

// Folder with a trailing "/", and the folder it resolves to when that is
// another, into Out.
void AddFolderForms(const std::string& Folder, std::vector<std::string>& Out) {
  if (Folder.empty()) return;
  auto add = [&](std::string_view Form) {
    std::string f = AddTrailingBackslash(Form);
    if (!f.empty() && std::find(Out.begin(), Out.end(), f) == Out.end())
      Out.push_back(std::move(f));
  };
  add(Folder);
  char resolved[PATH_MAX];
  if (::realpath(Folder.c_str(), resolved)) add(resolved);
}

bool InFolderOf(std::string_view Path, const std::vector<std::string>& Folders) {
  for (const std::string& f : Folders)
    if (Path.size() >= f.size() && Path.compare(0, f.size(), f) == 0) return true;
  return false;
}

}  // namespace

void TINDXCONF::ProhibitFileDirs_BUild() {
  auto dirs = BuildProhibitedDirs(ProgramDir(), IndexDir);
  std::vector<std::string> own;
  // The log is written in the index folder, or in the program folder while
  // the index folder cannot be used.
  for (const std::string& folder : {ProgramDir(), IndexDir, TempDir, platform::RegistryFolder()})
    AddFolderForms(folder, own);
  std::lock_guard<std::mutex> lock(tables_lock_);
  prohibited_ = std::move(dirs);
  own_folders_ = std::move(own);
}

std::vector<std::string> TINDXCONF::OwnFolders() const {
  std::lock_guard<std::mutex> lock(tables_lock_);
  return own_folders_;
}

bool TINDXCONF::IsInOwnFolder(std::string_view Path) const {
  if (Path.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(tables_lock_);
    if (InFolderOf(Path, own_folders_)) return true;
  }
  // Another spelling of an own folder: the path's folder resolved.
  const std::string path(Path);
  const std::string folder = AddTrailingBackslash(MyExtractFileDir(path));
  char resolved[PATH_MAX];
  if (folder.empty() || !::realpath(folder.c_str(), resolved)) return false;
  std::string real = AddTrailingBackslash(resolved);
  real.append(path, folder.size());
  std::lock_guard<std::mutex> lock(tables_lock_);
  return InFolderOf(real, own_folders_);
}

bool TINDXCONF::IsInProhibitedDir(std::string_view Path) const {
  return ProhibitedDirs()->IsInProhibitedDir(Path);
}

bool TINDXCONF::IsProhibited(std::string_view Path, int Kind) const {
  if (Path.empty()) return false;
  // Folding the letter case of a path is the identity here.
  switch (Kind) {
    case 1: {
      auto dirs = ProhibitedDirs();
      if (dirs->IsInProhibitedDir(Path)) return true;
      size_t slash = Path.rfind('/');
      return slash != std::string_view::npos && dirs->IsInProhibitedDir(Path.substr(0, slash));
    }
    case 2:
      return IsInProhibitedDir(Path);
    case 3:
      return ExtTables()->IsExcludedExt(LowerFileExt(Path));
    default:
      return false;
  }
}
