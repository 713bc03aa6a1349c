// TMozFavData: the bookmarks of the default Firefox profile for the
// crawler, as a cursor giving each bookmark's address, its path
// ("Bookmarks\folder\...\title") and the date it was added (local time, 0
// when unknown).
//
// Bookmarks come from the profile's "places.sqlite" (moz_bookmarks with its
// folder tree), read from a copy in the temporary folder so that the
// profile is never locked or written; from its "bookmarks.html" (the file
// older versions keep, and the one Firefox exports now and then, without the
// bookmarks made since) only when the database is missing or cannot be read. Not
// thread-safe: one owner at a time.
#pragma once

#include <memory>
#include <string>

#include "engine/common/spider_file.h"
#include "platform/date_time.h"

// Doc as the crawler's item of the bookmark the cursor put into Doc.Url,
// Doc.Path and Doc.Date: a Firefox bookmark (category 6, format 15) found by
// its path with ".url" appended, with no text and its body not yet read.
void MozBookmarkToSpiderFile(TSpiderFile& Doc);

class TMozFavData {
 public:
  // TempDir: the folder for the copy of places.sqlite.
  explicit TMozFavData(std::string TempDir);
  ~TMozFavData();
  TMozFavData(const TMozFavData&) = delete;
  TMozFavData& operator=(const TMozFavData&) = delete;

  // Reads this profile folder in place of the default profile's.
  void UseProfile(std::string ProfileDir);
  // Reads this bookmarks file (an exported bookmarks.html) in place of the
  // profile's bookmarks.
  void UseBookmarksFile(std::string FileName);

  // The first bookmark; false when there is no profile or no bookmarks.
  // Title is the bookmark's path: "Bookmarks", its folders and its own
  // title, joined by "\".
  bool Start(std::string& URL, std::string& Title, TDateTime& AddDate);
  // The next bookmark; false at the end.
  bool GoNext(std::string& URL, std::string& Title, TDateTime& AddDate);
  // True when the last false came from bookmarks that could not be read to
  // their end (a damaged database).
  bool Incomplete() const;

 private:
  struct TState;
  std::string TempDir_;
  std::unique_ptr<TState> State_;
};
