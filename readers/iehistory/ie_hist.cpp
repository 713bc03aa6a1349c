/*
 * A pass is a chain of objects held in one RecIUrlHistoryStg2: the backend makes the history
 * object, which makes the enumerator, and IEHistGoNext draws rows from that one by one.
 * IEHistStart builds the chain and ends by fetching the first row; a failure midway leaves the
 * part already built for IEHistFinish to release. The cache look-up stands apart from the pass and
 * keeps no state between calls.
 */
#include "readers/iehistory/ie_hist.h"

#include <sys/stat.h>

#include <ctime>
#include <exception>
#include <vector>

#include "platform/utf8.h"

using namespace platform::urlhist;

namespace {

// FILETIME steps per second, and the seconds from 1601 to 1970.
constexpr uint64_t kFileTimePerSecond = 10'000'000;
constexpr int64_t kSeconds1601To1970 = 11'644'473'600;

constexpr std::u16string_view kHttpPrefix = u"http://";

bool RegularFileExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of the "Content-Type" header of Headers (lines ending in CR LF
// or LF), cut at ";", trimmed and in lower case; empty when there is none.
std::string ContentTypeOf(std::string_view Headers) {
  constexpr std::string_view kName = "content-type:";
  size_t line = 0;
  while (line < Headers.size()) {
    size_t end = Headers.find('\n', line);
    if (end == std::string_view::npos) end = Headers.size();
    const std::string_view text = Headers.substr(line, end - line);
    bool match = text.size() >= kName.size();
    for (size_t i = 0; match && i < kName.size(); ++i) match = AsciiLower(text[i]) == kName[i];
    if (match) {
      std::string_view value = text.substr(kName.size());
      // With no ";" the find gives npos and the whole value stays. "Content-Type: Text/HTML;
      // charset=utf-8" comes out as "text/html".
      value = value.substr(0, value.find(';'));
      while (!value.empty() && static_cast<unsigned char>(value.front()) <= ' ')
        value.remove_prefix(1);
      // This also takes off the CR, which the split at LF leaves on the line.
      while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ')
        value.remove_suffix(1);
      std::string out(value);
      for (char& c : out) c = AsciiLower(c);
      return out;
    }
    line = end + 1;
  }
  return {};
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    char32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 10000 + F400 + 200 = 1F600, all in
      // hexadecimal. The second unit is used up here, hence the extra step of i.
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    platform::AppendUtf8(out, c);
  }
  return out;
}

TDateTime FileTimeToLocalDosDateTime(uint64_t FileTime) {
  // Dividing before the cast brings any 64-bit value into the signed range. A FileTime of 0
  // becomes -11644473600, far before 1980, which the year test below turns into 0.
  const int64_t unix_seconds =
      static_cast<int64_t>(FileTime / kFileTimePerSecond) - kSeconds1601To1970;
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm lt {};
  if (localtime_r(&t, &lt) == nullptr) return 0;
  const int year = lt.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;
  const int second = lt.tm_sec > 59 ? 59 : lt.tm_sec;
  // Seven bits hold the years from 1980, then come month, day, hour, minute and seconds in steps
  // of two: 14:07:37 packs as 14, 7 and 18, which stands for 14:07:36.
  const uint32_t dos =
      (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(lt.tm_mon + 1) << 21) |
      (static_cast<uint32_t>(lt.tm_mday) << 16) | (static_cast<uint32_t>(lt.tm_hour) << 11) |
      (static_cast<uint32_t>(lt.tm_min) << 5) | static_cast<uint32_t>(second / 2);
  return platform::DateTimeFromDos(dos);
}

bool IEHistStart(RecIUrlHistoryStg2& Hist, std::string& Title, std::string& URL,
                 TDateTime& LastVisited, std::shared_ptr<UrlHistoryBackend> Backend) {
  try {
    // A cursor still holding an earlier pass is released first, so that its COM initialisation is
    // undone by the backend that made it.
    IEHistFinish(Hist);
    Hist.Backend = Backend ? std::move(Backend) : SystemUrlHistory();
    const HResult init = Hist.Backend->CoInitialize();
    // kFalse means COM was already initialised on this thread; it still has to be matched by a
    // CoUninitialize.
    if (init != kOk && init != kFalse) return false;
    Hist.ComInitialized = true;
    if (Failed(Hist.Backend->CreateUrlHistory(Hist.History)) || !Hist.History) return false;
    if (Failed(Hist.History->EnumUrls(Hist.Enum)) || !Hist.Enum) return false;
    if (Failed(Hist.Enum->SetFilter(kHttpPrefix, 0))) return false;
    return IEHistGoNext(Hist, Title, URL, LastVisited);
  } catch (const std::exception&) {
    return false;
  } catch (...) {
    return false;
  }
}

bool IEHistGoNext(RecIUrlHistoryStg2& Hist, std::string& Title, std::string& URL,
                  TDateTime& LastVisited) {
  try {
    if (!Hist.Enum) return false;
    std::vector<StatUrl> rows;
    for (;;) {
      uint32_t fetched = 0;
      const HResult got = Hist.Enum->Next(1, rows, fetched);
      if (got != kOk || fetched != 1 || rows.empty()) return false;
      const StatUrl& row = rows.front();
      // The filter is the enumerator's; an address of another scheme that
      // comes through all the same is passed over.
      if (!std::u16string_view(row.Url).starts_with(kHttpPrefix)) continue;
      URL = Utf16ToUtf8(row.Url);
      Title = row.Title.empty() ? URL : Utf16ToUtf8(row.Title);
      LastVisited = FileTimeToLocalDosDateTime(row.LastVisited);
      return true;
    }
  } catch (const std::exception&) {
    return false;
  } catch (...) {
    return false;
  }
}

void IEHistFinish(RecIUrlHistoryStg2& Hist) {
  // The objects go before COM is shut down, and the backend last since it makes that call.
  // Clearing the flag keeps a second call from undoing COM twice.
  Hist.Enum.reset();
  Hist.History.reset();
  if (Hist.ComInitialized && Hist.Backend) Hist.Backend->CoUninitialize();
  Hist.ComInitialized = false;
  Hist.Backend.reset();
}

bool IECacheEntry(const std::string& URL, std::string& LocalFile, std::string& ContentType,
                  UrlHistoryBackend* Backend) {
  LocalFile.clear();
  ContentType.clear();
  try {
    UrlHistoryBackend& backend = Backend ? *Backend : *SystemUrlHistory();
    uint32_t size = 0;
    // The first call passes no info block and asks for the size. Should it hand out a handle all
    // the same, that entry is unlocked before giving up.
    if (const uintptr_t early = backend.RetrieveUrlCacheEntryStream(URL, nullptr, size, true)) {
      backend.UnlockUrlCacheEntryStream(early);
      return false;
    }
    if (size == 0) return false;
    CacheEntryInfo info;
    const uintptr_t handle = backend.RetrieveUrlCacheEntryStream(URL, &info, size, true);
    if (handle == 0) return false;
    const bool exists = RegularFileExists(info.LocalFileName);
    backend.UnlockUrlCacheEntryStream(handle);
    if (!exists) return false;
    LocalFile = info.LocalFileName;
    ContentType = ContentTypeOf(info.HeaderInfo);
    return true;
  } catch (const std::exception&) {
  } catch (...) {
  }
  // An exception while filling the second result could leave the first one set.
  LocalFile.clear();
  ContentType.clear();
  return false;
}

bool IECacheFileName(const std::string& URL, std::string& LocalFile, UrlHistoryBackend* Backend) {
  std::string content_type;
  return IECacheEntry(URL, LocalFile, content_type, Backend);
}
