// DynLib: a dynamic library loaded at run time, the platform's LoadLibrary,
// GetProcAddress and FreeLibrary. Libraries are opened by absolute path only
// (RTLD_NOW | RTLD_LOCAL): a relative path or a bare name is refused, so no
// search path and never the current folder can supply a library. The
// program's own libraries live in the install folder; InstalledLibraryPath
// maps a library's Windows name to its file there.
//
// Decorated export names such as "_chm_start@16" cannot be ELF symbol names
// (the linkers read "@" as a version), so those libraries export them with
// "$" in place of "@"; Symbol does that replacement before dlsym.
//
// Errors are values: Open gives false and Symbol null, with the reason in
// Error(). The library is closed when the object is destroyed or closed, and
// every pointer taken from it is invalid afterwards. One DynLib is used from
// one thread at a time.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class DynLib {
 public:
  DynLib() = default;
  ~DynLib();
  DynLib(DynLib&& other) noexcept;
  DynLib& operator=(DynLib&& other) noexcept;
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;

  // Opens the library at absolute_path, closing one opened before. False,
  // with Error() set, for a path that does not start with "/" or a library
  // that cannot be loaded.
  bool Open(const std::string& absolute_path);

  // InstalledLibraryPath(windows_name), then Open.
  bool OpenInstalled(std::string_view windows_name);

  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // The address of the export called name, with each "@" looked up as "$";
  // null, with Error() set, when there is no such export or nothing is open.
  void* Symbol(std::string_view name);

  // Symbol cast to a function pointer type.
  template <typename Fn>
  Fn Function(std::string_view name) {
    return reinterpret_cast<Fn>(Symbol(name));
  }

  // The reason of the last failure (dlerror's text), empty after a success.
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The ELF name of an export: name with every "@" replaced by "$".
std::string ElfSymbolName(std::string_view name);

// The absolute path in the install folder of the library that Windows calls
// windows_name: "chmplain.dll" gives InstallFolder() + "libchmplain.so" (a
// name without ".dll" gets "lib" and ".so" all the same). Empty for an empty
// name or one that holds a "/".
std::string InstalledLibraryPath(std::string_view windows_name);

}  // namespace platform
