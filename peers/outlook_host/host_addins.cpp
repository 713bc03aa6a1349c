// Installing, loading, connecting and unloading the host's add-ins.
#include "peers/outlook_host/host_addins.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "peers/outlook_host/host_model.h"
#include "peers/outlook_host/host_report.h"
#include "platform/com/com_registry.h"
#include "platform/dyn_lib.h"
#include "platform/registry.h"

namespace outlook_host {

using namespace platform::com;
namespace om = platform::outlook_model;

namespace {

// How long the host waits for a library to agree to be unloaded.
constexpr auto kUnloadWait = std::chrono::seconds(60);

std::string EntryKey(const std::string& prog_id) {
  return std::string(kOutlookAddinsKey) + "\\" + prog_id;
}

// Loads the library, calls one registration export that takes no arguments, and returns 0 or 1 for
// use as an exit code. A failed load, a missing export and a failing result each print their own
// line to stderr.
int CallExport(const std::string& library, const char* name) {
  platform::DynLib lib;
  if (!lib.Open(library)) {
    std::fprintf(stderr, "can't load %s: %s\n", library.c_str(), lib.Error().c_str());
    return 1;
  }
  auto fn = lib.Function<DllRegisterServerFn>(name);
  if (!fn) {
    std::fprintf(stderr, "%s has no %s\n", library.c_str(), name);
    return 1;
  }
  HResult r = fn();
  if (Failed(r)) {
    std::fprintf(stderr, "%s failed: 0x%08X\n", name, static_cast<unsigned>(r));
    return 1;
  }
  return 0;
}

// The cast to unsigned makes a failing, negative result print as its usual eight digits, such as
// 0x80004005. That is ten characters and a terminator, which fits the buffer.
std::string Hex(HResult r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(r));
  return buf;
}

}  // namespace

// Registration comes first, so a library that fails to register gets no add-in entry. LoadBehavior
// must be 3 here because LoadAll passes over entries with any other value.
int InstallAddIn(const std::string& library, const std::string& prog_id) {
  if (CallExport(library, kDllRegisterServer) != 0) return 1;
  auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, EntryKey(prog_id),
                                    platform::RegAccess::Create);
  if (!key ||
      !key->WriteValues({platform::RegValue::Integer("LoadBehavior", 3),
                         platform::RegValue::String("FriendlyName", prog_id),
                         platform::RegValue::String(
                             "Description", "Tells deskseek about new and changed mail")})) {
    std::fprintf(stderr, "can't write the add-in entry of %s\n", prog_id.c_str());
    return 1;
  }
  return 0;
}

// A failed unregistration does not stop the removal of the entry, but the result stays 1. An entry
// that is already absent is not an error.
int UninstallAddIn(const std::string& library, const std::string& prog_id) {
  int rc = CallExport(library, kDllUnregisterServer);
  if (platform::RegKeyExists(platform::RegRoot::CurrentUser, EntryKey(prog_id)) &&
      !platform::RegDeleteKey(platform::RegRoot::CurrentUser, EntryKey(prog_id))) {
    std::fprintf(stderr, "can't delete the add-in entry of %s\n", prog_id.c_str());
    rc = 1;
  }
  return rc;
}

// Each add-in object is released before its library; a library that does
// not agree to go then stays loaded (ComServerLibrary).
THostAddIns::~THostAddIns() = default;

// Follows each entry from ProgID to class to library path to object. A failure along the way is
// reported and skips just that add-in, so the rest still load.
void THostAddIns::LoadAll() {
  auto addins = platform::RegKey::Open(platform::RegRoot::CurrentUser, kOutlookAddinsKey,
                                       platform::RegAccess::ReadOnly);
  if (!addins) return;
  for (const std::string& prog_id : addins->SubkeyNames()) {
    auto entry = platform::RegKey::Open(platform::RegRoot::CurrentUser, EntryKey(prog_id),
                                        platform::RegAccess::ReadOnly);
    // A missing LoadBehavior value reads as 0, so such an entry is skipped without a report line.
    if (!entry || entry->ReadInteger("LoadBehavior").value_or(0) != 3) continue;
    auto clsid = ClsidFromProgId(prog_id);
    if (!clsid) {
      ReportLine("skip " + prog_id + " no class");
      continue;
    }
    auto path = InprocServerPath(*clsid);
    if (!path) {
      ReportLine("skip " + prog_id + " no library");
      continue;
    }
    Loaded l;
    l.prog_id = prog_id;
    l.library = std::make_unique<ComServerLibrary>();
    if (!l.library->Load(*path)) {
      ReportLine("skip " + prog_id + " " + l.library->Error());
      continue;
    }
    ReportLine("loaded " + prog_id + " " + *path);
    ComPtr<IClassFactory> factory;
    HResult r = l.library->GetClassObject(*clsid, IID_IClassFactory, factory.OutVoid());
    if (Succeeded(r))
      r = factory->CreateInstance(nullptr, om::IID__IDTExtensibility2, l.addin.OutVoid());
    // The factory's code lives in the library, so its reference is dropped here, before the entry
    // is stored and long before UnloadAll tries to unload.
    factory.Reset();
    if (Failed(r) || !l.addin) {
      ReportLine("skip " + prog_id + " no object " + Hex(r));
      l.addin.Reset();
      // The library is loaded although it gave no object, so it is kept with an empty addin:
      // Release passes over it and UnloadAll still unloads it.
      loaded_.push_back(std::move(l));
      continue;
    }
    om::CustomArray custom;
    // Hands the add-in the host's application object, which it needs before OnStartupComplete.
    // This result is reported either way, the next one only on failure.
    r = l.addin->OnConnection(model_.Application(), om::ext_cm_Startup, nullptr, &custom);
    ReportLine("connected " + prog_id + " " + Hex(r));
    r = l.addin->OnStartupComplete(&custom);
    if (Failed(r)) ReportLine("startup " + prog_id + " " + Hex(r));
    loaded_.push_back(std::move(l));
  }
}

// Tells each connected add-in to go and drops the host's reference to it; the libraries stay
// loaded for UnloadAll. With shutdown set, OnBeginShutdown comes before OnDisconnection, and the
// disconnect mode differs. Failures are reported but do not stop the loop. A second call finds the
// addin pointers empty and skips them.
void THostAddIns::Release(bool shutdown) {
  om::CustomArray custom;
  for (Loaded& l : loaded_) {
    if (!l.addin) continue;
    if (shutdown) {
      HResult r = l.addin->OnBeginShutdown(&custom);
      if (Failed(r)) ReportLine("shutdown " + l.prog_id + " " + Hex(r));
    }
    HResult r = l.addin->OnDisconnection(shutdown ? om::ext_dm_HostShutdown : om::ext_dm_UserClosed,
                                         &custom);
    if (Failed(r)) ReportLine("disconnection " + l.prog_id + " " + Hex(r));
    // An add-in that was told it is disconnected holds no sink any more,
    // even while its object lives on.
    ReportLine("disconnected " + l.prog_id + " sinks " +
               std::to_string(model_.AdvisedFolders().size()));
    l.addin.Reset();
  }
  // Counted after the last add-in reference is dropped, so the line shows what is still held once
  // the host has let go.
  ReportLine("refs " + std::to_string(model_.ExternalRefs()) + " sinks " +
             std::to_string(model_.AdvisedFolders().size()));
}

// Retries each loaded library every 20 ms until it agrees to go or its wait runs out. The deadline
// is set per library, so two that refuse can take about two minutes together. Returns false if any
// stays loaded; libraries already unloaded are skipped, so calling again is harmless.
bool THostAddIns::UnloadAll() {
  bool all = true;
  for (Loaded& l : loaded_) {
    if (!l.library || !l.library->IsLoaded()) continue;
    const std::string path = l.library->path();
    const auto deadline = std::chrono::steady_clock::now() + kUnloadWait;
    bool said = false;
    while (!l.library->TryUnload()) {
      // Reported once per library, however many tries follow.
      if (!said) ReportLine("canunload S_FALSE " + path);
      said = true;
      // Checked after a failed try, so every library gets at least one attempt.
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (l.library->IsLoaded()) {
      ReportLine("stuck " + path);
      all = false;
    } else {
      ReportLine("unloaded " + path);
    }
  }
  return all;
}

// Release must run first, because the add-in objects run code from the libraries that UnloadAll
// removes. The result is not returned here; a library that stays is seen in its "stuck" report
// line.
void THostAddIns::Disconnect() {
  Release(false);
  UnloadAll();
}

// Takes the same order as Disconnect but announces a host shutdown, and returns whether every
// library was unloaded.
bool THostAddIns::Shutdown() {
  Release(true);
  return UnloadAll();
}

}  // namespace outlook_host
