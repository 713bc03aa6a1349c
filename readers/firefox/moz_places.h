// A Firefox profile's "places.sqlite" read from a copy in the temporary
// folder (TMozSqliteCopy), so that the profile Firefox may have open is never
// locked or written. History is a cursor over the visited pages (moz_places
// with the latest of its moz_historyvisits); bookmarks are the tree of
// moz_bookmarks walked in folder order. Dates are microseconds since 1970
// UTC in the database and local date-times here. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/date_time.h"

struct TMozBookmark {
  std::string URL;
  // "Bookmarks", the folders and the bookmark's own title, joined by "\".
  std::string Path;
  TDateTime AddDate = 0;
};

class TMozPlaces {
 public:
  enum class TStep { Row, End, Failed };

  TMozPlaces();
  ~TMozPlaces();
  TMozPlaces(const TMozPlaces&) = delete;
  TMozPlaces& operator=(const TMozPlaces&) = delete;

  // Copies ProfileDir + "/places.sqlite" to TempDir + "/" + CopyName and
  // opens the copy; false when the profile has no database or the copy
  // cannot be made or opened.
  bool Open(const std::string& ProfileDir, const std::string& TempDir, const std::string& CopyName);
  // Closes the copy and deletes its files.
  void Close();
  // Why the last Open or step failed (SQLite's message), for the log.
  const std::string& Error() const { return error_; }

  // The next visited page: address, title (empty when none) and last
  // visit (0 when unknown). Failed when the database cannot be read on.
  TStep NextVisit(std::string& URL, std::string& Title, TDateTime& LastVisited);

  // Every bookmark, in the order of its folder tree; false when the
  // database cannot be read (Bookmarks then holds what was read).
  bool ReadBookmarks(std::vector<TMozBookmark>& Bookmarks);

 private:
  struct TDb;
  std::unique_ptr<TDb> db_;
  std::string error_;
};

// Microseconds since 1970 UTC as a local date-time; 0 for 0 or less.
TDateTime MozMicrosToLocal(int64_t Micros);
