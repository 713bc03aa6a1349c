// The Extended MAPI objects the mail readers talk to, as abstract classes: a
// provider (the library's entry points: initialise, log on), a session with
// its message-stores table, message stores, folders with their hierarchy and
// contents tables, messages with their recipient and attachment tables,
// attachments, property streams and tables. Every call returns an HResult
// (negative = failure) and hands objects out as owned pointers; releasing an
// object is destroying it. Entry ids are opaque byte strings. Only reading is
// offered. A backend implements these classes: the one over Outlook data
// files (platform/mapi/pff_mapi.h) and the in-memory one for tests
// (platform/mapi/fake_mapi.h). An object and everything opened through it are
// used by one thread at a time; an object opened through another stays valid
// after that one is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mapi/mapi_types.h"

namespace platform::mapi {

// A property opened as a stream.
class MapiStream {
 public:
  virtual ~MapiStream() = default;
  // Reads up to Count bytes at the current position; Done := bytes read (0 at
  // the end).
  virtual HResult Read(void* Buffer, uint32_t Count, uint32_t& Done) = 0;
  // Moves to Offset from Origin (0 start, 1 current, 2 end); NewPosition :=
  // the position reached.
  virtual HResult Seek(int64_t Offset, int Origin, uint64_t& NewPosition) = 0;
  // Size := the stream's size in bytes.
  virtual HResult Stat(uint64_t& Size) = 0;
};

// A table: choose the columns, restrict to rows where a property equals a
// value, fetch rows from the cursor onwards.
class MapiTable {
 public:
  virtual ~MapiTable() = default;
  virtual HResult SetColumns(const TagList& Columns) = 0;
  // Keeps the rows whose property Value.Tag equals Value (same tag, same
  // value); the cursor goes back to the first row.
  virtual HResult Restrict(const PropValue& Value) = 0;
  // Rows := up to MaxRows rows in the set columns (a column a row lacks comes
  // as a missing value); the cursor moves past them.
  virtual HResult QueryRows(int32_t MaxRows, RowSet& Rows) = 0;
};

// What every object with properties offers.
class MapiProp {
 public:
  virtual ~MapiProp() = default;
  // Values := one value per tag, in order (missing ones as missing values:
  // the result is then kWarnErrorsReturned).
  virtual HResult GetProps(const TagList& Tags, PropRow& Values) = 0;
  // Opens one property as a stream; kErrNotFound when the object lacks it.
  virtual HResult OpenProperty(uint32_t Tag, std::unique_ptr<MapiStream>& Stream) = 0;
};

class MapiAttach : public MapiProp {};

class MapiMessage : public MapiProp {
 public:
  virtual HResult GetRecipientTable(std::unique_ptr<MapiTable>& Table) = 0;
  virtual HResult GetAttachmentTable(std::unique_ptr<MapiTable>& Table) = 0;
  virtual HResult OpenAttach(int32_t Number, uint32_t Flags,
                             std::unique_ptr<MapiAttach>& Attach) = 0;
};

class MapiFolder : public MapiProp {
 public:
  virtual HResult GetHierarchyTable(std::unique_ptr<MapiTable>& Table) = 0;
  virtual HResult GetContentsTable(std::unique_ptr<MapiTable>& Table) = 0;
  // OpenEntry of a message of this folder.
  virtual HResult OpenMessage(const std::string& EntryId, uint32_t Flags,
                              std::unique_ptr<MapiMessage>& Message) = 0;
};

class MapiMsgStore : public MapiProp {
 public:
  // EntryId := the entry id of the folder that receives new mail.
  virtual HResult GetReceiveFolder(std::string& EntryId) = 0;
  virtual HResult OpenFolder(const std::string& EntryId, uint32_t Flags,
                             std::unique_ptr<MapiFolder>& Folder) = 0;
};

class MapiAddrBook {
 public:
  virtual ~MapiAddrBook() = default;
};

class MapiSession {
 public:
  virtual ~MapiSession() = default;
  // One row per message store: PR_ENTRYID, PR_DISPLAY_NAME,
  // PR_DEFAULT_STORE.
  virtual HResult GetMsgStoresTable(std::unique_ptr<MapiTable>& Table) = 0;
  virtual HResult OpenMsgStore(uint32_t UIParam, const std::string& EntryId, uint32_t Flags,
                               std::unique_ptr<MapiMsgStore>& Store) = 0;
  virtual HResult OpenAddressBook(uint32_t UIParam, uint32_t Flags,
                                  std::unique_ptr<MapiAddrBook>& AddrBook) = 0;
  // OpenEntry through the session, of any store.
  virtual HResult OpenFolder(const std::string& EntryId, uint32_t Flags,
                             std::unique_ptr<MapiFolder>& Folder) = 0;
  virtual HResult OpenMessage(const std::string& EntryId, uint32_t Flags,
                              std::unique_ptr<MapiMessage>& Message) = 0;
  virtual HResult Logoff(uint32_t UIParam, uint32_t Flags) = 0;
};

// The library's entry points. Initialize and Uninitialize are paired by the
// caller; LogonEx needs an initialised provider.
class MapiProvider {
 public:
  virtual ~MapiProvider() = default;
  virtual HResult Initialize(uint32_t Version, uint32_t Flags) = 0;
  virtual void Uninitialize() = 0;
  virtual HResult LogonEx(uint32_t UIParam, const std::string& Profile, const std::string& Password,
                          uint32_t Flags, std::unique_ptr<MapiSession>& Session) = 0;
};

}  // namespace platform::mapi
