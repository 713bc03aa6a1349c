// Building the host's object model from an INI model file or from Outlook
// data files.
#include <cstdlib>
#include <functional>

#include "peers/outlook_host/host_model.h"
#include "platform/ini_file.h"
#include "platform/mapi/pff_mapi.h"

namespace outlook_host {

namespace om = platform::outlook_model;
namespace mapi = platform::mapi;

namespace {

// A missing key arrives as empty text and means mail. Text that is none of the three names must
// parse as a number, which becomes the type as it stands.
bool ItemType(const std::string& text, int32_t& type) {
  if (text.empty() || text == "mail")
    type = om::olMailItem;
  else if (text == "calendar")
    type = om::olAppointmentItem;
  else if (text == "contact")
    type = om::olContactItem;
  else
    return platform::IniFile::ParseInt32(text, type);
  return true;
}

// A folder's item type from its container class ("IPF.Note" and none are
// mail).
int32_t ContainerType(const std::string& cls) {
  // rfind from position 0 tests only the start, so a longer class such as IPF.Appointment.Custom
  // matches too.
  if (cls.rfind("IPF.Appointment", 0) == 0) return om::olAppointmentItem;
  if (cls.rfind("IPF.Contact", 0) == 0) return om::olContactItem;
  if (cls.empty() || cls.rfind("IPF.Note", 0) == 0) return om::olMailItem;
  return 3;  // tasks, journal, notes and others: not mail
}

// A missing property and an empty one both give an empty string, so callers need one test. Entry
// ids come through as raw bytes, not hex.
std::string Text(const mapi::PropRow& row, uint32_t tag) {
  const mapi::PropValue* v = mapi::FindProp(row, tag);
  return v ? v->Bytes : std::string();
}

}  // namespace

// Stops at the first section it cannot use; folders of earlier sections stay in the model, so
// after false the model is only partly built.
bool LoadIniModel(const std::string& ini_text, THostModel& model, std::string& error) {
  platform::IniFile ini;
  ini.Parse(ini_text);
  for (const std::string& section : ini.ReadSections()) {
    // The last slash splits the path: "Personal Folders/Inbox" gives parent "Personal Folders" and
    // name "Inbox". Without a slash the parent is empty and the section is a top folder.
    const size_t slash = section.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : section.substr(0, slash);
    const std::string name = slash == std::string::npos ? section : section.substr(slash + 1);
    int32_t type = 0;
    if (!ItemType(ini.ReadString(section, "type", ""), type)) {
      error = "bad type in [" + section + "]";
      return false;
    }
    HostFolder* folder =
        model.AddFolder(parent, name, type, ini.ReadString(section, "entryid", ""));
    if (!folder) {
      error = "folder [" + section + "] has no parent or exists twice";
      return false;
    }
    // The session has one Outbox, so the last section that sets it wins.
    if (ini.ReadBool(section, "outbox", false)) model.SetOutbox(folder);
  }
  return true;
}

// Copies what it needs into the model as strings and numbers, so the session can be closed before
// returning. Stores, folders and tables that do not open are passed over; it fails only without a
// list of stores or when no folder came out.
bool LoadPstModel(const std::string& file, THostModel& model, std::string& error) {
  // Declared before the provider, whose callback holds a reference to it, so that it is destroyed
  // after it.
  std::string log;
  auto provider =
      mapi::MakePstMapiProvider({{file}, [&log](const std::string& line) { log += line + "\n"; }});
  if (mapi::Failed(provider->Initialize(0, 0))) {
    error = "the data-file provider does not start";
    return false;
  }
  std::unique_ptr<mapi::MapiSession> session;
  std::unique_ptr<mapi::MapiTable> stores;
  mapi::RowSet rows;
  if (mapi::Failed(provider->LogonEx(0, "", "", 0, session)) || !session ||
      mapi::Failed(session->GetMsgStoresTable(stores)) ||
      mapi::Failed(stores->SetColumns({mapi::PR_ENTRYID, mapi::PR_DISPLAY_NAME})) ||
      mapi::Failed(stores->QueryRows(1000, rows)) || rows.empty()) {
    error = "no store in " + file + (log.empty() ? "" : ": " + log);
    provider->Uninitialize();
    return false;
  }
  for (const mapi::PropRow& row : rows) {
    std::unique_ptr<mapi::MapiMsgStore> store;
    if (mapi::Failed(session->OpenMsgStore(0, Text(row, mapi::PR_ENTRYID), 0, store))) continue;
    mapi::PropRow props;
    store->GetProps({mapi::PR_IPM_SUBTREE_ENTRYID, mapi::PR_IPM_OUTBOX_ENTRYID}, props);
    const std::string top_id = Text(props, mapi::PR_IPM_SUBTREE_ENTRYID);
    const std::string outbox_id = Text(props, mapi::PR_IPM_OUTBOX_ENTRYID);
    std::string store_name = Text(row, mapi::PR_DISPLAY_NAME);
    if (store_name.empty()) store_name = "Store";
    // Each folder, its messages, then its subfolders.
    std::function<void(const std::string&, const std::string&, const std::string&, int)> add =
        [&](const std::string& parent, const std::string& given, const std::string& id, int depth) {
          std::unique_ptr<mapi::MapiFolder> folder;
          // The top folder has depth 0, so levels 0 to 32 are read. The limit also ends the
          // recursion if a hierarchy leads back into itself.
          if (depth > 32 || mapi::Failed(store->OpenFolder(id, 0, folder))) return;
          mapi::PropRow fprops;
          folder->GetProps({mapi::PR_DISPLAY_NAME, mapi::PR_CONTAINER_CLASS}, fprops);
          // A subfolder is named by its own display name (the hierarchy
          // table may not carry it).
          std::string own = Text(fprops, mapi::PR_DISPLAY_NAME);
          // The top folder keeps the store's name even if it has its own; a subfolder without one
          // takes the name from its parent's table.
          const std::string name = depth == 0 || own.empty() ? given : own;
          HostFolder* f =
              model.AddFolder(parent, name, ContainerType(Text(fprops, mapi::PR_CONTAINER_CLASS)),
                              mapi::BytesToHex(id));
          // A folder with an empty name or a path already taken is left out, together with its
          // messages and subfolders.
          if (!f) return;
          if (!outbox_id.empty() && id == outbox_id) model.SetOutbox(f);
          const std::string path = parent.empty() ? name : parent + "/" + name;
          std::unique_ptr<mapi::MapiTable> contents;
          mapi::RowSet messages;
          // If the contents cannot be read, the folder stays without items, but its subfolders are
          // still visited.
          if (!mapi::Failed(folder->GetContentsTable(contents)) &&
              !mapi::Failed(contents->SetColumns({mapi::PR_ENTRYID})) &&
              !mapi::Failed(contents->QueryRows(100000, messages)))
            for (const mapi::PropRow& m : messages) {
              const std::string mid = Text(m, mapi::PR_ENTRYID);
              if (mid.empty()) continue;
              int32_t attachments = 0;
              std::unique_ptr<mapi::MapiMessage> message;
              std::unique_ptr<mapi::MapiTable> table;
              mapi::RowSet att;
              // Counts the rows of the attachment table; when a step fails the number stays 0 and
              // the item is added all the same.
              if (!mapi::Failed(folder->OpenMessage(mid, 0, message)) &&
                  !mapi::Failed(message->GetAttachmentTable(table)) &&
                  !mapi::Failed(table->SetColumns({mapi::PR_ATTACH_NUM})) &&
                  !mapi::Failed(table->QueryRows(10000, att)))
                attachments = static_cast<int32_t>(att.size());
              // Each message is entered as mail, whatever its class, and no event is fired.
              model.AddItem(f, true, attachments, mapi::BytesToHex(mid));
            }
          std::unique_ptr<mapi::MapiTable> hierarchy;
          mapi::RowSet subs;
          if (!mapi::Failed(folder->GetHierarchyTable(hierarchy)) &&
              !mapi::Failed(hierarchy->SetColumns({mapi::PR_ENTRYID, mapi::PR_DISPLAY_NAME})) &&
              !mapi::Failed(hierarchy->QueryRows(100000, subs)))
            for (const mapi::PropRow& s : subs)
              add(path, Text(s, mapi::PR_DISPLAY_NAME), Text(s, mapi::PR_ENTRYID), depth + 1);
        };
    if (!top_id.empty()) add("", store_name, top_id, 0);
  }
  // The session ends before the provider it came from; each store was already released at the end
  // of its pass through the loop.
  session->Logoff(0, 0);
  provider->Uninitialize();
  if (model.Stores().empty()) {
    error = "no folder in " + file;
    return false;
  }
  return true;
}

}  // namespace outlook_host
