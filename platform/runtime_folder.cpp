#include "platform/runtime_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/program_dir.h"

namespace platform {

namespace {

std::mutex log_lock;
TLogTo& LogTarget() {
  static TLogTo target;
  return target;
}

// Makes path a folder of mode 0700 owned by this user; false (and a log
// line) when it is anything else.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    IpcLog("[RuntimeFolder] cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    IpcLog("[RuntimeFolder] " + path + " is not a folder");
    return false;
  }
  if (st.st_uid != geteuid()) {
    IpcLog("[RuntimeFolder] " + path + " belongs to another user");
    return false;
  }
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) {
    IpcLog("[RuntimeFolder] cannot make " + path + " private: " + std::strerror(errno));
    return false;
  }
  return true;
}

// XDG_RUNTIME_DIR is used only when it is the user's own private folder: a
// folder others can write in (such as /tmp) would let them create our
// folder first. Its target counts, so a link to a private folder will do.
bool PrivateRuntimeDir(const std::string& dir, std::string& why) {
  struct stat st {};
  if (dir.empty() || dir.front() != '/') {
    why = "is not an absolute path";
  } else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "is not a folder";
  } else if (st.st_uid != geteuid()) {
    why = "belongs to another user";
  } else if ((st.st_mode & 0077) != 0) {
    why = "is open to other users";
  } else {
    return true;
  }
  return false;
}

// Says once per reason and folder why the folder in the cache is used.
void NoteFallback(const std::string& reason, const std::string& folder) {
  static std::mutex noted_lock;
  static std::string noted;
  const std::string line = "[RuntimeFolder] " + reason + "; using " + folder;
  {
    std::lock_guard<std::mutex> guard(noted_lock);
    if (noted == line) return;
    noted = line;
  }
  IpcLog(line);
}

}  // namespace

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string why;
  if (xdg && PrivateRuntimeDir(xdg, why)) {
    std::string folder = xdg;
    if (folder.back() != '/') folder += '/';
    folder += "deskseek";
    if (!MakePrivateFolder(folder)) return "";
    return folder + "/";
  }
  const std::string cache = XdgFolder("XDG_CACHE_HOME", "/.cache");
  if (cache.empty() || cache.front() != '/') {
    IpcLog("[RuntimeFolder] no home folder for the shared objects of this user");
    return "";
  }
  const std::string folder = cache + "/deskseek/run";
  NoteFallback(xdg ? "XDG_RUNTIME_DIR \"" + std::string(xdg) + "\" " + why
                   : std::string("XDG_RUNTIME_DIR is not set"),
               folder);
  if (!MakeFolders(cache, 0700)) {
    IpcLog("[RuntimeFolder] cannot create " + cache + ": " + std::strerror(errno));
    return "";
  }
  // Whoever may write in the cache folder could swap our folder in it.
  struct stat st {};
  if (stat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      !(st.st_uid == geteuid() || (st.st_uid == 0 && (st.st_mode & 0022) == 0))) {
    IpcLog("[RuntimeFolder] " + cache + " is not a folder of this user");
    return "";
  }
  if (!MakePrivateFolder(cache + "/deskseek") || !MakePrivateFolder(folder)) return "";
  return folder + "/";
}

std::string MessageSocketFolder() {
  std::string base = RuntimeFolder();
  if (base.empty()) return "";
  std::string folder = base + "win";
  if (!MakePrivateFolder(folder)) return "";
  return folder + "/";
}

std::string RuntimeFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (out.empty() || out == "." || out == "..") out.insert(0, "_");
  return out;
}

void SetIpcLog(TLogTo log) {
  std::lock_guard<std::mutex> guard(log_lock);
  LogTarget() = log;
}

void IpcLog(std::string_view line) {
  std::lock_guard<std::mutex> guard(log_lock);
  if (LogTarget().Sink() != nullptr) {
    LogTarget()(line, TIndxLog::kError);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace platform
