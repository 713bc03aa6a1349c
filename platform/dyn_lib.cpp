/*
 * Wraps dlopen, dlsym and dlclose around one owned handle, turning their failures into return
 * values plus a text in error_. OpenInstalled maps a Windows name to a path and passes it to Open;
 * Symbol then looks names up in the open handle. Opening again closes the previous library first,
 * even when the new one fails, so pointers taken earlier must be dropped before any such call.
 */
#include "platform/dyn_lib.h"

#include <dlfcn.h>

#include <utility>

#include "platform/program_dir.h"

namespace platform {

namespace {

std::string LastDlError(const char* fallback) {
  // dlerror gives null when it has nothing pending, and reading it clears it, so it is called once
  // and its text copied.
  const char* text = dlerror();
  return text ? std::string(text) : std::string(fallback);
}

bool EndsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return tail[0] == '.' && lower(tail[1]) == 'd' && lower(tail[2]) == 'l' && lower(tail[3]) == 'l';
}

}  // namespace

DynLib::~DynLib() {
  Close();
}

DynLib::DynLib(DynLib&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynLib& DynLib::operator=(DynLib&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynLib::Open(const std::string& absolute_path) {
  Close();
  if (absolute_path.empty() || absolute_path.front() != '/') {
    error_ = "not an absolute library path: \"" + absolute_path + "\"";
    return false;
  }
  // Discards an older pending message, so that the text read after a failure belongs to this
  // dlopen.
  dlerror();
  handle_ = dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = LastDlError("dlopen failed");
    return false;
  }
  error_.clear();
  return true;
}

bool DynLib::OpenInstalled(std::string_view windows_name) {
  const std::string path = InstalledLibraryPath(windows_name);
  if (path.empty()) {
    // Matches Open, which also leaves no library open after a refused path.
    Close();
    error_ = "not a library name: \"" + std::string(windows_name) + "\"";
    return false;
  }
  return Open(path);
}

void DynLib::Close() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* DynLib::Symbol(std::string_view name) {
  if (!handle_) {
    error_ = "no library is open";
    return nullptr;
  }
  const std::string elf_name = ElfSymbolName(name);
  dlerror();
  void* address = dlsym(handle_, elf_name.c_str());
  if (!address) {
    error_ = LastDlError("symbol not found");
    return nullptr;
  }
  error_.clear();
  return address;
}

std::string ElfSymbolName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c == '@') c = '$';
  }
  return result;
}

std::string InstalledLibraryPath(std::string_view windows_name) {
  if (windows_name.empty() || windows_name.find('/') != std::string_view::npos) return {};
  std::string_view stem = windows_name;
  // Only the suffix is compared without regard to case; the stem keeps its own, so "Abc.DLL"
  // becomes "libAbc.so". A bare ".dll" leaves an empty stem and is refused below.
  if (EndsWithDll(stem)) stem.remove_suffix(4);
  if (stem.empty()) return {};
  return InstallFolder() + "lib" + std::string(stem) + ".so";
}

}  // namespace platform
