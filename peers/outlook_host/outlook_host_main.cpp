// deskseek-outlook-host: a stand-in for the installer of the Outlook add-in
// and for Outlook itself, which do not exist on Linux.
//
//   deskseek-outlook-host --install [LIBRARY]     register the library and
//   deskseek-outlook-host --uninstall [LIBRARY]   write / delete the user's
//                                                 add-in entry
//   deskseek-outlook-host (--model FILE.ini | --pst FILE) [--fail CALL[@PATH]]...
//
// LIBRARY defaults to libZMOffPlug.so in the install folder; --progid NAME
// changes the add-in entry's ProgID ("ZMOffPlug.addin"). Otherwise the host
// builds its object model (host_model.h) from the INI model file or the
// Outlook data file, applies the faults given (before the add-ins connect),
// loads and connects the add-ins (host_addins.h) and takes one command a
// line on standard input:
//   add PATH [mail|meeting] [ATTACHMENTS] [ENTRYID]
//       a new item in the folder, or the known item ENTRYID (a message of
//       the data file) reported again: ItemAdd; "added PATH ENTRYID"
//   change ENTRYID            ItemChange; "changed PATH ENTRYID"
//   move ENTRYID PATH         ItemRemove, then ItemAdd there; "moved ..."
//   newfolder PARENT NAME [TYPE]   "newfolder PATH"
//   fail CALL [PATH]          the call fails from now on (all objects
//                             without PATH); "fail CALL PATH"
//   disconnect                OnDisconnection, release, unload
//   state                     "advised PATH" per advised sink, "item PATH
//                             ENTRYID" per item, then
//                             "state advised=N refs=N offthread=N"
//   shutdown                  OnBeginShutdown, OnDisconnection, release,
//                             unload, "bye"; also at the end of the input
// A line it cannot use gets "error ..." and the next line is read. Exit
// code: 0, 1 when a library could not be unloaded or a call came off the
// main thread, 2 on a usage error or a model that cannot be built.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "peers/outlook_host/host_addins.h"
#include "peers/outlook_host/host_model.h"
#include "peers/outlook_host/host_report.h"
#include "platform/dyn_lib.h"
#include "platform/program_dir.h"

using namespace outlook_host;

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: deskseek-outlook-host --install|--uninstall [LIBRARY] [--progid NAME]\n"
      "       deskseek-outlook-host (--model FILE.ini | --pst FILE) [--fail CALL[@PATH]]...\n");
  return 2;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Folder paths may hold blanks: a command's path is written with "|" in
// their place.
std::string PathWord(std::string w) {
  for (char& c : w)
    if (c == '|') c = ' ';
  return w;
}

bool Number(const std::string& text, int32_t& value) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 1000000) return false;
  value = static_cast<int32_t>(v);
  return true;
}

void Command(const std::vector<std::string>& w, THostModel& model, THostAddIns& addins) {
  const std::string& cmd = w[0];
  if (cmd == "add" && w.size() >= 2) {
    HostFolder* folder = model.Find(PathWord(w[1]));
    if (!folder) return ReportLine("error no folder " + w[1]);
    bool mail = true;
    int32_t attachments = 0;
    std::string entry_id;
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "mail" || w[i] == "meeting")
        mail = w[i] == "mail";
      else if (!Number(w[i], attachments))
        entry_id = w[i];
    }
    HostMailItem* item = entry_id.empty() ? nullptr : model.FindItem(entry_id);
    if (!item) item = model.AddItem(folder, mail, attachments, entry_id);
    model.FireAdd(item);
    return ReportLine("added " + w[1] + " " + ItemEntryId(item));
  }
  if (cmd == "change" && w.size() == 2) {
    HostMailItem* item = model.FindItem(w[1]);
    if (!item) return ReportLine("error no item " + w[1]);
    model.FireChange(item);
    return ReportLine("changed " + w[1]);
  }
  if (cmd == "move" && w.size() == 3) {
    HostMailItem* item = model.FindItem(w[1]);
    HostFolder* to = model.Find(PathWord(w[2]));
    if (!item || !to) return ReportLine("error no item or folder");
    model.Move(item, to);
    return ReportLine("moved " + w[1] + " " + w[2]);
  }
  if (cmd == "newfolder" && (w.size() == 3 || w.size() == 4)) {
    int32_t type = 0;
    if (w.size() == 4 && !Number(w[3], type)) return ReportLine("error bad type");
    if (!model.AddFolder(PathWord(w[1]), PathWord(w[2]), type))
      return ReportLine("error can't make folder");
    return ReportLine("newfolder " + w[1] + "/" + w[2]);
  }
  if (cmd == "fail" && (w.size() == 2 || w.size() == 3)) {
    const std::string path = w.size() == 3 ? PathWord(w[2]) : "";
    model.Fail(w[1], path);
    return ReportLine("fail " + w[1] + " " + path);
  }
  if (cmd == "disconnect" && w.size() == 1) return addins.Disconnect();
  if (cmd == "state" && w.size() == 1) {
    auto advised = model.AdvisedFolders();
    for (const std::string& path : advised) ReportLine("advised " + path);
    for (const std::string& item : model.ItemList()) ReportLine("item " + item);
    return ReportLine("state advised=" + std::to_string(advised.size()) +
                      " refs=" + std::to_string(model.ExternalRefs()) +
                      " offthread=" + std::to_string(model.OffThreadCalls()));
  }
  ReportLine("error unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, library, model_file, pst_file, prog_id = "ZMOffPlug.addin";
  std::vector<std::string> faults;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_next = i + 1 < argc;
    if (a == "--install" || a == "--uninstall") {
      mode = a;
      if (has_next && argv[i + 1][0] != '-') library = argv[++i];
    } else if (a == "--progid" && has_next) {
      prog_id = argv[++i];
    } else if (a == "--model" && has_next) {
      model_file = argv[++i];
    } else if (a == "--pst" && has_next) {
      pst_file = argv[++i];
    } else if (a == "--fail" && has_next) {
      faults.push_back(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (!mode.empty()) {
    if (library.empty()) library = platform::InstalledLibraryPath("ZMOffPlug.dll");
    return mode == "--install" ? InstallAddIn(library, prog_id) : UninstallAddIn(library, prog_id);
  }
  if (model_file.empty() == pst_file.empty()) return Usage();

  THostModel model;
  std::string error;
  bool built = false;
  if (!model_file.empty()) {
    std::ifstream in(model_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    built = in && LoadIniModel(text.str(), model, error);
    if (!in) error = "can't read " + model_file;
  } else {
    built = LoadPstModel(pst_file, model, error);
  }
  if (!built) {
    std::fprintf(stderr, "deskseek-outlook-host: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& f : faults) {
    const size_t at = f.find('@');
    model.Fail(f.substr(0, at), at == std::string::npos ? "" : PathWord(f.substr(at + 1)));
  }

  THostAddIns addins(model);
  addins.LoadAll();
  ReportLine("ready");
  bool unloaded = true;
  for (std::string line; std::getline(std::cin, line);) {
    auto w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "shutdown") break;
    Command(w, model, addins);
  }
  unloaded = addins.Shutdown();
  ReportLine("bye");
  return unloaded && model.OffThreadCalls() == 0 ? 0 : 1;
}
