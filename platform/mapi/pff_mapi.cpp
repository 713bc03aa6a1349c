/*
 * Presents Outlook data files, read through libpff, as read-only MAPI objects. Logon finds the
 * files, opens each one and hands the list to a session. The session picks the file of an entry id
 * by the 16-byte key inside it, and the item by the node id at its end. Stores, folders, messages,
 * attachments and attachment streams share ownership of the open file, so they stay usable after
 * the session drops it. Tables are built in full when they are asked for. LogonEx fails until
 * Initialize has been called.
 */
#include "platform/mapi/pff_mapi.h"

// Debian's libpff-dev declares its file-IO-handle entry point, whose header
// (libbfio) it does not ship; that entry point is not used here.
#include <libpff/features.h>
#undef LIBPFF_HAVE_BFIO
#include <libpff.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "platform/dir_list.h"
#include "platform/little_endian.h"
#include "platform/mapi/mapi_row_table.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace platform::mapi {

namespace {

// Strings longer than this in a data file are taken as damage.
constexpr size_t kMaxStringBytes = 64u * 1024 * 1024;
// Fills the node id field of a store's own entry id. OpenMsgStore picks the file by the key alone
// and does not read this field.
constexpr uint32_t kStoreNid = 0x21;

// ------------------------------------------------------- libpff handles

struct PffError {
  libpff_error_t* E = nullptr;
  PffError() = default;
  PffError(const PffError&) = delete;
  PffError& operator=(const PffError&) = delete;
  ~PffError() {
    if (E) libpff_error_free(&E);
  }
  // Lets &err be passed straight to libpff, which stores a new error object there for the
  // destructor to free. Use one object again only after calls that succeeded, as ReadRecordProp
  // does, so that no earlier error is still held.
  libpff_error_t** operator&() { return &E; }
  std::string Text() const {
    char buf[512] = {0};
    if (E && libpff_error_sprint(E, buf, sizeof buf) > 0) return buf;
    return "unknown error";
  }
};

struct ItemFree {
  void operator()(libpff_item_t* Item) const { libpff_item_free(&Item, nullptr); }
};
using ItemPtr = std::unique_ptr<libpff_item_t, ItemFree>;

struct RecordSetFree {
  void operator()(libpff_record_set_t* Set) const { libpff_record_set_free(&Set, nullptr); }
};
using RecordSetPtr = std::unique_ptr<libpff_record_set_t, RecordSetFree>;

struct RecordEntryFree {
  void operator()(libpff_record_entry_t* Entry) const { libpff_record_entry_free(&Entry, nullptr); }
};
using RecordEntryPtr = std::unique_ptr<libpff_record_entry_t, RecordEntryFree>;

// One open data file. Shared by every object opened from it.
struct PstFile {
  libpff_file_t* File = nullptr;
  std::string Path;
  // The file's modification time and size when it was opened: a session
  // opens the file again once they differ (Outlook wrote to it).
  int64_t MtimeSec = 0;
  int64_t MtimeNsec = 0;
  // If stat fails while opening, this stays -1. No real size equals it, so the next lookup for
  // which stat works opens the file again.
  int64_t Size = -1;
  // Exactly 16 bytes, from the store's record key or from PathUid. MakeEntryId and the key
  // comparisons depend on that length.
  std::string Uid;  // 16 bytes
  std::string Name;
  // May be null: a file whose store item cannot be read is still used, with a key, a name and a
  // folder tree found by other means.
  ItemPtr Store;  // the message store item
  uint32_t SubtreeNid = 0;

  PstFile() = default;
  PstFile(const PstFile&) = delete;
  PstFile& operator=(const PstFile&) = delete;
  ~PstFile() {
    // The item must go before the file it was read from. Left to the member's own destructor it
    // would be freed after this body, when the file is already closed.
    Store.reset();
    if (File) {
      libpff_file_close(File, nullptr);
      libpff_file_free(&File, nullptr);
    }
  }
};
using FilePtr = std::shared_ptr<PstFile>;

std::string MakeEntryId(const std::string& Uid, uint32_t Nid) {
  // An entry id is 24 bytes: 4 zero bytes, the 16-byte key, then the node id in little-endian
  // order. Node id 0x8022, for example, ends the string with the bytes 22 80 00 00.
  std::string id(24, '\0');
  std::copy(Uid.begin(), Uid.end(), id.begin() + 4);
  le::Put32(reinterpret_cast<uint8_t*>(id.data() + 20), Nid);
  return id;
}

// The node id of an entry id of a data file (its last 4 bytes), or 0.
uint32_t EntryIdNid(const std::string& EntryId) {
  // Only the length is checked here. The functions that open items by entry id compare the key
  // first, and ItemById refuses the 0 given for a wrong length.
  if (EntryId.size() != 24) return 0;
  return le::Get32(reinterpret_cast<const uint8_t*>(EntryId.data() + 20));
}

ItemPtr ItemById(const FilePtr& F, uint32_t Nid) {
  libpff_item_t* item = nullptr;
  // Null stands for node id 0, for an unknown id and for a read error alike; callers answer
  // kErrNotFound in all three cases.
  PffError err;
  if (Nid == 0 || libpff_file_get_item_by_identifier(F->File, Nid, &item, &err) != 1)
    return nullptr;
  return ItemPtr(item);
}

uint32_t ItemNid(libpff_item_t* Item) {
  uint32_t id = 0;
  PffError err;
  // An identifier that cannot be read becomes 0, so an entry id made from it is later refused by
  // ItemById instead of opening some other item.
  if (libpff_item_get_identifier(Item, &id, &err) != 1) return 0;
  return id;
}

uint8_t ItemType(libpff_item_t* Item) {
  uint8_t type = LIBPFF_ITEM_TYPE_UNDEFINED;
  PffError err;
  if (libpff_item_get_type(Item, &type, &err) != 1) return LIBPFF_ITEM_TYPE_UNDEFINED;
  return type;
}

// A property of a record set: kOk with Value, kErrNotFound, or
// kErrCorruptData.
HResult ReadRecordProp(libpff_record_set_t* Set, uint32_t Tag, PropValue& Value) {
  const uint32_t type = PropType(Tag);
  libpff_record_entry_t* raw = nullptr;
  PffError err;
  // A string may be stored in 8-bit or Unicode form, so it is looked up by property id alone and
  // its real type is checked afterwards. Other types must match the tag exactly.
  const uint32_t want = type == kPtString8 ? 0 : type;
  const uint8_t flags = type == kPtString8 ? LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE : 0;
  const int found = libpff_record_set_get_entry_by_type(Set, PropId(Tag), want, &raw, flags, &err);
  if (found == 0) return kErrNotFound;
  if (found != 1 || !raw) return kErrCorruptData;
  RecordEntryPtr entry(raw);
  // The value keeps the tag that was asked for, even when the file holds the Unicode form, because
  // FindProp compares whole tags. From here on Value is overwritten even if reading fails, so
  // callers may use it only after kOk.
  Value = PropValue{Tag, 0, {}};
  PffError e2;
  switch (type) {
    case kPtString8: {
      uint32_t actual = 0;
      if (libpff_record_entry_get_value_type(entry.get(), &actual, &e2) != 1)
        return kErrCorruptData;
      // Something other than a string under the same property id counts as a missing property, not
      // as damage.
      if (actual != 0x001E && actual != 0x001F) return kErrNotFound;
      size_t size = 0;
      if (libpff_record_entry_get_data_as_utf8_string_size(entry.get(), &size, &e2) != 1 ||
          size > kMaxStringBytes)
        return kErrCorruptData;
      if (size == 0) return kOk;
      std::string text(size, '\0');
      if (libpff_record_entry_get_data_as_utf8_string(
              entry.get(), reinterpret_cast<uint8_t*>(text.data()), size, &e2) != 1)
        return kErrCorruptData;
      // The size libpff reports includes the closing zero byte, so "Inbox" arrives as 6 bytes and
      // is cut to 5. Without a zero byte, find gives npos and the smaller value keeps the full
      // length.
      text.resize(std::min(text.find('\0'), text.size()));
      Value.Bytes = std::move(text);
      return kOk;
    }
    case kPtLong: {
      uint32_t v = 0;
      if (libpff_record_entry_get_data_as_32bit_integer(entry.get(), &v, &e2) != 1)
        return kErrCorruptData;
      // Going through int32_t keeps the sign: 0xFFFFFFFF becomes -1, not 4,294,967,295.
      Value.Int = static_cast<int32_t>(v);
      return kOk;
    }
    case kPtBoolean: {
      uint8_t v = 0;
      if (libpff_record_entry_get_data_as_boolean(entry.get(), &v, &e2) != 1)
        return kErrCorruptData;
      Value.Int = v ? 1 : 0;
      return kOk;
    }
    case kPtSystime: {
      uint64_t v = 0;
      if (libpff_record_entry_get_data_as_filetime(entry.get(), &v, &e2) != 1)
        return kErrCorruptData;
      Value.Int = static_cast<int64_t>(v);
      return kOk;
    }
    case kPtBinary: {
      size_t size = 0;
      if (libpff_record_entry_get_data_size(entry.get(), &size, &e2) != 1 || size > kMaxStringBytes)
        return kErrCorruptData;
      // Binary values keep their zero bytes and full length, since keys and entry ids contain
      // zeros; only strings are cut.
      std::string bytes(size, '\0');
      if (size > 0 && libpff_record_entry_get_data(
                          entry.get(), reinterpret_cast<uint8_t*>(bytes.data()), size, &e2) != 1)
        return kErrCorruptData;
      Value.Bytes = std::move(bytes);
      return kOk;
    }
    default:
      return kErrNotFound;
  }
}

RecordSetPtr RecordSet(libpff_item_t* Item, int Index) {
  libpff_record_set_t* set = nullptr;
  PffError err;
  if (libpff_item_get_record_set_by_index(Item, Index, &set, &err) != 1) return nullptr;
  return RecordSetPtr(set);
}

// A property of an item's first record set.
HResult ReadItemProp(libpff_item_t* Item, uint32_t Tag, PropValue& Value) {
  RecordSetPtr set = RecordSet(Item, 0);
  // An item without a record set is treated as having no properties. AttachMethod relies on any
  // failure here to go on to its second source.
  if (!set) return kErrNotFound;
  return ReadRecordProp(set.get(), Tag, Value);
}

// GetProps over an item: Extra holds values the backend makes up itself.
HResult ItemProps(libpff_item_t* Item, const PropRow& Extra, const TagList& Tags, PropRow& Values,
                  HResult (*Read)(libpff_item_t*, uint32_t, PropValue&) = ReadItemProp) {
  Values.clear();
  bool missing = false;
  for (uint32_t tag : Tags) {
    // A made-up value wins over one stored in the file, and Read is not called for that tag.
    if (const PropValue* v = FindProp(Extra, tag)) {
      Values.push_back(*v);
      continue;
    }
    PropValue v;
    const HResult r = Read(Item, tag, v);
    if (r == kOk) {
      Values.push_back(std::move(v));
    } else {
      // The error value carries the code of the failed read, so a caller can tell damage
      // (kErrCorruptData) from absence (kErrNotFound) per property, although the call returns the
      // same warning for both.
      Values.push_back({ChangeType(tag, kPtError), r, {}});
      missing = true;
    }
  }
  return missing ? kWarnErrorsReturned : kOk;
}

// Message strings go through libpff's message reader, which knows the
// message's code page.
HResult ReadMessageProp(libpff_item_t* Item, uint32_t Tag, PropValue& Value) {
  // Numbers, times and binary values do not depend on a code page and take the ordinary route.
  if (PropType(Tag) != kPtString8) return ReadItemProp(Item, Tag, Value);
  size_t size = 0;
  PffError err;
  const int found = libpff_message_get_entry_value_utf8_string_size(Item, PropId(Tag), &size, &err);
  if (found == 0) return kErrNotFound;
  if (found != 1 || size > kMaxStringBytes) return kErrCorruptData;
  Value = PropValue{Tag, 0, {}};
  if (size == 0) return kOk;
  std::string text(size, '\0');
  PffError e2;
  if (libpff_message_get_entry_value_utf8_string(
          Item, PropId(Tag), reinterpret_cast<uint8_t*>(text.data()), size, &e2) != 1)
    return kErrCorruptData;
  text.resize(std::min(text.find('\0'), text.size()));
  // A subject kept in a data file may open with the byte 0x01 and the
  // length of its prefix ("Re: "); both are markers, not text.
  if (Tag == PR_SUBJECT && text.size() >= 2 && text[0] == '\x01') text.erase(0, 2);
  // With the prefix markers removed, the stored bytes 01 05 followed by "Re: Hi" come out as "Re:
  // Hi".
  Value.Bytes = std::move(text);
  return kOk;
}

// ---------------------------------------------------------------- objects

class PffAttachStream : public MapiStream {
 public:
  PffAttachStream(FilePtr F, ItemPtr Attach, uint64_t Size)
      : F_(std::move(F)), Attach_(std::move(Attach)), Size_(Size) {}
  HResult Read(void* Buffer, uint32_t Count, uint32_t& Done) override {
    Done = 0;
    // Reading at or past the end succeeds with 0 bytes, which is how callers see the end of the
    // data.
    if (Count == 0 || Position_ >= Size_) return kOk;
    PffError err;
    const ssize_t n =
        libpff_attachment_data_read_buffer(Attach_.get(), static_cast<uint8_t*>(Buffer),
                                           std::min<uint64_t>(Count, Size_ - Position_), &err);
    if (n < 0) return kErrCorruptData;
    // libpff may deliver fewer bytes than asked for, so a short read does not mean the end. The
    // position moves by what was really read and so stays in step with the one inside the libpff
    // handle.
    Done = static_cast<uint32_t>(n);
    Position_ += static_cast<uint64_t>(n);
    return kOk;
  }
  HResult Seek(int64_t Offset, int Origin, uint64_t& NewPosition) override {
    // The target is worked out from the start of the data, so libpff is always given an absolute
    // offset: with 100 bytes, origin 2 and offset -10, it is asked for 90. An unknown origin gets
    // base 0 here and is refused on the next statement.
    int64_t base = Origin == 1   ? static_cast<int64_t>(Position_)
                   : Origin == 2 ? static_cast<int64_t>(Size_)
                                 : 0;
    if (Origin < 0 || Origin > 2 || base + Offset < 0) return kErrInvalidParameter;
    PffError err;
    const off64_t at =
        libpff_attachment_data_seek_offset(Attach_.get(), base + Offset, SEEK_SET, &err);
    if (at < 0) return kErrCorruptData;
    Position_ = static_cast<uint64_t>(at);
    NewPosition = Position_;
    return kOk;
  }
  HResult Stat(uint64_t& Size) override {
    Size = Size_;
    return kOk;
  }

 private:
  // Members are destroyed in reverse order, so declaring the file first frees the item while the
  // file is still open. The attachment, message and folder classes depend on the same order.
  FilePtr F_;
  ItemPtr Attach_;
  uint64_t Size_;
  uint64_t Position_ = 0;
};

int32_t AttachMethod(libpff_item_t* Attach) {
  // The stored property comes first, since it can name methods that libpff's three kinds do not
  // cover, such as ATTACH_OLE. Otherwise the kind is translated, and 0 means that neither source
  // gave an answer.
  PropValue v;
  if (ReadItemProp(Attach, PR_ATTACH_METHOD, v) == kOk) return static_cast<int32_t>(v.Int);
  int type = LIBPFF_ATTACHMENT_TYPE_UNDEFINED;
  PffError err;
  if (libpff_attachment_get_type(Attach, &type, &err) != 1) return 0;
  switch (type) {
    case LIBPFF_ATTACHMENT_TYPE_DATA:
      return ATTACH_BY_VALUE;
    case LIBPFF_ATTACHMENT_TYPE_REFERENCE:
      return ATTACH_BY_REFERENCE;
    case LIBPFF_ATTACHMENT_TYPE_ITEM:
      return ATTACH_EMBEDDED_MSG;
    default:
      return 0;
  }
}

class PffAttach : public MapiAttach {
 public:
  PffAttach(FilePtr F, ItemPtr Item) : F_(std::move(F)), Item_(std::move(Item)) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    // Passing the method as a made-up value means it is always present, worked out in the same way
    // as in the attachment table, even when the file lacks the property.
    return ItemProps(Item_.get(), {PropValue::Long(PR_ATTACH_METHOD, AttachMethod(Item_.get()))},
                     Tags, Values);
  }
  HResult OpenProperty(uint32_t Tag, std::unique_ptr<MapiStream>& Stream) override {
    if (Tag != PR_ATTACH_DATA_BIN) return kErrNotFound;
    int type = LIBPFF_ATTACHMENT_TYPE_UNDEFINED;
    PffError err;
    if (libpff_attachment_get_type(Item_.get(), &type, &err) != 1) return kErrCorruptData;
    // References and embedded items have no plain data bytes to stream, so they answer as if the
    // property were missing.
    if (type != LIBPFF_ATTACHMENT_TYPE_DATA) return kErrNotFound;
    size64_t size = 0;
    PffError e2;
    const int has = libpff_attachment_get_data_size(Item_.get(), &size, &e2);
    if (has == 0) return kErrNotFound;
    if (has != 1) return kErrCorruptData;
    // The stream reads through its own handle, so that its position is its own.
    libpff_item_t* clone = nullptr;
    PffError e3;
    if (libpff_item_clone(&clone, Item_.get(), &e3) != 1 || !clone) return kErrCorruptData;
    // The size is fixed now and bounds every later read. The stream also takes a share of the
    // file, so it may outlive this attachment.
    Stream = std::make_unique<PffAttachStream>(F_, ItemPtr(clone), size);
    return kOk;
  }

 private:
  FilePtr F_;
  ItemPtr Item_;
};

class PffMessage : public MapiMessage {
 public:
  PffMessage(FilePtr F, ItemPtr Item) : F_(std::move(F)), Item_(std::move(Item)) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    // The entry id is built, not read from the file, so it equals the one in the folder's contents
    // table and can be passed back to OpenMessage.
    return ItemProps(Item_.get(),
                     {PropValue::Text(PR_ENTRYID, MakeEntryId(F_->Uid, ItemNid(Item_.get())))},
                     Tags, Values, ReadMessageProp);
  }
  HResult OpenProperty(uint32_t Tag, std::unique_ptr<MapiStream>& Stream) override {
    // The body is the only message property offered as a stream. It is read into memory as a
    // whole, so the stream no longer needs the file.
    if (Tag != PR_BODY) return kErrNotFound;
    size_t size = 0;
    PffError err;
    const int has = libpff_message_get_plain_text_body_size(Item_.get(), &size, &err);
    if (has == 0) return kErrNotFound;
    // Bodies may be far larger than other strings: the limit is 2,147,483,647 bytes, not
    // kMaxStringBytes.
    if (has != 1 || size > 0x7FFFFFFFu) return kErrCorruptData;
    std::string body(size, '\0');
    PffError e2;
    if (size > 0 && libpff_message_get_plain_text_body(
                        Item_.get(), reinterpret_cast<uint8_t*>(body.data()), size, &e2) != 1)
      return kErrCorruptData;
    body.resize(std::min(body.find('\0'), body.size()));
    Stream = std::make_unique<MapiStringStream>(std::move(body));
    return kOk;
  }
  HResult GetRecipientTable(std::unique_ptr<MapiTable>& Table) override {
    RowSet rows;
    libpff_item_t* raw = nullptr;
    PffError err;
    const int has = libpff_message_get_recipients(Item_.get(), &raw, &err);
    // The answer 0 means that the message has no recipient list. It is not an error and leads to
    // an empty table.
    if (has < 0) return kErrCorruptData;
    if (has == 1 && raw) {
      ItemPtr recipients(raw);
      int sets = 0;
      PffError e2;
      if (libpff_item_get_number_of_record_sets(recipients.get(), &sets, &e2) != 1)
        return kErrCorruptData;
      for (int i = 0; i < sets; ++i) {
        RecordSetPtr set = RecordSet(recipients.get(), i);
        if (!set) return kErrCorruptData;
        // Each record set is one recipient. A name or type that cannot be read is left out of the
        // row, and QueryRows then gives a missing value for that column. A record set that cannot
        // be opened fails the whole table.
        PropRow row;
        PropValue v;
        if (ReadRecordProp(set.get(), PR_DISPLAY_NAME, v) == kOk) row.push_back(v);
        if (ReadRecordProp(set.get(), PR_RECIPIENT_TYPE, v) == kOk) row.push_back(v);
        rows.push_back(std::move(row));
      }
    }
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult GetAttachmentTable(std::unique_ptr<MapiTable>& Table) override {
    int count = 0;
    PffError err;
    // A count that cannot be read gives an empty table with kOk, whereas an attachment within the
    // count that cannot be opened fails the call.
    if (libpff_message_get_number_of_attachments(Item_.get(), &count, &err) != 1) count = 0;
    RowSet rows;
    for (int i = 0; i < count; ++i) {
      libpff_item_t* raw = nullptr;
      PffError e2;
      if (libpff_message_get_attachment(Item_.get(), i, &raw, &e2) != 1 || !raw)
        return kErrCorruptData;
      ItemPtr attach(raw);
      // The attachment number is libpff's zero-based index, which OpenAttach hands back to libpff
      // unchanged. Numbering rows in another way would open the wrong attachment.
      rows.push_back({PropValue::Long(PR_ATTACH_NUM, i),
                      PropValue::Long(PR_ATTACH_METHOD, AttachMethod(attach.get()))});
    }
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult OpenAttach(int32_t Number, uint32_t, std::unique_ptr<MapiAttach>& Attach) override {
    libpff_item_t* raw = nullptr;
    PffError err;
    // The sign is tested before libpff is asked. A number out of range and an unreadable
    // attachment both come back as kErrNotFound.
    if (Number < 0 || libpff_message_get_attachment(Item_.get(), Number, &raw, &err) != 1 || !raw)
      return kErrNotFound;
    Attach = std::make_unique<PffAttach>(F_, ItemPtr(raw));
    return kOk;
  }

 private:
  FilePtr F_;
  ItemPtr Item_;
};

HResult OpenPffMessage(const FilePtr& F, uint32_t Nid, std::unique_ptr<MapiMessage>& Message) {
  ItemPtr item = ItemById(F, Nid);
  if (!item) return kErrNotFound;
  const uint8_t type = ItemType(item.get());
  // Everything that is not a folder and has a known type opens as a message, so appointments,
  // contacts and tasks pass too.
  if (type == LIBPFF_ITEM_TYPE_FOLDER || type == LIBPFF_ITEM_TYPE_UNDEFINED) return kErrNotFound;
  Message = std::make_unique<PffMessage>(F, std::move(item));
  return kOk;
}

HResult FolderName(libpff_item_t* Item, uint32_t Tag, PropValue& Value) {
  // Only the display name goes through libpff's folder reader; other tags are read from the record
  // set. The signature must match the Read parameter of ItemProps, through which GetProps calls
  // this function.
  if (Tag != PR_DISPLAY_NAME) return ReadItemProp(Item, Tag, Value);
  size_t size = 0;
  PffError err;
  const int has = libpff_folder_get_utf8_name_size(Item, &size, &err);
  if (has == 0) return kErrNotFound;
  if (has != 1 || size > kMaxStringBytes) return kErrCorruptData;
  Value = PropValue{Tag, 0, {}};
  if (size == 0) return kOk;
  std::string text(size, '\0');
  PffError e2;
  if (libpff_folder_get_utf8_name(Item, reinterpret_cast<uint8_t*>(text.data()), size, &e2) != 1)
    return kErrCorruptData;
  text.resize(std::min(text.find('\0'), text.size()));
  Value.Bytes = std::move(text);
  return kOk;
}

class PffFolder : public MapiFolder {
 public:
  PffFolder(FilePtr F, ItemPtr Item) : F_(std::move(F)), Item_(std::move(Item)) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    return ItemProps(Item_.get(),
                     {PropValue::Text(PR_ENTRYID, MakeEntryId(F_->Uid, ItemNid(Item_.get())))},
                     Tags, Values, FolderName);
  }
  HResult OpenProperty(uint32_t, std::unique_ptr<MapiStream>&) override { return kErrNotFound; }
  HResult GetHierarchyTable(std::unique_ptr<MapiTable>& Table) override {
    int count = 0;
    PffError err;
    if (libpff_folder_get_number_of_sub_folders(Item_.get(), &count, &err) != 1)
      return kErrCorruptData;
    RowSet rows;
    for (int i = 0; i < count; ++i) {
      libpff_item_t* raw = nullptr;
      PffError e2;
      if (libpff_folder_get_sub_folder(Item_.get(), i, &raw, &e2) != 1 || !raw)
        return kErrCorruptData;
      ItemPtr sub(raw);
      // The rows hold no display name, so a caller that sets that column gets a missing value and
      // has to open the folder and ask GetProps.
      PropRow row{PropValue::Text(PR_ENTRYID, MakeEntryId(F_->Uid, ItemNid(sub.get())))};
      PropValue v;
      if (ReadItemProp(sub.get(), PR_CONTAINER_CLASS, v) == kOk) row.push_back(v);
      rows.push_back(std::move(row));
    }
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult GetContentsTable(std::unique_ptr<MapiTable>& Table) override {
    int count = 0;
    PffError err;
    if (libpff_folder_get_number_of_sub_messages(Item_.get(), &count, &err) != 1)
      return kErrCorruptData;
    RowSet rows;
    for (int i = 0; i < count; ++i) {
      libpff_item_t* raw = nullptr;
      PffError e2;
      // A message that cannot be opened is left out, so one damaged item does not hide the rest of
      // the folder. The table can therefore have fewer rows than the count.
      if (libpff_folder_get_sub_message(Item_.get(), i, &raw, &e2) != 1 || !raw) continue;
      ItemPtr sub(raw);
      rows.push_back({PropValue::Text(PR_ENTRYID, MakeEntryId(F_->Uid, ItemNid(sub.get())))});
    }
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult OpenMessage(const std::string& EntryId, uint32_t,
                      std::unique_ptr<MapiMessage>& Message) override {
    // An id with another store's key is refused, because node ids are unique only within one file.
    // The length must be tested first, since compare throws when its start lies past the end of
    // the string.
    if (EntryId.size() != 24 || EntryId.compare(4, 16, F_->Uid) != 0) return kErrNotFound;
    return OpenPffMessage(F_, EntryIdNid(EntryId), Message);
  }

 private:
  FilePtr F_;
  ItemPtr Item_;
};

HResult OpenPffFolder(const FilePtr& F, uint32_t Nid, std::unique_ptr<MapiFolder>& Folder) {
  ItemPtr item = ItemById(F, Nid);
  if (!item) return kErrNotFound;
  // Without this test the node id of a message would be wrapped as a folder.
  if (ItemType(item.get()) != LIBPFF_ITEM_TYPE_FOLDER) return kErrNotFound;
  Folder = std::make_unique<PffFolder>(F, std::move(item));
  return kOk;
}

class PffStore : public MapiMsgStore {
 public:
  explicit PffStore(FilePtr F) : F_(std::move(F)) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    Values.clear();
    bool missing = false;
    for (uint32_t tag : Tags) {
      PropValue v;
      HResult r = kErrNotFound;
      // The first three tags are answered from what Open worked out, fallbacks included, so they
      // agree with the stores table. Other tags need the store item and are missing when there is
      // none.
      if (tag == PR_ENTRYID) {
        v = PropValue::Text(tag, MakeEntryId(F_->Uid, kStoreNid));
        r = kOk;
      } else if (tag == PR_DISPLAY_NAME) {
        v = PropValue::Text(tag, F_->Name);
        r = kOk;
      } else if (tag == PR_IPM_SUBTREE_ENTRYID) {
        v = PropValue::Text(tag, MakeEntryId(F_->Uid, F_->SubtreeNid));
        r = F_->SubtreeNid ? kOk : kErrNotFound;
      } else if (F_->Store) {
        r = ReadItemProp(F_->Store.get(), tag, v);
        // Entry ids of folders are given with this store's key.
        if (r == kOk && PropType(tag) == kPtBinary && (tag >> 16) >= 0x35E0 &&
            (tag >> 16) <= 0x35E7) {
          // The stored id may carry another key, for instance when this file's key came from its
          // path, and OpenFolder would then refuse it. Only the node id is kept.
          // PR_IPM_SENTMAIL_ENTRYID, with property id 0x35E4, falls in the range; a value that is
          // not 24 bytes long gives 0 and counts as missing.
          const uint32_t nid = EntryIdNid(v.Bytes);
          if (nid)
            v.Bytes = MakeEntryId(F_->Uid, nid);
          else
            r = kErrNotFound;
        }
      }
      if (r == kOk) {
        Values.push_back(std::move(v));
      } else {
        Values.push_back({ChangeType(tag, kPtError), r, {}});
        missing = true;
      }
    }
    return missing ? kWarnErrorsReturned : kOk;
  }
  HResult OpenProperty(uint32_t, std::unique_ptr<MapiStream>&) override { return kErrNotFound; }
  HResult GetReceiveFolder(std::string& EntryId) override {
    if (!F_->SubtreeNid) return kErrNotFound;
    EntryId = MakeEntryId(F_->Uid, F_->SubtreeNid);
    return kOk;
  }
  HResult OpenFolder(const std::string& EntryId, uint32_t,
                     std::unique_ptr<MapiFolder>& Folder) override {
    if (EntryId.size() != 24 || EntryId.compare(4, 16, F_->Uid) != 0) return kErrNotFound;
    return OpenPffFolder(F_, EntryIdNid(EntryId), Folder);
  }

 private:
  FilePtr F_;
};

// A 16-byte key for a data file without a record key: FNV-1a of its path.
std::string PathUid(const std::string& Path) {
  // Two 64-bit hashes with different starting values fill the 16 bytes. The same path gives the
  // same key in every session, so entry ids stay valid until the file is moved or renamed. The
  // products wrap, which is well defined for unsigned numbers.
  std::string uid(16, '\0');
  uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull ^ 0x9E3779B97F4A7C15ull;
  for (unsigned char c : Path) {
    h1 = (h1 ^ c) * 1099511628211ull;
    h2 = (h2 ^ c) * 0x100000001B3ull + 0x51;
  }
  le::Put64(reinterpret_cast<uint8_t*>(uid.data()), h1);
  le::Put64(reinterpret_cast<uint8_t*>(uid.data() + 8), h2);
  return uid;
}

// Opens data files and reports what it could not read; shared by the
// provider and its sessions, which open a changed file again.
class PstOpener {
 public:
  explicit PstOpener(PstMapiOptions Options) : Options_(std::move(Options)) {}
  const PstMapiOptions& Options() const { return Options_; }

  void Log(const std::string& Line) const {
    if (Options_.Log)
      Options_.Log(Line);
    else
      std::fprintf(stderr, "%s\n", Line.c_str());
  }

  FilePtr Open(const std::string& Path) const {
    auto f = std::make_shared<PstFile>();
    f->Path = Path;
    struct stat st {};
    // The time and size are taken before the file is opened. If it is written to in between, the
    // recorded values are older than the content and the next lookup opens it again; in the
    // opposite order that change could be missed.
    if (::stat(Path.c_str(), &st) == 0) {
      f->MtimeSec = st.st_mtim.tv_sec;
      f->MtimeNsec = st.st_mtim.tv_nsec;
      f->Size = st.st_size;
    }
    PffError err;
    if (libpff_file_initialize(&f->File, &err) != 1) {
      Log("Outlook data file " + Path + ": " + err.Text());
      return nullptr;
    }
    PffError e2;
    if (libpff_file_open(f->File, Path.c_str(), LIBPFF_OPEN_READ, &e2) != 1) {
      Log("Outlook data file " + Path + " cannot be read: " + e2.Text());
      // The handle is freed and cleared here because the destructor would otherwise call close on
      // a file that was never opened.
      libpff_file_free(&f->File, nullptr);
      f->File = nullptr;
      return nullptr;
    }
    libpff_item_t* store = nullptr;
    PffError e3;
    // A failure here does not end the opening; the steps below then fall back to the path, the
    // file name and the root folder.
    if (libpff_file_get_message_store(f->File, &store, &e3) == 1 && store) f->Store.reset(store);
    PropValue v;
    // A key of any other length would not fit the 16 bytes reserved in an entry id.
    if (f->Store && ReadItemProp(f->Store.get(), PR_RECORD_KEY, v) == kOk && v.Bytes.size() == 16)
      f->Uid = v.Bytes;
    else
      f->Uid = PathUid(Path);
    // Without a stored name the file name is used: "/data/mail.pst" gives "mail.pst". For a path
    // without a slash, npos + 1 is 0 and the whole path is taken.
    if (f->Store && ReadItemProp(f->Store.get(), PR_DISPLAY_NAME, v) == kOk && !v.Bytes.empty())
      f->Name = v.Bytes;
    else
      f->Name = Path.substr(Path.rfind('/') + 1);
    if (f->Store && ReadItemProp(f->Store.get(), PR_IPM_SUBTREE_ENTRYID, v) == kOk)
      f->SubtreeNid = EntryIdNid(v.Bytes);
    // When the store names no subtree, the root folder takes its place, so the tree can still be
    // walked.
    if (!f->SubtreeNid) {
      libpff_item_t* root = nullptr;
      PffError e4;
      if (libpff_file_get_root_folder(f->File, &root, &e4) == 1 && root) {
        ItemPtr r(root);
        f->SubtreeNid = ItemNid(r.get());
      }
    }
    // Looking the folder up once ensures that a file handed to a session had a folder tree that
    // could be opened.
    if (!f->SubtreeNid || !ItemById(f, f->SubtreeNid)) {
      Log("Outlook data file " + Path + " has no folder tree; skipped");
      return nullptr;
    }
    return f;
  }

 private:
  PstMapiOptions Options_;
};

class PffSession : public MapiSession {
 public:
  PffSession(std::vector<FilePtr> Files, std::shared_ptr<const PstOpener> Opener)
      : Files_(std::move(Files)), Opener_(std::move(Opener)) {}
  HResult GetMsgStoresTable(std::unique_ptr<MapiTable>& Table) override {
    RowSet rows;
    // The first file is reported as the default store. The paths come sorted from the search, so
    // the choice does not depend on directory order.
    for (size_t i = 0; i < Files_.size(); ++i)
      rows.push_back({PropValue::Text(PR_ENTRYID, MakeEntryId(Files_[i]->Uid, kStoreNid)),
                      PropValue::Text(PR_DISPLAY_NAME, Files_[i]->Name),
                      PropValue::Bool(PR_DEFAULT_STORE, i == 0)});
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult OpenMsgStore(uint32_t, const std::string& EntryId, uint32_t,
                       std::unique_ptr<MapiMsgStore>& Store) override {
    const FilePtr f = FileOf(EntryId);
    if (!f) return kErrNotFound;
    Store = std::make_unique<PffStore>(f);
    return kOk;
  }
  HResult OpenAddressBook(uint32_t, uint32_t, std::unique_ptr<MapiAddrBook>& AddrBook) override {
    AddrBook = std::make_unique<MapiAddrBook>();
    return kOk;
  }
  HResult OpenFolder(const std::string& EntryId, uint32_t,
                     std::unique_ptr<MapiFolder>& Folder) override {
    const FilePtr f = FileOf(EntryId);
    return f ? OpenPffFolder(f, EntryIdNid(EntryId), Folder) : kErrNotFound;
  }
  HResult OpenMessage(const std::string& EntryId, uint32_t,
                      std::unique_ptr<MapiMessage>& Message) override {
    const FilePtr f = FileOf(EntryId);
    return f ? OpenPffMessage(f, EntryIdNid(EntryId), Message) : kErrNotFound;
  }
  HResult Logoff(uint32_t, uint32_t) override {
    // This drops only the session's shares. Objects already opened keep their files open, while
    // later lookups through the session find nothing.
    Files_.clear();
    return kOk;
  }

 private:
  // The open data file of an entry id, opened again first when it changed
  // on disk since it was opened (items added after logon are found; objects
  // opened earlier keep the file they came from).
  FilePtr FileOf(const std::string& EntryId) {
    if (EntryId.size() != 24) return nullptr;
    // The loop variable is a reference, so a file that is opened again replaces its entry in the
    // list for later lookups too.
    for (FilePtr& f : Files_) {
      if (EntryId.compare(4, 16, f->Uid) != 0) continue;
      OpenAgainWhenChanged(f);
      return f;
    }
    return nullptr;
  }
  void OpenAgainWhenChanged(FilePtr& F) {
    struct stat st {};
    // A file that is gone or cannot be examined stays in use as it was opened.
    if (!Opener_ || ::stat(F->Path.c_str(), &st) != 0) return;
    // Any difference counts, not just a later time, so a file replaced by an older copy is noticed
    // as well.
    if (st.st_mtim.tv_sec == F->MtimeSec && st.st_mtim.tv_nsec == F->MtimeNsec &&
        st.st_size == F->Size)
      return;
    FilePtr fresh = Opener_->Open(F->Path);
    // The old time and size stay recorded, so the next lookup tries again.
    if (!fresh) return;  // logged; the copy opened before stays in use
    // Taking over another store would leave entry ids already handed out, and those in the stores
    // table, without a match.
    if (fresh->Uid != F->Uid) {
      Opener_->Log("Outlook data file " + F->Path + " holds another store now; not opened again");
      return;
    }
    // The earlier file is closed once the last object opened from it is gone.
    F = std::move(fresh);
  }
  std::vector<FilePtr> Files_;
  std::shared_ptr<const PstOpener> Opener_;
};

class PffProvider : public MapiProvider {
 public:
  explicit PffProvider(PstMapiOptions Options)
      : Opener_(std::make_shared<const PstOpener>(std::move(Options))) {}
  HResult Initialize(uint32_t, uint32_t) override {
    ++Initialized_;
    return kOk;
  }
  void Uninitialize() override {
    // Calls are counted, so logon stays possible until each Initialize has been matched. A surplus
    // call leaves the count at 0.
    if (Initialized_ > 0) --Initialized_;
  }
  HResult LogonEx(uint32_t, const std::string&, const std::string&, uint32_t,
                  std::unique_ptr<MapiSession>& Session) override {
    // Only this count decides whether logon is allowed; the profile, password and flags are
    // ignored.
    if (Initialized_ == 0) return kErrUninitialized;
    const PstMapiOptions& options = Opener_->Options();
    // Files named in the options replace the user's setting entirely. Either way the search runs
    // at each logon, so new files are found then.
    const std::vector<std::string> paths = options.DataFiles.empty()
                                               ? OutlookDataFilesSetting()
                                               : FindOutlookDataFiles(options.DataFiles);
    std::vector<FilePtr> files;
    std::set<std::string> uids;
    for (const std::string& path : paths) {
      FilePtr f = Opener_->Open(path);
      if (!f) continue;
      // Two files with the same key would produce the same entry ids, and the session's lookup
      // would only ever reach the first. The path that sorts first is kept.
      if (!uids.insert(f->Uid).second) {
        Opener_->Log("Outlook data file " + path + " is a copy of a store already open; skipped");
        continue;
      }
      files.push_back(std::move(f));
    }
    // Logon succeeds even when no file could be opened; the session then has an empty stores
    // table.
    Session = std::make_unique<PffSession>(std::move(files), Opener_);
    return kOk;
  }

 private:
  std::shared_ptr<const PstOpener> Opener_;
  int Initialized_ = 0;
};

bool IsDataFileName(const std::string& Name) {
  // Too short a name would make the start of the substring wrap. Case is folded for ASCII letters
  // only, so "MAIL.PST" matches.
  if (Name.size() < 4) return false;
  std::string ext = Name.substr(Name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".pst" || ext == ".ost";
}

void SearchFolder(const std::string& Folder, int Depth, std::set<std::string>& Found) {
  DirList list;
  DirEntry entry;
  std::vector<std::string> subs;
  for (uint32_t r = list.First(Folder + "/*", entry); r == 0; r = list.Next(entry)) {
    if (entry.Name == "." || entry.Name == "..") continue;
    if (entry.Attr & kFileAttrSystem) continue;  // links, devices, FIFOs
    if (entry.Attr & kFileAttrDirectory)
      subs.push_back(Folder + "/" + entry.Name);
    else if (IsDataFileName(entry.Name))
      Found.insert(Folder + "/" + entry.Name);
  }
  list.Close();
  // Depth counts the levels below this folder: 0 searches the folder alone, 1 its direct
  // subfolders too.
  if (Depth <= 0) return;
  for (const std::string& sub : subs) SearchFolder(sub, Depth - 1, Found);
}

}  // namespace

std::vector<std::string> FindOutlookDataFiles(const std::vector<std::string>& Paths, int Depth) {
  // The set drops a file reached by two of the given paths and returns the rest sorted, which
  // settles which store comes first.
  std::set<std::string> found;
  for (std::string path : Paths) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) continue;
    DirEntry entry;
    // Paths that do not exist are passed over silently, so callers may offer folders that are
    // merely possible.
    if (StatEntry(path, entry) != 0) continue;
    if (entry.Attr & kFileAttrDirectory)
      SearchFolder(path, Depth, found);
    else if (!(entry.Attr & kFileAttrSystem) && IsDataFileName(path))
      found.insert(path);
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> DefaultOutlookDataFolders() {
  const std::string home = HomeFolder();
  std::vector<std::string> folders{home + "/Documents", home + "/Outlook",
                                   XdgFolder("XDG_DATA_HOME", "/.local/share") + "/outlook"};
  DirList list;
  DirEntry entry;
  // Every user folder of a Wine prefix adds its two usual Outlook places. Whether they exist is
  // not checked here, because the search drops those that do not.
  const std::string users = home + "/.wine/drive_c/users";
  for (uint32_t r = list.First(users + "/*", entry); r == 0; r = list.Next(entry)) {
    if (entry.Name == "." || entry.Name == ".." || !(entry.Attr & kFileAttrDirectory)) continue;
    folders.push_back(users + "/" + entry.Name + "/Documents/Outlook Files");
    folders.push_back(users + "/" + entry.Name + "/AppData/Local/Microsoft/Outlook");
  }
  return folders;
}

std::vector<std::string> OutlookDataFilesSetting() {
  if (auto key = RegKey::Open(RegRoot::CurrentUser, kOutlookSettingsKey, RegAccess::ReadOnly)) {
    if (auto value = key->ReadString(kDataFilesValue)) {
      std::vector<std::string> paths;
      size_t start = 0;
      // The value is a list separated by colons, with empty parts skipped: "a.pst::b" gives
      // "a.pst" and "b". Each round sets start one past the separator, so after the last part it
      // exceeds the size and the loop ends.
      while (start <= value->size()) {
        const size_t end = std::min(value->find(':', start), value->size());
        if (end > start)
          paths.push_back(ExpandEnvironmentStrings(value->substr(start, end - start)));
        start = end + 1;
      }
      // A value that is present is final, even if it is empty or its files are missing; the
      // default folders are searched only when there is none.
      return FindOutlookDataFiles(paths);
    }
  }
  return FindOutlookDataFiles(DefaultOutlookDataFolders());
}

bool OutlookDataFilesExpected() {
  if (auto key = RegKey::Open(RegRoot::CurrentUser, kOutlookSettingsKey, RegAccess::ReadOnly))
    if (auto value = key->ReadString(kDataFilesValue))
      if (value->find_first_not_of(':') != std::string::npos) return true;
  return !OutlookDataFilesSetting().empty();
}

std::shared_ptr<MapiProvider> MakePstMapiProvider(PstMapiOptions Options) {
  // No file is opened yet; searching and opening wait for LogonEx.
  return std::make_shared<PffProvider>(std::move(Options));
}

}  // namespace platform::mapi
