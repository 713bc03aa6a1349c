// Extended MAPI's vocabulary as the mail readers use it: result codes,
// property tags, property values, table rows and the flags of the calls.
// A property tag is the property id in the high 16 bits and the value type in
// the low 16 bits; string properties are read in their 8-bit forms, which on
// this platform hold UTF-8. A property that an object does not have comes
// back from GetProps and from a table row with the type kPtError and the
// code MAPI_E_NOT_FOUND as its value (and the call returns a warning), as
// Extended MAPI answers it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

namespace platform::mapi {

// A call's result: negative values are failures, others (0 and warnings)
// pass.
using HResult = int32_t;
inline bool Failed(HResult Result) {
  return Result < 0;
}

constexpr HResult kOk = 0;
constexpr HResult kWarnErrorsReturned = 0x00040380;  // some properties are missing
constexpr HResult kErrCallFailed = static_cast<int32_t>(0x80004005);
constexpr HResult kErrNoSupport = static_cast<int32_t>(0x80040102);
constexpr HResult kErrNotFound = static_cast<int32_t>(0x8004010F);
constexpr HResult kErrCorruptData = static_cast<int32_t>(0x8004011B);
constexpr HResult kErrInvalidParameter = static_cast<int32_t>(0x80070057);
constexpr HResult kErrUninitialized = static_cast<int32_t>(0x80040605);
constexpr HResult kErrLogonFailed = static_cast<int32_t>(0x80040111);

// Value types (the low 16 bits of a tag).
constexpr uint32_t kPtLong = 0x0003;
constexpr uint32_t kPtError = 0x000A;
constexpr uint32_t kPtBoolean = 0x000B;
constexpr uint32_t kPtSystime = 0x0040;
constexpr uint32_t kPtString8 = 0x001E;
constexpr uint32_t kPtBinary = 0x0102;

constexpr uint32_t PropType(uint32_t Tag) {
  return Tag & 0xFFFFu;
}
constexpr uint32_t PropId(uint32_t Tag) {
  return Tag >> 16;
}
constexpr uint32_t ChangeType(uint32_t Tag, uint32_t Type) {
  return (Tag & 0xFFFF0000u) | Type;
}

// The property tags the wrappers read.
constexpr uint32_t PR_IMPORTANCE = 0x00170003;
constexpr uint32_t PR_SUBJECT = 0x0037001E;
constexpr uint32_t PR_SENDER_NAME = 0x0C1A001E;
constexpr uint32_t PR_SENDER_EMAIL_ADDRESS = 0x0C1F001E;
constexpr uint32_t PR_RECIPIENT_TYPE = 0x0C150003;
constexpr uint32_t PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
constexpr uint32_t PR_MESSAGE_FLAGS = 0x0E080003;
constexpr uint32_t PR_ATTACH_SIZE = 0x0E200003;
constexpr uint32_t PR_ATTACH_NUM = 0x0E210003;
constexpr uint32_t PR_ENTRYID = 0x0FFF0102;
constexpr uint32_t PR_RECORD_KEY = 0x0FF90102;
constexpr uint32_t PR_BODY = 0x1000001E;
constexpr uint32_t PR_DISPLAY_NAME = 0x3001001E;
constexpr uint32_t PR_DEFAULT_STORE = 0x3400000B;
constexpr uint32_t PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
constexpr uint32_t PR_IPM_OUTBOX_ENTRYID = 0x35E20102;
constexpr uint32_t PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102;
constexpr uint32_t PR_IPM_SENTMAIL_ENTRYID = 0x35E40102;
constexpr uint32_t PR_CONTAINER_CLASS = 0x3613001E;
constexpr uint32_t PR_ATTACH_DATA_BIN = 0x37010102;
constexpr uint32_t PR_ATTACH_FILENAME = 0x3704001E;
constexpr uint32_t PR_ATTACH_METHOD = 0x37050003;
constexpr uint32_t PR_ATTACH_LONG_FILENAME = 0x3707001E;
constexpr uint32_t PR_ATTACH_PATHNAME = 0x3708001E;
constexpr uint32_t PR_ATTACH_LONG_PATHNAME = 0x370D001E;

// Flags of the calls.
constexpr uint32_t MAPI_LOGON_UI = 0x00000001;
constexpr uint32_t MAPI_NEW_SESSION = 0x00000002;
constexpr uint32_t MAPI_NO_COINIT = 0x00000008;
constexpr uint32_t MAPI_EXPLICIT_PROFILE = 0x00000010;
constexpr uint32_t MAPI_EXTENDED = 0x00000020;
constexpr uint32_t MAPI_NT_SERVICE = 0x00010000;
constexpr uint32_t MAPI_MODIFY = 0x00000001;
constexpr uint32_t MAPI_BEST_ACCESS = 0x00000010;
constexpr uint32_t MAPI_LOGOFF_SHARED = 0x00000001;
constexpr uint32_t MAPI_LOGOFF_UI = 0x00000002;
constexpr uint32_t MDB_NO_DIALOG = 0x00000001;
constexpr uint32_t MDB_WRITE = 0x00000004;

// Recipient types and attachment methods.
constexpr int32_t MAPI_TO = 1;
constexpr int32_t MAPI_CC = 2;
constexpr int32_t MAPI_BCC = 3;
constexpr int32_t ATTACH_BY_VALUE = 1;
constexpr int32_t ATTACH_BY_REFERENCE = 2;
constexpr int32_t ATTACH_EMBEDDED_MSG = 5;
constexpr int32_t ATTACH_OLE = 6;

// One property value. Long, Boolean and error values are kept in Int
// (an error value holds its code), a date-time as the 64-bit FILETIME in
// Int, strings and binary values in Bytes.
struct PropValue {
  uint32_t Tag = 0;
  int64_t Int = 0;
  std::string Bytes;

  static PropValue Long(uint32_t Tag, int32_t Value) { return {Tag, Value, {}}; }
  static PropValue Bool(uint32_t Tag, bool Value) { return {Tag, Value ? 1 : 0, {}}; }
  static PropValue Time(uint32_t Tag, uint64_t FileTime) {
    return {Tag, static_cast<int64_t>(FileTime), {}};
  }
  static PropValue Text(uint32_t Tag, std::string Value) { return {Tag, 0, std::move(Value)}; }
  // The answer for a property the object does not have.
  static PropValue Missing(uint32_t Tag) { return {ChangeType(Tag, kPtError), kErrNotFound, {}}; }
  bool IsError() const { return PropType(Tag) == kPtError; }
};

using PropRow = std::vector<PropValue>;
using RowSet = std::vector<PropRow>;
using TagList = std::vector<uint32_t>;

// The value of Tag in Row (exact tag, so a missing property never matches),
// or null.
const PropValue* FindProp(const PropRow& Row, uint32_t Tag);

// A FILETIME (100-nanosecond steps since 1 January 1601) as days since 30
// December 1899, without a time-zone change: high part x 65,536 /
// 13,183,593.75 + low part / 864,000,000,000 - 109,205.
TDateTime FileTimeToDays(uint64_t FileTime);
// A FILETIME as Unix seconds (the fraction of a second dropped).
int64_t FileTimeToUnix(uint64_t FileTime);
// A FILETIME as the local date-time of that instant (localtime_r, as every
// other date of the system), to the whole second.
TDateTime FileTimeToLocalDateTime(uint64_t FileTime);

// Bytes as hexadecimal text, two upper-case digits per byte.
std::string BytesToHex(std::string_view Bytes);
// Hexadecimal text (two digits per byte, either case) as bytes; false for an
// odd length or a character that is not a hexadecimal digit.
bool HexToBytes(std::string_view Hex, std::string& Bytes);

}  // namespace platform::mapi
