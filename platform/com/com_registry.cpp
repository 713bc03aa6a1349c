// Registration of in-process servers and the ProgID / InprocServer32
// lookups over the registry store's classes root.
#include "platform/com/com_registry.h"

#include <sys/stat.h>

#include "platform/registry.h"

namespace platform::com {

namespace {

// Registration, removal and InprocServerPath build this key through one helper, so they agree on
// the exact spelling, upper-case hex and braces included.
std::string ClsidKey(const Guid& clsid) {
  return "CLSID\\" + GuidToString(clsid);
}
std::string TypeLibKey(const InprocServerRegistration& r) {
  return "TypeLib\\" + GuidToString(r.TypeLib);
}

// Create access lets the write go ahead when the key is not there yet. The empty value name
// addresses the key's default value. False covers both a key that cannot be opened and a value
// that cannot be written.
bool WriteDefault(const std::string& path, const std::string& text) {
  auto key = RegKey::Open(RegRoot::ClassesRoot, path, RegAccess::Create);
  return key && key->WriteString("", text);
}

}  // namespace

// UnregisterInprocServer walks this list to check that nothing is left, so a key newly written by
// RegisterInprocServer must be added here too.
std::vector<std::string> InprocServerKeys(const InprocServerRegistration& r) {
  std::vector<std::string> keys{r.ProgId,
                                r.ProgId + "\\CLSID",
                                ClsidKey(r.Clsid),
                                ClsidKey(r.Clsid) + "\\InprocServer32",
                                ClsidKey(r.Clsid) + "\\ProgID",
                                ClsidKey(r.Clsid) + "\\TypeLib",
                                ClsidKey(r.Clsid) + "\\Version"};
  const std::string lib = TypeLibKey(r) + "\\" + r.TypeLibVersion;
  // The bare library key and the "\\0" level get no value of their own in RegisterInprocServer;
  // they are listed as parents of the keys that do.
  keys.push_back(TypeLibKey(r));
  keys.push_back(lib);
  keys.push_back(lib + "\\0");
  keys.push_back(lib + "\\0\\win32");
  for (const auto& [iid, name] : r.Interfaces) keys.push_back("Interface\\" + GuidToString(iid));
  return keys;
}

bool RegisterInprocServer(const InprocServerRegistration& r) {
  // Refused before anything is written. InprocServerPath gives back only paths that start with
  // '/', so a relative one would register a class that no lookup finds.
  if (r.ProgId.empty() || r.LibraryPath.empty() || r.LibraryPath[0] != '/') return false;
  const std::string clsid = GuidToString(r.Clsid);
  const std::string lib = TypeLibKey(r) + "\\" + r.TypeLibVersion;
  // The && chain stops at the first failed write, and ok then holds back the later ones; nothing
  // is rolled back.
  bool ok = WriteDefault(r.ProgId, r.Description) && WriteDefault(r.ProgId + "\\CLSID", clsid) &&
            WriteDefault(ClsidKey(r.Clsid), r.Description);
  if (ok) {
    // This key carries a named value beside its default, so it is opened here instead of going
    // through WriteDefault.
    auto key = RegKey::Open(RegRoot::ClassesRoot, ClsidKey(r.Clsid) + "\\InprocServer32",
                            RegAccess::Create);
    ok = key && key->WriteValues({RegValue::String("", r.LibraryPath),
                                  RegValue::String("ThreadingModel", r.ThreadingModel)});
  }
  ok = ok && WriteDefault(ClsidKey(r.Clsid) + "\\ProgID", r.ProgId) &&
       WriteDefault(ClsidKey(r.Clsid) + "\\TypeLib", GuidToString(r.TypeLib)) &&
       WriteDefault(ClsidKey(r.Clsid) + "\\Version", r.TypeLibVersion) &&
       WriteDefault(lib, r.TypeLibHelp) && WriteDefault(lib + "\\0\\win32", r.LibraryPath);
  for (const auto& [iid, name] : r.Interfaces)
    ok = ok && WriteDefault("Interface\\" + GuidToString(iid), name);
  return ok;
}

bool UnregisterInprocServer(const InprocServerRegistration& r) {
  // Parents first: deleting a key takes what lies below it.
  for (const std::string& key : {r.ProgId, ClsidKey(r.Clsid), TypeLibKey(r)})
    if (!key.empty()) RegDeleteKey(RegRoot::ClassesRoot, key);
  // Interface keys lie outside the three trees deleted above, so each needs its own delete.
  for (const auto& [iid, name] : r.Interfaces)
    RegDeleteKey(RegRoot::ClassesRoot, "Interface\\" + GuidToString(iid));
  // Success is judged by what still exists, not by the delete results, so unregistering a class
  // that was never registered can also return true.
  for (const std::string& key : InprocServerKeys(r))
    if (RegKeyExists(RegRoot::ClassesRoot, key)) return false;
  return true;
}

std::optional<Guid> ClsidFromProgId(const std::string& prog_id) {
  if (prog_id.empty()) return std::nullopt;
  auto key = RegKey::Open(RegRoot::ClassesRoot, prog_id + "\\CLSID", RegAccess::ReadOnly);
  if (!key) return std::nullopt;
  auto text = key->ReadString("");
  if (!text) return std::nullopt;
  return GuidFromString(*text);
}

std::optional<std::string> InprocServerPath(const Guid& clsid) {
  auto key =
      RegKey::Open(RegRoot::ClassesRoot, ClsidKey(clsid) + "\\InprocServer32", RegAccess::ReadOnly);
  if (!key) return std::nullopt;
  auto path = key->ReadString("");
  // The stored text may have been written by other code, so the rule is checked again on reading.
  // The test for empty must come before the first character is looked at.
  if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
  struct stat st {};
  if (stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path;
}

}  // namespace platform::com
