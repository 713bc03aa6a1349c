// TMozHistData: the browsing history of the default Firefox profile for the
// crawler, as a cursor over visited pages (address, title, last visit in
// local time), and the cached copy of a page by its address.
//
// History comes from the profile's "history.dat" (Mork text) where the
// profile has one, then from "places.sqlite" (moz_places with the latest of
// its moz_historyvisits), read from a copy in the temporary folder so that
// the profile Firefox may have open is never locked or written. An address
// given by history.dat is not given again from places.sqlite.
//
// Cached pages come from the old disk cache ("Cache/_CACHE_MAP_" with its
// block files "_CACHE_001_".."_CACHE_003_" and separate files, names in any
// letter case) and from the current cache ("cache2/entries", in the profile
// or under $XDG_CACHE_HOME/mozilla/firefox/<profile folder name>/).
//
// Both the Mork dictionary values (spilled to the file "moz_hist" in the
// temporary folder) and the cache lists live until Finish, which the
// destructor also runs. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/date_time.h"

// A cached page as ReadCache gives it.
struct TMozCachedPage {
  // The body, already inflated when the server sent it gzip-encoded (at
  // most the limit given to ReadCache).
  std::string Body;
  // The page's content type in lower case without parameters
  // ("text/html", "application/pdf"); empty when the cache has none.
  std::string ContentType;
};

class TMozHistData {
 public:
  // TempDir: the folder for the spill file and the copy of places.sqlite.
  explicit TMozHistData(std::string TempDir);
  ~TMozHistData();
  TMozHistData(const TMozHistData&) = delete;
  TMozHistData& operator=(const TMozHistData&) = delete;

  // Reads this profile folder and cache folder (the folder holding
  // "cache2" or "Cache"; empty: the profile folder) in place of the
  // default profile's.
  void UseProfile(std::string ProfileDir, std::string CacheDir = {});
  // Start reads the history alone, no cache (ReadCache then finds nothing):
  // for a look-up of pages, which need not pay for listing every cache
  // entry.
  void SkipCaches();

  // The first visited page; false when there is no profile or no history.
  // A page without a title has its address as its title.
  // DebugLog, when given, receives one line per cache entry found.
  bool Start(std::string& URL, std::string& Title, TDateTime& LastVisited,
             std::vector<std::string>* DebugLog = nullptr);
  // The next visited page; false at the end of the history.
  bool GoNext(std::string& URL, std::string& Title, TDateTime& LastVisited,
              std::vector<std::string>* DebugLog = nullptr);
  // True when the last false of Start or GoNext came from a history that
  // could not be read to its end (a file cut short, a damaged database):
  // the pass is incomplete and what follows it must not be taken as gone.
  bool Incomplete() const;
  // What made the history unreadable or incomplete, for the log; empty
  // when nothing did.
  const std::string& Problem() const;

  // The cached copy of URL: true with Page filled when the cache holds a
  // body of URL that could be read (and inflated) within BodyLimit bytes.
  bool ReadCache(const std::string& URL, TMozCachedPage& Page, int64_t BodyLimit);

  // Releases everything and deletes the spill file and the database copy.
  void Finish();

 private:
  struct TState;
  std::string TempDir_;
  std::unique_ptr<TState> State_;
};
