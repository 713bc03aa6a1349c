// The walk of a "bookmarks.html" file (the Netscape bookmark file Firefox
// keeps in old profiles and writes when it exports bookmarks): each
// "<DT><A HREF="...">title</A>" is a bookmark in the folder path made of
// the "<DT><H3>" folders around it; "</DL>" closes a folder. Addresses,
// titles and folder names have their HTML character references decoded;
// ADD_DATE (seconds since 1970 UTC) is read inside the bookmark's own tag
// and becomes a local date-time, 0 when it is missing or not a number.
// Other "<DT>" items (separators) are passed over. Pure over the text given;
// safe from any thread over separate objects.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "readers/firefox/moz_places.h"

class TMozBookmarksHtml {
 public:
  explicit TMozBookmarksHtml(std::string Text);
  // The next bookmark; false at the end of the file's outer list.
  bool Next(TMozBookmark& Bookmark);

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-2);
  // The next Tag at or after the position, kept in Cached between calls.
  size_t NextOf(std::string_view Tag, size_t& Cached) const;

  std::string text_;
  // The same text in ASCII lower case, for the searches in any case.
  std::string lower_;
  std::string folder_path_ = "Bookmarks";
  int depth_ = 1;
  size_t position_ = 0;
  size_t next_dt_ = kUnknown;
  size_t next_dl_ = kUnknown;
};
