// The host's add-ins: the installer's work (--install / --uninstall:
// the library's own registration through its DllRegisterServer or
// DllUnregisterServer, and the user's Outlook add-in entry), and what
// Outlook does with them: every entry of the current user's key
// "Software\Microsoft\Office\Outlook\Addins" whose LoadBehavior is 3 (load
// at start-up) names a ProgID; its class is found through the registry
// (ProgID -> CLSID -> InprocServer32, an absolute regular file only), the
// library loaded, the object made through its class factory and connected
// (OnConnection, then OnStartupComplete). Disconnecting (OnDisconnection)
// and shutting down (OnBeginShutdown, then OnDisconnection) release each
// object; a library is unloaded only when its DllCanUnloadNow says S_OK.
// Report lines: "loaded PROGID PATH", "skip PROGID REASON", "connected
// PROGID", "disconnected PROGID sinks N" (after OnDisconnection, before the
// release), "refs N sinks M", "canunload S_FALSE PATH", "unloaded PATH",
// "stuck PATH". Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_server_library.h"
#include "platform/outlook_model/extensibility.h"

namespace outlook_host {

class THostModel;

inline constexpr const char* kOutlookAddinsKey = "Software\\Microsoft\\Office\\Outlook\\Addins";

// Registers the library (absolute path) and writes the add-in entry of
// prog_id; the exit code: 0 done, 1 failed (a line on stderr says why).
int InstallAddIn(const std::string& library, const std::string& prog_id);
int UninstallAddIn(const std::string& library, const std::string& prog_id);

class THostAddIns {
 public:
  explicit THostAddIns(THostModel& model) : model_(model) {}
  ~THostAddIns();

  // Loads and connects every add-in the entries ask for.
  void LoadAll();
  // OnDisconnection(user closed) and release; then the unload wait.
  void Disconnect();
  // OnBeginShutdown, OnDisconnection(host shutdown), release; the unload
  // wait. False when a library did not agree to be unloaded in time.
  bool Shutdown();

 private:
  struct Loaded {
    std::string prog_id;
    std::unique_ptr<platform::com::ComServerLibrary> library;
    platform::com::ComPtr<platform::outlook_model::_IDTExtensibility2> addin;
  };
  void Release(bool shutdown);
  bool UnloadAll();

  THostModel& model_;
  std::vector<Loaded> loaded_;
};

}  // namespace outlook_host
