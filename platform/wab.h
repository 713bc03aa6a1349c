// The Windows Address Book as the address-book reader (readers/wab/) takes
// it from the system: the library's entry point WABOpen, the address book
// (IAddrBook) with its personal address book's entry id, the container
// opened by that id, and the container's contents table. Values, rows and
// tables are Extended MAPI's (platform/mapi/): every call returns an HResult
// (negative = failure) and hands objects out as owned pointers; releasing
// an object is destroying it, and a row set is freed when it goes.
//
// This platform has no Windows Address Book: the system library
// (SystemWabLibrary) answers WABOpen as a machine without an address book
// store does (not found). The address book a user has here is
// Thunderbird's, which the readers give through this interface
// (readers/wab/moz_abook.h) and the crawler's contacts source reads. Tests
// hand the reader a library of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mapi/mapi_objects.h"
#include "platform/mapi/mapi_types.h"

namespace platform::wab {

using mapi::HResult;
using mapi::PropRow;
using mapi::PropValue;
using mapi::RowSet;
using mapi::TagList;

// Value types beyond the ones the mail readers use. A PT_I2 value and a
// PT_BOOLEAN value keep their 16-bit value in Int; a PT_R4 or PT_DOUBLE value
// keeps the bits of its double in Int (RealValue, RealOf).
constexpr uint32_t kPtI2 = 0x0002;
constexpr uint32_t kPtR4 = 0x0004;
constexpr uint32_t kPtDouble = 0x0005;
using mapi::kPtBinary;
using mapi::kPtBoolean;
using mapi::kPtError;
using mapi::kPtLong;
using mapi::kPtString8;
using mapi::kPtSystime;

PropValue RealValue(uint32_t Tag, double Value);
double RealOf(const PropValue& Value);

// Object types (PR_OBJECT_TYPE).
constexpr int32_t MAPI_ABCONT = 4;
constexpr int32_t MAPI_MAILUSER = 6;
constexpr int32_t MAPI_DISTLIST = 8;

// The contents table's columns of a contact.
constexpr uint32_t PR_OBJECT_TYPE = 0x0FFE0003;
constexpr uint32_t PR_DISPLAY_NAME = 0x3001001E;
constexpr uint32_t PR_EMAIL_ADDRESS = 0x3003001E;
constexpr uint32_t PR_PERSONAL_HOME_PAGE = 0x3A50001E;
constexpr uint32_t PR_BUSINESS_HOME_PAGE = 0x3A51001E;
constexpr uint32_t PR_HOME_ADDRESS_STREET = 0x3A5D001E;
constexpr uint32_t PR_HOME_ADDRESS_CITY = 0x3A59001E;
constexpr uint32_t PR_HOME_ADDRESS_STATE_OR_PROVINCE = 0x3A5C001E;
constexpr uint32_t PR_HOME_ADDRESS_COUNTRY = 0x3A5A001E;
constexpr uint32_t PR_STREET_ADDRESS = 0x3A29001E;
constexpr uint32_t PR_LOCALITY = 0x3A27001E;
constexpr uint32_t PR_STATE_OR_PROVINCE = 0x3A28001E;
constexpr uint32_t PR_COUNTRY = 0x3A26001E;
constexpr uint32_t PR_HOME_TELEPHONE_NUMBER = 0x3A09001E;
constexpr uint32_t PR_BUSINESS_TELEPHONE_NUMBER = 0x3A08001E;
constexpr uint32_t PR_MOBILE_TELEPHONE_NUMBER = 0x3A1C001E;
constexpr uint32_t PR_COMPANY_NAME = 0x3A16001E;
constexpr uint32_t PR_ENTRYID = 0x0FFF0102;

// SeekRow's bookmark of the table's first row.
constexpr uint32_t BOOKMARK_BEGINNING = 0;

// WABOpen's parameters (WAB_PARAM): its size field, the owner window, the
// address book file (empty: the default store), the flags.
struct WabParam {
  uint32_t cbSize = 32;
  uintptr_t hwnd = 0;
  std::string szFileName;
  uint32_t ulFlags = 0;
};

// A contents table: MAPI's table with the cursor's positioning.
class WabTable : public mapi::MapiTable {
 public:
  // Moves the cursor RowCount rows from Bookmark; Sought := rows moved.
  virtual HResult SeekRow(uint32_t Bookmark, int32_t RowCount, int32_t& Sought) = 0;
};

// A container of the address book (the personal address book).
class AbContainer {
 public:
  virtual ~AbContainer() = default;
  virtual HResult GetContentsTable(uint32_t Flags, std::unique_ptr<WabTable>& Table) = 0;
};

class AddrBook {
 public:
  virtual ~AddrBook() = default;
  // EntryId := the personal address book's entry id (its size is the
  // string's).
  virtual HResult GetPAB(std::string& EntryId) = 0;
  // Opens the container of EntryId; ObjType := its object type.
  virtual HResult OpenEntry(const std::string& EntryId, uint32_t Flags, uint32_t& ObjType,
                            std::unique_ptr<AbContainer>& Container) = 0;
};

// The object WABOpen hands out beside the address book, which owns the
// memory the address book gives out; it must outlive the address book's
// answers.
class WabObject {
 public:
  virtual ~WabObject() = default;
};

// The WAB library: its entry point.
class WabLibrary {
 public:
  virtual ~WabLibrary() = default;
  virtual HResult WABOpen(const WabParam& Param, std::unique_ptr<AddrBook>& AddrBook,
                          std::unique_ptr<WabObject>& Object) = 0;
};

// The library of this platform (see above); one object for the process.
std::shared_ptr<WabLibrary> SystemWabLibrary();

}  // namespace platform::wab
