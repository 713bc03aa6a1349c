// The Internet Explorer history reader: the visited pages of the system's
// URL history (platform/url_history.h) one entry at a time for the
// crawler's history source, and the cached copy of a page for its body.
//
// IEHistStart initialises COM for the calling thread, creates the history
// object and takes its enumerator, limited to addresses beginning with
// "http://"; IEHistGoNext gives the next entry: its title (the address
// when the title is empty) and address in UTF-8, and its last visit as a
// local date-time of 2-second resolution (the DOS date-time of the local
// time; 0 for a visit before 1980 or after 2107, which a DOS date cannot
// hold). IEHistFinish releases the enumerator and the history object and
// undoes the COM initialisation of its Start. Every failure is False,
// never an exception: no history source, or no further entry.
//
// IECacheFileName finds a page's cached copy: True with the local file's
// path when the cache has an entry for the address whose file exists.
// IECacheEntry gives the page's content type (from the entry's response
// headers, without parameters, lower case) as well.
#pragma once

#include <memory>
#include <string>

#include "platform/date_time.h"
#include "platform/url_history.h"

// The cursor of one history pass, kept by the crawler.
struct RecIUrlHistoryStg2 {
  // The backend the pass uses: the one handed to IEHistStart, else the
  // system's.
  std::shared_ptr<platform::urlhist::UrlHistoryBackend> Backend;
  std::unique_ptr<platform::urlhist::UrlHistoryStg2> History;
  std::unique_ptr<platform::urlhist::EnumStatUrl> Enum;
  // This pass initialised COM (and IEHistFinish undoes it).
  bool ComInitialized = false;
};

// True with the first entry. Backend null: the system's.
bool IEHistStart(RecIUrlHistoryStg2& Hist, std::string& Title, std::string& URL,
                 TDateTime& LastVisited,
                 std::shared_ptr<platform::urlhist::UrlHistoryBackend> Backend = nullptr);
// True with the next entry; False at the end or on any error.
bool IEHistGoNext(RecIUrlHistoryStg2& Hist, std::string& Title, std::string& URL,
                  TDateTime& LastVisited);
// Ends the pass (also after a Start that failed); a second call does nothing.
void IEHistFinish(RecIUrlHistoryStg2& Hist);

// LocalFile := the cached copy of URL when its file exists (True), else
// empty (False). Backend null: the system's.
bool IECacheFileName(const std::string& URL, std::string& LocalFile,
                     platform::urlhist::UrlHistoryBackend* Backend = nullptr);
// The same, and ContentType := the page's content type ("text/html"),
// empty when its headers name none.
bool IECacheEntry(const std::string& URL, std::string& LocalFile, std::string& ContentType,
                  platform::urlhist::UrlHistoryBackend* Backend = nullptr);

// A FILETIME (UTC) as the date-time of its local DOS date and time: even
// seconds; 0 when the local year lies outside 1980 to 2107.
TDateTime FileTimeToLocalDosDateTime(uint64_t FileTime);

// UTF-16 as UTF-8 (surrogate pairs joined; a lone surrogate becomes U+FFFD).
std::string Utf16ToUtf8(std::u16string_view Text);
