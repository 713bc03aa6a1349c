// Loading and unloading an in-process COM server.
#include "platform/com/com_server_library.h"

#include <dlfcn.h>

namespace platform::com {

ComServerLibrary::~ComServerLibrary() {
  // Unloading here could pull code from under a live object or thread of
  // the library: one that does not agree to go is marked never to be
  // unloaded (RTLD_NODELETE) before the handle is closed.
  if (IsLoaded() && CanUnloadNow() != S_OK) {
    if (void* h = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
  }
}

bool ComServerLibrary::Load(const std::string& absolute_path) {
  error_.clear();
  if (IsLoaded()) {
    error_ = "a library is loaded already";
    return false;
  }
  if (!lib_.Open(absolute_path)) {
    error_ = lib_.Error();
    return false;
  }
  auto get = lib_.Function<DllGetClassObjectFn>(kDllGetClassObject);
  auto can = lib_.Function<DllCanUnloadNowFn>(kDllCanUnloadNow);
  if (!get || !can) {
    error_ = "not an in-process server: " + lib_.Error();
    lib_.Close();
    return false;
  }
  get_class_object_ = get;
  can_unload_now_ = can;
  path_ = absolute_path;
  return true;
}

HResult ComServerLibrary::GetClassObject(const Guid& clsid, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!get_class_object_) return CLASS_E_CLASSNOTAVAILABLE;
  return get_class_object_(&clsid, &iid, out);
}

HResult ComServerLibrary::CanUnloadNow() {
  return can_unload_now_ ? can_unload_now_() : S_FALSE;
}

bool ComServerLibrary::TryUnload() {
  if (!IsLoaded() || CanUnloadNow() != S_OK) return false;
  get_class_object_ = nullptr;
  can_unload_now_ = nullptr;
  lib_.Close();
  return true;
}

}  // namespace platform::com
