// The Mork text scanner of Firefox's "history.dat": it walks the prepared
// text once, puts every dictionary value into a value store and gives each
// row that has a page address, with the row's title and last-visit date
// resolved through the store.
//
// Escapes ("\)", "\$", "\\") take the next character; a line continued by
// "\" and a line end (LF or CR LF) is joined. A dictionary value holding
// escaped bytes ("$" and two hexadecimal digits) is UTF-16LE, as Firefox
// writes every title that is not plain ASCII, and is decoded to UTF-8
// (surrogate pairs included). Text ending inside a row, a cell or a
// dictionary is a file cut short (Firefox rewriting it): the scan ends as
// cut, not as complete. Pure functions and a value store given by the
// caller; safe from any thread over separate objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"

// Where the scanner keeps dictionary values: Put stores the value of an id
// (a later one replaces it), Get gives it back (false when unknown).
class TMorkValueStore {
 public:
  virtual ~TMorkValueStore() = default;
  virtual bool Put(uint64_t Id, std::string_view Value) = 0;
  virtual bool Get(uint64_t Id, std::string& Value) = 0;
};

// One history row: the page address (column ^82), its title (^87) and its
// last visit (^84, microseconds since 1970 UTC) in local time, 0 when the
// row has no readable date.
struct TMorkRow {
  std::string URL;
  std::string Title;
  TDateTime LastVisited = 0;
};

// The file's text as the scanner reads it: continuation lines joined, then
// every remaining line end (CR LF, LF, lone CR) taken out.
std::string PrepareMorkText(std::string_view Raw);

// A dictionary or row value: escapes undone, "$XX" bytes taken, and the
// bytes decoded as UTF-16LE when the value had escaped bytes and reads as
// UTF-16LE (an even count, and a control byte or bytes that are not
// UTF-8); otherwise the bytes as they are.
std::string DecodeMorkValue(std::string_view Raw);

// The microsecond text of a visit as a local date-time; 0 when it is not a
// positive decimal number.
TDateTime MorkDateToLocal(std::string_view Micros);

class TMorkScanner {
 public:
  enum class TStep { Row, End, Cut };

  // Text: the prepared text (PrepareMorkText). The scan starts after the
  // header comment ("-->") and the column dictionary that follows it.
  TMorkScanner(std::string Text, TMorkValueStore& Values);

  // The next row with an address (Row), the end of the text (End) or a
  // text cut short (Cut). After End or Cut every call gives the same.
  TStep Next(TMorkRow& Row);

 private:
  bool Cell(size_t Open, size_t& End, std::string& Column, std::string& Value) const;
  bool Resolve(const std::string& Value, std::string& Text);
  TStep ParseRow(TMorkRow& Row, bool& HasURL);

  std::string Data_;
  TMorkValueStore& Values_;
  size_t Cursor_ = 0;
  bool InDictionary_ = false;
  bool InTable_ = false;
  TStep Done_ = TStep::Row;
};
