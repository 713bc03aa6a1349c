// ComServerLibrary: an in-process COM server loaded by its absolute path (a
// relative path or a bare name is refused, platform/dyn_lib.h), with its
// DllGetClassObject and DllCanUnloadNow. The library is unloaded only by
// TryUnload, and only after DllCanUnloadNow answers S_OK, so no object or
// thread of the library is left running code that is gone. A library that
// never answers S_OK stays loaded until the process ends (the destructor
// does not unload it either).
#pragma once

#include <string>

#include "platform/com/class_factory.h"
#include "platform/dyn_lib.h"

namespace platform::com {

class ComServerLibrary {
 public:
  ComServerLibrary() = default;
  ~ComServerLibrary();
  ComServerLibrary(const ComServerLibrary&) = delete;
  ComServerLibrary& operator=(const ComServerLibrary&) = delete;

  // False, with Error(), when the path is not absolute, the library cannot
  // be loaded, or it lacks DllGetClassObject or DllCanUnloadNow.
  bool Load(const std::string& absolute_path);
  bool IsLoaded() const { return get_class_object_ != nullptr; }

  // The class factory (or the interface iid) of clsid.
  HResult GetClassObject(const Guid& clsid, const Guid& iid, void** out);
  // The library's answer (S_FALSE when nothing is loaded).
  HResult CanUnloadNow();
  // Unloads the library when DllCanUnloadNow answers S_OK; true when it
  // was unloaded.
  bool TryUnload();

  const std::string& Error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  DynLib lib_;
  std::string path_;
  std::string error_;
  DllGetClassObjectFn get_class_object_ = nullptr;
  DllCanUnloadNowFn can_unload_now_ = nullptr;
};

}  // namespace platform::com
