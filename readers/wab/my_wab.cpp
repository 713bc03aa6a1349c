/*
 * Walks the address book as a forward-only cursor and turns its MAPI rows into plain text records.
 * Start releases what an earlier run held, opens the book, its container and the contents table in
 * turn, and ends in GoNext, which the caller then repeats until it returns false. The open table_
 * is the cursor: GoNext resets it at the end or on a failure, and a null table_ makes further
 * calls return false. Start also measures PabIdSize, which ConvertRow later cuts from entry ids,
 * so rows can be converted properly only after Start has set it.
 */
#include "readers/wab/my_wab.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>

#include "platform/log.h"
#include "platform/mapi/mapi_types.h"
#include "platform/registry.h"
#include "platform/utf8.h"

using namespace platform::wab;

namespace {

constexpr const char* kWabKey = "Software\\Microsoft\\Windows\\WAB\\WAB4";
constexpr const char* kWabFileValue = "Wab File Name";

// Blanks and control characters off both ends.
std::string Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return std::string(Text);
}

// The joining blank survives only between two non-empty texts, because the whole is trimmed: ""
// plus "Oslo" gives "Oslo", and "Main St" plus "" stays "Main St". Missing address parts therefore
// leave no stray blanks.
void Append(std::string& Field, std::string_view Text) {
  Field = Trimmed(Field + " " + std::string(Text));
}

std::string RealText(double Value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 15);
  // to_chars writes no terminating zero, so the length comes from result.ptr. Fifteen digits hide
  // binary rounding: the sum 0.1 + 0.2 reads "0.3".
  return std::string(buffer, result.ptr);
}

std::string SysTimeText(uint64_t FileTime) {
  constexpr uint64_t kPerSecond = 10'000'000;
  constexpr int64_t kSeconds1601To1970 = 11'644'473'600;
  // FileTime counts 100-nanosecond ticks since 1601. The quotient is made signed before the
  // subtraction, so a date before 1970 becomes negative instead of wrapping. For example,
  // 116444736000000000 / 10000000 is 11644473600, which gives t = 0, the start of 1970 in UTC.
  const time_t t =
      static_cast<time_t>(static_cast<int64_t>(FileTime / kPerSecond) - kSeconds1601To1970);
  struct tm lt {};
  if (localtime_r(&t, &lt) == nullptr) return {};
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900,
                lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  return buffer;
}

}  // namespace

std::string& TMyContact::Field(int Index) {
  // This order is the positional contract with callers, and Index must be 0 to kFieldCount - 1. A
  // new field needs an entry here and a higher count; a count raised alone would leave a null
  // pointer that Clear dereferences.
  std::string* const fields[kFieldCount] = {
      &DisplayName,     &EmailAddress, &CompanyName, &HomePages,   &Reserved, &BusinessPhone,
      &BusinessAddress, &MobilePhone,  &HomePhone,   &HomeAddress, &EntryId};
  return *fields[Index];
}

void TMyContact::Clear() {
  for (int i = 0; i < kFieldCount; ++i) Field(i).clear();
}

// The three blanks are put in even around empty fields, so a contact without any of these texts
// gives three blanks, not an empty string.
std::string TMyContact::DocumentText() const {
  return HomePages + " " + Reserved + " " + BusinessAddress + " " + HomeAddress;
}

// The order matters in three ways: GoNext expects the object type in column 0, ConvertRow compares
// tags index by index, and the first part of a joined field must precede the parts appended to it.
const TagList& WabContactColumns() {
  static const TagList columns = {PR_OBJECT_TYPE,
                                  PR_DISPLAY_NAME,
                                  PR_EMAIL_ADDRESS,
                                  PR_PERSONAL_HOME_PAGE,
                                  PR_BUSINESS_HOME_PAGE,
                                  PR_HOME_ADDRESS_STREET,
                                  PR_HOME_ADDRESS_CITY,
                                  PR_HOME_ADDRESS_STATE_OR_PROVINCE,
                                  PR_HOME_ADDRESS_COUNTRY,
                                  PR_STREET_ADDRESS,
                                  PR_LOCALITY,
                                  PR_STATE_OR_PROVINCE,
                                  PR_COUNTRY,
                                  PR_HOME_TELEPHONE_NUMBER,
                                  PR_BUSINESS_TELEPHONE_NUMBER,
                                  PR_MOBILE_TELEPHONE_NUMBER,
                                  PR_COMPANY_NAME,
                                  PR_ENTRYID};
  return columns;
}

std::string WabPropText(const PropValue& Value) {
  const uint32_t type = platform::mapi::PropType(Value.Tag);
  switch (type) {
    case kPtI2:
      // The casts keep the low bits and set the sign: low bits 0xFFFF read as -1 here, but as
      // 65535 in the boolean case below.
      return std::to_string(static_cast<int16_t>(Value.Int));
    case kPtLong:
      return std::to_string(static_cast<int32_t>(Value.Int));
    case kPtR4:
    case kPtDouble:
      return RealText(RealOf(Value));
    case kPtError:
      return {};
    case kPtBoolean:
      return std::to_string(static_cast<uint16_t>(Value.Int));
    case kPtString8:
      return platform::ToUtf8Guess(Value.Bytes);
    case kPtSystime:
      return SysTimeText(static_cast<uint64_t>(Value.Int));
    case kPtBinary: {
      char buffer[80];
      if (Value.Bytes.size() == 4) {
        const auto b = [&](size_t i) {
          return static_cast<uint32_t>(static_cast<uint8_t>(Value.Bytes[i]));
        };
        // b goes through uint8_t so that a byte above 0x7F is not sign-extended into the higher
        // bytes. The bytes 01 02 03 04 give 04030201.
        const uint32_t word = b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
        std::snprintf(buffer, sizeof buffer, "[Binary - Size: %d bytes] (%.8x)", 4, word);
      } else {
        std::snprintf(buffer, sizeof buffer, "[Binary - Size: %zu bytes]", Value.Bytes.size());
      }
      return buffer;
    }
    default: {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "[Unknown type %x]", type);
      return buffer;
    }
  }
}

TMyWAB::TMyWAB(std::shared_ptr<WabLibrary> Library, TIndxConfBase* Conf)
    : library_(Library ? std::move(Library) : SystemWabLibrary()), Log(ConfLogOf(Conf)) {}

TMyWAB::~TMyWAB() {
  Finish();
}

// Clearing first means a missing key or value leaves FileName empty rather than stale. Start calls
// this each time it has a library, so a FileName set beforehand is replaced.
void TMyWAB::setToDefaultAddressBook() {
  FileName.clear();
  if (auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kWabKey,
                                        platform::RegAccess::ReadOnly))
    if (auto value = key->ReadString(kWabFileValue)) FileName = *value;
}

// Releases in the reverse order of opening, the table before the book it was reached through.
// Resetting a null pointer does nothing, so this may be called repeatedly and before Start.
void TMyWAB::Finish() {
  table_.reset();
  addr_book_.reset();
  wab_object_.reset();
}

bool TMyWAB::Start(TMyContact& Contact) {
  try {
    // Old objects and counters go first, so a second Start begins afresh and EndedIncomplete
    // speaks only of the new run.
    Finish();
    ended_incomplete_ = false;
    row_number_ = 0;
    PabIdSize = 0;
    if (!library_) return false;
    setToDefaultAddressBook();
    WabParam param;
    param.szFileName = FileName;
    const HResult opened = library_->WABOpen(param, addr_book_, wab_object_);
    if (platform::mapi::Failed(opened) || !addr_book_) {
      // No address book is no failure; one that cannot be read leaves its
      // contacts unread.
      if (platform::mapi::Failed(opened) && opened != platform::mapi::kErrNotFound) {
        Log("[WAB] The address book cannot be read", TIndxLog::kNotice);
        ended_incomplete_ = true;
      }
      addr_book_.reset();
      wab_object_.reset();
      return false;
    }
    std::string pab_id;
    if (platform::mapi::Failed(addr_book_->GetPAB(pab_id))) return false;
    PabIdSize = static_cast<uint32_t>(pab_id.size());
    uint32_t object_type = 0;
    // The container is needed only to obtain the table; it is released when this block ends, while
    // table_ lives on as a member.
    std::unique_ptr<AbContainer> container;
    if (platform::mapi::Failed(addr_book_->OpenEntry(pab_id, 0, object_type, container)) ||
        !container)
      return false;
    if (platform::mapi::Failed(container->GetContentsTable(0, table_)) || !table_) return false;
    if (platform::mapi::Failed(table_->SetColumns(WabContactColumns()))) return false;
    int32_t sought = 0;
    if (platform::mapi::Failed(table_->SeekRow(BOOKMARK_BEGINNING, 0, sought))) return false;
    // GoNext reads the first mail user, so a true result means that Contact is already filled. A
    // book with no mail users returns false without setting ended_incomplete_.
    return GoNext(Contact);
  } catch (const std::exception& e) {
    Log(std::string("[WAB] Exception TMyWAB.Start ") + e.what(), TIndxLog::kNotice);
  } catch (...) {
    Log("[WAB] Exception TMyWAB.Start", TIndxLog::kNotice);
  }
  table_.reset();
  return false;
}

// Overwrites or appends field by field and does not clear Contact itself, so it relies on GoNext
// passing an empty one. On false, the columns before the bad one may already be filled.
bool TMyWAB::ConvertRow(const PropRow& Row, TMyContact& Contact) const {
  const TagList& columns = WabContactColumns();
  if (Row.size() != columns.size()) return false;
  // Column 0, the object type, was checked by GoNext.
  for (size_t i = 1; i < Row.size(); ++i) {
    const PropValue& value = Row[i];
    // A column carries its own tag, or its id with an error value.
    if (value.Tag != columns[i] && !(value.IsError() && platform::mapi::PropId(value.Tag) ==
                                                            platform::mapi::PropId(columns[i])))
      return false;
    // An error value has the column's id but the error type, so its tag matches no case and its
    // field keeps what it had. If the street is missing, the city is appended to an empty field
    // and stands alone.
    switch (value.Tag) {
      case PR_DISPLAY_NAME:
        Contact.DisplayName = Trimmed(WabPropText(value));
        break;
      case PR_EMAIL_ADDRESS:
        Contact.EmailAddress = Trimmed(WabPropText(value));
        break;
      case PR_PERSONAL_HOME_PAGE:
        Contact.HomePages = Trimmed(WabPropText(value));
        break;
      case PR_BUSINESS_HOME_PAGE:
        Append(Contact.HomePages, WabPropText(value));
        break;
      case PR_HOME_ADDRESS_STREET:
        Contact.HomeAddress = Trimmed(WabPropText(value));
        break;
      case PR_HOME_ADDRESS_CITY:
      case PR_HOME_ADDRESS_STATE_OR_PROVINCE:
      case PR_HOME_ADDRESS_COUNTRY:
        Append(Contact.HomeAddress, WabPropText(value));
        break;
      case PR_STREET_ADDRESS:
        Contact.BusinessAddress = Trimmed(WabPropText(value));
        break;
      case PR_LOCALITY:
      case PR_STATE_OR_PROVINCE:
      case PR_COUNTRY:
        Append(Contact.BusinessAddress, WabPropText(value));
        break;
      case PR_HOME_TELEPHONE_NUMBER:
        Contact.HomePhone = Trimmed(WabPropText(value));
        break;
      case PR_BUSINESS_TELEPHONE_NUMBER:
        Contact.BusinessPhone = Trimmed(WabPropText(value));
        break;
      case PR_MOBILE_TELEPHONE_NUMBER:
        Contact.MobilePhone = Trimmed(WabPropText(value));
        break;
      case PR_COMPANY_NAME:
        Contact.CompanyName = Trimmed(WabPropText(value));
        break;
      case PR_ENTRYID: {
        // The bytes after the personal address book's id; an id that is
        // not longer than that one is taken whole, so that every contact
        // keeps a key of its own.
        std::string_view id = value.Bytes;
        // With a PabIdSize of 4, a 20-byte id keeps its last 16 bytes, giving 32 hexadecimal
        // digits; a 4-byte id stays whole.
        if (id.size() > PabIdSize) id.remove_prefix(PabIdSize);
        Contact.EntryId = platform::mapi::BytesToHex(id);
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool TMyWAB::GoNext(TMyContact& Contact) {
  try {
    Contact.Clear();
    // After the end or a failure the caller gets a cleared Contact and false, and no second notice
    // is logged.
    if (!table_) return false;
    for (;;) {
      RowSet rows;
      if (platform::mapi::Failed(table_->QueryRows(1, rows))) {
        Log("[WAB] The address book's table cannot be read on after row " +
                std::to_string(row_number_),
            TIndxLog::kNotice);
        ended_incomplete_ = true;
        table_.reset();
        return false;
      }
      if (rows.empty()) {
        table_.reset();
        return false;
      }
      // Counts each row fetched, including those passed over, so the number in a log line is the
      // row's place in the table, starting at 1.
      ++row_number_;
      const PropRow& row = rows.front();
      if (row.empty() ||
          platform::mapi::PropId(row[0].Tag) != platform::mapi::PropId(PR_OBJECT_TYPE)) {
        Log("[WAB] Row " + std::to_string(row_number_) + " of the address book is damaged, skipped",
            TIndxLog::kNotice);
        continue;
      }
      // Comparing the full tag also catches an object type that came back as an error value: such
      // a row is passed over quietly, not logged as damaged.
      if (row[0].Tag != PR_OBJECT_TYPE || row[0].Int != MAPI_MAILUSER) continue;
      bool converted = false;
      // This inner try limits an exception to one row. Left to the outer handlers, it would end
      // the whole reading.
      try {
        converted = ConvertRow(row, Contact);
      } catch (const std::exception&) {
        converted = false;
      }
      if (converted) return true;
      Log("[WAB] Row " + std::to_string(row_number_) + " of the address book is damaged, skipped",
          TIndxLog::kNotice);
      // Drops what ConvertRow filled before it gave up, so nothing of this row leaks into the next
      // contact.
      Contact.Clear();
    }
  } catch (const std::exception& e) {
    Log(std::string("[WAB] Exception TMyWAB.GoNext ") + e.what(), TIndxLog::kNotice);
  } catch (...) {
    Log("[WAB] Exception TMyWAB.GoNext", TIndxLog::kNotice);
  }
  // Reached only from the two handlers above; the cursor is dropped because its position can no
  // longer be relied on.
  ended_incomplete_ = true;
  table_.reset();
  return false;
}
