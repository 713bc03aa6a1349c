// Internet Explorer's URL history and its page cache, as the history reader
// (readers/iehistory/) takes them from the system: the history object
// (IUrlHistoryStg2) with its enumerator of visited addresses (IEnumSTATURL),
// the COM initialisation of the calling thread around it, and the look-up
// of a page's cached copy (RetrieveUrlCacheEntryStream and its unlock).
// Every call returns an HResult (negative = failure) or a handle (0 =
// failure) and hands objects out as owned pointers; releasing an object is
// destroying it.
//
// This platform has no Internet Explorer: the system backend
// (SystemUrlHistory) answers as a machine without the history object does.
// COM initialises, creating the history object fails with "class not
// registered", and no page has a cached copy. The history source then finds
// nothing and the next source starts. Tests hand the reader a backend of
// their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::urlhist {

using HResult = int32_t;
inline bool Failed(HResult Result) {
  return Result < 0;
}

constexpr HResult kOk = 0;     // S_OK
constexpr HResult kFalse = 1;  // S_FALSE: done, or fewer than asked
constexpr HResult kErrFail = static_cast<int32_t>(0x80004005);
constexpr HResult kErrClassNotRegistered = static_cast<int32_t>(0x80040154);
constexpr HResult kErrChangedMode = static_cast<int32_t>(0x80010106);  // RPC_E_CHANGED_MODE

// The class and interface the history object is created by (as text).
inline constexpr std::string_view kClsidCUrlHistory = "{3C374A40-BAE4-11CF-BF7D-00AA006946EE}";
inline constexpr std::string_view kIidIUrlHistoryStg2 = "{AFA0DC11-C313-11D0-831A-00C04FD5AE38}";

// One history entry: the address and the title in UTF-16, the times as
// FILETIMEs in UTC (100-nanosecond steps since 1 January 1601).
struct StatUrl {
  std::u16string Url;
  std::u16string Title;
  uint64_t LastVisited = 0;
  uint64_t LastUpdated = 0;
  uint64_t Expires = 0;
  uint32_t Flags = 0;
};

// The history's enumerator of entries.
class EnumStatUrl {
 public:
  virtual ~EnumStatUrl() = default;
  // Limits the enumeration to addresses that begin with Prefix (Flags 0:
  // no other condition).
  virtual HResult SetFilter(std::u16string_view Prefix, uint32_t Flags) = 0;
  // Up to Count entries into Rows (replacing what it held), Fetched := how
  // many: kOk when Count came, kFalse when fewer (none at the end).
  virtual HResult Next(uint32_t Count, std::vector<StatUrl>& Rows, uint32_t& Fetched) = 0;
};

// The history object (IUrlHistoryStg2).
class UrlHistoryStg2 {
 public:
  virtual ~UrlHistoryStg2() = default;
  virtual HResult EnumUrls(std::unique_ptr<EnumStatUrl>& Enum) = 0;
};

// What the cache tells of one cached page (INTERNET_CACHE_ENTRY_INFO): the
// address, the local file holding the page, the page's response headers.
struct CacheEntryInfo {
  std::string SourceUrl;
  std::string LocalFileName;
  std::string HeaderInfo;
  uint64_t Size = 0;
};

// The system's side: COM for the calling thread, the history object, the
// cache. One backend serves one thread at a time.
class UrlHistoryBackend {
 public:
  virtual ~UrlHistoryBackend() = default;
  // kOk, kFalse (already initialised on this thread) or a failure.
  virtual HResult CoInitialize() = 0;
  virtual void CoUninitialize() = 0;
  // CoCreateInstance of the history class, asked for IUrlHistoryStg2.
  virtual HResult CreateUrlHistory(std::unique_ptr<UrlHistoryStg2>& History) = 0;
  // The cache entry of Url. Info null: InfoSize := the bytes the entry's
  // information takes and 0 (a page without a cached copy leaves it 0).
  // Info given with an InfoSize that is large enough: Info is filled and
  // the answer is the entry's stream handle (not 0), to be given back to
  // UnlockUrlCacheEntryStream. 0 on any failure.
  virtual uintptr_t RetrieveUrlCacheEntryStream(const std::string& Url, CacheEntryInfo* Info,
                                                uint32_t& InfoSize, bool RandomRead) = 0;
  virtual bool UnlockUrlCacheEntryStream(uintptr_t Handle) = 0;
};

// The backend of this platform (see above); one object for the process.
std::shared_ptr<UrlHistoryBackend> SystemUrlHistory();

}  // namespace platform::urlhist
