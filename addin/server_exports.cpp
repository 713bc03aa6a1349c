// The four exports of libZMOffPlug.so (the only ones its version script
// keeps): DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer. Registration writes the class's keys in the registry
// store's classes root with this library's own absolute path, found with
// dladdr; unregistration deletes exactly those keys. Each export catches
// everything and returns an HRESULT.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "addin/add_in_factory.h"
#include "addin/addin_ids.h"
#include "addin/server_state.h"
#include "platform/com/com_registry.h"

using namespace platform::com;

namespace {

// The absolute path of this library (symbolic links resolved).
std::string OwnPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  return resolved;
}

InprocServerRegistration Registration(std::string path) {
  InprocServerRegistration r;
  r.Clsid = addin::CLSID_addin;
  r.ProgId = addin::kProgId;
  r.Description = addin::kClassHelp;
  r.LibraryPath = std::move(path);
  r.ThreadingModel = "Apartment";
  r.TypeLib = addin::LIBID_ZMOffPlug;
  r.TypeLibVersion = addin::kLibraryVersion;
  r.TypeLibHelp = addin::kLibraryHelp;
  r.Interfaces = {{addin::IID_Iaddin, "Iaddin"}};
  return r;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HResult DllGetClassObject(const Guid* clsid, const Guid* iid,
                                                                 void** out) {
  try {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid) return E_POINTER;
    if (*clsid != addin::CLSID_addin) return CLASS_E_CLASSNOTAVAILABLE;
    return addin::AddInFactory().QueryInterface(*iid, out);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

__attribute__((visibility("default"))) HResult DllCanUnloadNow() {
  try {
    return addin::CanUnloadServer() ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

__attribute__((visibility("default"))) HResult DllRegisterServer() {
  try {
    const std::string path = OwnPath();
    if (path.empty()) return SELFREG_E_CLASS;
    return RegisterInprocServer(Registration(path)) ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

__attribute__((visibility("default"))) HResult DllUnregisterServer() {
  try {
    return UnregisterInprocServer(Registration(OwnPath())) ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

}  // extern "C"
