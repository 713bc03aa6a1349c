#include "platform/runtime_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex log_lock;
std::function<void(std::string_view)>& LogTarget() {
  static std::function<void(std::string_view)> target;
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

}  // namespace

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (xdg && xdg[0] == '/') {
    folder = xdg;
    if (folder.back() != '/') folder += '/';
    folder += "deskseek";
  } else {
    folder = "/tmp/deskseek-" + std::to_string(geteuid());
  }
  if (!MakePrivateFolder(folder)) return "";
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

void SetIpcLog(std::function<void(std::string_view)> log) {
  std::lock_guard<std::mutex> guard(log_lock);
  LogTarget() = std::move(log);
}

void IpcLog(std::string_view line) {
  std::lock_guard<std::mutex> guard(log_lock);
  if (LogTarget()) {
    LogTarget()(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace platform
