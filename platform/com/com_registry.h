// The COM registration of in-process servers in the registry store's classes
// root (platform/registry.h), and the lookups a client makes through it:
//
//   <ProgID>                            default: the class's description
//   <ProgID>\CLSID                      default: "{clsid}"
//   CLSID\{clsid}                       default: the class's description
//   CLSID\{clsid}\InprocServer32        default: the library's absolute path,
//                                       "ThreadingModel": e.g. "Apartment"
//   CLSID\{clsid}\ProgID                default: <ProgID>
//   CLSID\{clsid}\TypeLib               default: "{libid}"
//   CLSID\{clsid}\Version               default: the type library's version
//   TypeLib\{libid}\<version>           default: the library's help text
//   TypeLib\{libid}\<version>\0\win32   default: the library's absolute path
//   Interface\{iid}                     default: the interface's name, one
//                                       key per interface of the class
//
// Unregistering deletes exactly these keys (each with what lies below it)
// and leaves the parents ("CLSID", "TypeLib", "Interface") and every other
// key alone.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/guid.h"

namespace platform::com {

struct InprocServerRegistration {
  Guid Clsid;
  std::string ProgId;
  std::string Description;
  std::string LibraryPath;  // absolute
  std::string ThreadingModel = "Apartment";
  Guid TypeLib;
  std::string TypeLibVersion = "1.0";
  std::string TypeLibHelp;
  std::vector<std::pair<Guid, std::string>> Interfaces;
};

// Writes every key above; false when one cannot be written (what was written
// stays; unregistering removes it).
bool RegisterInprocServer(const InprocServerRegistration& r);
// Deletes the keys above; true when none of them is left.
bool UnregisterInprocServer(const InprocServerRegistration& r);

// The CLSID the ProgID names ("<ProgID>\CLSID"); std::nullopt when not
// registered or not a braced Guid.
std::optional<Guid> ClsidFromProgId(const std::string& prog_id);

// The InprocServer32 library of a class: only an absolute path to a regular
// file is given; std::nullopt otherwise (not registered, relative, missing,
// a folder).
std::optional<std::string> InprocServerPath(const Guid& clsid);

// The keys RegisterInprocServer writes, in the order it writes them.
std::vector<std::string> InprocServerKeys(const InprocServerRegistration& r);

}  // namespace platform::com
