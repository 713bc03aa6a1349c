// The address-book reader TMyWAB: the contacts of the Windows Address Book
// (platform/wab.h) one at a time for the crawler's contacts source.
//
// Start opens the address book file named in the current user's registry
// ("Wab File Name" of "Software\Microsoft\Windows\WAB\WAB4"; empty opens the
// default store) through WABOpen, opens the personal address book by its
// entry id, sets the contents table's 18 columns and goes to its first row;
// then GoNext. GoNext gives the next row that is a mail user (a
// distribution list and any other object type are passed over) as a
// TMyContact: each column, in column order, fills its field with its text
// trimmed, or is appended to its field after one blank (the home page and
// address parts), the whole trimmed again; the entry id is hexadecimal text
// of the id's bytes after the personal address book's id, or of the whole id
// when it is not longer than that one. A column the store could not supply
// carries an error value and fills nothing.
//
// A row that cannot be converted (a damaged row: its columns are not the
// ones asked for) is logged and passed over, and the reading goes on with
// the next row. An address book that WABOpen finds but cannot read (any
// failure but "not found") and a query of the table that fails end the
// reading; then EndedIncomplete() is true, so the crawler knows that
// contacts were left unread. No exception leaves Start or GoNext: every failure is False.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/indx_conf_base.h"
#include "platform/wab.h"

// One contact, its 11 fields in this order (the crawler reads them by
// position, Field(0) to Field(10)).
struct TMyContact {
  std::string DisplayName;      // 0
  std::string EmailAddress;     // 1
  std::string CompanyName;      // 2
  std::string HomePages;        // 3 personal, then business home page
  std::string Reserved;         // 4 always empty
  std::string BusinessPhone;    // 5
  std::string BusinessAddress;  // 6 street, city, state, country
  std::string MobilePhone;      // 7
  std::string HomePhone;        // 8
  std::string HomeAddress;      // 9 street, city, state, country
  std::string EntryId;          // 10 hexadecimal

  static constexpr int kFieldCount = 11;
  std::string& Field(int Index);
  void Clear();
  // The text of the contact's document: the home pages, a blank, the
  // reserved field, a blank, the business address, a blank, the home
  // address.
  std::string DocumentText() const;
};

class TMyWAB {
 public:
  // Library: the WAB library (null: the system's). Conf: where skipped rows
  // are logged (may be null).
  explicit TMyWAB(std::shared_ptr<platform::wab::WabLibrary> Library = nullptr,
                  TIndxConfBase* Conf = nullptr);
  ~TMyWAB();
  TMyWAB(const TMyWAB&) = delete;
  TMyWAB& operator=(const TMyWAB&) = delete;

  // True when the WAB library is there.
  bool connect() const { return library_ != nullptr; }
  // FileName := the address book file of the current user's registry.
  void setToDefaultAddressBook();
  bool Start(TMyContact& Contact);
  bool GoNext(TMyContact& Contact);
  // Releases the table, the address book and the WAB object.
  void Finish();

  // A table query failed while reading: contacts may be left unread.
  bool EndedIncomplete() const { return ended_incomplete_; }

  std::string FileName;
  // The byte size of the personal address book's entry id.
  uint32_t PabIdSize = 0;

 private:
  // Fills Contact from Row (a mail user's row); false when the row is not
  // in the columns asked for.
  bool ConvertRow(const platform::wab::PropRow& Row, TMyContact& Contact) const;

  std::shared_ptr<platform::wab::WabLibrary> library_;
  // The configuration's log (the reader's lines are notices).
  TLogTo Log;
  std::unique_ptr<platform::wab::WabObject> wab_object_;
  std::unique_ptr<platform::wab::AddrBook> addr_book_;
  std::unique_ptr<platform::wab::WabTable> table_;
  bool ended_incomplete_ = false;
  int64_t row_number_ = 0;
};

// The contents table's columns, in the order they are set.
const platform::wab::TagList& WabContactColumns();

// A property value as text: PT_I2 and PT_LONG in decimal, PT_R4 and
// PT_DOUBLE as floating-point text (up to 15 significant digits, "."),
// PT_ERROR empty, PT_BOOLEAN its 16-bit value in decimal, PT_STRING8 the
// string, PT_SYSTIME the local date and time ("yyyy-mm-dd hh:nn:ss"),
// PT_BINARY "[Binary - Size: N bytes]" (with " (xxxxxxxx)", the 4 bytes as a
// little-endian 32-bit number, for exactly 4 bytes), any other type
// "[Unknown type T]" with the type in hexadecimal.
std::string WabPropText(const platform::wab::PropValue& Value);
