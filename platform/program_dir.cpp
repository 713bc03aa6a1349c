/*
 * Works out the program's folders from the environment, the password database and /proc/self/exe,
 * and creates folders on demand. ProgramFolder builds on XdgFolder, which falls back to
 * HomeFolder, and caches its result under g_dir_mutex until ResetProgramDirCache empties it.
 */
#include "platform/program_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex g_dir_mutex;
std::string g_program_dir;

std::string WithSlash(std::string p) {
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw {};
  struct passwd* res = nullptr;
  // Backs the strings pw points into; the return below copies pw_dir before it goes.
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir)
    return res->pw_dir;
  return "/tmp";
}

std::string XdgFolder(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A relative value is ignored. Otherwise trailing slashes go, but a lone "/" stays.
  if (v && v[0] == '/') {
    std::string s(v);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  return HomeFolder() + fallback;
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Parents come first: "/a/b/c" recurses to "/a/b" and then "/a", where the slash at index 0 ends
  // the descent. A parent's failure needs no check, as the mkdir below then fails too.
  size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(p.substr(0, slash), mode);
  if (mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // EEXIST is success when another thread or process made the folder since the stat above.
  return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder() {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  if (g_program_dir.empty()) {
    const char* home = std::getenv("DESKSEEK_HOME");
    if (home && *home)
      g_program_dir = WithSlash(home);
    else
      g_program_dir = WithSlash(XdgFolder("XDG_DATA_HOME", "/.local/share") + "/deskseek");
    MakeFolders(g_program_dir, 0700);
  }
  return g_program_dir;
}

void ResetProgramDirCache() {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_program_dir.clear();
}

std::string InstallFolder() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink adds no terminating zero, so n sets the length. "/opt/app/bin/prog" gives
  // "/opt/app/bin/".
  if (n <= 0) return "./";
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

}  // namespace platform
